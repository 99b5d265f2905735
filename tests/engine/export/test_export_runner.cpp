// The export run: its plan and refusals, where the tiles land on the grid
// (against GDAL's own warp), the lower levels, threads, the 180th meridian,
// progress, cancel and the page.
#include "export_fixtures.h"
#include "engine/points/gcp_system.h"
#include "engine/export/export_frame.h"
#include "engine/grid/layer_extent.h"
#include "engine/text/messages.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cpl_string.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <cmath>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace tessaryx;
using namespace tessaryx::export_fixtures;
using test_util::TempFolder;

namespace {

ExportJob jobFor(const QString& picture, const QString& out, std::vector<ControlPoint> points = {})
{
    ExportJob job;
    job.picturePath = picture;
    job.outputDir = out;
    job.points = std::move(points);
    job.format = TileFormat::Png;
    job.nameMask = QStringLiteral("%z/%x/%y");
    return job;
}

// ---------------------------------------------------------------------------
// Plans and refusals

// The one place a frame meets the picture: -1 bounds are its edges; the run
// refuses a bound past them, a front end clamps what the user drew or typed.
TEST(ExportFrame, FrameOnPicture)
{
    const int W = 100, H = 50;
    const std::optional<PixelRect> none;
    struct Case {
        PixelRect frame;
        std::optional<PixelRect> refused, clamped;
    };
    const Case cases[] = {
        {{-1, -1, -1, -1}, PixelRect{0, 0, 99, 49}, PixelRect{0, 0, 99, 49}},
        {{10, 5, 20, 6}, PixelRect{10, 5, 20, 6}, PixelRect{10, 5, 20, 6}},
        {{99, 49, 99, 49}, PixelRect{99, 49, 99, 49}, PixelRect{99, 49, 99, 49}},   // one pixel, the last
        {{10, 5, -1, -1}, PixelRect{10, 5, 99, 49}, PixelRect{10, 5, 99, 49}},
        {{10, 5, 500, 500}, none, PixelRect{10, 5, 99, 49}},                         // past the right and bottom
        {{-10, -5, 89, 44}, none, PixelRect{0, 0, 89, 44}},                          // before the left and top
        {{0, 0, 100, -1}, none, PixelRect{0, 0, 99, 49}},
        {{100, 0, 200, 10}, none, none},   // starts right of the picture
        {{0, 60, 10, 70}, none, none},     // starts below it
        {{-30, 0, -11, 10}, none, none},   // wholly left of it
        {{3, 0, 2, 10}, none, none},       // left of its own left
        {{0, 3, -1, 1}, none, none},       // bottom above its top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.left << "," << c.frame.top << "," << c.frame.right << ","
                                        << c.frame.bottom);
        EXPECT_EQ(frameOnPicture(c.frame, W, H, FrameOutside::Refuse), c.refused);
        EXPECT_EQ(frameOnPicture(c.frame, W, H, FrameOutside::Clamp), c.clamped);
    }
    EXPECT_EQ(frameOnPicture({-1, -1, -1, -1}, 0, 0, FrameOutside::Clamp), none);   // no picture, no frame
}

TEST(ExportPlan, GeoreferencedPictureGetsTheLevelOfItsDetail)
{
    TempFolder dir;
    const LinearMap map;
    const QString picture =
        savePng(dir, QStringLiteral("map.png"), map.width, map.height, [](int, int) { return opaque(200, 200, 200); });
    ExportJob job = jobFor(picture, dir.path("out"), map.controlPoints());
    const ExportPlan plan = planExport(job);
    // About 11 m pixels: level 14 (9.55 m) is the nearest.
    EXPECT_EQ(plan.sourceZoom, 14);
    EXPECT_EQ(plan.maxZoom, 14);
    EXPECT_EQ(plan.levelCount, 1);
    EXPECT_EQ(plan.pictureWidth, 200);
    EXPECT_EQ(plan.pictureHeight, 150);
    // 200 x 150 picture pixels of 11 m are about 230 x 175 pixels of level 14: one or two tiles a side.
    EXPECT_GE(plan.tileCount, 1);
    EXPECT_LE(plan.tileCount, 4);
    job.maxZoom = 12;
    job.levelCount = 20;  // stops at level 0
    EXPECT_EQ(planExport(job).levelCount, 13);
    EXPECT_FALSE(QFileInfo::exists(dir.path("out")));  // planning writes nothing
}

TEST(ExportPlan, PictureWithoutPointsStartsAtTheWorldsCorner)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    const struct {
        int levels;
        int tiles;
    } cases[] = {{1, 12}, {2, 16}, {11, 12 + 4 + 9 * 1}, {30, 12 + 4 + 9 * 1}};
    for (const auto& c : cases) {
        job.levelCount = c.levels;
        EXPECT_EQ(planExport(job).tileCount, c.tiles) << c.levels;
    }
}

TEST(ExportPlan, Refusals)
{
    TempFolder dir;
    const LinearMap map;
    const QString picture =
        savePng(dir, QStringLiteral("map.png"), map.width, map.height, [](int, int) { return opaque(1, 2, 3); });
    const QString tiny = savePng(dir, QStringLiteral("tiny.png"), 40, 30, [](int, int) { return opaque(1, 2, 3); });
    std::vector<ControlPoint> line;
    for (int i = 0; i < 4; ++i)
        line.push_back({i + 1, i * 10, i * 10, 37 + i * 0.01, 55 + i * 0.01});
    const std::vector<ControlPoint> globe = {
        {1, 0, 0, -179.0, 80.0}, {2, 40, 0, 179.0, 80.0}, {3, 0, 30, -179.0, -80.0}, {4, 40, 30, 179.0, -80.0}};
    struct Case {
        const char* what;
        ExportJob job;
        QString message;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ExportJob job, const QString& message) { cases.push_back({what, job, message}); };
    add("a globe on 40 pixels", jobFor(tiny, dir.path("out"), globe), msg::NoSourceZoom);
    add("all points on one line", jobFor(tiny, dir.path("out"), line), msg::PointsOnLineInPicture);
    std::vector<ControlPoint> noLatitude = map.controlPoints();
    noLatitude[1].lat.reset();  // was taken as 0 degrees
    add("a point without its latitude", jobFor(picture, dir.path("out"), noLatitude),
        msg::PointsWithoutCoordinates.arg(2));
    // Without points the picture starts at the world's corner: 1000 x 600 pixels
    // need the 1024-pixel world of level 2, not the one tile of level 0.
    const QString wide = savePng(dir, QStringLiteral("wide.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    for (const int zoom : {0, 1}) {
        ExportJob small = jobFor(wide, dir.path("out"));
        small.maxZoom = zoom;
        add("larger than the world", small, msg::PictureLargerThanWorld.arg(1000).arg(600).arg(zoom).arg(mapSize(zoom)).arg(2));
    }
    add("no picture", jobFor(dir.path("nosuch.png"), dir.path("out"), map.controlPoints()),
        msg::CannotOpenFileBecause.arg(QStringLiteral("nosuch.png"), QStringLiteral("Нет такого файла или папки")));
    ExportJob above = jobFor(picture, dir.path("out"), map.controlPoints());
    above.maxZoom = 15;
    add("above the source level", above, msg::ZoomAboveSource.arg(15).arg(14));
    add("no level without points", jobFor(picture, dir.path("out")), msg::ZoomOutOfRange.arg(-1));
    ExportJob mask = jobFor(picture, dir.path("out"));
    mask.maxZoom = 3;
    mask.nameMask = QStringLiteral("%z/%x");
    add("a mask without %y", mask, msg::MaskNoY);
    // What a front end should never pass on: the runner refuses it with its reason.
    ExportJob good = jobFor(picture, dir.path("out"));
    good.maxZoom = 3;
    auto changed = [&](auto change) {
        ExportJob job = good;
        change(job);
        return job;
    };
    add("a level below -1 with points",
        changed([&](ExportJob& j) { j.points = map.controlPoints(), j.maxZoom = -5; }), msg::ZoomOutOfRange.arg(-5));
    add("a level above 23", changed([](ExportJob& j) { j.maxZoom = 24; }), msg::ZoomOutOfRange.arg(24));
    add("no level count", changed([](ExportJob& j) { j.levelCount = 0; }), msg::LevelCountOutOfRange.arg(0));
    add("transparency below 0", changed([](ExportJob& j) { j.transparency = -1; }),
        msg::TransparencyOutOfRange.arg(-1));
    add("transparency above 255", changed([](ExportJob& j) { j.transparency = 256; }),
        msg::TransparencyOutOfRange.arg(256));
    add("negative threads", changed([](ExportJob& j) { j.threads = -2; }), msg::ThreadCountOutOfRange.arg(-2));
    add("a frame past the picture", changed([&](ExportJob& j) { j.frame = PixelRect{0, 0, map.width, -1}; }),
        msg::FrameOutsidePicture.arg(0).arg(0).arg(map.width).arg(-1).arg(map.width).arg(map.height));
    add("a page without a file", changed([](ExportJob& j) { j.page = PageSettings{QString(), QStringLiteral("t.html"), QString(), QString()}; }),
        msg::NoPageFile);
    add("a page without a template",
        changed([&](ExportJob& j) { j.page = PageSettings{dir.path("out/map.html"), QString(), QString(), QString()}; }), msg::NoPageTemplate);
    add("a page key the page cannot carry", changed([&](ExportJob& j) {
            j.page = PageSettings{dir.path("out/map.html"), dir.path("t.html"), QString(), QStringLiteral("a\"b")};
        }),
        msg::ApiKeyForbiddenChars);
    add("a background address the page cannot use", changed([&](ExportJob& j) {
            j.page = PageSettings{dir.path("out/map.html"), dir.path("t.html"), QString(), QString()};
            j.page->backgroundUrl = QStringLiteral("https://tiles.example.org/{z}/{x}.png");
        }),
        msg::BackgroundUrlInvalid);
    std::vector<ControlPoint> noLongitude = map.controlPoints();
    noLongitude[2].lon.reset();
    add("a point without its longitude", jobFor(picture, dir.path("out"), noLongitude),
        msg::PointsWithoutCoordinates.arg(3));
    // 85.07 degrees lies inside EPSG:3395's world, outside EPSG:3857's.
    std::vector<ControlPoint> farNorth = map.controlPoints();
    farNorth[0].lat = 85.07;
    for (const TileGridKind grid : {TileGridKind::WorldMercator, TileGridKind::WebMercator}) {
        farNorth[1].lat = grid == TileGridKind::WorldMercator ? 85.09 : 55.0;
        ExportJob job = jobFor(picture, dir.path("out"), farNorth);
        job.grid = grid;
        add("a point beyond the grid's world", job,
            msg::LatitudeBeyondGrid.arg(grid == TileGridKind::WorldMercator ? msg::PointAndLatitude.arg(2).arg(QStringLiteral("85.09"))
                                                                            : msg::PointAndLatitude.arg(1).arg(QStringLiteral("85.07")),
                                        QString::number(epsgCode(grid)),
                                        grid == TileGridKind::WorldMercator ? QStringLiteral("85,084") : QStringLiteral("85,051")));
    }
    ExportJob fewForCubic = jobFor(picture, dir.path("out"), map.controlPoints());
    fewForCubic.transformation = Transformation::Polynomial3;
    add("too few points for the cubic", fewForCubic,
        msg::TooFewPointsForTransform.arg(transformationName(Transformation::Polynomial3)).arg(10));
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { planExport(c.job); }).toStdString(), c.message.toStdString()) << c.what;
        EXPECT_EQ(errorOf([&] { runToEnd(c.job); }).toStdString(), c.message.toStdString()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path("out")));
}

TEST(ExportPlan, AbsurdOutputIsRefusedBeforeAnythingIsAllocated)
{
    // Four million pixels a side on ten degrees: over 400 million tiles at level 19,
    // and a row of them needs gigabytes. The picture is a VRT without data.
    TempFolder dir;
    const int size = 4000000;
    QString vrt = QStringLiteral("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%1\">").arg(size);
    for (const char* colour : {"Red", "Green", "Blue"})
        vrt += QStringLiteral("<VRTRasterBand dataType=\"Byte\"><ColorInterp>%1</ColorInterp></VRTRasterBand>")
                   .arg(QLatin1String(colour));
    vrt += QStringLiteral("</VRTDataset>");
    ASSERT_TRUE(test_util::writeBytes(dir.path("huge.vrt"), vrt.toUtf8()));
    const std::vector<ControlPoint> points = {
        {1, 0, 0, 30.0, 60.0}, {2, size, 0, 40.0, 60.0}, {3, 0, size, 30.0, 50.0}, {4, size, size, 40.0, 50.0}};
    const ExportJob job = jobFor(dir.path("huge.vrt"), dir.path("out"), points);
    const QString expectedStart = msg::TooManyTiles.left(msg::TooManyTiles.indexOf(QLatin1Char(':')));
    EXPECT_TRUE(errorOf([&] { planExport(job); }).startsWith(expectedStart));
    EXPECT_TRUE(errorOf([&] { runToEnd(job); }).startsWith(expectedStart));
    EXPECT_FALSE(QFileInfo::exists(dir.path("out")));
}

TEST(ExportPlan, MissingProjectionDatabaseIsReported)
{
    TempFolder dir;
    const LinearMap map;
    const QString picture =
        savePng(dir, QStringLiteral("map.png"), map.width, map.height, [](int, int) { return opaque(1, 2, 3); });
    const ExportJob job = jobFor(picture, dir.path("out"), map.controlPoints());
    // PROJ reads its search path when a thread first needs it, so the plan
    // runs on a thread of its own that sees only an empty folder.
    TempFolder empty;
    const StringListPtr old(OSRGetPROJSearchPaths());
    const QByteArray emptyPath = empty.root().toUtf8();
    const char* const paths[] = {emptyPath.constData(), nullptr};
    OSRSetPROJSearchPaths(paths);
    QString message;
    std::thread worker([&] { message = errorOf([&] { planExport(job); }); });
    worker.join();
    OSRSetPROJSearchPaths(old.get());
    EXPECT_EQ(message, msg::NoEPSGData);
    EXPECT_EQ(planExport(job).sourceZoom, 14);  // with the database back
}

// ---------------------------------------------------------------------------
// Where the tiles land

// A white picture with red marks, its longitude and latitude linear in the
// pixel, at a scale that makes `zoom` its source level.
struct MarkedPicture {
    LinearMap map;
    QString path;
    static constexpr int kMarks[][2] = {{50, 50}, {350, 60}, {200, 150}, {60, 250}, {330, 240}};

    // withAlpha: the first 20 columns transparent, the next 20 half so.
    MarkedPicture(const TempFolder& dir, int zoom, bool withAlpha = false)
    {
        const double lat0 = 55.75;
        map.width = 400;
        map.height = 300;
        map.lon0 = 37.6;
        map.lat0 = lat0;
        // Picture pixels a little smaller than the level's.
        map.lonStep = 0.93 * 360.0 / double(mapSize(zoom));
        map.latStep = map.lonStep * std::cos(lat0 * M_PI / 180.0);
        path = savePng(dir, QStringLiteral("marks-%1-%2.png").arg(zoom).arg(withAlpha), map.width, map.height,
                       [withAlpha](int x, int y) {
                           for (const auto& m : kMarks)
                               if (std::abs(x - m[0]) <= 3 && std::abs(y - m[1]) <= 3)
                                   return opaque(230, 20, 20);
                           if (withAlpha && x < 40)
                               return Rgba{255, 255, 255, uint8_t(x < 20 ? 0 : 120)};
                           return opaque(255, 255, 255);
                       });
    }
};

bool isRed(const Rgba& p) { return p.a > 128 && p.r > 160 && p.g < 100; }

// Centre of the pixels that pass the test within radius of (cx, cy); false
// when there is none.
template <typename Test>
bool centreOf(const Mosaic& m, double cx, double cy, int radius, Test test, double& x, double& y)
{
    double sx = 0, sy = 0, n = 0;
    for (int py = std::max(0, int(cy) - radius); py < std::min(m.height, int(cy) + radius); ++py)
        for (int px = std::max(0, int(cx) - radius); px < std::min(m.width, int(cx) + radius); ++px)
            if (test(m.at(px, py))) {
                sx += px + 0.5;
                sy += py + 0.5;
                n += 1;
            }
    if (n == 0)
        return false;
    x = sx / n;
    y = sy / n;
    return true;
}

// Centre of the red pixels within radius of (cx, cy); false when there is none.
bool redCentre(const Mosaic& m, double cx, double cy, int radius, double& x, double& y)
{
    return centreOf(m, cx, cy, radius, isRed, x, y);
}

// GDAL's own warp of the picture through the points onto the level's grid,
// over the mosaic's tiles; method: gdalwarp's choice of transformation
// ("-order", "2" or "-tps"), none for its own.
Mosaic gdalWarpOnto(const QString& path, const std::vector<ControlPoint>& points, const QStringList& method, int zoom,
                    const Mosaic& tiles, TileGridKind grid = TileGridKind::WorldMercator)
{
    const DatasetPtr source = openRaster(path);
    const DatasetPtr withPoints(GDALCreateCopy(GDALGetDriverByName("MEM"), "", source.get(), FALSE, nullptr, nullptr, nullptr));
    const std::vector<GDAL_GCP> gcps = gdalGcps(points);
    const SpatialRefPtr srs = newGcpSystem();
    GDALSetGCPs(withPoints.get(), int(gcps.size()), gcps.data(), exportWkt(srs.get()).get());
    const double r = resolutionAtZoom(zoom);
    const double xmin = -kWorldHalf + double(tiles.firstX) * kTileSize * r;
    const double ymax = kWorldHalf - double(tiles.firstY) * kTileSize * r;
    const QString targetSrs = QStringLiteral("EPSG:%1").arg(epsgCode(grid));
    const QStringList args = QStringList{"-of", "MEM", "-t_srs", targetSrs, "-r", "cubic", "-dstalpha",
                              "-te", QString::number(xmin, 'g', 17), QString::number(ymax - tiles.height * r, 'g', 17),
                              QString::number(xmin + tiles.width * r, 'g', 17), QString::number(ymax, 'g', 17),
                              "-ts", QString::number(tiles.width), QString::number(tiles.height)} + method;
    std::vector<QByteArray> bytes;
    std::vector<char*> argv;
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
    GDALDatasetH sources[] = {withPoints.get()};
    const DatasetPtr warped(GDALWarp("", nullptr, 1, sources, options, nullptr));
    GDALWarpAppOptionsFree(options);
    Mosaic m;
    m.firstX = tiles.firstX;
    m.firstY = tiles.firstY;
    m.width = tiles.width;
    m.height = tiles.height;
    m.rgba.assign(size_t(m.width) * size_t(m.height) * 4, 0);
    if (!warped) {
        ADD_FAILURE() << "GDALWarp failed";
        return m;
    }
    for (int b = 1; b <= 4; ++b) {
        const std::vector<unsigned char> band = test_util::readBand(warped.get(), b);
        for (size_t i = 0; i < band.size(); ++i)
            m.rgba[i * 4 + size_t(b - 1)] = band[i];
    }
    return m;
}

// The same through GDAL's own choice of transformation.
Mosaic gdalReference(const QString& path, const std::vector<ControlPoint>& points, int zoom, const Mosaic& tiles,
                     TileGridKind grid = TileGridKind::WorldMercator)
{
    return gdalWarpOnto(path, points, {}, zoom, tiles, grid);
}

const TileGridKind kBothGrids[] = {TileGridKind::WorldMercator, TileGridKind::WebMercator};

TEST(ExportGrid, MarksLandWhereGdalsWarpPutsThem)
{
    // Level 21 at 55.75 degrees north is where an eccentricity off in its
    // seventh digit showed as 7 pixels; the two grids there lie some 35 km
    // (over 100 000 pixels) apart, so a tile cut on the wrong one is far off.
    // Opaque, and with clear and half-clear columns, whose edge the kernel takes sample by sample.
    for (const bool withAlpha : {false, true})
    for (const TileGridKind grid : kBothGrids)
    for (const int zoom : {11, 21}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
        SCOPED_TRACE(epsgCode(grid));
        SCOPED_TRACE(zoom);
        TempFolder dir;
        const MarkedPicture picture(dir, zoom, withAlpha);
        ExportJob job = jobFor(picture.path, dir.path("out"), picture.map.controlPoints());
        job.grid = grid;
        ASSERT_EQ(planExport(job).sourceZoom, zoom);
        runToEnd(job);
        const Mosaic ours = mosaic(dir.path("out"), zoom);
        ASSERT_GT(ours.width, 0);
        const Mosaic reference = gdalReference(picture.path, picture.map.controlPoints(), zoom, ours, grid);
        int compared = 0;
        // Each red blob of the reference, found by scanning, against ours at the same place.
        std::vector<std::pair<double, double>> blobs;
        for (int y = 0; y < reference.height; ++y)
            for (int x = 0; x < reference.width; ++x) {
                if (!isRed(reference.at(x, y)))
                    continue;
                const bool known = std::any_of(blobs.begin(), blobs.end(), [&](const auto& b) {
                    return std::abs(b.first - x) < 30 && std::abs(b.second - y) < 30;
                });
                if (!known)
                    blobs.push_back({double(x), double(y)});
            }
        ASSERT_EQ(blobs.size(), std::size(MarkedPicture::kMarks));
        for (const auto& [bx, by] : blobs) {
            double rx = 0, ry = 0, ox = 0, oy = 0;
            ASSERT_TRUE(redCentre(reference, bx, by + 3, 15, rx, ry));
            ASSERT_TRUE(redCentre(ours, rx, ry, 15, ox, oy)) << rx << "," << ry;
            EXPECT_NEAR(ox, rx, 0.25) << "mark at " << rx << "," << ry;
            EXPECT_NEAR(oy, ry, 0.25) << "mark at " << rx << "," << ry;
            ++compared;
        }
        EXPECT_EQ(compared, 5);
    }
}

// Tile numbers "z/x/y" of the files under root with the extension.
std::set<QString> tileNumbers(const QString& root, const QString& extension)
{
    std::set<QString> names;
    QDirIterator it(root, {QStringLiteral("*.") + extension}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        names.insert(rel.left(rel.size() - extension.size() - 1));
    }
    return names;
}

// EPSG:3857 tiles carry the numbers gdal2tiles gives the same picture on its
// "mercator" profile (Google's numbering with --xyz), level by level.
TEST(ExportGrid, WebTilesAreNumberedLikeGdal2tiles)
{
    QString tool = QStandardPaths::findExecutable(QStringLiteral("gdal2tiles.py"));
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("gdal2tiles"));
    if (tool.isEmpty())
        GTEST_SKIP() << "gdal2tiles is not on PATH (it comes with python3-gdal): the tile numbers are not compared";
    constexpr int kZoom = 12;
    TempFolder dir;
    const MarkedPicture picture(dir, kZoom);
    // The same picture as a GeoTIFF in WGS 84 degrees: the points' map is linear in them.
    const QString tiff = dir.path("marks.tif");
    {
        const DatasetPtr png = openRaster(picture.path);
        const DatasetPtr copy(GDALCreateCopy(GDALGetDriverByName("GTiff"), tiff.toUtf8().constData(), png.get(), FALSE,
                                             nullptr, nullptr, nullptr));
        ASSERT_TRUE(copy);
        double gt[6] = {picture.map.lon0, picture.map.lonStep, 0, picture.map.lat0, 0, -picture.map.latStep};
        GDALSetGeoTransform(copy.get(), gt);
        const SpatialRefPtr wgs84(OSRNewSpatialReference(nullptr));
        OSRImportFromEPSG(wgs84.get(), 4326);
        GDALSetProjection(copy.get(), exportWkt(wgs84.get()).get());
    }
    QProcess gdal2tiles;
    gdal2tiles.start(tool, {"--profile=mercator", "--xyz", "-z", QStringLiteral("%1-%2").arg(kZoom - 2).arg(kZoom),
                            "-w", "none", "--processes=1", "-q", tiff, dir.path("gdal2tiles")});
    ASSERT_TRUE(gdal2tiles.waitForFinished(120000));
    ASSERT_EQ(gdal2tiles.exitCode(), 0) << gdal2tiles.readAllStandardError().toStdString();
    const std::set<QString> theirs = tileNumbers(dir.path("gdal2tiles"), QStringLiteral("png"));

    ExportJob job = jobFor(picture.path, dir.path("out"), picture.map.controlPoints());
    job.grid = TileGridKind::WebMercator;
    job.levelCount = 3;
    ASSERT_EQ(planExport(job).sourceZoom, kZoom);
    runToEnd(job);
    const std::set<QString> ours = tileNumbers(dir.path("out"), QStringLiteral("png"));
    EXPECT_EQ(QStringList(ours.begin(), ours.end()).join(' ').toStdString(),
              QStringList(theirs.begin(), theirs.end()).join(' ').toStdString());
    // More than one tile at the source level, so that a column or row off shows.
    EXPECT_GE(std::count_if(ours.begin(), ours.end(), [](const QString& t) { return t.startsWith("12/"); }), 2);

    // The EPSG:3395 tiles of the same picture lie on other rows at this latitude.
    job.grid = TileGridKind::WorldMercator;
    job.outputDir = dir.path("out3395");
    runToEnd(job);
    EXPECT_NE(tileNumbers(dir.path("out3395"), QStringLiteral("png")), ours);
}

// Centre of the clearly blue pixels (the marks of the bent picture) within
// radius of (cx, cy); false when there is none.
bool blueCentre(const Mosaic& m, double cx, double cy, int radius, double& x, double& y)
{
    return centreOf(m, cx, cy, radius, [](const Rgba& p) { return p.a > 128 && p.b > 200 && p.r < 60 && p.g < 60; },
                    x, y);
}

// A picture bent by a known smooth distortion, 16 points on it, exported
// under each transformation: the tiles are GDAL's own warp with the same
// method (gdalwarp -order k, -tps) on the same points and grid. The marks sit
// where GDAL puts them, and the content differs by less than one level.
TEST(ExportGrid, EachTransformationIsGdalsOwn)
{
    TempFolder dir;
    constexpr int kZoom = 13;
    LinearMap map;
    map.width = 400;
    map.height = 300;
    map.lon0 = 37.6;
    map.lat0 = 55.75;
    map.lonStep = 0.93 * 360.0 / double(mapSize(kZoom));
    map.latStep = map.lonStep * std::cos(map.lat0 * M_PI / 180.0);
    static constexpr int kMarks[][2] = {{60, 50}, {340, 60}, {200, 150}, {70, 240}, {320, 250}};
    const QString path = savePng(dir, QStringLiteral("bent.png"), map.width, map.height, [](int x, int y) {
        for (const auto& m : kMarks)
            if (std::abs(x - m[0]) <= 3 && std::abs(y - m[1]) <= 3)
                return opaque(0, 0, 255);
        return opaque(uint8_t(x * 255 / 400), uint8_t(y * 255 / 300), 128);
    });
    // Up to some 12 pixels of bend at the far corner, in both directions.
    std::vector<ControlPoint> points;
    for (int y : {0, 100, 200, 300})
        for (int x : {0, 133, 266, 400}) {
            const double u = x / 400.0, v = y / 300.0;
            points.push_back({int(points.size()) + 1, x, y, map.lon(x + 12 * u * v + 6 * u * u * v),
                              map.lat(y + 10 * u * u - 8 * u * v * v)});
        }
    struct Case {
        Transformation transformation;
        QStringList method;
    };
    const Case cases[] = {
        {Transformation::Polynomial1, {"-order", "1"}},
        {Transformation::Polynomial2, {"-order", "2"}},
        {Transformation::Polynomial3, {"-order", "3"}},
        {Transformation::ThinPlateSpline, {"-tps"}},
    };
    for (const TileGridKind grid : kBothGrids)
    for (const Case& c : cases) {
        SCOPED_TRACE(epsgCode(grid));
        SCOPED_TRACE(c.method.join(' ').toStdString());
        const QString out = dir.path(transformationKey(c.transformation) + QString::number(epsgCode(grid)));
        ExportJob job = jobFor(path, out, points);
        job.grid = grid;
        job.transformation = c.transformation;
        job.maxZoom = kZoom;
        ASSERT_EQ(planExport(job).sourceZoom, kZoom);
        runToEnd(job);
        const Mosaic ours = mosaic(out, kZoom);
        ASSERT_GT(ours.width, 0);
        const Mosaic reference = gdalWarpOnto(path, points, c.method, kZoom, ours, grid);
        // The marks: where GDAL puts them, to a quarter of a pixel. Each is
        // found from every sample point near it and compared once.
        int marks = 0;
        std::vector<std::pair<double, double>> seen;
        for (int y = 8; y < reference.height; y += 16)
            for (int x = 8; x < reference.width; x += 16) {
                double rx = 0, ry = 0, ox = 0, oy = 0;
                if (!blueCentre(reference, x, y, 8, rx, ry))
                    continue;
                ASSERT_TRUE(blueCentre(reference, rx, ry, 12, rx, ry));
                if (std::any_of(seen.begin(), seen.end(),
                                [&](const auto& m) { return std::hypot(m.first - rx, m.second - ry) < 6; }))
                    continue;
                seen.push_back({rx, ry});
                ASSERT_TRUE(blueCentre(ours, rx, ry, 12, ox, oy)) << rx << "," << ry;
                EXPECT_NEAR(ox, rx, 0.25) << "mark at " << rx << "," << ry;
                EXPECT_NEAR(oy, ry, 0.25) << "mark at " << rx << "," << ry;
                ++marks;
            }
        EXPECT_GE(marks, 5);
        // The content where both are opaque.
        double sum = 0;
        int64_t count = 0;
        for (int y = 0; y < ours.height; ++y)
            for (int x = 0; x < ours.width; ++x) {
                const Rgba a = ours.at(x, y), b = reference.at(x, y);
                if (a.a < 255 || b.a < 255)
                    continue;
                sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                count += 3;
            }
        ASSERT_GT(count, 3 * 100000);
        EXPECT_LT(sum / double(count), 1.0);
    }
    // The transformations differ enough for the comparison to mean something:
    // the affine and the spline tiles are not the same.
    EXPECT_NE(mosaic(dir.path("poly13395"), kZoom).rgba, mosaic(dir.path("tps3395"), kZoom).rgba);
}

// A plate carree world of 2048 x 1024 pixels from 90 N to 90 S, the pixel's
// corner (x, y) at longitude -180 + x * 360 / 2048, latitude 90 - y * 180 / 1024;
// smooth waves of colour, so that a shift of a pixel shows.
QString plateCarree(const TempFolder& dir)
{
    return savePng(dir, QStringLiteral("world.png"), 2048, 1024, [](int x, int y) {
        const auto wave = [](double v, double period) { return uint8_t(128 + 120 * std::sin(2 * M_PI * v / period)); };
        return opaque(wave(x, 64), wave(y, 48), wave(x + y, 80));
    });
}

ControlPoint worldPoint(int number, int x, int y)
{
    return ControlPoint{number, x, y, -180.0 + x * 360.0 / 2048, 90.0 - y * 180.0 / 1024};
}

// The mean colour difference of the pixels opaque in both, with ours moved by
// (dx, dy); a margin keeps the moved pixels inside.
double meanDifference(const Mosaic& ours, const Mosaic& reference, int dx, int dy, int& compared)
{
    double sum = 0;
    compared = 0;
    for (int y = 3; y < ours.height - 3; y += 2)
        for (int x = 3; x < ours.width - 3; x += 2) {
            const Rgba a = ours.at(x + dx, y + dy);
            const Rgba b = reference.at(x, y);
            if (a.a < 255 || b.a < 255)
                continue;
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            ++compared;
        }
    return compared > 0 ? sum / (3.0 * compared) : 1e9;
}

TEST(ExportGrid, WorldMapIsClippedToTheWorldAtItsOwnLevel)
{
    // A picture reaching the poles: its part beyond the grid's latitude limit
    // is cut away, its level comes from its own pixels (about 20 km, level 3),
    // and the tiles match GDAL's own warp through the same points.
    TempFolder dir;
    const QString picture = plateCarree(dir);
    const std::vector<ControlPoint> four = {worldPoint(1, 1000, 150), worldPoint(2, 1200, 150),
                                            worldPoint(3, 1000, 300), worldPoint(4, 1200, 300)};
    ASSERT_DOUBLE_EQ(*four[0].lon, -4.21875);
    ASSERT_DOUBLE_EQ(*four[0].lat, 63.6328125);
    std::vector<ControlPoint> seven = four;
    seven.push_back(worldPoint(5, 500, 400));
    seven.push_back(worldPoint(6, 1500, 700));
    seven.push_back(worldPoint(7, 200, 900));
    const struct {
        const char* what;
        std::vector<ControlPoint> points;
        PointsCrs crs;
        PixelRect frame;
        int zoom;
        TileSpan tiles;  // of the source level
    } cases[] = {
        {"four points", four, PointsCrs{}, PixelRect{}, 3, TileSpan{0, 7, 0, 7}},
        {"seven points", seven, PointsCrs{}, PixelRect{}, 3, TileSpan{0, 7, 0, 7}},
        // The datum shift of some 100 m is far below a pixel of this level.
        {"Pulkovo 1942", four, PointsCrs{PointsCrs::Kind::Pulkovo1942}, PixelRect{}, 3, TileSpan{0, 7, 0, 7}},
        // Europe alone, from 20 W to 50 E and 72 N to 28 N, inside the world:
        // GDAL's suggestion for it, pixels of about 24 km, level 3 again.
        {"a frame round Europe", four, PointsCrs{}, PixelRect{910, 103, 1308, 353}, 3, TileSpan{3, 5, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = dir.path(QString::fromUtf8(c.what));
        ExportJob job = jobFor(picture, out, c.points);
        job.pointsCrs = c.crs;
        job.frame = c.frame;
        const ExportPlan plan = planExport(job);
        EXPECT_EQ(plan.sourceZoom, c.zoom);
        const int64_t tiles = (c.tiles.lastX - c.tiles.firstX + 1) * (c.tiles.lastY - c.tiles.firstY + 1);
        EXPECT_EQ(plan.tileCount, tiles);
        job.levelCount = c.zoom + 1;
        const ExportResult result = runToEnd(job);
        EXPECT_EQ(result.tilesWritten, planExport(job).tileCount);
        const Mosaic ours = mosaic(out, c.zoom);
        EXPECT_EQ(ours.firstX, c.tiles.firstX);
        EXPECT_EQ(ours.firstY, c.tiles.firstY);
        EXPECT_EQ(ours.width, (c.tiles.lastX - c.tiles.firstX + 1) * kTileSize);
        EXPECT_EQ(ours.height, (c.tiles.lastY - c.tiles.firstY + 1) * kTileSize);
        if (c.frame == PixelRect{}) {
            // The whole world, from its top row to its bottom one.
            EXPECT_EQ(ours.at(ours.width / 2, 0).a, 255);
            EXPECT_EQ(ours.at(ours.width / 2, ours.height - 1).a, 255);
        }
        const Mosaic reference = gdalReference(picture, four, c.zoom, ours);
        int compared = 0;
        const double aligned = meanDifference(ours, reference, 0, 0, compared);
        EXPECT_GT(compared, ours.width * ours.height / 32);
        EXPECT_LT(aligned, 2.0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0) {
                    EXPECT_GT(meanDifference(ours, reference, dx, dy, compared), 2 * aligned + 1) << dx << "," << dy;
                }
    }
}

// The level below, pixel by pixel from the level above, by the rule itself.
Rgba expectedBelow(const Mosaic& above, int x, int y, LowerLevelResampling resampling)
{
    if (x < 0 || y < 0 || x >= above.width || y >= above.height)
        return Rgba{};
    if (resampling == LowerLevelResampling::Nearest)
        return above.at(x + 1, y + 1);
    const Rgba p[4] = {above.at(x, y), above.at(x + 1, y), above.at(x, y + 1), above.at(x + 1, y + 1)};
    unsigned alpha = 0;
    unsigned sums[3] = {0, 0, 0};
    for (const Rgba& q : p) {
        alpha += q.a;
        sums[0] += unsigned(q.r) * q.a;
        sums[1] += unsigned(q.g) * q.a;
        sums[2] += unsigned(q.b) * q.a;
    }
    if (alpha == 0)
        return Rgba{};
    auto mean = [&](unsigned s) { return (unsigned char)((2 * s + alpha) / (2 * alpha)); };
    return Rgba{mean(sums[0]), mean(sums[1]), mean(sums[2]), (unsigned char)((alpha + 2) / 4)};
}

TEST(ExportGrid, EachLowerLevelIsMadeFromTheLevelAbove)
{
    for (const LowerLevelResampling resampling : {LowerLevelResampling::Average, LowerLevelResampling::Nearest}) {
        SCOPED_TRACE(int(resampling));
        TempFolder dir;
        const MarkedPicture picture(dir, 13, true);
        ExportJob job = jobFor(picture.path, dir.path("out"), picture.map.controlPoints());
        job.levelCount = 3;
        job.resampling = resampling;
        job.transparency = 40;  // taken off once, at the source level
        runToEnd(job);
        for (int zoom = 12; zoom >= 11; --zoom) {
            const Mosaic above = mosaic(dir.path("out"), zoom + 1);
            const Mosaic below = mosaic(dir.path("out"), zoom);
            ASSERT_GT(below.width, 0);
            int mismatches = 0;
            int edge = 0;
            for (int y = 0; y < below.height; ++y)
                for (int x = 0; x < below.width; ++x) {
                    const int ax = int(below.firstX * 2 - above.firstX) * kTileSize + 2 * x;
                    const int ay = int(below.firstY * 2 - above.firstY) * kTileSize + 2 * y;
                    const Rgba want = expectedBelow(above, ax, ay, resampling);
                    mismatches += !(below.at(x, y) == want);
                    edge += want.a > 0 && want.a < 215;
                }
            EXPECT_EQ(mismatches, 0) << "level " << zoom;
            EXPECT_GT(edge, 0) << "partly transparent pixels are part of the comparison";
        }
        // The source level's alpha is at most 255 - 40 anywhere.
        const Mosaic top = mosaic(dir.path("out"), 13);
        EXPECT_EQ(top.at(top.width / 2, top.height / 2).a, 215);
    }
}

TEST(ExportGrid, TileBytesDoNotDependOnTheNumberOfThreads)
{
    TempFolder dir;
    const MarkedPicture picture(dir, 15);
    for (const TileFormat format : {TileFormat::Png, TileFormat::Jpeg}) {
        QStringList names[2];
        std::vector<QByteArray> bytes[2];
        const int threads[2] = {1, 3};
        for (int i = 0; i < 2; ++i) {
            const QString out = dir.path(QStringLiteral("out-%1-%2").arg(int(format)).arg(threads[i]));
            ExportJob job = jobFor(picture.path, out, picture.map.controlPoints());
            job.format = format;
            job.levelCount = 4;
            job.threads = threads[i];
            runToEnd(job);
            names[i] = filesUnder(out);
            for (const QString& name : names[i])
                bytes[i].push_back(test_util::readBytes(out + QLatin1Char('/') + name));
        }
        EXPECT_GT(names[0].size(), 4);
        EXPECT_EQ(names[0], names[1]);
        EXPECT_TRUE(bytes[0] == bytes[1]) << "format " << int(format);
    }
}

TEST(ExportGrid, PictureAcrossTheAntimeridian)
{
    // 300 x 200 pixels across 180 degrees, their east edge written both ways;
    // a green column marks the picture's west edge and a blue one its east edge.
    // The small picture is checked at its own level; the wide one also at
    // level 0, whose one tile gets both ends.
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("seam.png"), 300, 200, [](int x, int) {
        return x < 10 ? opaque(0, 200, 0) : x >= 290 ? opaque(0, 0, 200) : opaque(220, 220, 220);
    });
    ASSERT_TRUE(test_util::writeBytes(dir.path("page.txt"), "%%CENTER_POINT_X%% %%CENTER_POINT_Y%%\n"));
    const struct {
        double west, east, eastUnwrapped, north, south;
        int zoom;
    } cases[] = {
        {179.8, -179.8, 180.2, 10.1, 9.9, 10},  // 0.4 degrees on 300 pixels: about 150 m a pixel
        {160.0, -160.0, 200.0, 20.0, 0.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.west);
        QStringList names[2];
        std::vector<QByteArray> bytes[2];
        const double easts[2] = {c.east, c.eastUnwrapped};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(easts[i]);
            const QString out = dir.path(QStringLiteral("out-%1-%2").arg(c.zoom).arg(i));
            ExportJob job = jobFor(picture, out,
                                   {{1, 0, 0, c.west, c.north}, {2, 300, 0, easts[i], c.north},
                                    {3, 0, 200, c.west, c.south}, {4, 300, 200, easts[i], c.south}});
            ASSERT_EQ(planExport(job).sourceZoom, c.zoom);
            job.levelCount = c.zoom + 1;  // down to the world's one tile
            job.page = PageSettings{out + QStringLiteral("/map.html"), dir.path("page.txt"), {}, {}, MapType::None, {}};
            const ExportResult result = runToEnd(job);
            names[i] = filesUnder(out);
            for (const QString& name : names[i])
                bytes[i].push_back(test_util::readBytes(out + QLatin1Char('/') + name));
            EXPECT_LT(result.tilesWritten, 40);  // nothing world-wide
            // The source level: the west part in the world's last column, the east part in its first.
            const QString west = QStringLiteral("%1/%2/").arg(c.zoom).arg((1 << c.zoom) - 1);
            const QString east = QStringLiteral("%1/0/").arg(c.zoom);
            bool green = false, blue = false;
            for (const QString& name : names[i]) {
                if (!name.startsWith(west) && !name.startsWith(east))
                    continue;
                const DatasetPtr tile = openRaster(out + QLatin1Char('/') + name);
                for (int y = 0; y < kTileSize; ++y)
                    for (int x = 0; x < kTileSize; ++x) {
                        const Rgba p = pixelAt(tile.get(), x, y);
                        green = green || (name.startsWith(west) && p.a > 200 && p.g > 150 && p.r < 50);
                        blue = blue || (name.startsWith(east) && p.a > 200 && p.b > 150 && p.r < 50);
                    }
            }
            EXPECT_TRUE(green);
            EXPECT_TRUE(blue);
            EXPECT_EQ(filesUnder(out + QStringLiteral("/0")).size(), 1);
            if (c.zoom == 3) {
                // The world's one tile: the west end at its right edge, the east end at its left.
                const DatasetPtr world = openRaster(out + QStringLiteral("/0/0/0.png"));
                ASSERT_TRUE(world);
                int rightEdge = 0, leftEdge = 0;
                for (int y = 0; y < kTileSize; ++y) {
                    rightEdge += pixelAt(world.get(), 250, y).a > 200;
                    leftEdge += pixelAt(world.get(), 5, y).a > 200;
                }
                EXPECT_GT(rightEdge, 5);
                EXPECT_GT(leftEdge, 5);
            }
            // The page's centre is on the meridian itself.
            const QStringList centre =
                QString::fromUtf8(test_util::readBytes(out + "/map.html")).trimmed().split(' ');
            ASSERT_EQ(centre.size(), 2);
            EXPECT_NEAR(std::fabs(centre[0].toDouble()), 180.0, 0.05);
            EXPECT_NEAR(centre[1].toDouble(), (c.north + c.south) / 2, 0.5);
        }
        EXPECT_EQ(names[0], names[1]);
        EXPECT_TRUE(bytes[0] == bytes[1]);
    }
}

// ---------------------------------------------------------------------------
// The points' coordinate system

// Where PROJ itself puts a longitude and latitude of `system` on the level's
// grid, in world pixels (EPSG:3395, longitude first on both sides).
void worldPixelByProj(const char* system, double lon, double lat, int zoom, double& x, double& y)
{
    const SpatialRefPtr from(OSRNewSpatialReference(nullptr));
    const SpatialRefPtr to(OSRNewSpatialReference(nullptr));
    ASSERT_EQ(OSRSetFromUserInput(from.get(), system), OGRERR_NONE) << system;
    ASSERT_EQ(OSRImportFromEPSG(to.get(), 3395), OGRERR_NONE);
    OSRSetAxisMappingStrategy(from.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to.get(), OAMS_TRADITIONAL_GIS_ORDER);
    const CoordTransformPtr t(OCTNewCoordinateTransformation(from.get(), to.get()));
    ASSERT_TRUE(t);
    double z = 0;
    ASSERT_TRUE(OCTTransform(t.get(), 1, &lon, &lat, &z));
    const double r = resolutionAtZoom(zoom);
    x = (lon + kWorldHalf) / r;
    y = (kWorldHalf - lat) / r;
}

TEST(ExportGrid, MarksLandWherePROJPutsThemInEachPointsSystem)
{
    // Level 15 near Moscow: the datum shifts of about 120 m are some 40 pixels.
    const int zoom = 15;
    TempFolder dir;
    const MarkedPicture picture(dir, zoom);
    const struct {
        PointsCrs crs;
        const char* system;
    } cases[] = {
        {PointsCrs{}, kGcpProjection},
        {PointsCrs{PointsCrs::Kind::Pulkovo1942}, "EPSG:4284"},
        {PointsCrs{PointsCrs::Kind::Wgs84}, "EPSG:4326"},
        {PointsCrs::epsg(4200), "EPSG:4200"},   // Pulkovo 1995
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        const QString out = dir.path(QStringLiteral("out-%1").arg(c.crs.code()));
        ExportJob job = jobFor(picture.path, out, picture.map.controlPoints());
        job.pointsCrs = c.crs;
        ASSERT_EQ(planExport(job).sourceZoom, zoom);
        runToEnd(job);
        const Mosaic ours = mosaic(out, zoom);
        ASSERT_GT(ours.width, 0);
        for (const auto& m : MarkedPicture::kMarks) {
            double ex = 0, ey = 0;
            // The mark's middle is the middle of its centre pixel.
            ASSERT_NO_FATAL_FAILURE(worldPixelByProj(c.system, picture.map.lon(m[0] + 0.5), picture.map.lat(m[1] + 0.5),
                                                     zoom, ex, ey));
            ex -= double(ours.firstX * kTileSize);
            ey -= double(ours.firstY * kTileSize);
            double ox = 0, oy = 0;
            ASSERT_TRUE(redCentre(ours, ex, ey, 15, ox, oy)) << "no mark near " << ex << "," << ey;
            EXPECT_NEAR(ox, ex, 0.35) << m[0] << "," << m[1];
            EXPECT_NEAR(oy, ey, 0.35) << m[0] << "," << m[1];
        }
    }
}

// The first (or last) world pixel column at row y whose pixel is opaque, in
// the level's tile (tx, ty) written as "z/x/y.png"; -1 when there is none.
double opaqueEdge(const QString& out, int zoom, int64_t tx, int64_t ty, int row, bool first)
{
    const DatasetPtr tile = openRaster(out + QStringLiteral("/%1/%2/%3.png").arg(zoom).arg(tx).arg(ty));
    if (!tile)
        return -1;
    double edge = -1;
    for (int x = 0; x < kTileSize; ++x)
        if (pixelAt(tile.get(), x, row).a > 128) {
            edge = double(tx * kTileSize + x) + (first ? 0.0 : 1.0);
            if (first)
                break;
        }
    return edge;
}

TEST(ExportGrid, Pulkovo1942AcrossTheAntimeridian)
{
    // 300 x 200 pixels over 0.04 degrees across 180 at 65 N (Chukotka), the
    // east edge written both ways. PROJ answers -179.98 for 180.02 once it has
    // shifted the datum; the layer must still lie across the seam, in one
    // piece, each edge where PROJ puts it.
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("seam.png"), 300, 200, [](int, int) {
        return opaque(220, 220, 220);
    });
    const double west = 179.98, north = 65.01, south = 64.998;
    const double easts[2] = {-179.98, 180.02};
    QStringList names[2];
    std::vector<QByteArray> bytes[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(easts[i]);
        const QString out = dir.path(QStringLiteral("out-%1").arg(i));
        ExportJob job = jobFor(picture, out,
                               {{1, 0, 0, west, north}, {2, 300, 0, easts[i], north},
                                {3, 0, 200, west, south}, {4, 300, 200, easts[i], south}});
        job.pointsCrs = PointsCrs{PointsCrs::Kind::Pulkovo1942};
        const int zoom = planExport(job).sourceZoom;
        ASSERT_GE(zoom, 12);
        const ExportResult result = runToEnd(job);
        EXPECT_LT(result.tilesWritten, 20);  // nothing world-wide
        names[i] = filesUnder(out);
        for (const QString& name : names[i])
            bytes[i].push_back(test_util::readBytes(out + QLatin1Char('/') + name));

        const int64_t worldWidth = mapSize(zoom);
        const double middle = (north + south) / 2;
        double wx = 0, wy = 0, ex = 0, ey = 0;
        ASSERT_NO_FATAL_FAILURE(worldPixelByProj("EPSG:4284", west, middle, zoom, wx, wy));
        ASSERT_NO_FATAL_FAILURE(worldPixelByProj("EPSG:4284", easts[i], middle, zoom, ex, ey));
        // PROJ puts the west edge in the world's last columns and the east one in its first.
        ASSERT_GT(wx, double(worldWidth - 3 * kTileSize));
        ASSERT_LT(ex, double(3 * kTileSize));
        const int64_t ty = int64_t(wy) / kTileSize;
        const int row = int(int64_t(wy) % kTileSize);
        EXPECT_NEAR(opaqueEdge(out, zoom, int64_t(wx) / kTileSize, ty, row, true), wx, 1.5);
        EXPECT_NEAR(opaqueEdge(out, zoom, int64_t(ex) / kTileSize, ty, row, false), ex, 1.5);
        // Nothing between: the seam's last column of the world is filled to its end.
        EXPECT_EQ(opaqueEdge(out, zoom, worldWidth / kTileSize - 1, ty, row, false), double(worldWidth));
        EXPECT_EQ(opaqueEdge(out, zoom, 0, ty, row, true), 0.0);
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

TEST(ExportPlan, PointsSystemMustBeAKnownGeographicOne)
{
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("p.png"), 40, 30, [](int, int) { return opaque(1, 2, 3); });
    const LinearMap map;
    ExportJob job = jobFor(picture, dir.path("out"), map.controlPoints());
    const struct {
        int code;
        QString message;
    } cases[] = {
        {3857, msg::PointsCrsNotGeographic.arg(3857).arg("WGS 84 / Pseudo-Mercator")},
        {4978, msg::PointsCrsNotGeographic.arg(4978).arg("WGS 84")},   // geocentric
        {99999, msg::UnknownPointsCrs.arg(99999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        job.pointsCrs = PointsCrs::epsg(c.code);
        EXPECT_EQ(errorOf([&] { planExport(job); }), c.message);
        EXPECT_EQ(errorOf([&] { describePointsCrs(job.pointsCrs); }), c.message);
        RecordingSink sink;
        CancelToken token;
        EXPECT_EQ(errorOf([&] { runExport(job, sink, token); }), c.message);
        EXPECT_FALSE(QFileInfo::exists(dir.path("out")));
    }
    EXPECT_EQ(describePointsCrs(PointsCrs{PointsCrs::Kind::Pulkovo1942}), "Pulkovo 1942");
    EXPECT_EQ(describePointsCrs(PointsCrs::epsg(4200)), "Pulkovo 1995");
}

// ---------------------------------------------------------------------------
// The run

TEST(ExportRun, PictureWithoutPointsCountsEveryTileOnce)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int x, int) { return opaque(uint8_t(x % 256), 100, 50); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.levelCount = 2;
    RecordingSink sink;
    const ExportResult result = runToEnd(job, &sink);
    EXPECT_EQ(result.tilesWritten, 16);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.pagePath, QString());
    QStringList expected;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            expected << QStringLiteral("10/%1/%2.png").arg(x).arg(y);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            expected << QStringLiteral("9/%1/%2.png").arg(x).arg(y);
    expected.sort();
    EXPECT_EQ(filesUnder(dir.path("out")), expected);
    // Every tile reported once, counted 1..16 in some order, against the planned total.
    ASSERT_EQ(sink.paths.size(), 16);
    std::vector<int> counts = sink.writtenCounts;
    std::sort(counts.begin(), counts.end());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(counts[size_t(i)], i + 1);
    EXPECT_TRUE(std::all_of(sink.totals.begin(), sink.totals.end(), [](int t) { return t == 16; }));
    EXPECT_EQ(sink.stages, (std::vector<ExportStage>{ExportStage::Reading, ExportStage::Warping, ExportStage::Tiles}));
    EXPECT_FALSE(sink.falling);
    EXPECT_DOUBLE_EQ(sink.lastProgress[ExportStage::Tiles], 1.0);
    EXPECT_DOUBLE_EQ(sink.lastProgress[ExportStage::Warping], 1.0);
    // The picture's pixel (999, 599) is the level-10 tile (3, 2)'s pixel (231, 87).
    const DatasetPtr tile = openRaster(dir.path("out/10/3/2.png"));
    EXPECT_EQ(pixelAt(tile.get(), 231, 87), opaque(999 % 256, 100, 50));
    EXPECT_EQ(pixelAt(tile.get(), 232, 87).a, 0);
}

TEST(ExportRun, TileNamesFromTheMask)
{
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("p.png"), 10, 10, [](int, int) { return opaque(1, 2, 3); });
    const struct {
        const char* mask;
        TileFormat format;
        const char* file;
    } cases[] = {
        {"%z/tile-%x-%y", TileFormat::Png, "3/tile-0-0.png"},
        {"%Z\\%X\\%Y", TileFormat::Png, "3/0/0.png"},
        {"%z/%x.%y", TileFormat::Png, "3/0.0"},         // a dot after the last separator is an extension
        {"t.d/%x-%y", TileFormat::Jpeg, "t.d/0-0.jpg"},  // a dot in a directory is not
        {"%x-%y", TileFormat::Jpeg, "0-0.jpg"},
        {"%z/../%x-%y", TileFormat::Png, "0-0.png"},     // ".." that stays inside the folder
    };
    for (const auto& c : cases) {
        TempFolder out;
        ExportJob job = jobFor(picture, out.root());
        job.maxZoom = 3;
        job.format = c.format;
        job.nameMask = QString::fromUtf8(c.mask);
        runToEnd(job);
        EXPECT_EQ(filesUnder(out.root()), QStringList{QString::fromUtf8(c.file)}) << c.mask;
        const DatasetPtr tile = openRaster(out.path(QString::fromUtf8(c.file)));
        ASSERT_TRUE(tile) << c.mask;
        EXPECT_EQ(GDALGetRasterCount(tile.get()), c.format == TileFormat::Jpeg ? 3 : 4);
    }
}

TEST(ExportRun, EmptyTilesCanBeLeftOut)
{
    // 600 x 300 whose right half is transparent: at level 3 the third column of tiles is empty.
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("half.png"), 600, 300, [](int x, int) {
        return x < 300 ? opaque(10, 20, 30) : Rgba{0, 0, 0, 0};
    });
    for (const bool skip : {false, true}) {
        TempFolder out;
        ExportJob job = jobFor(picture, out.root());
        job.maxZoom = 3;
        job.skipEmpty = skip;
        RecordingSink sink;
        const ExportResult result = runToEnd(job, &sink);
        EXPECT_EQ(result.tilesWritten, skip ? 4 : 6);
        EXPECT_EQ(filesUnder(out.root()).size(), skip ? 4 : 6);
        EXPECT_EQ(sink.paths.size(), skip ? 4 : 6);
        EXPECT_DOUBLE_EQ(sink.lastProgress[ExportStage::Tiles], 1.0);
    }
}

TEST(ExportRun, CancelRemovesExactlyWhatTheRunCreated)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    // The output folder exists and holds the user's files, one of them with a tile's name.
    QDir().mkpath(dir.path("out/10/0"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("out/notes.txt"), "mine"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("out/10/0/0.png"), "mine too"));
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.levelCount = 2;
    job.overwrite = true;
    job.threads = 1;
    CancelToken token;
    RecordingSink sink(&token, 3);
    const ExportResult result = runExport(job, sink, token);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(filesUnder(dir.path("out")), (QStringList{"10/0/0.png", "notes.txt"}));
    EXPECT_TRUE(QFileInfo(dir.path("out/10/0")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.path("out/10/1")));
    EXPECT_FALSE(QFileInfo::exists(dir.path("out/9")));
}

TEST(ExportRun, PausedRunWaitsAndACancelEndsIt)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    CancelToken token;
    token.pause();
    ExportResult result;
    std::thread run([&] {
        RecordingSink sink;
        result = runExport(job, sink, token);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(filesUnder(dir.path("out")).isEmpty());  // nothing written while paused
    token.cancel();
    run.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(QFileInfo::exists(dir.path("out")));
}

// A stop confirmed after a pause always stops the run, the page included; once
// the run has passed its last checkpoint a pause is refused, so nobody is asked
// about a run that already counts as done.
TEST(ExportRun, PauseIsRefusedOnlyOnceTheRunIsDone)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 600, 400, [](int x, int) { return opaque(uint8_t(x % 256), 2, 3); });
    ASSERT_TRUE(test_util::writeBytes(dir.path("page.txt"), "%%CENTER_POINT_X%%\n"));
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.page = PageSettings{dir.path("out/map.html"), dir.path("page.txt"), {}, {}, MapType::None, {}};

    // Paused as the page is reached, then cancelled: the page goes with the tiles.
    {
        CancelToken token;
        class PauseAtPage : public RecordingSink {
        public:
            explicit PauseAtPage(CancelToken& t) : m_t(t) {}
            void stageStarted(ExportStage stage) override
            {
                if (stage == ExportStage::Page)
                    paused = m_t.pause();
            }
            std::atomic<bool> paused{false};

        private:
            CancelToken& m_t;
        } sink(token);
        ExportResult result;
        std::thread run([&] { result = runExport(job, sink, token); });
        for (int i = 0; i < 6000 && !sink.paused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The page is written, and the run waits before it counts as done.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(QFileInfo::exists(dir.path("out/map.html")));
        token.cancel();
        run.join();
        EXPECT_TRUE(sink.paused);
        EXPECT_TRUE(result.cancelled);
        QStringList left;  // what stayed, hidden names and folders too
        for (QDirIterator it(dir.path("out"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            left << it.next();
        EXPECT_FALSE(QFileInfo::exists(dir.path("out"))) << left.join(u' ').toStdString();
    }
    // Done: too late for a pause.
    CancelToken token;
    RecordingSink sink;
    const ExportResult result = runExport(job, sink, token);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(token.pause());
    EXPECT_FALSE(token.isPaused());
}

TEST(ExportRun, AFailedWriteRemovesWhatTheRunCreated)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    // A folder where the last tile of level 10 is to go.
    QDir().mkpath(dir.path("out/10/3/2.png/inside"));
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.overwrite = true;
    job.threads = 1;
    const QString message = errorOf([&] { runToEnd(job); });
    EXPECT_TRUE(message.startsWith(msg::CannotWriteTile.arg(dir.path("out/10/3/2.png")))) << message.toStdString();
    EXPECT_EQ(filesUnder(dir.path("out")), QStringList());
    EXPECT_TRUE(QFileInfo(dir.path("out/10/3/2.png/inside")).isDir());
}

TEST(ExportRun, ExistingFilesWithTileNamesAreNotReplacedSilently)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 300, 200, [](int, int) { return opaque(1, 2, 3); });
    QDir().mkpath(dir.path("out/3/1"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("out/3/1/0.png"), "user's"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("out/map.html"), "user's page"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("t.html"), "%%START_ZOOM%%"));
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 3;
    job.page = PageSettings{dir.path("out/map.html"), dir.path("t.html"), {}, {}, MapType::None, {}};
    EXPECT_EQ(existingTileFiles(job), (QStringList{dir.path("out/3/1/0.png"), dir.path("out/map.html")}));
    EXPECT_EQ(errorOf([&] { runToEnd(job); }), msg::ExistingTileFiles.arg(2).arg(dir.path("out/3/1/0.png")));
    EXPECT_EQ(test_util::readBytes(dir.path("out/3/1/0.png")), QByteArray("user's"));
    EXPECT_FALSE(QFileInfo::exists(dir.path("out/3/0/0.png")));

    // A sink that asks the user hears of the files once, before anything is
    // written; "no" given as a cancel ends the run as cancelled, with nothing written.
    struct AskingSink : RecordingSink {
        bool yes = false;
        CancelToken* token = nullptr;
        QStringList heard;
        int asked = 0;
        bool replaceExisting(const QStringList& existing) override
        {
            ++asked;
            heard = existing;
            if (!yes)
                token->cancel();
            return yes;
        }
    };
    {
        AskingSink sink;
        CancelToken token;
        sink.token = &token;
        const ExportResult no = runExport(job, sink, token);
        EXPECT_TRUE(no.cancelled);
        EXPECT_EQ(no.tilesWritten, 0);
        EXPECT_EQ(sink.asked, 1);
        EXPECT_EQ(sink.heard, (QStringList{dir.path("out/3/1/0.png"), dir.path("out/map.html")}));
        EXPECT_EQ(test_util::readBytes(dir.path("out/3/1/0.png")), QByteArray("user's"));
        EXPECT_EQ(test_util::readBytes(dir.path("out/map.html")), QByteArray("user's page"));
        EXPECT_FALSE(QFileInfo::exists(dir.path("out/3/0/0.png")));
    }
    {
        AskingSink sink;
        CancelToken token;
        sink.token = &token;
        sink.yes = true;
        const ExportResult yes = runExport(job, sink, token);
        EXPECT_FALSE(yes.cancelled);
        EXPECT_EQ(sink.asked, 1);
        EXPECT_EQ(yes.tilesWritten, 2);
        EXPECT_TRUE(openRaster(dir.path("out/3/1/0.png")));
        EXPECT_EQ(test_util::readBytes(dir.path("out/map.html")), QByteArray("3\r\n"));
    }

    // With overwrite in the job nobody is asked.
    ASSERT_TRUE(test_util::writeBytes(dir.path("out/map.html"), "user's page"));
    job.overwrite = true;
    AskingSink silent;
    CancelToken token;
    silent.token = &token;
    const ExportResult result = runExport(job, silent, token);
    EXPECT_EQ(silent.asked, 0);
    EXPECT_EQ(result.tilesWritten, 2);
    EXPECT_TRUE(openRaster(dir.path("out/3/1/0.png")));
    EXPECT_EQ(test_util::readBytes(dir.path("out/map.html")), QByteArray("3\r\n"));
}

TEST(ExportRun, NamesLeavingTheFolderOrPassingLinksAreRefusedBeforeAnyWrite)
{
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("p.png"), 300, 200, [](int, int) { return opaque(1, 2, 3); });
    QDir().mkpath(dir.path("elsewhere"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("elsewhere/0.png"), "user's"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("t.html"), "x"));
    struct Case {
        const char* what;
        QString mask;
        QString page;              // relative to the test folder; empty: none
        std::function<void()> prepare;
        QString message;
    };
    const QString out = dir.path("out");
    const Case cases[] = {
        {"mask leaving the folder", "../x/%z/%x/%y", {}, [] {}, msg::PathOutsideFolder.arg(dir.path("x/3/0/0.png"), out)},
        {"mask climbing out", "%z/../../../%x-%y", {}, [] {}, QString()},
        {"backslashes climbing out", "..\\..\\%x-%y", {}, [] {}, QString()},
        {"linked level folder", "%z/%x/%y", {},
         [&] {
             QDir().mkpath(out);
             QFile::link(dir.path("elsewhere"), dir.path("out/3"));
         },
         msg::LinkOnPath.arg(dir.path("out/3"))},
        {"linked tile name", "%z/%x/%y", {},
         [&] {
             QDir().mkpath(dir.path("out/3/0"));
             QFile::link(dir.path("elsewhere/0.png"), dir.path("out/3/0/0.png"));
         },
         msg::LinkOnPath.arg(dir.path("out/3/0/0.png"))},
    };
    for (const Case& c : cases) {
        QDir(out).removeRecursively();
        QFile::remove(out);
        c.prepare();
        const QStringList before = filesUnder(dir.root());
        ExportJob job = jobFor(picture, out);
        job.maxZoom = 3;
        job.nameMask = c.mask;
        job.overwrite = true;
        if (!c.page.isEmpty())
            job.page = PageSettings{dir.path(c.page), dir.path("t.html"), {}, {}, MapType::None, {}};
        const QString message = errorOf([&] { runToEnd(job); });
        if (c.message.isEmpty())
            EXPECT_TRUE(message.startsWith(QStringLiteral("Файл "))) << c.what << ": " << message.toStdString();
        else
            EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(errorOf([&] { existingTileFiles(job); }), message) << c.what;
        EXPECT_EQ(filesUnder(dir.root()), before) << c.what;
        EXPECT_EQ(test_util::readBytes(dir.path("elsewhere/0.png")), QByteArray("user's")) << c.what;
    }
}

TEST(ExportRun, MapPage)
{
    TempFolder dir;
    // 256 x 256 at level 0 without points: the centre pixel (128, 128) is the world's centre.
    const QString plain = savePng(dir, QStringLiteral("p.png"), 256, 256, [](int, int) { return opaque(1, 2, 3); });
    ASSERT_TRUE(test_util::writeBytes(dir.path("t.html"),
                                      "<title>%%MAP_TITLE%%</title>\n\nc=%%CENTER_POINT_X%%,%%CENTER_POINT_Y%% "
                                      "z=%%START_ZOOM%% %%BACKGROUND_MAP%% %%TILE_NAME_TEMPLATE%%\n"));
    ExportJob job = jobFor(plain, dir.path("out"));
    job.maxZoom = 0;
    job.page = PageSettings{dir.path("pages/map.html"), dir.path("t.html"), QStringLiteral("План «Север» & юг"), {},
                            MapType::Satellite, {}};
    const ExportResult result = runToEnd(job);
    EXPECT_EQ(result.pagePath, dir.path("pages/map.html"));  // a folder of its own is allowed
    // The tiles as the page's folder reaches them.
    EXPECT_EQ(test_util::readBytes(dir.path("pages/map.html")),
              QStringLiteral("<title>План «Север» &amp; юг</title>\r\n\r\nc=0,0 z=0 NONE ../out/%z/%x/%y.png\r\n")
                  .toUtf8());
    // A page name the user gave with ".." is where the user chose to put it;
    // the tiles stay in their folder.
    job.overwrite = true;
    job.page->path = dir.path("out/../up.html");
    EXPECT_EQ(runToEnd(job).pagePath, dir.path("up.html"));
    EXPECT_TRUE(test_util::readBytes(dir.path("up.html")).endsWith("NONE out/%z/%x/%y.png\r\n"));

    // With points: the centre of the layer in the points' degrees, the chosen background.
    const LinearMap map;
    const QString picture =
        savePng(dir, QStringLiteral("m.png"), map.width, map.height, [](int, int) { return opaque(9, 9, 9); });
    ASSERT_TRUE(test_util::writeBytes(dir.path("c.html"), "%%CENTER_POINT_X%% %%CENTER_POINT_Y%% %%START_ZOOM%% %%BACKGROUND_MAP%%"));
    ExportJob geo = jobFor(picture, dir.path("geo"), map.controlPoints());
    geo.page = PageSettings{dir.path("geo/map.html"), dir.path("c.html"), {}, {}, MapType::Satellite, {}};
    runToEnd(geo);
    const QStringList parts = QString::fromUtf8(test_util::readBytes(dir.path("geo/map.html"))).trimmed().split(' ');
    ASSERT_EQ(parts.size(), 4);
    const double pixel = resolutionAtZoom(14) / 111320.0;  // about one level-14 pixel in degrees
    EXPECT_NEAR(parts[0].toDouble(), map.lon(map.width / 2.0), 2 * pixel);
    EXPECT_NEAR(parts[1].toDouble(), map.lat(map.height / 2.0), 2 * pixel);
    EXPECT_EQ(parts[2], QStringLiteral("14"));
    EXPECT_EQ(parts[3], QStringLiteral("SATELLITE"));

    // On the EPSG:3857 grid: the centre read back on that grid (on EPSG:3395's
    // it would lie some 0.19 degrees south), the grid and the user's background.
    ASSERT_TRUE(test_util::writeBytes(dir.path("w.html"),
                                      "%%CENTER_POINT_X%% %%CENTER_POINT_Y%% %%START_ZOOM%% %%TILE_GRID%% %%BACKGROUND_URL%%"));
    ExportJob web = jobFor(picture, dir.path("web"), map.controlPoints());
    web.grid = TileGridKind::WebMercator;
    web.page = PageSettings{dir.path("web/map.html"), dir.path("w.html"), {}, {}, MapType::Map, {}};
    web.page->backgroundUrl = QStringLiteral("https://t.example.org/{z}/{x}/{y}.png?a=1&b={key}");
    runToEnd(web);
    const QStringList webParts = QString::fromUtf8(test_util::readBytes(dir.path("web/map.html"))).trimmed().split(' ');
    ASSERT_EQ(webParts.size(), 5);
    EXPECT_NEAR(webParts[0].toDouble(), map.lon(map.width / 2.0), 2 * pixel);
    EXPECT_NEAR(webParts[1].toDouble(), map.lat(map.height / 2.0), 2 * pixel);
    EXPECT_EQ(webParts[2], QStringLiteral("14"));
    EXPECT_EQ(webParts[3], QStringLiteral("3857"));
    EXPECT_EQ(webParts[4], QStringLiteral("https://t.example.org/{z}/{x}/{y}.png?a=1&amp;b={key}"));
    // A picture cut without points lies on no map: no background under it.
    ExportJob plainWeb = jobFor(plain, dir.path("plainweb"));
    plainWeb.maxZoom = 0;
    plainWeb.page = web.page;
    plainWeb.page->path = dir.path("plainweb/map.html");
    runToEnd(plainWeb);
    EXPECT_TRUE(test_util::readBytes(dir.path("plainweb/map.html")).endsWith(" 0 3395 \r\n") ||
                test_util::readBytes(dir.path("plainweb/map.html")).endsWith(" 0 3395 "))
        << test_util::readBytes(dir.path("plainweb/map.html")).toStdString();

    // A cancel asked for while the page is written removes it with the tiles.
    class CancelOnPage : public RecordingSink {
    public:
        explicit CancelOnPage(CancelToken& t) : m_t(t) {}
        void stageStarted(ExportStage stage) override
        {
            if (stage == ExportStage::Page)
                m_t.cancel();
        }

    private:
        CancelToken& m_t;
    };
    CancelToken token;
    CancelOnPage sink(token);
    geo.outputDir = dir.path("geo2");
    geo.page->path = dir.path("geo2/map.html");
    EXPECT_TRUE(runExport(geo, sink, token).cancelled);
    EXPECT_FALSE(QFileInfo::exists(dir.path("geo2")));
}

// ---------------------------------------------------------------------------
// Writes that stay safe when the folder changes under the run

// The user's files under root (hidden ones too) as relative path -> bytes.
std::map<QString, QByteArray> contentsUnder(const QString& root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        out[QDir(root).relativeFilePath(file)] = test_util::readBytes(file);
    }
    return out;
}

// Calls a hook once, when the run starts its given stage (after all checks).
class HookSink : public RecordingSink {
public:
    HookSink(ExportStage stage, std::function<void()> hook, CancelToken* token = nullptr, int cancelAt = 0)
        : RecordingSink(token, cancelAt), m_stage(stage), m_hook(std::move(hook))
    {
    }
    void stageStarted(ExportStage stage) override
    {
        RecordingSink::stageStarted(stage);
        if (stage == m_stage)
            m_hook();
    }

private:
    ExportStage m_stage;
    std::function<void()> m_hook;
};

TEST(ExportWrites, LinksPutInAfterTheChecksAreNeverFollowed)
{
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("p.png"), 300, 200, [](int, int) { return opaque(1, 2, 3); });
    QDir().mkpath(dir.path("elsewhere/0"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("elsewhere/0/0.png"), "user's"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("elsewhere/0.png"), "user's too"));
    const std::map<QString, QByteArray> elsewhere = contentsUnder(dir.path("elsewhere"));
    const QString out = dir.path("out");
    const struct {
        const char* what;
        bool overwrite;
        std::function<void()> swap;
        QString message;
    } cases[] = {
        {"level folder", false, [&] { QFile::link(dir.path("elsewhere"), out + "/3"); }, msg::LinkOnPath.arg(out + "/3")},
        {"level folder, overwrite", true, [&] { QFile::link(dir.path("elsewhere"), out + "/3"); },
         msg::LinkOnPath.arg(out + "/3")},
        {"tile name", false,
         [&] {
             QDir().mkpath(out + "/3/0");
             QFile::link(dir.path("elsewhere/0.png"), out + "/3/0/0.png");
         },
         msg::ExistingTileFiles.arg(1).arg(out + "/3/0/0.png")},
        // Replaced as a name: the link is moved aside and put back, its file untouched.
        {"tile name, overwrite", true,
         [&] {
             QDir().mkpath(out + "/3/0");
             QFile::link(dir.path("elsewhere/0.png"), out + "/3/0/0.png");
         },
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ExportJob job = jobFor(picture, out);
        job.maxZoom = 3;
        job.overwrite = c.overwrite;
        job.threads = 1;
        HookSink sink(ExportStage::Warping, c.swap);
        CancelToken token;
        EXPECT_EQ(errorOf([&] { runExport(job, sink, token); }), c.message);
        EXPECT_EQ(contentsUnder(dir.path("elsewhere")), elsewhere);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(QFileInfo(out + "/3/0/0.png").isSymLink());
            EXPECT_TRUE(openRaster(out + "/3/0/0.png"));
        }
    }
}

// With every tile name taken by a file of the user's and replacing allowed, a
// run that stops early leaves each file as it was.
TEST(ExportWrites, ACancelledOrFailedRunPutsBackWhatItReplaced)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.levelCount = 2;
    job.overwrite = true;
    const auto userFiles = [&] {
        QDir(dir.path("out")).removeRecursively();
        std::map<QString, QByteArray> files;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                files[QStringLiteral("10/%1/%2.png").arg(x).arg(y)] = "user's 10 " + QByteArray::number(x * 3 + y);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                files[QStringLiteral("9/%1/%2.png").arg(x).arg(y)] = "user's 9 " + QByteArray::number(x * 2 + y);
        files["notes.txt"] = "mine";
        for (const auto& [name, bytes] : files) {
            QDir().mkpath(QFileInfo(dir.path("out/" + name)).path());
            EXPECT_TRUE(test_util::writeBytes(dir.path("out/" + name), bytes));
        }
        return files;
    };
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        job.threads = threads;
        // Cancelled after some tiles.
        std::map<QString, QByteArray> before = userFiles();
        CancelToken token;
        RecordingSink sink(&token, 4);
        EXPECT_TRUE(runExport(job, sink, token).cancelled);
        EXPECT_GE(sink.paths.size(), 4);
        EXPECT_EQ(contentsUnder(dir.path("out")), before);
        // Failed after some tiles: a folder where the last tile of level 10 goes.
        before = userFiles();
        QFile::remove(dir.path("out/10/3/2.png"));
        before.erase("10/3/2.png");
        QDir().mkpath(dir.path("out/10/3/2.png/inside"));
        EXPECT_TRUE(errorOf([&] { runToEnd(job); }).startsWith(msg::CannotWriteTile.arg(dir.path("out/10/3/2.png"))));
        EXPECT_EQ(contentsUnder(dir.path("out")), before);
        EXPECT_TRUE(QFileInfo(dir.path("out/10/3/2.png/inside")).isDir());
    }
    // Done: every file replaced, nothing of the run's own left beside them.
    userFiles();
    EXPECT_EQ(runToEnd(job).tilesWritten, 16);
    const std::map<QString, QByteArray> after = contentsUnder(dir.path("out"));
    EXPECT_EQ(after.size(), 17u);
    EXPECT_TRUE(openRaster(dir.path("out/10/3/2.png")));
    EXPECT_EQ(QDir(dir.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"10", "9", "notes.txt"}));
}

// A run killed while it replaces files: the next run into the folder, or the
// check before one, puts them back first.
TEST(ExportWrites, WhatAKilledRunReplacedIsPutBackFirst)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    job.overwrite = true;
    job.threads = 1;
    std::map<QString, QByteArray> before;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) {
            const QString name = QStringLiteral("10/%1/%2.png").arg(x).arg(y);
            before[name] = "user's " + name.toUtf8();
            QDir().mkpath(QFileInfo(dir.path("out/" + name)).path());
            ASSERT_TRUE(test_util::writeBytes(dir.path("out/" + name), before[name]));
        }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        class KillAt : public RecordingSink {
        public:
            void tileWritten(const QString&, int, int, int, int written, int) override
            {
                if (written == 5)
                    raise(SIGKILL);
            }
        } sink;
        CancelToken token;
        runExport(job, sink, token);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(contentsUnder(dir.path("out")), before);  // five replaced, and the journal beside them
    EXPECT_EQ(existingTileFiles(job).size(), 12);
    EXPECT_EQ(contentsUnder(dir.path("out")), before);
}

TEST(ExportWrites, OneRunAtATimeInAFolder)
{
    TempFolder dir;
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 1000, 600, [](int, int) { return opaque(1, 2, 3); });
    ExportJob job = jobFor(picture, dir.path("out"));
    job.maxZoom = 10;
    CancelToken first;
    std::atomic<bool> started{false};
    HookSink sink(ExportStage::Warping, [&] {
        first.pause();
        started = true;
    });
    ExportResult result;
    std::thread run([&] { result = runExport(job, sink, first); });
    for (int i = 0; i < 6000 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started);
    const QString inUse = msg::FolderInUse.arg(dir.path("out"));
    ExportJob second = job;
    second.overwrite = true;
    EXPECT_EQ(errorOf([&] { existingTileFiles(second); }), inUse);
    EXPECT_EQ(errorOf([&] { runToEnd(second); }), inUse);
    first.cancel();
    run.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(QFileInfo::exists(dir.path("out")));  // the first run's, undone
    EXPECT_EQ(runToEnd(second).tilesWritten, 12);
}

TEST(ExportWrites, MasksGivingTwoTilesOneNameAreRefused)
{
    TempFolder dir;
    // 12 x 11 tiles at level 10: enough for "%x%y" to give (1, 10) and (11, 0) one name.
    const QString picture =
        savePng(dir, QStringLiteral("p.png"), 12 * 256, 11 * 256, [](int, int) { return opaque(1, 2, 3); });
    const QString small = savePng(dir, QStringLiteral("s.png"), 600, 300, [](int, int) { return opaque(1, 2, 3); });
    const auto collide = [](const char* name, int z1, int x1, int y1, int z2, int x2, int y2) {
        return msg::TileNamesCollide.arg(QString::fromUtf8(name), QString::number(z1), QString::number(x1),
                                         QString::number(y1), QString::number(z2), QString::number(x2),
                                         QString::number(y2));
    };
    const struct {
        const char* mask;
        bool big;
        int levels;
        QString message;  // empty: accepted
    } cases[] = {
        {"%x%y", true, 1, collide("110.png", 10, 1, 10, 10, 11, 0)},
        {"%x-%y", true, 2, collide("0-0.png", 9, 0, 0, 10, 0, 0)},
        {"%z/%x/../%y", false, 1, collide("10/0.png", 10, 0, 0, 10, 1, 0)},
        {"%x1%y", true, 1, collide("1110.png", 10, 1, 10, 10, 11, 0)},
        {"%x%y", false, 1, {}},       // compared one by one, and all apart
        {"%x-%y", false, 1, {}},
        {"%z%x-%y", false, 2, {}},    // "9" and "10" run into x, yet compared apart
        {"%z/%x/%y", true, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ExportJob job = jobFor(c.big ? picture : small, dir.path("out"));
        job.maxZoom = 10;
        job.levelCount = c.levels;
        job.nameMask = QString::fromUtf8(c.mask);
        EXPECT_EQ(errorOf([&] { existingTileFiles(job); }), c.message);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(errorOf([&] { runToEnd(job); }), c.message);
            EXPECT_FALSE(QFileInfo::exists(dir.path("out")));
        }
    }
}

TEST(ExportWrites, OddOutputsAreRefusedOrWritten)
{
    TempFolder dir;
    const QString picture = savePng(dir, QStringLiteral("p.png"), 300, 200, [](int, int) { return opaque(1, 2, 3); });
    ASSERT_TRUE(test_util::writeBytes(dir.path("t.html"), "x"));
    ASSERT_TRUE(test_util::writeBytes(dir.path("file"), "user's"));
    const QString longMask = QString(245, QLatin1Char('n')) + QStringLiteral("%x-%y");  // 255 bytes with ".png"
    const struct {
        const char* what;
        QString outputDir;
        QString mask;
        QString page;
        QString message;  // empty: written
    } cases[] = {
        {"no folder", QString(), QStringLiteral("%z/%x/%y"), {}, msg::NoOutputFolder},
        {"folder is a file", dir.path("file"), QStringLiteral("%z/%x/%y"), {},
         msg::CannotCreateDir.arg(dir.path("file")) + QStringLiteral("\r\n") + msg::PathIsAFile},
        {"page named as a tile", dir.path("out"), QStringLiteral("%z/%x/%y"), dir.path("out/3/0/0.png"),
         msg::PageIsTile.arg(dir.path("out/3/0/0.png")).arg(3).arg(0).arg(0)},
        {"longest tile names", dir.path("out"), longMask, {}, {}},
    };
    const QString current = QDir::currentPath();
    QDir::setCurrent(dir.path(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path("out")).removeRecursively();
        const std::map<QString, QByteArray> before = contentsUnder(dir.root());
        ExportJob job = jobFor(picture, c.outputDir);
        job.maxZoom = 3;
        job.nameMask = c.mask;
        if (!c.page.isEmpty())
            job.page = PageSettings{c.page, dir.path("t.html"), {}, {}, MapType::None, {}};
        EXPECT_EQ(errorOf([&] { existingTileFiles(job); }), c.message);
        EXPECT_EQ(errorOf([&] { runToEnd(job); }), c.message);
        if (c.message.isEmpty())
            EXPECT_EQ(filesUnder(dir.path("out")).size(), 2);
        else
            EXPECT_EQ(contentsUnder(dir.root()), before);
    }
    QDir::setCurrent(current);
}

}  // namespace
