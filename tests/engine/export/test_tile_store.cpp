// Tiles put into a GeoPackage or an MBTiles file from several threads read
// back through GDAL's own drivers at their places, on both grids and both tile
// sizes; the file only takes the target's name at commit, and a refused,
// undone or failed store leaves the folder as it was.
#include "export_fixtures.h"
#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/export/export_runner.h"
#include "engine/export/tile_encoder.h"
#include "engine/export/tile_store.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/text/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {
namespace {

using export_fixtures::openStore;
using export_fixtures::Rgba;
using test_util::TempFolder;

// A colour of its own for every tile of the layouts below.
Rgba tileColour(int zoom, int64_t x, int64_t y)
{
    // Each channel steps with one coordinate modulo a small number, so within the layouts below no
    // two tiles share a colour: level 3 tile (2, 1) gets {130, 65, 220, 255}, and level 2 differs
    // from level 3 in blue (160 against 220). The largest values (230, 200, 220) still fit in a
    // byte.
    return Rgba{uint8_t(30 + 50 * (x % 5)), uint8_t(20 + 45 * (y % 5)), uint8_t(40 + 60 * (zoom % 4)), 255};
}

// Two levels: three by three tiles on level 3 and the two by two above them
// on level 2, away from the world's edges so that a flipped or shifted
// numbering shows.
TileStoreLayout twoLevels(TileGridKind grid, int tileSize, TileFormat format)
{
    // The level fields run zoom, firstX, firstY, lastX, lastY, so level 3 covers x 2..4 and y
    // 1..3, and level 2 covers x 1..2 and y 0..1. Level 2's tiles therefore span level 3 columns
    // 2..5 and rows 0..3, reaching past the deepest level on the right and at the top.
    TileStoreLayout layout;
    layout.grid = grid;
    layout.tileSize = tileSize;
    layout.format = format;
    layout.levels = {TileStoreLevel{3, 2, 1, 4, 3}, TileStoreLevel{2, 1, 0, 2, 1}};
    // The corners of the deepest level's tiles.
    pixelToLonLat(int64_t(2) * kTileSize, int64_t(1) * kTileSize, 3, layout.west, layout.north, grid);
    // The south-east corner is the outer corner of tile (4, 3), at pixel (5, 4) times the tile
    // size on level 3.
    pixelToLonLat(int64_t(5) * kTileSize, int64_t(4) * kTileSize, 3, layout.east, layout.south, grid);
    // A non-ASCII name, so the GeoPackage table name and the MBTiles name metadata are checked
    // with text that is not plain ASCII.
    layout.name = QStringLiteral("слой");
    return layout;
}

QByteArray solidTile(int size, Rgba colour, const TileEncoding& encoding)
{
    // Tightly packed RGBA rows, size * 4 bytes each, which is the stride passed to encodeTile.
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = colour.r;
        rgba[i + 1] = colour.g;
        rgba[i + 2] = colour.b;
        rgba[i + 3] = colour.a;
    }
    return encodeTile(rgba.data(), size_t(size) * 4, encoding);
}

// Puts every tile of the layout, spread over four threads as the encoders do.
void putAll(TileStore& store, const TileStoreLayout& layout, const TileEncoding& encoding)
{
    // The jobs are listed level by level and row by row before any thread starts, so the threads
    // only ever read the shared vector.
    struct Job {
        int zoom;
        int64_t x, y;
    };
    std::vector<Job> jobs;
    for (const TileStoreLevel& l : layout.levels)
        for (int64_t y = l.firstY; y <= l.lastY; ++y)
            for (int64_t x = l.firstX; x <= l.lastX; ++x)
                jobs.push_back(Job{l.zoom, x, y});
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t takes jobs t, t + 4, t + 8 and so on. Every tile is put exactly once, and
            // neighbouring tiles go to different threads, so puts arrive interleaved and out of
            // order.
            for (size_t i = t; i < jobs.size(); i += 4)
                store.put(jobs[i].zoom, jobs[i].x, jobs[i].y,
                          solidTile(layout.tileSize, tileColour(jobs[i].zoom, jobs[i].x, jobs[i].y), encoding));
        });
    // The threads are joined before returning, so no put is still running when the caller commits
    // or undoes, and the captured references stay valid.
    for (std::thread& t : threads)
        t.join();
}

// The colour GDAL reads at metres (X, Y) of the raster; none outside it.
std::optional<Rgba> colourAt(GDALDatasetH ds, double X, double Y)
{
    double gt[6];
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    // gt[0] and gt[3] are the raster's top-left corner and gt[1] and gt[5] are the pixel size,
    // with gt[5] negative. floor sends a point lying exactly on a pixel edge to the pixel to its
    // right or below.
    const int px = int(std::floor((X - gt[0]) / gt[1]));
    const int py = int(std::floor((Y - gt[3]) / gt[5]));
    if (px < 0 || py < 0 || px >= GDALGetRasterXSize(ds) || py >= GDALGetRasterYSize(ds))
        return std::nullopt;
    return export_fixtures::pixelAt(ds, px, py);
}

bool near(Rgba got, Rgba want, int tolerance)
{
    // Only red, green and blue are summed; alpha is not compared. A tolerance of 12 allows a total
    // drift of 12 spread over the three channels.
    return std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b) <= tolerance;
}

QStringList entries(const TempFolder& folder)
{
    // Hidden and system entries are listed too, so any leftover temporary file beside the target
    // is counted.
    return QDir(folder.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

TEST(TileStore, GdalReadsEveryTileAtItsPlace)
{
    const struct {
        TileStoreKind kind;
        TileGridKind grid;
        int tileSize;
        TileFormat format;
        // Chooses between the store's writer thread and its mutex; the trace below names both
        // modes.
        bool writerThread;
        // Non-zero only for JPEG. PNG and lossless WebP must return the exact colours.
        int tolerance;
    } cases[] = {
        {TileStoreKind::GeoPackage, TileGridKind::WorldMercator, 256, TileFormat::Png, true, 0},
        {TileStoreKind::GeoPackage, TileGridKind::WebMercator, 512, TileFormat::Webp, false, 0},
        {TileStoreKind::GeoPackage, TileGridKind::WorldMercator, 256, TileFormat::Jpeg, false, 12},
        {TileStoreKind::MbTiles, TileGridKind::WebMercator, 256, TileFormat::Jpeg, true, 12},
        {TileStoreKind::MbTiles, TileGridKind::WebMercator, 512, TileFormat::Png, false, 0},
        {TileStoreKind::MbTiles, TileGridKind::WebMercator, 256, TileFormat::Webp, true, 0},
    };
    for (const auto& c : cases) {
        const bool gpkg = c.kind == TileStoreKind::GeoPackage;
        SCOPED_TRACE(std::string(gpkg ? "gpkg " : "mbtiles ") + std::to_string(epsgCode(c.grid)) + " " +
                     std::to_string(c.tileSize) + " format " + std::to_string(int(c.format)) +
                     (c.writerThread ? " writer thread" : " mutex"));
        const TempFolder folder;
        const QString path = folder.path(QStringLiteral("карта") + tileStoreExtension(c.kind));
        const TileStoreLayout layout = twoLevels(c.grid, c.tileSize, c.format);
        TileEncoding encoding;
        encoding.format = c.format;
        encoding.lossless = true;
        encoding.tileSize = c.tileSize;
        TileStoreTuning tuning;
        tuning.writerThread = c.writerThread;
        tuning.tilesPerTransaction = 4;  // several transactions even for these few tiles
        {
            // The store lives in its own scope so that it is destroyed before the folder is
            // inspected. Passing false means an existing file must not be replaced.
            const auto store = createTileStore(c.kind, path, layout, false, tuning);
            putAll(*store, layout, encoding);
            EXPECT_FALSE(QFile::exists(path));  // not before commit
            store->commit();
        }
        // After commit the folder holds only the target file, with no temporary file left behind.
        EXPECT_EQ(entries(folder), QStringList{QFileInfo(path).fileName()});

        for (const TileStoreLevel& level : layout.levels) {
            SCOPED_TRACE(level.zoom);
            const DatasetPtr ds = openStore(path, gpkg ? "GPKG" : "MBTiles", level.zoom);
            ASSERT_TRUE(ds);
            const SpatialRefPtr srs(OSRClone(GDALGetSpatialRef(ds.get())));
            ASSERT_TRUE(srs);
            // The raster's spatial reference carries the EPSG code of the grid the layout was made
            // for.
            EXPECT_STREQ(OSRGetAuthorityCode(srs.get(), nullptr), std::to_string(epsgCode(c.grid)).c_str());
            double gt[6];
            ASSERT_EQ(GDALGetGeoTransform(ds.get(), gt), CE_None);
            // Metres per pixel is the world width divided by the 2^zoom tiles and then by the tile
            // size. On level 3 with 512-pixel tiles that is kWorldWidth / 8 / 512, half of what
            // 256-pixel tiles give.
            EXPECT_NEAR(gt[1], kWorldWidth / double(int64_t(1) << level.zoom) / c.tileSize, 1e-6);
            // Tile (x, y) covers these metres on both grids: the world is the same square.
            const double span = kWorldWidth / double(int64_t(1) << level.zoom);
            int checked = 0;
            for (int64_t y = level.firstY; y <= level.lastY; ++y)
                for (int64_t x = level.firstX; x <= level.lastX; ++x) {
                    const Rgba want = tileColour(level.zoom, x, y);
                    // The centre and two opposite corners, a few pixels in.
                    const double inset = 3.0 * gt[1];
                    // Offsets are measured from the tile's north-west corner, going east and
                    // south.
                    const double places[][2] = {{0.5 * span, 0.5 * span},
                                                {inset, inset},
                                                {span - inset, span - inset}};
                    for (const auto& p : places) {
                        // Tile columns count east from -kWorldHalf and rows count south from
                        // +kWorldHalf. For example, level 3 tile x 2 starts at -kWorldHalf + 2 *
                        // kWorldWidth / 8.
                        const std::optional<Rgba> got = colourAt(
                            ds.get(), -kWorldHalf + double(x) * span + p[0], kWorldHalf - double(y) * span - p[1]);
                        // The raster is the layer's bounds: the upper level's
                        // tiles reach past them, the deepest level's do not.
                        if (!got) {
                            EXPECT_NE(level.zoom, 3) << "tile " << x << "," << y << " outside the raster";
                            continue;
                        }
                        ++checked;
                        EXPECT_TRUE(near(*got, want, c.tolerance))
                            << "tile " << x << "," << y << ": " << testing::PrintToString(*got) << " instead of "
                            << testing::PrintToString(want);
                    }
                }
            // Each tile yields up to three samples, and some upper-level samples fall outside the
            // raster. Requiring at least one sample per tile guards against most samples being
            // skipped.
            EXPECT_GE(checked, int(level.lastX - level.firstX + 1) * int(level.lastY - level.firstY + 1));
        }
    }
}

// Hears which tile files a run wrote.
class TileFileSink : public ProgressSink {
public:
    struct File {
        QString path;
        int zoom;
        int x;
        int y;
    };
    // Runs may report tiles from several threads, so appends are serialised. The two trailing ints
    // are ignored.
    void tileWritten(const QString& path, int zoom, int x, int y, int, int) override
    {
        std::lock_guard lock(m_mutex);
        files.push_back(File{path, zoom, x, y});
    }
    // Read only after runExport returns, when no more reports arrive.
    std::vector<File> files;

private:
    std::mutex m_mutex;
};

TEST(TileStore, GdalReadsTheSamePixelsAsTheFolderExport)
{
    // A folder export of a warped picture, its tile files put into a
    // GeoPackage as they are: GDAL's raster of each level shows every pixel
    // of every tile at its place.
    const TempFolder dir;
    export_fixtures::LinearMap map;
    map.width = 600;
    map.height = 400;
    const QString picture = export_fixtures::savePng(dir, QStringLiteral("map.png"), map.width, map.height,
                                                     [](int x, int y) {
                                                         // Red rises with x, green rises with y, and blue
                                                         // alternates between 0 and 200 in 20-pixel checks,
                                                         // so a tile shifted by a few pixels or put at the
                                                         // wrong place shows in the comparison. x * 255 / 600
                                                         // stays at or below 254.
                                                         return Rgba{uint8_t(x * 255 / 600), uint8_t(y * 255 / 400),
                                                                     uint8_t((x / 20 + y / 20) % 2 * 200), 255};
                                                     });
    ExportJob job;
    job.picturePath = picture;
    job.points = map.controlPoints();
    job.outputDir = dir.path(QStringLiteral("out"));
    // One file per tile, sorted by level, column and row.
    job.nameMask = QStringLiteral("%z/%x/%y");
    job.format = TileFormat::Png;
    job.levelCount = 2;
    TileFileSink sink;
    CancelToken token;
    runExport(job, sink, token);
    ASSERT_GE(sink.files.size(), 6u);

    TileStoreLayout layout;
    layout.grid = TileGridKind::WorldMercator;
    layout.format = TileFormat::Png;
    std::map<int, TileStoreLevel> levels;
    for (const TileFileSink::File& f : sink.files) {
        // The first tile of a level becomes both corners of that level's box, and later tiles
        // widen it. Each level thus ends up as the smallest box holding every tile the run wrote.
        auto [it, added] = levels.try_emplace(f.zoom, TileStoreLevel{f.zoom, f.x, f.y, f.x, f.y});
        TileStoreLevel& l = it->second;
        l.firstX = std::min<int64_t>(l.firstX, f.x);
        l.firstY = std::min<int64_t>(l.firstY, f.y);
        l.lastX = std::max<int64_t>(l.lastX, f.x);
        l.lastY = std::max<int64_t>(l.lastY, f.y);
    }
    // The map is ordered by zoom, so the levels go in from the upper to the deepest.
    for (const auto& [zoom, level] : levels)
        layout.levels.push_back(level);
    // The highest zoom is the deepest level. Its tile box gives the layer bounds the raster is cut
    // to.
    const TileStoreLevel& deepest = levels.rbegin()->second;
    pixelToLonLat(deepest.firstX * kTileSize, deepest.firstY * kTileSize, deepest.zoom, layout.west, layout.north);
    pixelToLonLat((deepest.lastX + 1) * kTileSize, (deepest.lastY + 1) * kTileSize, deepest.zoom, layout.east,
                  layout.south);
    const QString path = dir.path(QStringLiteral("map.gpkg"));
    {
        const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, false);
        for (const TileFileSink::File& f : sink.files)
            store->put(f.zoom, f.x, f.y, test_util::readBytes(f.path));
        store->commit();
    }

    for (const auto& [zoom, level] : levels) {
        SCOPED_TRACE(zoom);
        const DatasetPtr ds = openStore(path, "GPKG", zoom);
        ASSERT_TRUE(ds);
        double gt[6];
        ASSERT_EQ(GDALGetGeoTransform(ds.get(), gt), CE_None);
        const int width = GDALGetRasterXSize(ds.get());
        const int height = GDALGetRasterYSize(ds.get());
        std::vector<uint8_t> raster(size_t(width) * height * 4);
        // Reads all four bands pixel-interleaved into one buffer: 4 bytes between pixels, width *
        // 4 between rows and 1 between bands.
        ASSERT_EQ(GDALDatasetRasterIO(ds.get(), GF_Read, 0, 0, width, height, raster.data(), width, height, GDT_Byte,
                                      4, nullptr, 4, GSpacing(width) * 4, 1),
                  CE_None);
        const double span = kWorldWidth / double(int64_t(1) << zoom);
        int compared = 0;
        for (const TileFileSink::File& f : sink.files) {
            if (f.zoom != zoom)
                continue;
            const DatasetPtr tile = export_fixtures::openRaster(f.path);
            ASSERT_TRUE(tile);
            std::vector<uint8_t> pixels(size_t(kTileSize) * kTileSize * 4);
            ASSERT_EQ(GDALDatasetRasterIO(tile.get(), GF_Read, 0, 0, kTileSize, kTileSize, pixels.data(), kTileSize,
                                          kTileSize, GDT_Byte, 4, nullptr, 4, kTileSize * 4, 1),
                      CE_None);
            // The tile's first pixel in the raster; the raster may cut it.
            const int left = int(std::lround((-kWorldHalf + f.x * span - gt[0]) / gt[1]));
            const int top = int(std::lround((kWorldHalf - f.y * span - gt[3]) / gt[5]));
            // Rows above or left of the raster and rows past its far edge are skipped, so only the
            // part of the tile the raster shows is compared.
            for (int y = std::max(0, -top); y < kTileSize && top + y < height; ++y)
                for (int x = std::max(0, -left); x < kTileSize && left + x < width; ++x) {
                    const uint8_t* want = pixels.data() + (size_t(y) * kTileSize + size_t(x)) * 4;
                    const uint8_t* got = raster.data() + (size_t(top + y) * width + size_t(left + x)) * 4;
                    // ASSERT stops at the first differing pixel instead of reporting thousands of
                    // them.
                    ASSERT_EQ(std::memcmp(want, got, 4), 0)
                        << f.path.toStdString() << " pixel " << x << "," << y;
                    ++compared;
                }
        }
        // More than one full tile's worth of pixels per level, so the comparison cannot pass on a
        // sliver.
        EXPECT_GT(compared, kTileSize * kTileSize);
    }
}

TEST(TileStore, FilesSayWhatTheyAre)
{
    const TempFolder folder;
    {
        const QString path = folder.path(QStringLiteral("a.gpkg"));
        const TileStoreLayout layout = twoLevels(TileGridKind::WorldMercator, 256, TileFormat::Png);
        const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, false);
        // Committed with no tiles at all; the metadata must still be written.
        store->commit();
        // Only the GeoPackage driver may open the file, and it is opened for both vector and
        // raster access.
        const char* drivers[] = {"GPKG", nullptr};
        const DatasetPtr ds(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_RASTER, drivers,
                                       nullptr, nullptr));
        ASSERT_TRUE(ds);
        // Returns the first column of the first row as text, or an empty string when the query or
        // its row is missing. The result set is released in both cases.
        const auto one = [&](const char* sql) {
            OGRLayerH result = GDALDatasetExecuteSQL(ds.get(), sql, nullptr, nullptr);
            EXPECT_TRUE(result);
            if (!result)
                return QString();
            OGRFeatureH f = OGR_L_GetNextFeature(result);
            const QString value = f ? QString::fromUtf8(OGR_F_GetFieldAsString(f, 0)) : QString();
            OGR_F_Destroy(f);
            GDALDatasetReleaseResultSet(ds.get(), result);
            return value;
        };
        EXPECT_EQ(one("PRAGMA application_id"), QString::number(0x47504B47));
        EXPECT_EQ(one("PRAGMA user_version"), QStringLiteral("10300"));
        EXPECT_EQ(one("SELECT table_name FROM gpkg_contents WHERE data_type = 'tiles'"), QStringLiteral("слой"));
        // WorldMercatorWGS84Quad: the square world at the origin (-pi a, pi a).
        EXPECT_EQ(one("SELECT max_y * 1000000 FROM gpkg_tile_matrix_set"), QStringLiteral("20037508342789.2"));
        EXPECT_EQ(one("SELECT min_x * 1000000 FROM gpkg_tile_matrix_set"), QStringLiteral("-20037508342789.2"));
        // The matrix widths of levels 2 and 3 on a grid that has 2^zoom columns.
        EXPECT_EQ(one("SELECT group_concat(matrix_width) FROM gpkg_tile_matrix ORDER BY zoom_level"),
                  QStringLiteral("4,8"));
    }
    {
        const QString path = folder.path(QStringLiteral("a.mbtiles"));
        TileStoreLayout layout = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Webp);
        layout.description = QStringLiteral("описание");
        const auto store = createTileStore(TileStoreKind::MbTiles, path, layout, false);
        store->commit();
        const DatasetPtr ds = openStore(path, "MBTiles", 3);
        ASSERT_TRUE(ds);
        EXPECT_STREQ(GDALGetMetadataItem(ds.get(), "format", nullptr), "webp");
        // minzoom and maxzoom come from the lowest and highest levels of the layout.
        EXPECT_STREQ(GDALGetMetadataItem(ds.get(), "minzoom", nullptr), "2");
        EXPECT_STREQ(GDALGetMetadataItem(ds.get(), "maxzoom", nullptr), "3");
        EXPECT_STREQ(GDALGetMetadataItem(ds.get(), "type", nullptr), "overlay");
        EXPECT_STREQ(GDALGetMetadataItem(ds.get(), "name", nullptr), "слой");
        const QStringList bounds = QString::fromUtf8(GDALGetMetadataItem(ds.get(), "bounds", nullptr)).split(',');
        ASSERT_EQ(bounds.size(), 4);
        // The bounds list runs west, south, east, north; only the first and the last are checked
        // here.
        EXPECT_NEAR(bounds[0].toDouble(), layout.west, 1e-7);
        EXPECT_NEAR(bounds[3].toDouble(), layout.north, 1e-7);
    }
}

TEST(TileStore, RefusesWhatItCannotWrite)
{
    const TempFolder folder;
    // A tile size of 300 is refused, and its number appears in the message.
    TileStoreLayout wrongSize = twoLevels(TileGridKind::WebMercator, 300, TileFormat::Png);
    TileStoreLayout noLevels = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Png);
    noLevels.levels.clear();
    TileStoreLayout twice = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Png);
    // Level 3 appears twice.
    twice.levels.push_back(twice.levels.front());
    TileStoreLayout outside = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Png);
    outside.levels.front().lastX = 8;  // level 3 has x 0..7
    const struct {
        TileStoreKind kind;
        TileStoreLayout layout;
        const char* reason;
    } cases[] = {
        {TileStoreKind::MbTiles, twoLevels(TileGridKind::WorldMercator, 256, TileFormat::Png), "EPSG:3857"},
        {TileStoreKind::GeoPackage, wrongSize, "300"},
        {TileStoreKind::GeoPackage, noLevels, "ни одного уровня"},
        {TileStoreKind::MbTiles, twice, "уровень 3"},
        {TileStoreKind::GeoPackage, outside, "уровень 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The layout check alone throws, without touching the disk.
        EXPECT_THROW(checkTileStoreLayout(c.kind, c.layout), ExportError);
        try {
            // Even with replacing allowed, creation refuses the same layouts.
            createTileStore(c.kind, folder.path(QStringLiteral("x") + tileStoreExtension(c.kind)), c.layout, true);
            ADD_FAILURE() << "not refused";
        } catch (const ExportError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
        // A refused layout leaves not even a temporary file behind.
        EXPECT_TRUE(entries(folder).isEmpty());
    }
}

TEST(TileStore, PutRefusesTilesOutsideTheLayoutAndTwice)
{
    const TempFolder folder;
    const TileStoreLayout layout = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Png);
    for (const bool writerThread : {true, false}) {
        SCOPED_TRACE(writerThread);
        TileStoreTuning tuning;
        tuning.writerThread = writerThread;
        const auto store = createTileStore(TileStoreKind::MbTiles, folder.path(QStringLiteral("m.mbtiles")), layout,
                                           true, tuning);
        const QByteArray bytes("tile");
        // The layout has only levels 2 and 3.
        EXPECT_THROW(store->put(4, 2, 1, bytes), ExportError);  // no such level
        // Level 3 stops at column 4.
        EXPECT_THROW(store->put(3, 5, 1, bytes), ExportError);  // right of the layer
        // Level 2 stops at row 1.
        EXPECT_THROW(store->put(2, 1, 2, bytes), ExportError);  // below it
        store->put(3, 2, 1, bytes);
        // The second copy fails when it is inserted: at once, or at the latest at commit.
        bool refused = false;
        try {
            // The duplicate may be caught only when the insert happens, which with the writer
            // thread can be as late as commit. Either place must throw.
            store->put(3, 2, 1, bytes);
            store->commit();
        } catch (const ExportError& e) {
            refused = true;
            EXPECT_TRUE(e.message().contains(msg::TileStoredTwice)) << e.message().toStdString();
        }
        EXPECT_TRUE(refused);
        // Undo after the failure removes the temporary file. This also lets the next loop pass
        // reuse the same path in an empty folder.
        store->undo();
        EXPECT_TRUE(entries(folder).isEmpty());
    }
}

TEST(TileStore, UndoAndAnUnfinishedStoreLeaveTheOldFileAlone)
{
    const TempFolder folder;
    const QString path = folder.path(QStringLiteral("map.gpkg"));
    ASSERT_TRUE(test_util::writeBytes(path, QByteArray("old")));
    const TileStoreLayout layout = twoLevels(TileGridKind::WorldMercator, 256, TileFormat::Png);
    TileEncoding encoding;
    encoding.format = TileFormat::Png;
    {
        const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, true);
        // The temporary file sits beside the target under a name that starts with the target's
        // name, and it exists from the moment the store is created.
        EXPECT_TRUE(store->temporaryPath().startsWith(path + QStringLiteral(".tessaryx-")));
        EXPECT_TRUE(QFile::exists(store->temporaryPath()));
        putAll(*store, layout, encoding);
        // Undo reports true here, and the old file keeps its bytes.
        EXPECT_TRUE(store->undo());
    }
    EXPECT_EQ(test_util::readBytes(path), QByteArray("old"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("map.gpkg")});
    {
        const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, true);
        putAll(*store, layout, encoding);
    }  // neither committed nor undone: an exception on the way
    EXPECT_EQ(test_util::readBytes(path), QByteArray("old"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("map.gpkg")});
}

// A run killed while it wrote its file leaves the temporary file beside it;
// the next run into that file removes it, and only what a dead process left.
TEST(TileStore, TheNextRunSweepsWhatAKilledRunLeft)
{
    const TempFolder folder;
    const QString path = folder.path(QStringLiteral("map.gpkg"));
    // Pid 4194304 lies above Linux's largest pid: no such process.
    const QString dead = path + QStringLiteral(".tessaryx-4194304-1.part");
    // The parent of the test process is alive while the test runs, so this file must survive.
    const QString alive = path + QStringLiteral(".tessaryx-%1-1.part").arg(::getppid());
    // A dead process's file for a different target is kept.
    const QString other = folder.path(QStringLiteral("other.gpkg.tessaryx-4194304-1.part"));
    // A name without a numeric pid is kept.
    const QString odd = path + QStringLiteral(".tessaryx-x-1.part");
    for (const QString& f : {dead, alive, other, odd})
        ASSERT_TRUE(test_util::writeBytes(f, QByteArray("left")));
    const TileStoreLayout layout = twoLevels(TileGridKind::WorldMercator, 256, TileFormat::Png);
    TileEncoding encoding;
    encoding.format = TileFormat::Png;
    const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, true);
    putAll(*store, layout, encoding);
    store->commit();
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(alive));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_TRUE(QFile::exists(path));
}

TEST(TileStore, CommitReplacesAnExistingFileOnlyWhenAskedTo)
{
    const TempFolder folder;
    const QString path = folder.path(QStringLiteral("map.mbtiles"));
    ASSERT_TRUE(test_util::writeBytes(path, QByteArray("old")));
    const TileStoreLayout layout = twoLevels(TileGridKind::WebMercator, 256, TileFormat::Png);
    try {
        // An existing target is refused at creation when replacing is not allowed. The message
        // names the path with native separators.
        createTileStore(TileStoreKind::MbTiles, path, layout, false);
        ADD_FAILURE() << "an existing file was not refused";
    } catch (const ExportError& e) {
        EXPECT_EQ(e.message(), msg::TileStoreExists.arg(QDir::toNativeSeparators(path)));
    }
    const auto store = createTileStore(TileStoreKind::MbTiles, path, layout, true);
    TileEncoding encoding;
    encoding.format = TileFormat::Png;
    putAll(*store, layout, encoding);
    // The old file stays in place while the tiles are being written.
    EXPECT_EQ(test_util::readBytes(path), QByteArray("old"));  // until commit
    store->commit();
    EXPECT_TRUE(openStore(path, "MBTiles", 3));
    // The temporary file took the target's name, and nothing else remains.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("map.mbtiles")});

    // A file that appears meanwhile is not replaced without being asked.
    const QString other = folder.path(QStringLiteral("other.gpkg"));
    // When this store is created, the target does not exist yet, so creation succeeds; the check
    // is repeated at commit.
    const auto late = createTileStore(TileStoreKind::GeoPackage, other, layout, false);
    ASSERT_TRUE(test_util::writeBytes(other, QByteArray("someone else's")));
    EXPECT_THROW(late->commit(), ExportError);
    EXPECT_EQ(test_util::readBytes(other), QByteArray("someone else's"));
    // The failed commit removed its own temporary file while the store object is still alive,
    // leaving only the two real files.
    EXPECT_EQ(entries(folder).size(), 2);
}

TEST(TileStore, AFailedWriteSaysWhyAndLeavesTheOldFile)
{
    const TempFolder folder;
    const QString path = folder.path(QStringLiteral("map.gpkg"));
    ASSERT_TRUE(test_util::writeBytes(path, QByteArray("old")));
    const TileStoreLayout layout = twoLevels(TileGridKind::WorldMercator, 256, TileFormat::Png);
    TileEncoding encoding;
    encoding.format = TileFormat::Png;

    // A folder made read-only (root writes there all the same).
    if (::geteuid() != 0) {
        // Read and search only, so no temporary file can be created beside the target.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.root()).constData(), 0555), 0);
        try {
            createTileStore(TileStoreKind::GeoPackage, path, layout, true);
            ADD_FAILURE() << "no error";
        } catch (const ExportError& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path))) << e.message().toStdString();
        }
        ::chmod(QFile::encodeName(folder.root()).constData(), 0755);
        EXPECT_EQ(test_util::readBytes(path), QByteArray("old"));
    }

    // Writing stops part of the way, as on a full disk: a limit on the size
    // of the files the process writes holds for root too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails with an error instead.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    TileEncoding noisy;
    noisy.format = TileFormat::Png;
    std::vector<uint8_t> noise(size_t(kTileSize) * kTileSize * 4);
    // A fixed-seed xorshift fills the tile with bytes PNG cannot compress, so each encoded tile is
    // large and the run is repeatable.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state);
    }
    const QByteArray big = encodeTile(noise.data(), size_t(kTileSize) * 4, noisy);
    ASSERT_GT(big.size(), 200 * 1024);  // nine of them do not fit under the limit
    bool failed = false;
    {
        const auto store = createTileStore(TileStoreKind::GeoPackage, path, layout, true);
        rlimit small = saved;
        // Only the soft limit is lowered, so the saved limit can be set again afterwards. At 256
        // KiB, the second 200 KiB tile already goes past it.
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            // The nine tiles of level 3, columns 2..4 and rows 1..3.
            for (int64_t y = 1; y <= 3; ++y)
                for (int64_t x = 2; x <= 4; ++x)
                    store->put(3, x, y, big);
            store->commit();
        } catch (const ExportError& e) {
            failed = true;
            // The message starts with the text for the target path, whatever reason follows it.
            EXPECT_TRUE(e.message().startsWith(msg::CannotWriteFileBecause.arg(QDir::toNativeSeparators(path), QString())))
                << e.message().toStdString();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(test_util::readBytes(path), QByteArray("old"));
    // The old file is untouched, and the failed store left no temporary file.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("map.gpkg")});
}

}  // namespace
}  // namespace tessaryx
