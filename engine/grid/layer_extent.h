#pragma once
// Where a layer lies on the tile grid: the pixels it covers at its source
// level, and the tiles every level below needs.
#include "engine/points/control_point.h"

#include <cstdint>
#include <vector>

namespace tessaryx {

// Tile numbers of one level, inclusive; empty when last < first.
struct TileSpan {
    int64_t firstX = 0;
    int64_t lastX = -1;
    int64_t firstY = 0;
    int64_t lastY = -1;
    int64_t columns() const { return lastX - firstX + 1; }
    int64_t rows() const { return lastY - firstY + 1; }
};

struct LayerExtent {
    int sourceZoom = 0;
    // World pixels of the source level: [left, right) x [top, bottom). Across
    // the 180th meridian x runs on past the world's east edge.
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    // A georeferenced layer lies on the world: its tile x numbers wrap round it.
    // A picture cut without points starts at the world's corner and does not.
    bool onWorld = false;

    // The tiles covering the layer at a level at or below the source level.
    TileSpan tiles(int zoom) const;
    // A tile number as its file is named.
    int64_t wrapX(int zoom, int64_t x) const;
    // Tile files of the level: where the layer is wider than the world, tiles a
    // world apart are one file.
    int64_t tileFiles(int zoom) const;
    // Tile files of the levels from maxZoom down to lowestZoom.
    int64_t tileFiles(int maxZoom, int lowestZoom) const;
};

// Points whose longitudes were typed on both sides of the 180th meridian (as
// 179.8 and -179.8) are moved onto one side (179.8 and 180.2) when that turns
// a mirrored picture spanning most of the world into a small one the right way
// round; other points are returned as they are.
std::vector<ControlPoint> unwrapLongitudes(const std::vector<ControlPoint>& points);

}  // namespace tessaryx
