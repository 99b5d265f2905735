#pragma once
// The levels below the source level as a pyramid: each row of tiles of a
// level is made from two rows of the level above as soon as both are there,
// so only one unfinished row per level is ever kept.
#include "engine/export/export_job.h"
#include "engine/grid/layer_extent.h"
#include "engine/grid/tile_grid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaryx {

// One row of tiles of a level: tileSize pixel rows of columns * tileSize RGBA pixels
// (bytes R, G, B, A), rows `stride` bytes apart, owned by `memory`.
struct TileRow {
    int zoom = 0;
    int64_t y = 0;       // the tiles' row number
    int64_t firstX = 0;  // the first tile's column number
    int64_t columns = 0;
    std::shared_ptr<const std::vector<uint8_t>> memory;
    const uint8_t* pixels = nullptr;
    size_t stride = 0;
    int tileSize = 256;

    const uint8_t* tile(int64_t x) const { return pixels + size_t(x - firstX) * size_t(tileSize) * 4; }
};

// Each output pixel from the 2 x 2 block of the level above, by integers only:
// Average takes the mean of the colours weighted by alpha (so transparent
// pixels do not darken an edge) and the mean alpha, both rounded half up;
// Nearest takes the block's lower right pixel, as a halving read picks it.
// `source` holds 2 * height rows of 2 * width pixels.
void downsample(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, int width,
                int height, LowerLevelResampling resampling);

// Tiles of one place that came from both ends of a layer wider than the world
// (at the lowest levels of a picture across the 180th meridian) made into one:
// where only one of them has alpha above 0 its pixel is taken, elsewhere the
// two are added alpha-premultiplied. `out` gets tileSize rows of tileSize * 4 bytes.
void mergeTiles(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride, uint8_t* out,
                int tileSize = kTileSize);

class TilePyramid {
public:
    using RowHandler = std::function<void(const TileRow&)>;

    // Levels from the layer's source level down to lowestZoom; every row
    // (the source level's too) is handed to onRow once it is complete. With
    // 512-pixel tiles a level's tile covers what a 256 one of the same level
    // does, so the top level is the one below the extent's source level.
    TilePyramid(const LayerExtent& extent, int lowestZoom, LowerLevelResampling resampling, RowHandler onRow,
                int tileSize = kTileSize);

    // The source level's rows, every row of its span, top to bottom.
    void addSourceRow(const TileRow& row);
    // Hands over the rows still waiting for a second half (none when every
    // source row has arrived).
    void finish();

private:
    struct Level {
        TileSpan span;
        std::shared_ptr<std::vector<uint8_t>> memory;  // the row being filled
        int64_t y = 0;
    };

    void add(const TileRow& row);
    void complete(size_t level);

    LayerExtent m_extent;
    int m_tileSize;
    int m_topZoom;  // the level of the source rows
    int m_lowestZoom;
    LowerLevelResampling m_resampling;
    RowHandler m_onRow;
    std::vector<Level> m_levels;  // [0] is the level just below the source level
};

}  // namespace tessaryx
