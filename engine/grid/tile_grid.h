#pragma once
// The web map's tile grid: EPSG:3395, ellipsoidal Mercator on WGS 84, its
// world a square of 2 pi a metres with the origin at (-pi a, +pi a), cut into
// 256 x 256 tiles whose numbers grow to the east and to the south.
#include <cstdint>

namespace tessaryx {

inline constexpr int kTileSize = 256;
inline constexpr int kMaxZoomLevel = 23;
inline constexpr double kEarthRadius = 6378137.0;            // WGS 84 semi-major axis
inline constexpr double kEccentricity = 0.0818191908426;     // WGS 84
inline constexpr double kWorldWidth = 40075016.685578488;    // 2 pi a, metres
inline constexpr double kWorldHalf = kWorldWidth / 2.0;      // pi a

// The world's width and height in pixels of a level. World sizes and world
// pixels are 64-bit: at zoom 23 the world is 2^31 pixels wide.
int64_t mapSize(int zoom);
// Metres per pixel of a level.
double resolutionAtZoom(int zoom);
// The level whose pixel size is nearest to pixelSize metres on a logarithmic
// scale (not cut to 0..23); -1 when there is none.
int zoomForResolution(double pixelSize);

// Mercator northing (metres) of a latitude, and back.
double mercatorY(double lat);
double latitudeOfMercatorY(double y);

// A longitude and latitude (degrees, WGS 84) as the world pixel holding it,
// rounded to the nearest pixel corner.
void lonLatToWorldPixel(int zoom, double lon, double lat, int64_t& px, int64_t& py);
// The same as a tile and the offset inside it.
void lonLatToTile(int zoom, double lon, double lat, int& xTile, int& yTile, int& xOffset, int& yOffset);
// The longitude and latitude of a world pixel's corner.
void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat);

}  // namespace tessaryx
