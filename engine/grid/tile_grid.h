#pragma once
// The web map's tile grids: EPSG:3395, ellipsoidal Mercator on WGS 84, and
// EPSG:3857, the spherical Mercator of most web maps (a sphere of radius a on
// WGS 84 longitudes and latitudes). Each world is a square of 2 pi a metres
// with the origin at (-pi a, +pi a), cut into 256 x 256 tiles whose numbers
// grow to the east and to the south; the two differ only in the northing of
// a latitude (by about 35 km at 56 degrees).
#include <cstdint>

namespace tessaryx {

enum class TileGridKind {
    WorldMercator,  // EPSG:3395, the program's own grid
    WebMercator,    // EPSG:3857
};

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

// The grid's EPSG code, and the latitude where its square world ends (north;
// the south mirrors it): about 85.084 degrees for 3395, 85.051 for 3857.
int epsgCode(TileGridKind grid);
double maxLatitude(TileGridKind grid);

// Mercator northing (metres) of a latitude, and back.
double mercatorY(double lat, TileGridKind grid = TileGridKind::WorldMercator);
double latitudeOfMercatorY(double y, TileGridKind grid = TileGridKind::WorldMercator);

// A longitude and latitude (degrees, WGS 84) as the world pixel holding it,
// rounded to the nearest pixel corner.
void lonLatToWorldPixel(int zoom, double lon, double lat, int64_t& px, int64_t& py,
                        TileGridKind grid = TileGridKind::WorldMercator);
// The same as a tile and the offset inside it.
void lonLatToTile(int zoom, double lon, double lat, int& xTile, int& yTile, int& xOffset, int& yOffset,
                  TileGridKind grid = TileGridKind::WorldMercator);
// The longitude and latitude of a world pixel's corner.
void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat,
                   TileGridKind grid = TileGridKind::WorldMercator);

}  // namespace tessaryx
