// The lower levels: 2 x 2 averaging and nearest picking, tiles merged across
// the 180th meridian, and rows of tiles handed down the pyramid.
#include "engine/grid/tile_grid.h"
#include "engine/export/tile_pyramid.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tessaryx;

namespace {

using Pixel = std::array<uint8_t, 4>;

// One output pixel from a 2 x 2 block: top left, top right, bottom left, bottom right.
Pixel downsampleBlock(const std::array<Pixel, 4>& block, LowerLevelResampling resampling)
{
    uint8_t source[2][8];
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            source[i / 2][(i % 2) * 4 + c] = block[size_t(i)][size_t(c)];
    Pixel out{};
    downsample(&source[0][0], 8, out.data(), 4, 1, 1, resampling);
    return out;
}

TEST(Downsample, AveragePremultipliesAlphaAndRoundsHalfUp)
{
    const struct {
        const char* what;
        std::array<Pixel, 4> block;
        Pixel average;
    } cases[] = {
        {"flat", {{{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}}}, {10, 20, 30, 255}},
        {"mean rounded half up", {{{0, 0, 0, 255}, {1, 2, 3, 255}, {0, 0, 0, 255}, {1, 0, 0, 255}}}, {1, 1, 1, 255}},
        {"black and white", {{{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
         {128, 128, 128, 255}},
        // Transparent neighbours add nothing: the edge keeps its colour, only alpha falls.
        {"edge of the layer", {{{200, 100, 50, 255}, {0, 0, 0, 0}, {200, 100, 50, 255}, {0, 0, 0, 0}}},
         {200, 100, 50, 128}},
        {"half covered", {{{90, 90, 90, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {90, 90, 90, 32}},
        {"weighted by alpha", {{{255, 0, 0, 255}, {0, 0, 255, 85}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {191, 0, 64, 85}},
        {"nothing", {{{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}}}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(downsampleBlock(c.block, LowerLevelResampling::Average), c.average) << c.what;
}

TEST(Downsample, NearestTakesTheLowerRightPixel)
{
    const std::array<Pixel, 4> block = {{{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 5, 6, 7}}};
    EXPECT_EQ(downsampleBlock(block, LowerLevelResampling::Nearest), (Pixel{4, 5, 6, 7}));
}

TEST(MergeTiles, BothEndsOfALayerWiderThanTheWorld)
{
    std::vector<uint8_t> a(size_t(kTileSize) * kTileSize * 4, 0);
    std::vector<uint8_t> b = a;
    std::vector<uint8_t> out = a;
    const Pixel left{10, 20, 30, 255}, right{200, 0, 0, 255}, seamA{100, 100, 100, 100}, seamB{0, 0, 200, 100};
    std::copy(left.begin(), left.end(), a.begin());                   // only in a
    std::copy(right.begin(), right.end(), b.begin() + 4);             // only in b
    std::copy(seamA.begin(), seamA.end(), a.begin() + 8);             // the seam pixel, partly in each
    std::copy(seamB.begin(), seamB.end(), b.begin() + 8);
    mergeTiles(a.data(), kTileSize * 4, b.data(), kTileSize * 4, out.data());
    EXPECT_EQ((Pixel{out[0], out[1], out[2], out[3]}), left);
    EXPECT_EQ((Pixel{out[4], out[5], out[6], out[7]}), right);
    EXPECT_EQ((Pixel{out[8], out[9], out[10], out[11]}), (Pixel{50, 50, 150, 200}));
    EXPECT_EQ(out[12 + 3], 0);
}

// A source row of tiles whose every pixel is the given colour.
TileRow sourceRow(const LayerExtent& e, int64_t y, const Pixel& colour)
{
    const TileSpan span = e.tiles(e.sourceZoom);
    auto memory = std::make_shared<std::vector<uint8_t>>(size_t(span.columns()) * kTileSize * kTileSize * 4);
    for (size_t i = 0; i < memory->size(); i += 4)
        std::copy(colour.begin(), colour.end(), memory->begin() + long(i));
    TileRow row;
    row.zoom = e.sourceZoom;
    row.y = y;
    row.firstX = span.firstX;
    row.columns = span.columns();
    row.stride = size_t(row.columns) * kTileSize * 4;
    row.pixels = memory->data();
    row.memory = memory;
    return row;
}

TEST(TilePyramid, EachRowIsHandedDownOnceBothHalvesAreThere)
{
    // Source level 5, tiles x 3..4, y 1..3: level 4 gets x 1..2, y 0..1; level 3 x 0..1, y 0.
    LayerExtent e;
    e.sourceZoom = 5;
    e.left = 3 * 256 + 100;
    e.right = 4 * 256 + 50;
    e.top = 256;
    e.bottom = 3 * 256 + 10;
    struct Seen {
        int zoom;
        int64_t y, firstX, columns;
    };
    std::vector<Seen> seen;
    std::vector<TileRow> rows;
    TilePyramid pyramid(e, 3, LowerLevelResampling::Average, [&](const TileRow& row) {
        seen.push_back({row.zoom, row.y, row.firstX, row.columns});
        rows.push_back(row);
    });
    const Pixel colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int64_t y = 1; y <= 3; ++y)
        pyramid.addSourceRow(sourceRow(e, y, colours[y - 1]));
    pyramid.finish();
    const std::vector<std::tuple<int, int64_t, int64_t, int64_t>> expected = {
        {5, 1, 3, 2},
        {4, 0, 1, 2},  // source row 1 is the lower half of row 0: complete at once
        {5, 2, 3, 2},
        {5, 3, 3, 2},
        {4, 1, 1, 2},  // rows 2 and 3
        {3, 0, 0, 2},  // level 4's rows 0 and 1
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::make_tuple(seen[i].zoom, seen[i].y, seen[i].firstX, seen[i].columns), expected[i]) << i;

    // Level 4 row 0: the top half never came (transparent), the bottom half is
    // source row 1, starting in the right half of tile 1 (source tile 3 is odd).
    const TileRow& level4 = rows[1];
    auto pixel = [](const TileRow& r, int x, int y) {
        const uint8_t* p = r.pixels + size_t(y) * r.stride + size_t(x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(level4, 200, 10)[3], 0);
    EXPECT_EQ(pixel(level4, 100, 200)[3], 0);
    EXPECT_EQ(pixel(level4, 128, 200), colours[0]);
    EXPECT_EQ(pixel(level4, 256 + 127, 255), colours[0]);
    // Level 4 row 1: green above blue.
    EXPECT_EQ(pixel(rows[4], 200, 10), colours[1]);
    EXPECT_EQ(pixel(rows[4], 200, 200), colours[2]);
}

}  // namespace
