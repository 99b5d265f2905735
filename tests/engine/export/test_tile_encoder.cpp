// The bytes of a tile decode back to the pixels that were given, whatever the
// row stride, and a JPEG tile shows the fill colour where the layer is clear.
#include "export_fixtures.h"
#include "engine/export/tile_encoder.h"
#include "engine/grid/tile_grid.h"

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tessaryx {
namespace {

using export_fixtures::Rgba;

// A tile in a buffer whose rows are `stride` bytes apart, filled by f.
std::vector<uint8_t> makeTile(size_t stride, const export_fixtures::PixelFunc& f)
{
    std::vector<uint8_t> rgba(stride * kTileSize, 0xEE);  // padding that must not leak into the file
    for (int y = 0; y < kTileSize; ++y)
        for (int x = 0; x < kTileSize; ++x) {
            const Rgba p = f(x, y);
            uint8_t* px = rgba.data() + size_t(y) * stride + size_t(x) * 4;
            px[0] = p.r;
            px[1] = p.g;
            px[2] = p.b;
            px[3] = p.a;
        }
    return rgba;
}

DatasetPtr openBytes(const QByteArray& bytes, const char* name)
{
    const std::string path = std::string("/vsimem/") + name;
    VSILFILE* f = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.constData())),
                                       vsi_l_offset(bytes.size()), FALSE);
    VSIFCloseL(f);
    return DatasetPtr(GDALOpen(path.c_str(), GA_ReadOnly));
}

// Every value of every band somewhere, alpha from clear to opaque, and edges
// where the "up" filter's neighbours differ.
Rgba busyPixel(int x, int y)
{
    return Rgba{uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(y == 0 ? 0 : (x ^ y) & 0xFF)};
}

// Noise does not compress: the file comes out larger than the pixels, the
// encoder's worst case.
Rgba noisePixel(int x, int y)
{
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return Rgba{uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)};
}

TEST(TileEncoder, PngDecodesToTheSamePixelsForAnyStride)
{
    const struct {
        size_t stride;
        export_fixtures::PixelFunc pixel;
    } cases[] = {
        {size_t(kTileSize) * 4, busyPixel},
        {size_t(kTileSize) * 4 + 12, busyPixel},
        {size_t(kTileSize) * 4 * 3, busyPixel},
        {size_t(kTileSize) * 4 + 12, noisePixel},
    };
    for (const auto& c : cases) {
        const size_t stride = c.stride;
        SCOPED_TRACE(stride);
        const std::vector<uint8_t> tile = makeTile(stride, c.pixel);
        const QByteArray bytes = encodeTile(tile.data(), stride, TileFormat::Png, Rgb{});
        ASSERT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        const DatasetPtr ds = openBytes(bytes, "encoded.png");
        ASSERT_TRUE(ds);
        EXPECT_EQ(GDALGetRasterXSize(ds.get()), kTileSize);
        EXPECT_EQ(GDALGetRasterCount(ds.get()), 4);
        std::vector<uint8_t> decoded(size_t(kTileSize) * kTileSize * 4);
        ASSERT_EQ(GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, kTileSize, kTileSize, decoded.data(), kTileSize,
                                      kTileSize, GDT_Byte, 4, nullptr, 4, kTileSize * 4, 1),
                  CE_None);
        for (int y = 0; y < kTileSize; ++y)
            ASSERT_EQ(0, memcmp(decoded.data() + size_t(y) * kTileSize * 4, tile.data() + size_t(y) * stride,
                                size_t(kTileSize) * 4))
                << "row " << y;
        VSIUnlink("/vsimem/encoded.png");
    }
}

TEST(TileEncoder, JpegShowsTheFillColourWhereAlphaIsHalfOrLess)
{
    // Left half: alpha 128 (counts as clear); right half: alpha 129 (counts as the layer).
    const std::vector<uint8_t> tile = makeTile(size_t(kTileSize) * 4, [](int x, int) {
        return x < kTileSize / 2 ? Rgba{0, 0, 0, 128} : Rgba{200, 30, 40, 129};
    });
    const Rgb fill{0, 128, 255};
    const QByteArray bytes = encodeTile(tile.data(), size_t(kTileSize) * 4, TileFormat::Jpeg, fill);
    const DatasetPtr ds = openBytes(bytes, "encoded.jpg");
    ASSERT_TRUE(ds);
    EXPECT_EQ(GDALGetRasterCount(ds.get()), 3);
    const auto near = [](Rgba got, Rgba want) {
        return std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3;
    };
    const Rgba clear = export_fixtures::pixelAt(ds.get(), 40, 100);
    const Rgba layer = export_fixtures::pixelAt(ds.get(), 220, 100);
    EXPECT_TRUE(near(clear, Rgba{0, 128, 255, 255})) << int(clear.r) << "," << int(clear.g) << "," << int(clear.b);
    EXPECT_TRUE(near(layer, Rgba{200, 30, 40, 255})) << int(layer.r) << "," << int(layer.g) << "," << int(layer.b);
    VSIUnlink("/vsimem/encoded.jpg");
}

}  // namespace
}  // namespace tessaryx
