// The bytes of a tile decode back to the pixels that were given, whatever the
// row stride and tile size, a JPEG tile shows the fill colour where the layer
// is clear and is what GDAL's driver writes, WebP keeps alpha, and quality
// trades bytes for error. The PNG writer's every filter and level is exact.
#include "export_fixtures.h"
#include "engine/export/export_error.h"
#include "engine/export/png_writer.h"
#include "engine/export/tile_encoder.h"
#include "engine/grid/tile_grid.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tessaryx {
namespace {

using export_fixtures::Rgba;

// A tile of size pixels in a buffer whose rows are `stride` bytes apart, filled by f.
std::vector<uint8_t> makeTile(size_t stride, const export_fixtures::PixelFunc& f, int size = kTileSize)
{
    std::vector<uint8_t> rgba(stride * size_t(size), 0xEE);  // padding that must not leak into the file
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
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

// Smooth shading with a little grain and a few hard edges, as in a scanned
// map or an air photo.
Rgba photoPixel(int x, int y)
{
    const Rgba grain = noisePixel(x, y);
    const double shade = 0.5 + 0.25 * std::sin(x * 0.05) + 0.2 * std::cos(y * 0.037 + x * 0.011);
    const bool road = std::abs((x - y / 2) % 97) < 3;
    const auto band = [&](double weight, int g) {
        return uint8_t(std::clamp(int(255.0 * shade * weight) + (g & 15) - 7, 0, 255));
    };
    if (road)
        return Rgba{230, 200, 60, 255};
    return Rgba{band(0.8, grain.r), band(0.95, grain.g), band(0.6, grain.b), 255};
}

// Decoded RGBA of tightly packed rows; empty when libwebp refuses the bytes.
std::vector<uint8_t> decodeWebp(const QByteArray& bytes, int& width, int& height)
{
    uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                     &width, &height);
    if (!pixels)
        return {};
    std::vector<uint8_t> result(pixels, pixels + size_t(width) * size_t(height) * 4);
    WebPFree(pixels);
    return result;
}

bool webpHasAlpha(const QByteArray& bytes)
{
    WebPBitstreamFeatures features;
    EXPECT_EQ(WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &features),
              VP8_STATUS_OK);
    return features.has_alpha != 0;
}

// The decoded pixels of any tile file through GDAL, packed RGBA (alpha 255
// for a file of three bands).
std::vector<uint8_t> decodeWithGdal(const QByteArray& bytes, int size)
{
    static int counter = 0;
    const std::string name = "decoded-" + std::to_string(++counter);
    const DatasetPtr ds = openBytes(bytes, name.c_str());
    EXPECT_TRUE(ds);
    if (!ds)
        return {};
    EXPECT_EQ(GDALGetRasterXSize(ds.get()), size);
    EXPECT_EQ(GDALGetRasterYSize(ds.get()), size);
    const int bands = GDALGetRasterCount(ds.get());
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 255);
    EXPECT_EQ(GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, size, size, rgba.data(), size, size, GDT_Byte,
                                  std::min(bands, 4), nullptr, 4, GSpacing(size) * 4, 1),
              CE_None);
    VSIUnlink(("/vsimem/" + name).c_str());
    return rgba;
}

// How far the decoded colours are from the tile's, over the pixels with alpha
// above 0: the largest difference of one band and the PSNR in dB.
struct ColourError {
    int largest = 0;
    double psnr = 0.0;
};

ColourError colourError(const std::vector<uint8_t>& tile, size_t stride, const std::vector<uint8_t>& decoded,
                        int size)
{
    ColourError e;
    double squares = 0.0;
    size_t count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint8_t* want = tile.data() + size_t(y) * stride + size_t(x) * 4;
            const uint8_t* got = decoded.data() + (size_t(y) * size + size_t(x)) * 4;
            if (want[3] == 0)
                continue;
            for (int b = 0; b < 3; ++b) {
                const int d = std::abs(int(want[b]) - int(got[b]));
                e.largest = std::max(e.largest, d);
                squares += double(d) * d;
                ++count;
            }
        }
    const double mse = count ? squares / double(count) : 0.0;
    e.psnr = mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    return e;
}

// Whether every alpha came back exactly.
bool sameAlpha(const std::vector<uint8_t>& tile, size_t stride, const std::vector<uint8_t>& decoded, int size)
{
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (tile[size_t(y) * stride + size_t(x) * 4 + 3] != decoded[(size_t(y) * size + size_t(x)) * 4 + 3])
                return false;
    return true;
}

// The tile as a JPEG should show it: opaque, the fill colour where alpha is
// 128 or less.
std::vector<uint8_t> filledTile(const std::vector<uint8_t>& tile, size_t stride, int size, Rgb fill)
{
    std::vector<uint8_t> filled(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint8_t* in = tile.data() + size_t(y) * stride + size_t(x) * 4;
            uint8_t* out = filled.data() + (size_t(y) * size + size_t(x)) * 4;
            const bool clear = in[3] <= 128;
            out[0] = clear ? fill.red : in[0];
            out[1] = clear ? fill.green : in[1];
            out[2] = clear ? fill.blue : in[2];
            out[3] = 255;
        }
    return filled;
}

// Squares of 32 pixels with alpha on both sides of the fill's threshold over
// smooth colours.
Rgba alphaSquaresPixel(int x, int y)
{
    static const uint8_t alphas[] = {0, 1, 100, 128, 129, 200, 254, 255};
    return Rgba{uint8_t(40 + x / 4), uint8_t(200 - y / 4), uint8_t(90 + (x + y) / 8), alphas[(x / 32 + y / 32) % 8]};
}

TEST(TileEncoder, TilesDecodeToThePixelsWritten)
{
    // PNG gives back every byte; JPEG the filled colours within jpegPsnr
    // (0: only that it decodes, for noise).
    const Rgb fill{0, 128, 255};
    const struct {
        const char* name;
        export_fixtures::PixelFunc pixel;
        int size;
        size_t padding;  // bytes after each row: rows are not packed
        double jpegPsnr;
    } cases[] = {
        {"grey", [](int x, int y) { return Rgba{uint8_t((x + y) / 2), uint8_t((x + y) / 2), uint8_t((x + y) / 2), 255}; },
         kTileSize, 0, 40.0},
        {"rgb opaque", photoPixel, kTileSize, 0, 28.0},
        {"alpha squares", alphaSquaresPixel, kTileSize, 0, 30.0},
        {"every alpha", busyPixel, kTileSize, 0, 0.0},
        {"all clear", [](int, int) { return Rgba{0, 0, 0, 0}; }, kTileSize, 0, 45.0},
        {"noise", noisePixel, kTileSize, 0, 0.0},
        {"512", photoPixel, 2 * kTileSize, 0, 28.0},
        {"512 alpha", alphaSquaresPixel, 2 * kTileSize, 20, 30.0},
        {"padded rows", busyPixel, kTileSize, 12, 0.0},
        {"rows of three tiles", busyPixel, kTileSize, size_t(kTileSize) * 8, 0.0},
        {"noise padded", noisePixel, kTileSize, 12, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = size_t(c.size) * 4 + c.padding;
        const std::vector<uint8_t> tile = makeTile(stride, c.pixel, c.size);
        TileEncoding encoding;
        encoding.tileSize = c.size;
        encoding.fillColor = fill;

        encoding.format = TileFormat::Png;
        const QByteArray png = encodeTile(tile.data(), stride, encoding);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const std::vector<uint8_t> decoded = decodeWithGdal(png, c.size);
        ASSERT_EQ(decoded.size(), size_t(c.size) * c.size * 4);
        for (int y = 0; y < c.size; ++y)
            ASSERT_EQ(0, memcmp(decoded.data() + size_t(y) * c.size * 4, tile.data() + size_t(y) * stride,
                                size_t(c.size) * 4))
                << "row " << y;

        encoding.format = TileFormat::Jpeg;
        const QByteArray jpeg = encodeTile(tile.data(), stride, encoding);
        ASSERT_TRUE(jpeg.startsWith("\xff\xd8\xff"));
        const std::vector<uint8_t> seen = decodeWithGdal(jpeg, c.size);
        ASSERT_FALSE(seen.empty());
        const ColourError e = colourError(filledTile(tile, stride, c.size, fill), size_t(c.size) * 4, seen, c.size);
        EXPECT_GE(e.psnr, c.jpegPsnr);
    }
}

// Every filter at the levels that differ most gives back the same pixels,
// also for rows narrower than the filters' reach and pictures that are not square.
TEST(PngWriter, EveryFilterAndLevelDecodesToThePixelsWritten)
{
    const struct {
        int width;
        int height;
    } sizes[] = {{kTileSize, kTileSize}, {1, 1}, {3, 17}, {300, 7}};
    for (const auto& size : sizes)
        for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                                       PngFilter::Paeth, PngFilter::Adaptive})
            for (const int level : {0, 1, 6, 12}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " filter " +
                             std::to_string(int(filter)) + " level " + std::to_string(level));
                // Half noise, half the busy pattern: Adaptive picks different filters row by row.
                const size_t stride = size_t(size.width) * 4 + 8;
                std::vector<uint8_t> pixels(stride * size_t(size.height), 0xEE);
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) {
                        const Rgba p = y % 4 < 2 ? busyPixel(x, y) : noisePixel(x, y);
                        std::memcpy(pixels.data() + size_t(y) * stride + size_t(x) * 4, &p, 4);
                    }
                const QByteArray bytes = writePng(pixels.data(), stride, size.width, size.height, {filter, level});
                const DatasetPtr ds = openBytes(bytes, "writer.png");
                ASSERT_TRUE(ds);
                ASSERT_EQ(GDALGetRasterXSize(ds.get()), size.width);
                ASSERT_EQ(GDALGetRasterYSize(ds.get()), size.height);
                ASSERT_EQ(GDALGetRasterCount(ds.get()), 4);
                std::vector<uint8_t> decoded(stride * size_t(size.height), 0xEE);
                ASSERT_EQ(GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, size.width, size.height, decoded.data(),
                                              size.width, size.height, GDT_Byte, 4, nullptr, 4, GSpacing(stride), 1),
                          CE_None);
                EXPECT_EQ(decoded, pixels);
                VSIUnlink("/vsimem/writer.png");
            }
    const uint8_t pixel[4] = {1, 2, 3, 4};
    for (const auto& bad : {PngSettings{PngFilter::Up, -1}, PngSettings{PngFilter::Up, 13}})
        EXPECT_THROW(writePng(pixel, 4, 1, 1, bad), ExportError) << bad.level;
    EXPECT_THROW(writePng(pixel, 4, 0, 1), ExportError);
    EXPECT_THROW(writePng(pixel, 4, 1, 0), ExportError);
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

TEST(TileEncoder, WebpKeepsAlphaAndIsExactWhenLossless)
{
    const struct {
        const char* name;
        export_fixtures::PixelFunc pixel;
        bool opaque;
        double lossyPsnr;  // the least PSNR of lossy quality 90
    } cases[] = {
        {"grey", [](int x, int y) { return Rgba{uint8_t((x + y) / 2), uint8_t((x + y) / 2), uint8_t((x + y) / 2), 255}; },
         true, 40.0},
        {"rgb", [](int x, int y) { return photoPixel(x, y); }, true, 30.0},
        {"partial alpha", [](int x, int y) { return Rgba{uint8_t(x), 90, uint8_t(y), uint8_t(x < 40 ? 0 : x ^ y)}; },
         false, 30.0},
        {"all clear", [](int, int) { return Rgba{10, 20, 30, 0}; }, false, 99.0},
        {"noise", noisePixel, false, 0.0},
    };
    for (const int size : {kTileSize, 2 * kTileSize})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            const size_t stride = size_t(size) * 4 + 8;
            const std::vector<uint8_t> tile = makeTile(stride, c.pixel, size);
            for (const bool lossless : {true, false}) {
                SCOPED_TRACE(lossless ? "lossless" : "lossy");
                TileEncoding encoding;
                encoding.format = TileFormat::Webp;
                encoding.lossless = lossless;
                encoding.quality = 90;
                encoding.tileSize = size;
                const QByteArray bytes = encodeTile(tile.data(), stride, encoding);
                ASSERT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
                EXPECT_EQ(webpHasAlpha(bytes), !c.opaque);
                int width = 0;
                int height = 0;
                const std::vector<uint8_t> decoded = decodeWebp(bytes, width, height);
                ASSERT_EQ(width, size);
                ASSERT_EQ(height, size);
                EXPECT_TRUE(sameAlpha(tile, stride, decoded, size));
                const ColourError e = colourError(tile, stride, decoded, size);
                if (lossless)
                    EXPECT_EQ(e.largest, 0);
                else
                    EXPECT_GE(e.psnr, c.lossyPsnr);
            }
        }
}

TEST(TileEncoder, EveryFormatWritesTilesOf256And512Pixels)
{
    const struct {
        TileFormat format;
        int largest;  // the largest sum of the three bands' differences allowed
    } cases[] = {{TileFormat::Png, 0}, {TileFormat::Jpeg, 24}, {TileFormat::Webp, 24}};
    for (const int size : {kTileSize, 2 * kTileSize})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(c.format)) + " " + std::to_string(size));
            // Four quadrants of their own colour: a tile cut or scaled wrongly moves them.
            const auto quadrants = [size](int x, int y) {
                const int q = (x < size / 2 ? 0 : 1) + (y < size / 2 ? 0 : 2);
                const Rgba colours[] = {{220, 30, 30, 255}, {30, 200, 40, 255}, {20, 40, 210, 255}, {240, 230, 30, 255}};
                return colours[q];
            };
            const size_t stride = size_t(size) * 4;
            const std::vector<uint8_t> tile = makeTile(stride, quadrants, size);
            TileEncoding encoding;
            encoding.format = c.format;
            encoding.tileSize = size;
            const std::vector<uint8_t> decoded = decodeWithGdal(encodeTile(tile.data(), stride, encoding), size);
            ASSERT_FALSE(decoded.empty());
            EXPECT_TRUE(sameAlpha(tile, stride, decoded, size));
            // Lossy formats blur the colours across the quadrants' edges; away
            // from them each quadrant keeps its colour, up to the tile's corners.
            const int m = size / 2;
            for (const int y : {2, m - 9, m + 8, size - 3})
                for (const int x : {2, m - 9, m + 8, size - 3}) {
                    const Rgba want = quadrants(x, y);
                    const uint8_t* got = decoded.data() + (size_t(y) * size + size_t(x)) * 4;
                    EXPECT_LE(std::abs(got[0] - want.r) + std::abs(got[1] - want.g) + std::abs(got[2] - want.b),
                              c.largest)
                        << x << "," << y;
                }
        }
}

TEST(TileEncoder, HigherJpegQualityGivesMoreBytesAndLessError)
{
    const size_t stride = size_t(kTileSize) * 4;
    const std::vector<uint8_t> tile = makeTile(stride, photoPixel);
    TileEncoding encoding;
    encoding.format = TileFormat::Jpeg;
    encoding.quality = 95;
    const QByteArray high = encodeTile(tile.data(), stride, encoding);
    encoding.quality = 50;
    const QByteArray low = encodeTile(tile.data(), stride, encoding);
    EXPECT_GT(high.size(), low.size() * 3 / 2);
    const double highPsnr = colourError(tile, stride, decodeWithGdal(high, kTileSize), kTileSize).psnr;
    const double lowPsnr = colourError(tile, stride, decodeWithGdal(low, kTileSize), kTileSize).psnr;
    EXPECT_GT(highPsnr, lowPsnr + 2.0);
}

TEST(TileEncoder, JpegIsWhatGdalWritesAtTheSameQuality)
{
    // Tiles written before keep their bytes: GDAL's JPEG driver wrote them,
    // without a QUALITY before the setting existed.
    const Rgb fill{250, 240, 10};
    for (const int size : {kTileSize, 2 * kTileSize})
        for (const int quality : {0, 30, 90}) {
            SCOPED_TRACE(std::to_string(size) + " quality " + std::to_string(quality));
            const size_t stride = size_t(size) * 4 + 4;
            const std::vector<uint8_t> tile = makeTile(stride, [](int x, int y) {
                Rgba p = photoPixel(x, y);
                p.a = alphaSquaresPixel(x, y).a;
                return p;
            }, size);
            TileEncoding encoding;
            encoding.format = TileFormat::Jpeg;
            encoding.tileSize = size;
            encoding.fillColor = fill;
            if (quality)
                encoding.quality = quality;
            const QByteArray ours = encodeTile(tile.data(), stride, encoding);

            const std::vector<uint8_t> filled = filledTile(tile, stride, size, fill);
            const DatasetPtr rgbOnly(GDALCreate(GDALGetDriverByName("MEM"), "", size, size, 3, GDT_Byte, nullptr));
            ASSERT_EQ(GDALDatasetRasterIO(rgbOnly.get(), GF_Write, 0, 0, size, size,
                                          const_cast<uint8_t*>(filled.data()), size, size, GDT_Byte, 3, nullptr, 4,
                                          GSpacing(size) * 4, 1),
                      CE_None);
            char** options = quality ? CSLSetNameValue(nullptr, "QUALITY", std::to_string(quality).c_str()) : nullptr;
            DatasetPtr(GDALCreateCopy(GDALGetDriverByName("JPEG"), "/vsimem/gdal.jpg", rgbOnly.get(), FALSE, options,
                                      nullptr, nullptr));
            CSLDestroy(options);
            vsi_l_offset length = 0;
            GByte* bytes = VSIGetMemFileBuffer("/vsimem/gdal.jpg", &length, FALSE);
            ASSERT_TRUE(bytes);
            EXPECT_EQ(ours, QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length)));
            VSIUnlink("/vsimem/gdal.jpg");
            VSIUnlink("/vsimem/gdal.jpg.aux.xml");
        }
}

TEST(TileEncoder, RefusesAQualityOrSizeOutOfRange)
{
    const std::vector<uint8_t> tile(size_t(2 * kTileSize) * 2 * kTileSize * 4, 0);
    const struct {
        int quality;
        int size;
    } cases[] = {{0, kTileSize}, {101, kTileSize}, {75, 128}, {75, 1024}};
    for (const auto& c : cases)
        for (const TileFormat format : {TileFormat::Png, TileFormat::Jpeg, TileFormat::Webp}) {
            TileEncoding encoding;
            encoding.format = format;
            encoding.quality = c.quality;
            encoding.tileSize = c.size;
            EXPECT_THROW(encodeTile(tile.data(), size_t(c.size) * 4, encoding), ExportError)
                << c.quality << " " << c.size;
        }
}

}  // namespace
}  // namespace tessaryx
