// The export run's tile formats, sizes and destinations: WebP and the
// quality, 512-pixel tiles against 256 ones, and a GeoPackage or an MBTiles
// file read back by GDAL against the folder export of the same job.
#include "export_fixtures.h"
#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/export/export_runner.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/text/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <webp/decode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace tessaryx;
using namespace tessaryx::export_fixtures;
using test_util::TempFolder;

namespace {

// A picture of gradients and a checker pattern with a transparent strip on
// the left, georeferenced near Moscow with pixels a little smaller than
// those of `zoom`.
struct Picture {
    // Georeferencing of the saved picture; jobFor passes its controlPoints() to the export as the
    // job's points.
    LinearMap map;
    QString path;

    // The file name carries only the zoom, so two pictures of one zoom in one folder write the
    // same file.
    Picture(const TempFolder& dir, int zoom, int width = 500, int height = 360)
    {
        map.width = width;
        map.height = height;
        map.lon0 = 37.6;
        map.lat0 = 55.75;
        // The longitude step is 0.93 of 360 / mapSize(zoom), so picture pixels come out a little
        // smaller than the level's; a later test expects a Picture built for zoom 15 to be cut
        // from source level 15.
        map.lonStep = 0.93 * 360.0 / double(mapSize(zoom));
        // Scaling by cos(latitude), about 0.563 at 55.75 degrees, keeps the pixels square on
        // Mercator, where a degree of latitude stretches by 1/cos(latitude) against a degree of
        // longitude.
        map.latStep = map.lonStep * std::cos(map.lat0 * M_PI / 180.0);
        path = savePng(dir, QStringLiteral("picture-%1.png").arg(zoom), width, height, [width, height](int x, int y) {
            // Columns 0 to 29 are the red strip: alpha 0 below column 15 and 100 from 15 to 29, so
            // tiles hold both clear and partly clear pixels.
            if (x < 30)
                return Rgba{200, 30, 30, uint8_t(x < 15 ? 0 : 100)};
            // Red rises with x, green with y, and blue alternates 0 and 180 on 16-pixel squares;
            // at (40, 20) in a 500 x 360 picture that gives (20, 14, 180).
            return Rgba{uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((x / 16 + y / 16) % 2 * 180),
                        255};
        });
    }
};

// A PNG folder export of the picture with its control points, named by the %z/%x/%y mask that
// tileFiles parses; each test changes only what it needs.
ExportJob jobFor(const Picture& picture, const QString& out)
{
    ExportJob job;
    job.picturePath = picture.path;
    job.points = picture.map.controlPoints();
    job.outputDir = out;
    job.nameMask = QStringLiteral("%z/%x/%y");
    job.format = TileFormat::Png;
    return job;
}

// A tile's pixels, RGBA, whatever its format.
struct Tile {
    // Side in pixels; every tile is square, so one number serves for width and height.
    int size = 0;
    std::vector<uint8_t> rgba;
    // No bounds check: x and y must lie in 0 to size - 1, and rgba must hold size * size * 4
    // bytes.
    Rgba at(int x, int y) const
    {
        const uint8_t* p = rgba.data() + (size_t(y) * size_t(size) + size_t(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    }
};

// WebP bytes go to libwebp, anything else to GDAL through an in-memory file; a failed decode is
// recorded as a test failure and leaves an empty tile.
Tile decodeTile(const QByteArray& bytes)
{
    Tile tile;
    int width = 0;
    int height = 0;
    // A WebP file starts with a RIFF header, which chooses the decoder.
    if (bytes.startsWith("RIFF")) {
        uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                         &width, &height);
        EXPECT_TRUE(pixels);
        EXPECT_EQ(width, height);
        tile.size = width;
        if (pixels)
            tile.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
        // The pixels are copied into tile.rgba first, so the decoder's buffer can be released
        // here.
        WebPFree(pixels);
        return tile;
    }
    // A name built from the tile's address, removed again at the end, so no in-memory file
    // outlives the call.
    const std::string name = "/vsimem/tile-" + std::to_string(reinterpret_cast<uintptr_t>(&tile));
    // FALSE leaves the bytes owned by the QByteArray; closing the handle keeps the in-memory file,
    // which GDALOpen then reads by name until VSIUnlink.
    VSILFILE* f = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.constData())),
                                       vsi_l_offset(bytes.size()), FALSE);
    VSIFCloseL(f);
    {
        // The inner scope closes the dataset before its in-memory file is unlinked below.
        const DatasetPtr ds(GDALOpen(name.c_str(), GA_ReadOnly));
        EXPECT_TRUE(ds);
        if (ds) {
            tile.size = GDALGetRasterXSize(ds.get());
            const int bands = GDALGetRasterCount(ds.get());
            // Filled with 255 first, so a tile without an alpha band reads back as fully opaque.
            tile.rgba.assign(size_t(tile.size) * size_t(tile.size) * 4, 255);
            // Each band lands in its own byte of every pixel: start offset b - 1, pixel spacing 4,
            // line spacing size * 4.
            for (int b = 1; b <= std::min(bands, 4); ++b)
                EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), b), GF_Read, 0, 0, tile.size, tile.size,
                                       tile.rgba.data() + (b - 1), tile.size, tile.size, GDT_Byte, 4,
                                       tile.size * 4),
                          CE_None);
        }
    }
    VSIUnlink(name.c_str());
    return tile;
}

using TileKey = std::tuple<int, int64_t, int64_t>;

// Every tile file under a folder written with the mask %z/%x/%y.
std::map<TileKey, QString> tileFiles(const QString& root)
{
    // A path with exactly three parts becomes the key (zoom, x, y), y taken from the file name
    // without its extension; anything else, such as map.html at the root, is skipped.
    std::map<TileKey, QString> files;
    for (const QString& name : filesUnder(root)) {
        const QStringList parts = name.split(QLatin1Char('/'));
        if (parts.size() != 3)
            continue;
        files[{parts[0].toInt(), parts[1].toLongLong(), QFileInfo(parts[2]).completeBaseName().toLongLong()}] =
            root + QLatin1Char('/') + name;
    }
    return files;
}

// Peak signal-to-noise ratio in decibels over the colour bands of pixels fully opaque in a; no
// such pixels or no difference give 99, and a mean squared error of 65.025 gives 10 log10(65025 /
// 65.025) = 30.
double psnr(const Tile& a, const Tile& b)
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        if (a.rgba[i + 3] == 255)
            for (size_t c = 0; c < 3; ++c) {
                const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
                sum += d * d;
                ++count;
            }
    return count == 0 || sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// ---------------------------------------------------------------------------
// WebP and the quality

TEST(ExportFormats, WebpTilesShowThePngTilesPixels)
{
    // The same job as PNG, lossless WebP and lossy WebP, with transparency:
    // lossless is exact wherever a pixel shows, lossy close, alpha exact in both.
    const TempFolder dir;
    const Picture picture(dir, 14);
    ExportJob job = jobFor(picture, dir.path(QStringLiteral("png")));
    // Two levels, so the comparison covers a cut level and the level derived from it.
    job.levelCount = 2;
    job.transparency = 40;
    runToEnd(job);
    const auto png = tileFiles(job.outputDir);
    // At least four PNG tiles, so the comparisons below cannot pass empty.
    ASSERT_GE(png.size(), 4u);

    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless);
        // A copy keeps the points, levels and transparency; only format, lossless flag, quality
        // and folder change.
        ExportJob webp = job;
        webp.format = TileFormat::Webp;
        webp.lossless = lossless;
        webp.quality = 90;
        webp.outputDir = dir.path(lossless ? QStringLiteral("lossless") : QStringLiteral("lossy"));
        runToEnd(webp);
        const auto files = tileFiles(webp.outputDir);
        // Both formats must cut exactly the same tiles, or png.at(key) below would throw.
        ASSERT_EQ(files.size(), png.size());
        int partlyClear = 0;
        for (const auto& [key, path] : files) {
            EXPECT_TRUE(path.endsWith(QLatin1String(".webp")));
            const Tile ours = decodeTile(test_util::readBytes(path));
            const Tile want = decodeTile(test_util::readBytes(png.at(key)));
            ASSERT_EQ(ours.size, 256);
            int alphaOff = 0;
            int colourOff = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const Rgba a = ours.at(x, y);
                    const Rgba b = want.at(x, y);
                    // Alpha is compared on every pixel, colour only where the PNG tile shows
                    // something, since a fully clear pixel's colour is free.
                    alphaOff += a.a != b.a;
                    colourOff += b.a > 0 && (a.r != b.r || a.g != b.g || a.b != b.b);
                    // Counts PNG pixels whose alpha lies between 1 and 214.
                    partlyClear += b.a > 0 && b.a < 215;
                }
            EXPECT_EQ(alphaOff, 0);
            if (lossless)
                EXPECT_EQ(colourOff, 0);
            else
                EXPECT_GT(psnr(want, ours), 30.0);
        }
        EXPECT_GT(partlyClear, 0) << "the transparency was taken off the WebP tiles too";
    }
}

// For JPEG and WebP, quality 95 must give more bytes and a higher mean PSNR against the PNG export
// than quality 40.
TEST(ExportFormats, QualityChangesJpegAndWebpBytes)
{
    const TempFolder dir;
    const Picture picture(dir, 14);
    for (const TileFormat format : {TileFormat::Jpeg, TileFormat::Webp}) {
        qint64 bytes[2] = {0, 0};
        double quality[2] = {0, 0};
        const int qualities[2] = {40, 95};
        Tile reference;
        for (int i = 0; i < 2; ++i) {
            // The folder name carries the format's number and the quality, so the four runs never
            // share a folder.
            ExportJob job = jobFor(picture, dir.path(QStringLiteral("q-%1-%2").arg(int(format)).arg(qualities[i])));
            job.format = format;
            job.quality = qualities[i];
            runToEnd(job);
            ExportJob png = jobFor(picture, dir.path(QStringLiteral("q-png")));
            // The PNG reference is exported on the first pass only and read again by every later
            // pass and format.
            if (!QFileInfo::exists(png.outputDir))
                runToEnd(png);
            const auto files = tileFiles(job.outputDir);
            const auto pngFiles = tileFiles(png.outputDir);
            ASSERT_FALSE(files.empty());
            double sum = 0;
            for (const auto& [key, path] : files) {
                bytes[i] += QFileInfo(path).size();
                // psnr weighs only pixels opaque in the PNG tile, so the clear strip does not
                // count.
                sum += psnr(decodeTile(test_util::readBytes(pngFiles.at(key))),
                            decodeTile(test_util::readBytes(path)));
            }
            quality[i] = sum / double(files.size());
        }
        EXPECT_GT(bytes[1], bytes[0]) << "format " << int(format);
        EXPECT_GT(quality[1], quality[0]) << "format " << int(format);
    }
}

// Every setting here must be refused with its exact message, by planning alone and by a run,
// before anything is written.
TEST(ExportFormats, SettingsTheTilesCannotHaveAreRefused)
{
    const TempFolder dir;
    const Picture picture(dir, 12, 60, 40);
    struct Case {
        const char* what;
        std::function<void(ExportJob&)> change;
        QString message;
    };
    const Case cases[] = {
        {"quality 0", [](ExportJob& j) { j.format = TileFormat::Jpeg; j.quality = 0; }, msg::QualityOutOfRange.arg(0)},
        {"quality 101", [](ExportJob& j) { j.format = TileFormat::Webp; j.quality = 101; },
         msg::QualityOutOfRange.arg(101)},
        {"lossless PNG", [](ExportJob& j) { j.lossless = true; }, msg::LosslessNeedsWebp},
        {"lossless JPEG", [](ExportJob& j) { j.format = TileFormat::Jpeg; j.lossless = true; }, msg::LosslessNeedsWebp},
        {"size 300", [](ExportJob& j) { j.tileSize = 300; }, msg::TileSizeOutOfRange.arg(300)},
        {"page of a file", [](ExportJob& j) {
             // A page together with a one-file output is refused.
             j.output = TileOutput::GeoPackage;
             j.page = PageSettings();
             j.page->path = QStringLiteral("map.html");
             j.page->templatePath = QStringLiteral("t.html");
         }, msg::NoPageForOneFile},
        {"MBTiles on EPSG:3395", [](ExportJob& j) { j.output = TileOutput::MbTiles; },
         msg::TileStoreLayoutInvalid.arg(msg::MbTilesNeedsWebGrid)},
        {"512 tiles at level 23", [](ExportJob& j) { j.tileSize = 512; j.maxZoom = 23; }, msg::ZoomOutOfRange.arg(23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder out does not exist beforehand; its absence after each case shows neither call
        // created it, not even for the MBTiles path.
        ExportJob job = jobFor(picture, dir.path(QStringLiteral("out/tiles.mbtiles")));
        c.change(job);
        // Planning alone must already refuse the job; the run must refuse with the same text.
        EXPECT_EQ(errorOf([&] { planExport(job); }), c.message);
        EXPECT_EQ(errorOf([&] { runToEnd(job); }), c.message);
        EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("out")))) << "nothing is written";
    }
}

// ---------------------------------------------------------------------------
// 512-pixel tiles

// Each 512 tile (z, x, y) of `large` against the 256 tiles (z + 1, 2x..2x+1,
// 2y..2y+1) of `small` (clear where the 256 export needed none): the largest
// difference of a band and the mean one; the number of levels seen.
struct QuarterDifference {
    // Largest difference of any band, alpha included, over all compared pixels.
    int worst = 0;
    // Mean over compared pixels of each pixel's largest band difference.
    double mean = 0;
    // Number of distinct zoom levels among the 512 tiles.
    int levels = 0;
    // Smallest of those levels, or -1 when there are no 512 tiles.
    int lowest = -1;
};

// Each quarter q of a 512 tile is matched with the 256 tile (z + 1, 2x + q % 2, 2y + q / 2):
// quarter 3 of 512 tile (3, 1, 2) is 256 tile (4, 3, 5).
QuarterDifference compare512With256(const QString& small, const QString& large)
{
    const auto tiles256 = tileFiles(small);
    const auto tiles512 = tileFiles(large);
    QuarterDifference result;
    std::map<int, int> perLevel;
    double sum = 0;
    double count = 0;
    for (const auto& [key, path] : tiles512) {
        const auto [z, x, y] = key;
        ++perLevel[z];
        const Tile big = decodeTile(test_util::readBytes(path));
        EXPECT_EQ(big.size, 512);
        // A wrong-sized tile is skipped after the failure is recorded, since at() would read
        // outside its pixels.
        if (big.size != 512)
            continue;
        for (int q = 0; q < 4; ++q) {
            const int dx = q % 2;
            const int dy = q / 2;
            const auto it = tiles256.find({z + 1, 2 * x + dx, 2 * y + dy});
            Tile part;
            part.size = 256;
            // A quarter with no 256 tile compares against all-zero pixels, so the 512 tile must be
            // fully clear there.
            part.rgba.assign(256 * 256 * 4, 0);
            if (it != tiles256.end())
                part = decodeTile(test_util::readBytes(it->second));
            for (int py = 0; py < 256; ++py)
                for (int px = 0; px < 256; ++px) {
                    const Rgba a = big.at(dx * 256 + px, dy * 256 + py);
                    const Rgba b = part.at(px, py);
                    const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                            std::abs(a.a - b.a)});
                    result.worst = std::max(result.worst, d);
                    sum += d;
                    ++count;
                }
        }
    }
    result.mean = count > 0 ? sum / count : 0;
    result.levels = int(perLevel.size());
    // The map is ordered by zoom, so its first key is the lowest level.
    result.lowest = perLevel.empty() ? -1 : perLevel.begin()->first;
    return result;
}

TEST(ExportFormats, A512TileIsTheFour256TilesOfTheLevelAbove)
{
    // Cut without points, the same pixels make both: a 512 tile of level z is
    // the four 256 tiles of level z + 1, pixel for pixel, on every level (the
    // same 2 x 2 means of the same pixels). Warped, GDAL's approximate
    // transformer (1/8 pixel) samples a 512-pixel band a little differently
    // from a 256-pixel one: a checker edge may move its blend, no more.
    const TempFolder dir;
    // Columns below 20 ramp alpha by 12 a column, from 0 to 228, so partial alpha is compared as
    // well as colour.
    const QString plain = savePng(dir, QStringLiteral("plain.png"), 900, 700, [](int x, int y) {
        return x < 20 ? Rgba{10, 200, 30, uint8_t(x * 12)} : opaque(uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y));
    });
    ExportJob small;
    small.picturePath = plain;
    small.outputDir = dir.path(QStringLiteral("plain-256"));
    small.nameMask = QStringLiteral("%z/%x/%y");
    small.format = TileFormat::Png;
    // The 256 export cuts levels 4, 3 and 2; the 512 export below cuts 3, 2 and 1, each 512 level
    // pairing with the 256 level above it.
    small.maxZoom = 4;
    small.levelCount = 3;
    runToEnd(small);
    ExportJob large = small;
    large.tileSize = 512;
    large.maxZoom = 3;
    large.outputDir = dir.path(QStringLiteral("plain-512"));
    runToEnd(large);
    QuarterDifference d = compare512With256(small.outputDir, large.outputDir);
    // Without points both exports read the same pixels, so not one byte may differ.
    EXPECT_EQ(d.worst, 0);
    EXPECT_EQ(d.levels, 3);
    EXPECT_EQ(d.lowest, 1);

    const Picture picture(dir, 15, 700, 520);
    small = jobFor(picture, dir.path(QStringLiteral("256")));
    small.levelCount = 3;
    // The picture made for zoom 15 is cut from level 15 in 256 tiles; in 512 tiles the plan takes
    // level 14 as both source and top level.
    EXPECT_EQ(planExport(small).sourceZoom, 15);
    runToEnd(small);
    large = small;
    large.tileSize = 512;
    large.outputDir = dir.path(QStringLiteral("512"));
    const ExportPlan plan = planExport(large);
    EXPECT_EQ(plan.sourceZoom, 14);
    EXPECT_EQ(plan.maxZoom, 14);
    runToEnd(large);
    d = compare512With256(small.outputDir, large.outputDir);
    // A checker edge may move by up to 32 levels, but the mean over all quarters stays under half
    // a level.
    EXPECT_LE(d.worst, 32);
    EXPECT_LT(d.mean, 0.5);
    EXPECT_EQ(d.levels, 3);
    // The 512 export holds levels 14, 13 and 12.
    EXPECT_EQ(d.lowest, 12);
}

TEST(ExportFormats, A512PictureWithoutPointsAndItsPage)
{
    // Without points the picture starts at the world's corner of level z + 1's
    // pixels; the page asks Leaflet for 512 tiles one level below the map's.
    const TempFolder dir;
    const QString path = savePng(dir, QStringLiteral("plain.png"), 700, 300,
                                 [](int x, int y) { return opaque(uint8_t(x % 256), uint8_t(y % 256), 9); });
    ExportJob job;
    job.picturePath = path;
    job.outputDir = dir.path(QStringLiteral("out"));
    job.nameMask = QStringLiteral("%z/%x/%y");
    job.format = TileFormat::Png;
    // At level 2 a world of 4 x 512 = 2048 pixels holds the 700 x 300 picture from its corner.
    job.maxZoom = 2;
    job.levelCount = 2;
    job.tileSize = 512;
    const QString templatePath = dir.path(QStringLiteral("template.html"));
    // The template holds nothing but the four fields, so the page's text is exactly their values.
    ASSERT_TRUE(test_util::writeBytes(templatePath, "%%START_ZOOM%% %%LOWEST_ZOOM%% %%TILE_RANGE%% %%TILE_SIZE%%"));
    job.page = PageSettings();
    job.page->path = dir.path(QStringLiteral("out/map.html"));
    job.page->templatePath = templatePath;
    runToEnd(job);
    // Level 2: 700 x 300 pixels of a 2048-pixel world in tiles of 512.
    QStringList names = filesUnder(job.outputDir);
    names.sort();
    // At level 2 the 700 columns fill tile 0 and 188 columns of tile 1 (512 + 188 = 700) and the
    // 300 rows fit in row 0; level 1 needs one tile.
    EXPECT_EQ(names, (QStringList{QStringLiteral("1/0/0.png"), QStringLiteral("2/0/0.png"),
                                  QStringLiteral("2/1/0.png"), QStringLiteral("map.html")}));
    const Tile top = decodeTile(test_util::readBytes(job.outputDir + QStringLiteral("/2/1/0.png")));
    EXPECT_EQ(top.size, 512);
    // Tile (2, 1, 0) starts at picture column 512, so its column 187 is picture column 699 and its
    // row 299 the picture's last row.
    EXPECT_EQ(top.at(700 - 512 - 1, 299), opaque((700 - 1) % 256, 299 % 256, 9));
    // Column 188 lies past the picture's right edge and stays clear.
    EXPECT_EQ(top.at(700 - 512, 0).a, 0);
    // Start zoom 3 and lowest zoom 2 are one above the 512 tile levels 2 and 1; then come the tile
    // range 0 0 1 0 and the tile size 512.
    EXPECT_EQ(test_util::readBytes(job.outputDir + QStringLiteral("/map.html")).trimmed(), "3 2 0 0 1 0 512");
}

// ---------------------------------------------------------------------------
// One file instead of a folder

TEST(ExportFormats, OneFileReadsBackAsTheFolderExport)
{
    // GeoPackage on both grids and MBTiles on the web grid, 256 and 512
    // tiles, PNG and lossless WebP: GDAL's raster of every level shows each
    // pixel of the folder export's tiles at its place.
    const TempFolder dir;
    const Picture picture(dir, 14);
    struct Case {
        TileOutput output;
        TileGridKind grid;
        int tileSize;
        TileFormat format;
        const char* driver;
    };
    // GeoPackage on the world Mercator grid and on the web grid, MBTiles only on the web grid, in
    // both tile sizes.
    const Case cases[] = {
        {TileOutput::GeoPackage, TileGridKind::WorldMercator, 256, TileFormat::Png, "GPKG"},
        {TileOutput::GeoPackage, TileGridKind::WebMercator, 512, TileFormat::Webp, "GPKG"},
        {TileOutput::MbTiles, TileGridKind::WebMercator, 256, TileFormat::Png, "MBTiles"},
        {TileOutput::MbTiles, TileGridKind::WebMercator, 512, TileFormat::Png, "MBTiles"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        ExportJob job = jobFor(picture, dir.path(QStringLiteral("folder-%1").arg(index)));
        job.levelCount = 2;
        job.grid = c.grid;
        job.tileSize = c.tileSize;
        job.format = c.format;
        // WebP only lossless, so GDAL's decoded raster must equal the decoded folder tiles
        // exactly.
        job.lossless = c.format == TileFormat::Webp;
        runToEnd(job);
        const auto files = tileFiles(job.outputDir);
        ASSERT_GE(files.size(), 3u);

        // The same job written as one file: the store's path takes the place of the output folder.
        ExportJob single = job;
        single.output = c.output;
        single.outputDir = dir.path(QStringLiteral("files-%1/layer.%2")
                                        .arg(index)
                                        .arg(c.output == TileOutput::MbTiles ? QStringLiteral("mbtiles")
                                                                             : QStringLiteral("gpkg")));
        RecordingSink sink;
        const ExportResult result = runToEnd(single, &sink);
        // The file must hold exactly as many tiles as the folder export wrote.
        EXPECT_EQ(result.tilesWritten, int(files.size()));
        EXPECT_TRUE(result.pagePath.isEmpty());
        // Only the file: no temporary or work file stays beside it.
        EXPECT_EQ(QDir(QFileInfo(single.outputDir).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                                     QDir::Hidden),
                  QStringList{QFileInfo(single.outputDir).fileName()})
            << "run " << index;
        // Raised only after this case's paths and messages have used it.
        ++index;

        std::map<int, bool> levels;
        for (const auto& [key, path] : files)
            levels[std::get<0>(key)] = true;
        // Each zoom that holds folder tiles is opened as its own raster of the store.
        for (const auto& [zoom, unused] : levels) {
            SCOPED_TRACE(zoom);
            const DatasetPtr ds = openStore(single.outputDir, c.driver, zoom);
            ASSERT_TRUE(ds);
            double gt[6];
            ASSERT_EQ(GDALGetGeoTransform(ds.get(), gt), CE_None);
            const int width = GDALGetRasterXSize(ds.get());
            const int height = GDALGetRasterYSize(ds.get());
            std::vector<uint8_t> raster(size_t(width) * size_t(height) * 4);
            ASSERT_EQ(GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, width, height, raster.data(), width, height,
                                          GDT_Byte, 4, nullptr, 4, GSpacing(width) * 4, 1),
                      CE_None);
            // One tile's side in world units at this zoom, for example kWorldWidth / 16384 at zoom
            // 14; the raster's pixel size must be that divided by the tile size.
            const double span = kWorldWidth / double(int64_t(1) << zoom);
            EXPECT_NEAR(gt[1], span / c.tileSize, 1e-6);
            int compared = 0;
            int off = 0;
            for (const auto& [key, path] : files) {
                const auto [z, x, y] = key;
                if (z != zoom)
                    continue;
                const Tile tile = decodeTile(test_util::readBytes(path));
                // The tile's corner in the raster's pixels.
                const double ox = (-kWorldHalf + double(x) * span - gt[0]) / gt[1];
                const double oy = (kWorldHalf - double(y) * span - gt[3]) / gt[5];
                const int tx = int(std::lround(ox));
                const int ty = int(std::lround(oy));
                for (int py = 0; py < tile.size; ++py)
                    for (int px = 0; px < tile.size; ++px) {
                        const int rx = tx + px;
                        const int ry = ty + py;
                        // Tile pixels falling outside the raster are skipped.
                        if (rx < 0 || ry < 0 || rx >= width || ry >= height)
                            continue;
                        const uint8_t* g = raster.data() + (size_t(ry) * size_t(width) + size_t(rx)) * 4;
                        const Rgba want = tile.at(px, py);
                        ++compared;
                        // A clear tile pixel only needs alpha 0 in the raster; any other must
                        // match in all four bytes.
                        if (want.a == 0 ? g[3] != 0 : !(Rgba{g[0], g[1], g[2], g[3]} == want))
                            ++off;
                    }
            }
            // More than half of the raster must have been compared, so an almost empty overlap
            // cannot pass.
            EXPECT_GT(compared, width * height / 2);
            EXPECT_EQ(off, 0);
        }
    }
}

TEST(ExportFormats, AnExistingFileIsReplacedOnlyWhenAsked)
{
    const TempFolder dir;
    const Picture picture(dir, 12, 80, 60);
    ExportJob job = jobFor(picture, dir.path(QStringLiteral("layer.gpkg")));
    job.output = TileOutput::GeoPackage;
    // A file already at the store's path, with bytes that are no GeoPackage.
    ASSERT_TRUE(test_util::writeBytes(job.outputDir, "old"));
    EXPECT_EQ(existingTileFiles(job), QStringList{job.outputDir});
    // Without overwrite the run fails and leaves the old bytes untouched.
    const QString error = errorOf([&] { runToEnd(job); });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test_util::readBytes(job.outputDir), QByteArray("old"));
    job.overwrite = true;
    runToEnd(job);
    // A GeoPackage is an SQLite database, whose file begins with this header.
    EXPECT_TRUE(test_util::readBytes(job.outputDir).startsWith("SQLite format 3"));
    // Only layer.gpkg matches layer*, hidden files included, so no work file stays beside it.
    EXPECT_EQ(QDir(dir.root()).entryList({QStringLiteral("layer*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("layer.gpkg")});
}

}  // namespace
