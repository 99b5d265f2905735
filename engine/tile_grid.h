#pragma once
// The web map's tile grid in ellipsoidal Mercator, as far as it needs no GDAL.
#include <cstdint>

namespace tessaryx {

inline constexpr int kTileSize = 256;
inline constexpr int kMaxZoomLevel = 23;

// The world's width and height in pixels of a level. World sizes and world
// pixels are 64-bit: at zoom 23 the world is 2^31 pixels wide.
int64_t mapSize(int zoom);
// The longitude and latitude of a world pixel of a level.
void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat);

}  // namespace tessaryx
