// Bytes and error of the tile formats on the same tiles: JPEG at its default
// quality against WebP at the qualities around it, PNG against lossless WebP.
//
//   bench_tile_encoding [PICTURE] [TILES=200]
//
// Cuts up to TILES opaque 256 x 256 tiles from PICTURE (any picture GDAL
// reads), or from a generated photo-like picture without one (shaded relief
// with fields, roads and grain, as in an air photo or a scanned sheet). For
// each format and quality it prints the total bytes, the bytes against JPEG's
// default, the PSNR over all tiles (dB; colours only) and the encoding time
// per tile; then the WebP quality with the least bytes whose PSNR is at least
// JPEG's, and the ratio of their bytes.
#include "engine/export/tile_encoder.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/io/gdal_setup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cpl_vsi.h>
#include <gdal.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    initGdal(QString());
    const QStringList args = app.arguments();
    const size_t limit = args.size() > 2 ? size_t(args[2].toInt()) : 200;
    std::vector<Tile> tiles;
    if (args.size() > 1 && !args[1].isEmpty()) {
        tiles = cutTiles(args[1], limit);
    } else {
        const int side = int(std::ceil(std::sqrt(double(limit))));
        for (int i = 0; tiles.size() < limit; ++i)
            tiles.push_back(photoTile(i % side, i / side));
    }
    if (tiles.empty())
        return 1;
    std::printf("%zu tiles of %s\n\n", tiles.size(),
                args.size() > 1 && !args[1].isEmpty() ? qPrintable(args[1]) : "a generated photo-like picture");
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
    return 0;
}
