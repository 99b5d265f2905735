/*
 * Builds the levels below the source level while the source rows stream in. add hands each row to
 * the handler, then halves it into the buffer of the level below. Once a parent row has both
 * halves, or the child span ends, complete turns that buffer into a row and sends it back through
 * add, so one source row can finish rows several levels down. finish flushes whatever is left.
 */
#include "engine/export/tile_pyramid.h"

#include "engine/grid/tile_grid.h"

#include <algorithm>

namespace tessaryx {

void downsample(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, int width,
                int height, LowerLevelResampling resampling)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* top = source + size_t(2 * y) * sourceStride;
        const uint8_t* bottom = top + sourceStride;
        uint8_t* out = target + size_t(y) * targetStride;
        // Nearest: a block's lower right pixel starts 4 bytes into its two-pixel pair in the
        // bottom row.
        if (resampling == LowerLevelResampling::Nearest) {
            for (int x = 0; x < width; ++x)
                std::copy_n(bottom + size_t(8 * x + 4), 4, out + size_t(4 * x));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* p[4] = {top + 8 * x, top + 8 * x + 4, bottom + 8 * x, bottom + 8 * x + 4};
            const uint32_t alpha = uint32_t(p[0][3]) + p[1][3] + p[2][3] + p[3][3];
            uint8_t* o = out + 4 * x;
            // A fully clear block gives a clear pixel, and no division by zero follows.
            if (alpha == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const uint32_t weighted = uint32_t(p[0][c]) * p[0][3] + uint32_t(p[1][c]) * p[1][3] +
                                          uint32_t(p[2][c]) * p[2][3] + uint32_t(p[3][c]) * p[3][3];
                // Half up: colour 100 at alpha 255 with three clear pixels gives weighted 25500
                // and alpha 255, so (51000 + 255) / 510 = 100.
                o[c] = uint8_t((2 * weighted + alpha) / (2 * alpha));
            }
            // Alphas 255, 255, 0 and 0 give (510 + 2) / 4 = 128.
            o[3] = uint8_t((alpha + 2) / 4);
        }
    }
}

void mergeTiles(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride, uint8_t* out, int tileSize)
{
    for (int y = 0; y < tileSize; ++y) {
        const uint8_t* pa = a + size_t(y) * aStride;
        const uint8_t* pb = b + size_t(y) * bStride;
        uint8_t* o = out + size_t(y) * size_t(tileSize) * 4;
        for (int x = 0; x < tileSize; ++x, pa += 4, pb += 4, o += 4) {
            if (pb[3] == 0 || pa[3] == 0) {
                std::copy_n(pb[3] == 0 ? pa : pb, 4, o);
                continue;
            }
            const uint32_t alpha = uint32_t(pa[3]) + pb[3];
            for (int c = 0; c < 3; ++c)
                o[c] = uint8_t((2 * (uint32_t(pa[c]) * pa[3] + uint32_t(pb[c]) * pb[3]) + alpha) / (2 * alpha));
            // The summed alpha is capped: two 200s give 255.
            o[3] = uint8_t(std::min<uint32_t>(alpha, 255));
        }
    }
}

TilePyramid::TilePyramid(const LayerExtent& extent, int lowestZoom, LowerLevelResampling resampling, RowHandler onRow,
                         int tileSize)
    : m_extent(extent),
      m_tileSize(tileSize),
      m_topZoom(extent.sourceZoom - (tileSize > kTileSize ? 1 : 0)),
      m_lowestZoom(std::max(0, lowestZoom)),
      m_resampling(resampling),
      m_onRow(std::move(onRow))
{
    for (int z = m_topZoom - 1; z >= m_lowestZoom; --z) {
        Level level;
        level.span = extent.tiles(z);
        m_levels.push_back(std::move(level));
    }
}

void TilePyramid::addSourceRow(const TileRow& row)
{
    add(row);
}

void TilePyramid::add(const TileRow& row)
{
    m_onRow(row);
    const size_t index = size_t(m_topZoom - row.zoom);  // the level below this row's
    // The lowest level's rows go only to the handler.
    if (index >= m_levels.size())
        return;
    Level& level = m_levels[index];
    const int64_t parentY = row.y >> 1;
    // A new parent row while one is still filling sends the old one on, with its missing half left
    // clear by the zero fill.
    if (level.memory && level.y != parentY)
        complete(index);
    const int size = m_tileSize;
    const size_t stride = size_t(level.span.columns()) * size_t(size) * 4;
    if (!level.memory) {
        level.memory = std::make_shared<std::vector<uint8_t>>(stride * size_t(size), uint8_t(0));
        level.y = parentY;
    }
    // A child column starts in the left or the right half of its parent.
    const size_t xOffset = size_t(row.firstX - 2 * level.span.firstX) * size_t(size / 2) * 4;
    // An odd child row fills the lower half: child 7 under parent 3 starts size / 2 pixel rows
    // down.
    const size_t yOffset = size_t(row.y - 2 * parentY) * size_t(size / 2) * stride;
    downsample(row.pixels, row.stride, level.memory->data() + yOffset + xOffset, stride,
               int(row.columns * size / 2), size / 2, m_resampling);
    const TileSpan childSpan = m_extent.tiles(row.zoom);
    // The parent is complete after its odd child, or after the span's last row when that row is
    // even.
    if (row.y - 2 * parentY == 1 || row.y == childSpan.lastY)
        complete(index);
}

void TilePyramid::complete(size_t index)
{
    Level& level = m_levels[index];
    TileRow row;
    row.zoom = m_topZoom - 1 - int(index);
    row.y = level.y;
    row.firstX = level.span.firstX;
    row.columns = level.span.columns();
    row.stride = size_t(row.columns) * size_t(m_tileSize) * 4;
    row.tileSize = m_tileSize;
    row.pixels = level.memory->data();
    // Ownership moves into the row, so the handler may keep the buffer; the level begins a fresh
    // buffer for its next row.
    row.memory = std::move(level.memory);
    level.memory.reset();
    add(row);
}

void TilePyramid::finish()
{
    // Top level first, so that what a flush adds to the level below is flushed along with it.
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].memory)
            complete(i);
}

}  // namespace tessaryx
