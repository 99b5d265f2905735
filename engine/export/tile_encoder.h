#pragma once
// One square tile turned into the bytes of its file.
#include "engine/export/export_job.h"
#include "engine/grid/tile_grid.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tessaryx {

// How a tile is compressed.
struct TileEncoding {
    TileFormat format = TileFormat::Jpeg;
    int quality = kDefaultTileQuality;  // 1..100, JPEG and lossy WebP
    bool lossless = false;              // WebP: exact colours wherever alpha is above 0
    Rgb fillColor = kDefaultFillColor;  // JPEG: shown where alpha is 128 or less
    int tileSize = kTileSize;           // pixels across and down: 256 or 512
};

// rgba: tileSize rows of tileSize pixels (bytes R, G, B, A), rows `stride`
// bytes apart. PNG keeps the four bands; JPEG has three, with fillColor where
// alpha is 128 or less; WebP keeps alpha unless the tile is fully opaque (the
// colour under fully clear pixels is not kept). Throws ExportError, also for
// a quality outside 1..100 or a size other than 256 or 512.
QByteArray encodeTile(const uint8_t* rgba, size_t stride, const TileEncoding& encoding);
// A 256-pixel tile at the default quality.
QByteArray encodeTile(const uint8_t* rgba, size_t stride, TileFormat format, Rgb fillColor);

// Whether any pixel of a tileSize tile has alpha above 0.
bool hasVisiblePixel(const uint8_t* rgba, size_t stride, int tileSize = kTileSize);

}  // namespace tessaryx
