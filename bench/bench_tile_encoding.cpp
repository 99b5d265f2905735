// Bytes and error of the tile formats on the same tiles: JPEG at its default
// quality against WebP at the qualities around it, PNG against lossless WebP;
// then the PNG writer's levels and filters, and the JPEG encoder, against the
// libpng and GDAL encoders the tiles were written with before.
//
//   bench_tile_encoding [--formats | --png | --jpeg] [PICTURE] [TILES=200]
//
// Without an option all three parts run.
//
// Cuts up to TILES opaque 256 x 256 tiles from PICTURE (any picture GDAL
// reads), or from a generated photo-like picture without one (shaded relief
// with fields, roads and grain, as in an air photo or a scanned sheet). For
// each format and quality it prints the total bytes, the bytes against JPEG's
// default, the PSNR over all tiles (dB; colours only) and the encoding time
// per tile; then the WebP quality with the least bytes whose PSNR is at least
// JPEG's, and the ratio of their bytes.
#include "engine/export/png_writer.h"
#include "engine/export/tile_encoder.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/io/gdal_setup.h"
#include "engine/picture/raster_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tessaryx;

namespace {

using Tile = std::vector<uint8_t>;  // 256 x 256 RGBA, rows packed
constexpr size_t kStride = size_t(kTileSize) * 4;

uint32_t hash(uint32_t x, uint32_t y)
{
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Smooth value noise of one octave: cells of `cell` pixels.
double valueNoise(int x, int y, int cell, uint32_t seed)
{
    const int cx = x / cell;
    const int cy = y / cell;
    const double fx = double(x % cell) / cell;
    const double fy = double(y % cell) / cell;
    const auto v = [&](int i, int j) { return double(hash(uint32_t(cx + i) + seed, uint32_t(cy + j)) & 0xFFFF) / 65535.0; };
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    return (v(0, 0) * (1 - sx) + v(1, 0) * sx) * (1 - sy) + (v(0, 1) * (1 - sx) + v(1, 1) * sx) * sy;
}

Tile photoTile(int tx, int ty)
{
    Tile t(kStride * kTileSize);
    for (int y = 0; y < kTileSize; ++y)
        for (int x = 0; x < kTileSize; ++x) {
            const int gx = tx * kTileSize + x;
            const int gy = ty * kTileSize + y;
            const double relief = 0.5 * valueNoise(gx, gy, 128, 1) + 0.3 * valueNoise(gx, gy, 32, 2) +
                                  0.2 * valueNoise(gx, gy, 8, 3);
            const double field = valueNoise(gx, gy, 64, 7);  // patches of their own colour
            const bool road = std::abs((gx + gy / 3) % 211) < 2 || std::abs((gy - gx / 5) % 307) < 2;
            const uint32_t g = hash(uint32_t(gx), uint32_t(gy));
            const auto grain = [&](int shift) { return int((g >> shift) & 15) - 8; };
            int r = int(90 + 120 * relief + (field > 0.6 ? 40 : 0));
            int gr = int(100 + 110 * relief - (field < 0.3 ? 30 : 0));
            int b = int(70 + 80 * relief);
            if (road)
                r = gr = b = 200;
            uint8_t* p = t.data() + size_t(y) * kStride + size_t(x) * 4;
            p[0] = uint8_t(std::clamp(r + grain(0), 0, 255));
            p[1] = uint8_t(std::clamp(gr + grain(4), 0, 255));
            p[2] = uint8_t(std::clamp(b + grain(8), 0, 255));
            p[3] = 255;
        }
    return t;
}

// A warped topographic sheet: paper with a faint tint, flat areas of water
// and wood, contour lines, roads, dark blocks of lettering and a grid, edges
// softened as resampling leaves them; every fifth tile lies on the sheet's
// slanted border, clear beyond it.
Tile mapTile(int tx, int ty)
{
    Tile t(kStride * kTileSize);
    const bool border = (tx * 7 + ty * 3) % 5 == 0;
    for (int y = 0; y < kTileSize; ++y)
        for (int x = 0; x < kTileSize; ++x) {
            const int gx = tx * kTileSize + x;
            const int gy = ty * kTileSize + y;
            double r = 246;
            double g = 241;
            double b = 226;
            const double tint = valueNoise(gx, gy, 96, 11);
            r -= 6 * tint;
            g -= 5 * tint;
            const double water = valueNoise(gx, gy, 160, 21);
            const double wood = valueNoise(gx, gy, 80, 31);
            // Coverage of a feature from its signed distance in pixels: one
            // pixel of ramp, as bilinear resampling leaves an edge.
            const auto cover = [](double d) { return std::clamp(0.5 - d, 0.0, 1.0); };
            const auto paint = [&](double amount, double cr, double cg, double cb) {
                r += (cr - r) * amount;
                g += (cg - g) * amount;
                b += (cb - b) * amount;
            };
            paint(cover((0.62 - wood) * 300.0), 205, 226, 180);
            paint(cover((0.68 - water) * 300.0), 160, 205, 235);
            // Contours of the relief every 0.05, about one pixel wide.
            const double relief = 0.6 * valueNoise(gx, gy, 200, 41) + 0.4 * valueNoise(gx, gy, 70, 42);
            const double level = relief * 20.0;
            const double slope = 20.0 * std::max(1e-3, std::abs(valueNoise(gx + 1, gy, 200, 41) -
                                                                 valueNoise(gx, gy, 200, 41)) +
                                                      std::abs(valueNoise(gx, gy + 1, 70, 42) -
                                                               valueNoise(gx, gy, 70, 42)));
            const double toLine = std::abs(level - std::round(level)) / slope;
            paint(cover(toLine - 0.6), 170, 110, 60);
            // Roads: a dark casing with a yellow filling.
            const double road = std::abs(std::fmod(gx * 0.8 + gy * 0.6 + 4000.0, 173.0) - 86.5);
            paint(cover(road - 3.5), 90, 80, 70);
            paint(cover(road - 2.0), 250, 215, 90);
            // The grid every 250 pixels.
            const int gridX = std::abs(gx % 250 - 125);
            const int gridY = std::abs(gy % 250 - 125);
            if (gridX > 124 || gridY > 124)
                paint(0.8, 60, 60, 60);
            // Lettering: short dark strokes in rows of small blocks.
            const uint32_t word = hash(uint32_t(gx / 64), uint32_t(gy / 40));
            if ((word & 7) == 0 && gy % 40 >= 12 && gy % 40 < 22 && gx % 64 < 44) {
                const uint32_t glyph = hash(uint32_t(gx / 2), uint32_t(gy / 2) + 77);
                if ((glyph & 3) != 0 && gx % 7 != 6)
                    paint(0.9, 30, 30, 30);
            }
            uint8_t* p = t.data() + size_t(y) * kStride + size_t(x) * 4;
            p[0] = uint8_t(std::clamp(int(std::lround(r)), 0, 255));
            p[1] = uint8_t(std::clamp(int(std::lround(g)), 0, 255));
            p[2] = uint8_t(std::clamp(int(std::lround(b)), 0, 255));
            p[3] = 255;
            if (border) {
                // The sheet's edge, slanted: clear beyond, blended along it.
                const double edge = (x * 0.97 + y * 0.25) - 150.0;
                const double alpha = std::clamp(0.5 - edge, 0.0, 1.0);
                p[3] = uint8_t(std::lround(alpha * 255));
                if (p[3] == 0)
                    p[0] = p[1] = p[2] = 0;
            }
        }
    return t;
}

// A photo tile in shades of grey (R = G = B).
Tile greyTile(int tx, int ty)
{
    Tile t = photoTile(tx, ty);
    for (size_t i = 0; i < t.size(); i += 4) {
        const uint8_t v = uint8_t((t[i] * 30 + t[i + 1] * 59 + t[i + 2] * 11) / 100);
        t[i] = t[i + 1] = t[i + 2] = v;
    }
    return t;
}

std::vector<Tile> generate(size_t count, const std::function<Tile(int, int)>& make)
{
    std::vector<Tile> tiles;
    const int side = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; tiles.size() < count; ++i)
        tiles.push_back(make(i % side, i / side));
    return tiles;
}

std::vector<Tile> cutTiles(const QString& path, size_t limit)
{
    std::vector<Tile> tiles;
    const DatasetPtr ds(GDALOpen(gdalPath(path).constData(), GA_ReadOnly));
    if (!ds) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return tiles;
    }
    const int bands = GDALGetRasterCount(ds.get());
    const int columns = GDALGetRasterXSize(ds.get()) / kTileSize;
    const int rows = GDALGetRasterYSize(ds.get()) / kTileSize;
    for (int ty = 0; ty < rows && tiles.size() < limit; ++ty)
        for (int tx = 0; tx < columns && tiles.size() < limit; ++tx) {
            Tile t(kStride * kTileSize, 255);
            const int read = std::min(bands, 3);
            int bandMap[3] = {1, read > 1 ? 2 : 1, read > 2 ? 3 : 1};
            if (GDALDatasetRasterIO(ds.get(), GF_Read, tx * kTileSize, ty * kTileSize, kTileSize, kTileSize, t.data(),
                                    kTileSize, kTileSize, GDT_Byte, 3, bandMap, 4, GSpacing(kStride), 1) == CE_None)
                tiles.push_back(std::move(t));
        }
    return tiles;
}

Tile decodeWithGdal(const QByteArray& bytes)
{
    static int counter = 0;
    const std::string name = "/vsimem/bench-" + std::to_string(++counter);
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.constData())),
                                    vsi_l_offset(bytes.size()), FALSE));
    Tile t(kStride * kTileSize, 255);
    {
        const DatasetPtr ds(GDALOpen(name.c_str(), GA_ReadOnly));
        if (!ds || GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, kTileSize, kTileSize, t.data(), kTileSize,
                                       kTileSize, GDT_Byte, std::min(GDALGetRasterCount(ds.get()), 4), nullptr, 4,
                                       GSpacing(kStride), 1) != CE_None)
            std::fprintf(stderr, "cannot decode a tile\n");
    }
    VSIUnlink(name.c_str());
    return t;
}

Tile decode(const QByteArray& bytes, TileFormat format)
{
    if (format != TileFormat::Webp)
        return decodeWithGdal(bytes);
    int w = 0;
    int h = 0;
    uint8_t* p = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &w, &h);
    Tile t(p, p + kStride * kTileSize);
    WebPFree(p);
    return t;
}

struct Result {
    double bytes = 0;
    double psnr = 0;
    double msPerTile = 0;
};

Result measure(const std::vector<Tile>& tiles, const TileEncoding& encoding)
{
    Result r;
    double squares = 0;
    double count = 0;
    qint64 nanoseconds = 0;
    for (const Tile& t : tiles) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = encodeTile(t.data(), kStride, encoding);
        nanoseconds += clock.nsecsElapsed();
        r.bytes += double(bytes.size());
        const Tile back = decode(bytes, encoding.format);
        for (size_t i = 0; i < t.size(); i += 4)
            for (size_t b = 0; b < 3; ++b) {
                const double d = double(t[i + b]) - double(back[i + b]);
                squares += d * d;
                count += 1;
            }
    }
    const double mse = squares / count;
    r.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    r.msPerTile = double(nanoseconds) / 1e6 / double(tiles.size());
    return r;
}

void print(const char* label, const Result& r, double jpegBytes)
{
    std::printf("%-22s %10.0f  %5.2f  %6.2f  %6.2f\n", label, r.bytes, r.bytes / jpegBytes, r.psnr, r.msPerTile);
}

// The formats and qualities on the same tiles: bytes, error and time.
void compareFormats(const std::vector<Tile>& tiles, const QString& source)
{
    std::printf("%zu tiles of %s\n\n", tiles.size(), qPrintable(source));
    std::printf("%-22s %10s  %5s  %6s  %6s\n", "format", "bytes", "xJPEG", "PSNR", "ms");

    TileEncoding encoding;
    encoding.format = TileFormat::Jpeg;
    const Result jpeg = measure(tiles, encoding);
    print("JPEG 75 (default)", jpeg, jpeg.bytes);
    encoding.quality = 90;
    print("JPEG 90", measure(tiles, encoding), jpeg.bytes);

    encoding.format = TileFormat::Webp;
    Result best;
    int bestQuality = 0;
    for (int q = 40; q <= 95; q += 5) {
        encoding.quality = q;
        const Result r = measure(tiles, encoding);
        const std::string label = "WebP " + std::to_string(q);
        print(label.c_str(), r, jpeg.bytes);
        if (r.psnr >= jpeg.psnr && (bestQuality == 0 || r.bytes < best.bytes)) {
            best = r;
            bestQuality = q;
        }
    }
    // Then quality by quality just below the step that reached it.
    for (int q = bestQuality - 4; bestQuality > 0 && q < bestQuality; ++q) {
        if (q < 1 || q % 5 == 0)
            continue;
        encoding.quality = q;
        const Result r = measure(tiles, encoding);
        if (r.psnr >= jpeg.psnr && r.bytes < best.bytes) {
            print(("WebP " + std::to_string(q)).c_str(), r, jpeg.bytes);
            best = r;
            bestQuality = q;
            break;
        }
    }
    encoding.quality = kDefaultTileQuality;
    encoding.lossless = true;
    const Result lossless = measure(tiles, encoding);
    print("WebP lossless", lossless, jpeg.bytes);
    encoding.format = TileFormat::Png;
    encoding.lossless = false;
    const Result png = measure(tiles, encoding);
    print("PNG", png, jpeg.bytes);

    if (bestQuality)
        std::printf("\nWebP at PSNR >= JPEG 75's (%.2f dB): quality %d, %.2f dB, %.3f x the JPEG bytes\n", jpeg.psnr,
                    bestQuality, best.psnr, best.bytes / jpeg.bytes);
    else
        std::printf("\nno WebP quality reaches JPEG 75's PSNR (%.2f dB)\n", jpeg.psnr);
    std::printf("WebP lossless: %.3f x the PNG bytes\n", lossless.bytes / png.bytes);
}

// The PNG tiles as written before: libpng over zlib at level 6, the "up"
// filter on every row.
struct LibpngOutput {
    QByteArray bytes;
};

void onLibpngData(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<LibpngOutput*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data),
                                                                  qsizetype(length));
}

void onLibpngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

QByteArray libpngTile(const uint8_t* rgba, size_t stride)
{
    LibpngOutput output;
    output.bytes.reserve(qsizetype(kStride + 1) * kTileSize + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onLibpngError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &output, onLibpngData, nullptr);
    png_set_IHDR(png, info, kTileSize, kTileSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < kTileSize; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return output.bytes;
}

// The JPEG tiles as written before: GDAL's JPEG driver through /vsimem.
QByteArray gdalJpegTile(const uint8_t* rgba, size_t stride, int quality)
{
    std::vector<uint8_t> rgb(size_t(kTileSize) * kTileSize * 3);
    for (int y = 0; y < kTileSize; ++y)
        for (int x = 0; x < kTileSize; ++x) {
            const uint8_t* in = rgba + size_t(y) * stride + size_t(x) * 4;
            uint8_t* out = rgb.data() + (size_t(y) * kTileSize + size_t(x)) * 3;
            const bool clear = in[3] <= 128;
            out[0] = clear ? kDefaultFillColor.red : in[0];
            out[1] = clear ? kDefaultFillColor.green : in[1];
            out[2] = clear ? kDefaultFillColor.blue : in[2];
        }
    const DatasetPtr tile = datasetOverPixels(rgb.data(), kTileSize, kTileSize, 3, 3, size_t(kTileSize) * 3);
    const char* name = "/vsimem/bench-gdal.jpg";
    const StringListPtr options(CSLSetNameValue(nullptr, "QUALITY", std::to_string(quality).c_str()));
    DatasetPtr(GDALCreateCopy(GDALGetDriverByName("JPEG"), name, tile.get(), FALSE, options.get(), nullptr, nullptr));
    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(name, &length, TRUE);
    VSIUnlink("/vsimem/bench-gdal.jpg.aux.xml");
    QByteArray result(reinterpret_cast<const char*>(bytes), qsizetype(length));
    VSIFree(bytes);
    return result;
}

struct TileSet {
    std::string name;
    std::vector<Tile> tiles;
};

struct Timing {
    double bytes = 0;
    double msPerTile = 0;
};

// The bytes of all tiles and the best of three runs' time per tile: the
// machine is shared, the least time is the least disturbed.
Timing timeEncoder(const std::vector<Tile>& tiles, const std::function<QByteArray(const Tile&)>& encode)
{
    Timing t;
    qint64 best = -1;
    for (int run = 0; run < 3; ++run) {
        double bytes = 0;
        QElapsedTimer clock;
        clock.start();
        for (const Tile& tile : tiles)
            bytes += double(encode(tile).size());
        const qint64 ns = clock.nsecsElapsed();
        if (best < 0 || ns < best)
            best = ns;
        t.bytes = bytes;
    }
    t.msPerTile = double(best) / 1e6 / double(tiles.size());
    return t;
}

const char* filterName(PngFilter f)
{
    switch (f) {
    case PngFilter::None:
        return "none";
    case PngFilter::Sub:
        return "sub";
    case PngFilter::Up:
        return "up";
    case PngFilter::Average:
        return "average";
    case PngFilter::Paeth:
        return "paeth";
    case PngFilter::Adaptive:
        return "per row";
    }
    return "?";
}

// Every libdeflate level and filter against libpng's zlib 6 + up, per set of
// tiles: total bytes and milliseconds a tile. A star marks what is faster
// than before with no more bytes on the first set.
void comparePng(const std::vector<TileSet>& sets)
{
    std::printf("\nPNG: bytes of all tiles, ms a tile (best of 3 runs)\n%-24s", "encoder");
    for (const TileSet& set : sets)
        std::printf(" %12s %6s", set.name.c_str(), "ms");
    std::printf("\n");
    std::vector<Timing> before;
    std::printf("%-24s", "libpng zlib 6 up");
    for (const TileSet& set : sets) {
        before.push_back(timeEncoder(set.tiles, [](const Tile& t) { return libpngTile(t.data(), kStride); }));
        std::printf(" %12.0f %6.2f", before.back().bytes, before.back().msPerTile);
    }
    std::printf("\n");
    for (const int level : {1, 3, 5, 6, 7, 9, 12})
        for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                                       PngFilter::Paeth, PngFilter::Adaptive}) {
            const PngSettings settings{filter, level};
            const std::string label = "libdeflate " + std::to_string(level) + " " + filterName(filter);
            std::printf("%-24s", label.c_str());
            bool better = true;
            for (size_t i = 0; i < sets.size(); ++i) {
                const Timing t = timeEncoder(sets[i].tiles, [&](const Tile& tile) {
                    return writePng(tile.data(), kStride, kTileSize, kTileSize, settings);
                });
                std::printf(" %12.0f %6.2f", t.bytes, t.msPerTile);
                if (i == 0)
                    better = t.bytes <= before[0].bytes && t.msPerTile < before[0].msPerTile;
            }
            std::printf("%s\n", better ? "  *" : "");
        }
    TileEncoding png;
    png.format = TileFormat::Png;
    std::printf("%-24s", "encodeTile (default)");
    for (const TileSet& set : sets) {
        const Timing t = timeEncoder(set.tiles, [&](const Tile& tile) { return encodeTile(tile.data(), kStride, png); });
        std::printf(" %12.0f %6.2f", t.bytes, t.msPerTile);
    }
    std::printf("\n");
}

// libjpeg-turbo directly against GDAL's driver at two qualities: bytes, time
// and how many tiles came out byte for byte the same.
void compareJpeg(const std::vector<TileSet>& sets)
{
    std::printf("\nJPEG: bytes of all tiles, ms a tile (best of 3 runs), tiles identical to GDAL's\n");
    std::printf("%-10s %-8s %12s %6s %12s %6s %10s\n", "tiles", "quality", "GDAL", "ms", "direct", "ms", "identical");
    for (const TileSet& set : sets)
        for (const int quality : {kDefaultTileQuality, 90}) {
            const Timing gdal = timeEncoder(set.tiles, [&](const Tile& t) {
                return gdalJpegTile(t.data(), kStride, quality);
            });
            TileEncoding jpeg;
            jpeg.format = TileFormat::Jpeg;
            jpeg.quality = quality;
            const Timing direct = timeEncoder(set.tiles, [&](const Tile& t) {
                return encodeTile(t.data(), kStride, jpeg);
            });
            size_t identical = 0;
            for (const Tile& t : set.tiles)
                identical += encodeTile(t.data(), kStride, jpeg) == gdalJpegTile(t.data(), kStride, quality) ? 1 : 0;
            std::printf("%-10s %-8d %12.0f %6.2f %12.0f %6.2f %6zu/%zu\n", set.name.c_str(), quality, gdal.bytes,
                        gdal.msPerTile, direct.bytes, direct.msPerTile, identical, set.tiles.size());
        }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    initGdal(QString());
    QStringList args = app.arguments();
    args.removeFirst();
    QString part;
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--")))
        part = args.takeFirst().mid(2);
    if (!part.isEmpty() && part != QLatin1String("formats") && part != QLatin1String("png") &&
        part != QLatin1String("jpeg")) {
        std::fprintf(stderr, "usage: bench_tile_encoding [--formats | --png | --jpeg] [PICTURE] [TILES=200]\n");
        return 2;
    }
    const QString picture = args.isEmpty() ? QString() : args[0];
    const size_t limit = args.size() > 1 ? size_t(args[1].toInt()) : 200;
    std::vector<Tile> tiles = picture.isEmpty() ? generate(limit, photoTile) : cutTiles(picture, limit);
    if (tiles.empty())
        return 1;
    if (part.isEmpty() || part == QLatin1String("formats"))
        compareFormats(tiles, picture.isEmpty() ? QStringLiteral("a generated photo-like picture") : picture);
    if (part.isEmpty() || part == QLatin1String("png") || part == QLatin1String("jpeg")) {
        // The writers' sets: map-like first (it decides PNG's settings), then
        // photo-like, fully clear and grey tiles, and the picture's if given.
        std::vector<TileSet> sets{{"map", generate(limit, mapTile)},
                                  {"photo", generate(limit, photoTile)},
                                  {"clear", std::vector<Tile>(std::max<size_t>(limit / 4, 1), Tile(kStride * kTileSize, 0))},
                                  {"grey", generate(limit, greyTile)}};
        if (!picture.isEmpty())
            sets.push_back({"picture", tiles});
        std::printf("%zu tiles a set (clear: %zu)\n", limit, sets[2].tiles.size());
        if (part != QLatin1String("jpeg"))
            comparePng(sets);
        if (part != QLatin1String("png"))
            compareJpeg(sets);
    }
    return 0;
}
