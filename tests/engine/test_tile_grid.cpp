// Zoom levels, the tile grid and prepare.
#include "export_fixtures.h"
#include "internal/gcp_system.h"
#include "internal/gdal_handles.h"
#include "internal/tile_exporter_access.h"
#include "internal/tile_exporter_steps.h"
#include "messages.h"
#include "tile_exporter.h"
#include "tile_grid.h"

#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace tessaryx;

namespace {

using namespace tessaryx::export_fixtures;

// A system with x as the easting or the longitude.
SpatialRefPtr epsgSystem(int code)
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    // A failed import is recorded with EXPECT rather than ASSERT, because gtest's ASSERT macros
    // only work in functions returning void; the test then goes on with whatever system the handle
    // holds.
    EXPECT_EQ(OSRImportFromEPSG(srs.get(), code), OGRERR_NONE);
    // Traditional GIS order makes x the easting or longitude even for EPSG codes whose authority
    // order puts latitude or northing first, so every caller can pass (lon, lat) or (easting,
    // northing).
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

SpatialRefPtr proj4System(const char* definition)
{
    // Same steps as epsgSystem, but from a PROJ definition string; the tile-range test below uses
    // it with kGcpProjection to georeference a raster in degrees.
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    EXPECT_EQ(OSRImportFromProj4(srs.get(), definition), OGRERR_NONE);
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

TEST(Geometry, MapSizeIs64Bit)
{
    // A level is 256 × 2^zoom pixels wide: 256 × 1024 = 262144 at level 10, and 2^8 × 2^23 = 2^31
    // at level 23. That is one more than the largest 32-bit int, so the result must be 64-bit.
    EXPECT_EQ(mapSize(0), 256);
    EXPECT_EQ(mapSize(10), 262144);
    EXPECT_EQ(mapSize(23), int64_t(1) << 31);
}

TEST(Geometry, WorldWidthAndResolutionOfTheMercator)
{
    const SpatialRefPtr mercator = epsgSystem(3395);
    // The expected width equals 2π × 6378137 m, and each level's metres per pixel is that width
    // over mapSize: 40075016.686 / 256 = 156543.034 at level 0, and 156543.034 / 2^17 ≈ 1.194 at
    // level 17.
    EXPECT_NEAR(worldWidth(mercator.get()), 40075016.686, 0.01);
    EXPECT_NEAR(resolutionAtZoom(0, mercator.get()), 156543.034, 0.001);
    EXPECT_NEAR(resolutionAtZoom(17, mercator.get()), 1.194, 0.001);
    EXPECT_NEAR(resolutionAtZoom(23, mercator.get()), 0.0187, 0.0001);
}

TEST(Geometry, ZoomForResolution)
{
    const SpatialRefPtr mercator = epsgSystem(3395);
    const struct {
        double size;
        int zoom;
    } cases[] = {
        {1.0, 17},       // log2 17.26
        {2.5, 16},       // log2 15.93
        {0.01, 24},      // prepare cuts this to 23
        {156543.034, 0},
        {0.0, -1},
        {-5.0, -1},
        {NAN, -1},
    };
    // The expected level is log2(level-0 resolution / size) rounded to the nearest integer (17.26
    // → 17, 15.93 → 16), with no upper clamp (23.9 → 24); a size that is zero, negative or NaN
    // gives -1.
    for (const auto& c : cases)
        EXPECT_EQ(zoomForResolution(mercator.get(), c.size), c.zoom) << c.size;
    // A few hundred pixels spanning the globe: no level at all.
    EXPECT_LT(zoomForResolution(mercator.get(), 300000.0), 0);
}

TEST(Geometry, LonLatToTileWorkedExamples)
{
    const struct {
        int zoom;
        double lon, lat;
        int64_t px, py;
        int tx, ty, ox, oy;
    } cases[] = {
        {10, 37.6173, 55.7558, 158464, 82178, 619, 321, 0, 2},
        {0, 0.0, 0.0, 128, 128, 0, 0, 128, 128},
        {1, -180.0, 0.0, 0, 256, 0, 1, 0, 0},
        // The east edge at zoom 23 is world pixel 2^31, beyond 32 bits.
        {23, 180.0, 0.0, int64_t(1) << 31, int64_t(1) << 30, 1 << 23, 1 << 22, 0, 0},
    };
    // A null system means lon and lat are degrees; tile and offset split the world pixel by 256,
    // e.g. 158464 = 619 × 256 + 0 and 82178 = 321 × 256 + 2. At level 0 the point (0, 0) is pixel
    // 128, the middle of the only tile.
    for (const auto& c : cases) {
        int64_t px = 0, py = 0;
        lonLatToWorldPixel(c.zoom, nullptr, c.lon, c.lat, px, py);
        EXPECT_EQ(px, c.px) << c.lon << " " << c.lat;
        EXPECT_EQ(py, c.py) << c.lon << " " << c.lat;
        int tx, ty, ox, oy;
        // In the level-23 row, tile column 2^23 lies one past the last of the level's 2^23
        // columns, which run from 0 to 2^23 − 1.
        lonLatToTile(c.zoom, nullptr, c.lon, c.lat, tx, ty, ox, oy);
        EXPECT_EQ(tx, c.tx);
        EXPECT_EQ(ty, c.ty);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

TEST(Geometry, LonLatToTileFromMercatorMetres)
{
    // The worked example given in EPSG 3395 metres lands on the same pixel.
    const SpatialRefPtr mercator = epsgSystem(3395);
    int64_t px = 0, py = 0;
    // With the Mercator system passed, the inputs are read as metres and must land on the same
    // level-10 pixel as the first worked example given in degrees.
    lonLatToWorldPixel(10, mercator.get(), 4187538.681, 7474605.282, px, py);
    EXPECT_EQ(px, 158464);
    EXPECT_EQ(py, 82178);
}

TEST(Geometry, PixelToLonLatInvertsLonLatToWorldPixel)
{
    const struct {
        int zoom;
        double lon, lat;
    } cases[] = {{10, 37.6173, 55.7558}, {3, -120.5, -33.2}, {17, 151.2, -80.1}, {23, 179.9, 84.9}, {5, 0.0, 0.0}};
    for (const auto& c : cases) {
        int64_t px = 0, py = 0;
        lonLatToWorldPixel(c.zoom, nullptr, c.lon, c.lat, px, py);
        double lon = 0, lat = 0;
        // Pixels are whole numbers, so the way back may drift by one pixel; the longitude check
        // allows one pixel's width in degrees, 360 / mapSize, about 0.0014° at level 10.
        pixelToLonLat(px, py, c.zoom, lon, lat);
        int64_t bx = 0, by = 0;
        lonLatToWorldPixel(c.zoom, nullptr, lon, lat, bx, by);
        EXPECT_LE(std::llabs(bx - px), 1) << c.lon;
        EXPECT_LE(std::llabs(by - py), 1) << c.lat;
        EXPECT_NEAR(lon, c.lon, 360.0 / double(mapSize(c.zoom)));
    }
    double lon = 1, lat = 1;
    // Pixel (128, 128) at level 0 is the centre of the single world tile, so it maps to longitude
    // 0 and latitude 0.
    pixelToLonLat(128, 128, 0, lon, lat);
    EXPECT_NEAR(lon, 0.0, 1e-12);
    EXPECT_NEAR(lat, 0.0, 1e-9);
}

TEST(Geometry, FitGeoTransform)
{
    double gt[6] = {100, 3, 0, 500, 0, -3};
    int w = 10, h = 20;
    // The raster's extent is kept and the pixel count is recomputed from the new pixel size. 10 ×
    // 3 = 30 units across at 2 per pixel gives 15, and 20 × 3 = 60 down gives 30; the origin in
    // gt[0] and gt[3] stays put.
    fitGeoTransform(gt, w, h, 2, 2);
    EXPECT_EQ(w, 15);  // 30 / 2
    EXPECT_EQ(h, 30);  // 60 / 2
    EXPECT_DOUBLE_EQ(gt[0], 100);
    EXPECT_DOUBLE_EQ(gt[3], 500);
    EXPECT_DOUBLE_EQ(gt[1], 2);
    EXPECT_DOUBLE_EQ(gt[5], -2);

    // Half a pixel rounds up; different pixel height and width.
    double gt2[6] = {0, 1, 0, 0, 0, -1};
    w = 5, h = 7;
    // The fourth argument is the pixel height and the fifth the width (gt[5] becomes -2, gt[1]
    // becomes 4). 5 / 4 = 1.25 gives 1 and 7 / 2 = 3.5 gives 4, so halves round up.
    fitGeoTransform(gt2, w, h, 2, 4);
    EXPECT_EQ(w, 1);  // 5 / 4 = 1.25
    EXPECT_EQ(h, 4);  // 7 / 2 = 3.5
    EXPECT_DOUBLE_EQ(gt2[1], 4);
    EXPECT_DOUBLE_EQ(gt2[5], -2);

    // A size that no raster can have is refused instead of wrapping around.
    double gt3[6] = {0, 1, 0, 0, 0, -1};
    w = 100, h = 100;
    try {
        // 100 units at 1e-300 per pixel would be 1e302 pixels, far past any int, so an ExportError
        // with msg::NoScale is expected instead.
        fitGeoTransform(gt3, w, h, 1e-300, 1e-300);
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_EQ(e.message(), msg::NoScale);
    }
}

TEST(Geometry, IsEmptyGeoTransform)
{
    const double empty[6] = {0, 0, 0, 0, 0, 0};
    const double shifted[6] = {0, 0, 0, 0, 0, -1e-9};
    // Only an exact all-zero transform counts as empty; -1e-9 in the pixel-height slot already
    // makes it non-empty, so no tolerance is applied.
    EXPECT_TRUE(isEmptyGeoTransform(empty));
    EXPECT_FALSE(isEmptyGeoTransform(shifted));
}

// The exporter's steps all take x as the longitude of a control point; a system
// with the authority's latitude-first order would swap every point.
TEST(Geometry, ControlPointSystemTakesLongitudeFirst)
{
    SpatialRefPtr gcp = newGcpSystem();
    ASSERT_TRUE(gcp);
    const OGRSpatialReferenceH h = gcp.get();
    EXPECT_TRUE(OSRIsGeographic(h));
    EXPECT_EQ(OSRGetAxisMappingStrategy(h), OAMS_TRADITIONAL_GIS_ORDER);
    const SpatialRefPtr mercator = epsgSystem(3395);
    CoordTransformPtr ct(OCTNewCoordinateTransformation(h, mercator.get()));
    ASSERT_TRUE(ct);
    double x = 37.6, y = 55.75;
    // The point goes in as x = 37.6, y = 55.75. Swapped axes would give an easting for 55.75° and,
    // for 37.6°, a northing well below 7e6, which would fail both checks.
    ASSERT_TRUE(OCTTransform(ct.get(), 1, &x, &y, nullptr));
    EXPECT_NEAR(x, 37.6 * M_PI / 180 * 6378137.0, 1000.0);  // easting from the longitude
    EXPECT_GT(y, 7.0e6);
    // The WKT the warp is given keeps the ellipsoid (its semi-major axis).
    EXPECT_TRUE(QString::fromUtf8(exportWkt(h).get()).contains("6378245"));
}

TEST(Geometry, TileRangeOfAGeoreferencedRaster)
{
    // A raster whose corner lies at offset (200, 10) of tile (619, 321) at zoom 10.
    const int64_t px = 619 * 256 + 200, py = 321 * 256 + 10;
    double lon = 0, lat = 0;
    pixelToLonLat(px, py, 10, lon, lat);
    const SpatialRefPtr geo = proj4System(kGcpProjection);
    DatasetPtr ds = makeRgba(100, 50, [](int, int) { return opaque(0, 0, 0); });
    double gt[6] = {lon, 1e-4, 0, lat, 0, -1e-4};
    GDALSetGeoTransform(ds.get(), gt);
    GDALSetProjection(ds.get(), exportWkt(geo.get()).get());

    int tx, ty, ox, oy, cols, rows;
    // The second argument is the level the raster's pixels belong to and the third is the level
    // asked for. The raster's 100 × 50 pixels count as level-10 pixels, so 200 + 100 = 300 passes
    // 256 into a second column, while 10 + 50 = 60 stays in one row.
    tileRange(ds.get(), 10, 10, tx, ty, ox, oy, cols, rows);
    EXPECT_EQ(tx, 619);
    EXPECT_EQ(ty, 321);
    EXPECT_EQ(ox, 200);
    EXPECT_EQ(oy, 10);
    EXPECT_EQ(cols, 2);  // 200 + 100 pixels cross one tile border
    EXPECT_EQ(rows, 1);

    // One level down the raster covers half as many level pixels.
    tileRange(ds.get(), 10, 9, tx, ty, ox, oy, cols, rows);
    // At level 9 every coordinate halves: 158664 / 2 = 79332 = 309 × 256 + 228 and 82186 / 2 =
    // 41093 = 160 × 256 + 133. The raster shrinks to 50 × 25, so 228 + 50 = 278 still takes two
    // columns and 133 + 25 takes one row.
    EXPECT_EQ(tx, 309);
    EXPECT_EQ(ty, 160);
    EXPECT_EQ(ox, 228);  // (619 * 256 + 200) / 2 mod 256
    EXPECT_EQ(oy, 133);  // (321 * 256 + 10) / 2 mod 256
    EXPECT_EQ(cols, 2);  // 228 + 50
    EXPECT_EQ(rows, 1);
}

TEST(Geometry, TileRangeWithoutGeoreferenceStartsAtTheWorldCorner)
{
    DatasetPtr ds = makeRgba(1000, 600, [](int, int) { return opaque(0, 0, 0); });
    const struct {
        int zoom, cols, rows;
    } cases[] = {{10, 4, 3}, {9, 2, 2}, {8, 1, 1}};
    for (const auto& c : cases) {
        int tx = -1, ty = -1, ox = -1, oy = -1, cols, rows;
        // With no georeference the corner stays at tile (0, 0), offset (0, 0), and the size halves
        // per level down. 1000 × 600 covers 4 by 3 tiles at level 10, 500 × 300 covers 2 by 2 at
        // level 9, and 250 × 150 fits in one tile at level 8.
        tileRange(ds.get(), 10, c.zoom, tx, ty, ox, oy, cols, rows);
        EXPECT_EQ(tx, 0);
        EXPECT_EQ(ty, 0);
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, 0);
        EXPECT_EQ(cols, c.cols) << c.zoom;
        EXPECT_EQ(rows, c.rows) << c.zoom;
    }
}

// Each test gets a fresh temporary folder holding a flat grey picture of m_map's width and height,
// which m_map's control points describe.
class GeometryPrepare : public ::testing::Test {
protected:
    test_util::TempFolder m_folder;
    LinearMap m_map;
    QString m_picture;

    void SetUp() override
    {
        m_picture = savePng(m_folder, QStringLiteral("map.png"), m_map.width, m_map.height,
                           [](int, int) { return opaque(200, 200, 200); });
    }
};

TEST_F(GeometryPrepare, OutputRasterHasTheSourceZoomResolution)
{
    TileExporter exporter;
    exporter.setFileName(m_picture);
    exporter.setControlPoints(m_map.controlPoints());
    exporter.prepare();
    ASSERT_EQ(exporter.state(), TileExporter::State::Prepared);

    // About 11 m pixels: level 14 (9.55 m) is the nearest.
    EXPECT_EQ(exporter.sourceZoom(), 14);
    // Level 0's 156543 m over about 11 m is about 14231, whose log2 is about 13.8, so 14 is nearer
    // than 13 (19.1 m). With no level set, the maximum follows the source level.
    EXPECT_EQ(exporter.maxZoom(), 14);
    // Prepare already builds the output raster: four bands, exactly the level-14 pixel size, and
    // no content yet.
    GDALDatasetH out = warpedRaster(exporter);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(GDALGetRasterCount(out), 4);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(out, gt), CE_None);
    const SpatialRefPtr mercator = epsgSystem(3395);
    const double r = resolutionAtZoom(14, mercator.get());
    EXPECT_NEAR(gt[1], r, 1e-9);
    EXPECT_NEAR(gt[5], -r, 1e-9);
    // The corner is where the picture's north-west corner lands in the Mercator.
    int64_t cpx, cpy, opx, opy;
    // Both corners are placed on the level-14 world pixel grid, the picture's given in degrees and
    // the output's in Mercator metres, and they may differ by one pixel.
    lonLatToWorldPixel(14, nullptr, m_map.lon0, m_map.lat0, cpx, cpy);
    lonLatToWorldPixel(14, mercator.get(), gt[0], gt[3], opx, opy);
    EXPECT_LE(std::llabs(cpx - opx), 1);
    EXPECT_LE(std::llabs(cpy - opy), 1);
    // The blank output is fully transparent.
    EXPECT_EQ(pixelAt(out, GDALGetRasterXSize(out) / 2, GDALGetRasterYSize(out) / 2).a, 0);

    int64_t epx, epy;
    // The output spans the level-14 pixels between the picture's north-west and south-east
    // corners, within two pixels.
    lonLatToWorldPixel(14, nullptr, m_map.lon(m_map.width), m_map.lat(m_map.height), epx, epy);
    EXPECT_NEAR(GDALGetRasterXSize(out), double(epx - cpx), 2);
    EXPECT_NEAR(GDALGetRasterYSize(out), double(epy - cpy), 2);
    // tileCount stays 0 until a number of levels is set; one level then gives at least one tile.
    EXPECT_EQ(exporter.tileCount(), 0);  // no level chosen yet
    exporter.setZoomCount(1);
    EXPECT_GE(exporter.tileCount(), 1);
}

TEST_F(GeometryPrepare, FailuresAndTheirMessages)
{
    struct Case {
        const char* what;
        std::vector<ControlPoint> points;
        QString message;
    };
    // A 40-pixel-wide picture spanning 358° of longitude has pixels of roughly 1e6 m, above level
    // 0's 156543 m, so no level fits. Four points on one line are expected to fail with
    // msg::NoTransformer.
    const Case cases[] = {
        {"a globe on 40 pixels",
         {{1, 0, 0, -179.0, 80.0}, {2, 40, 0, 179.0, 80.0}, {3, 0, 30, -179.0, -80.0}, {4, 40, 30, 179.0, -80.0}},
         msg::NoSourceZoom},
        {"all points on one line",
         [] {
             std::vector<ControlPoint> line;
             for (int i = 0; i < 4; ++i)
                 line.push_back({i + 1, i * 10, i * 10, 37 + i * 0.01, 55 + i * 0.01});
             return line;
         }(),
         msg::NoTransformer},
    };
    const QString tiny = savePng(m_folder, QStringLiteral("tiny.png"), 40, 30, [](int, int) { return opaque(1, 2, 3); });
    for (const Case& c : cases) {
        TileExporter exporter;
        exporter.setFileName(tiny);
        exporter.setControlPoints(c.points);
        try {
            exporter.prepare();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        // A failed prepare leaves the exporter opened but not prepared, with no output raster and
        // no tiles counted.
        EXPECT_EQ(exporter.state(), TileExporter::State::Open) << c.what;
        EXPECT_EQ(warpedRaster(exporter), nullptr) << c.what;
        EXPECT_EQ(exporter.tileCount(), 0);
    }
}

TEST_F(GeometryPrepare, MissingProjectionDatabaseIsReported)
{
    TileExporter exporter;
    exporter.setFileName(m_picture);
    exporter.setControlPoints(m_map.controlPoints());
    exporter.open();

    // PROJ reads its search path when a thread first needs it, so the
    // preparation runs on a thread of its own that sees only an empty folder.
    test_util::TempFolder empty;
    // The old search paths are saved and restored right after the join, so the second prepare
    // below and later tests find the database again.
    const StringListPtr old(OSRGetPROJSearchPaths());
    const QByteArray emptyPath = empty.root().toUtf8();
    const char* const paths[] = {emptyPath.constData(), nullptr};
    OSRSetPROJSearchPaths(paths);
    QString message;
    // An exception escaping a std::thread's function calls std::terminate. The error is therefore
    // caught inside the thread and its message passed out through the captured reference, which is
    // read only after join.
    std::thread worker([&] {
        try {
            exporter.prepare();
        } catch (const ExportError& e) {
            message = e.message();
        }
    });
    worker.join();
    OSRSetPROJSearchPaths(old.get());

    EXPECT_EQ(message, msg::NoEPSGData);
    EXPECT_EQ(exporter.state(), TileExporter::State::Open);
    // With the database back the same exporter prepares.
    exporter.prepare();
    EXPECT_EQ(exporter.state(), TileExporter::State::Prepared);
}

TEST_F(GeometryPrepare, WithoutControlPointsNothingIsComputed)
{
    TileExporter exporter;
    exporter.setFileName(m_picture);
    // Without control points prepare still succeeds, but it computes no level (maxZoom -1) and
    // builds no output raster.
    exporter.prepare();
    EXPECT_EQ(exporter.state(), TileExporter::State::Prepared);
    EXPECT_EQ(exporter.maxZoom(), -1);
    EXPECT_EQ(warpedRaster(exporter), nullptr);

    exporter.setMaxZoom(3);
    exporter.setZoomCount(2);
    // Levels are counted downward from maxZoom, so two levels are 3 and 2. Asking for ten stops at
    // level 0, giving levels 3 to 0 and four tiles, and zero levels give no tiles.
    EXPECT_EQ(exporter.tileCount(), 2);  // 200 x 150 is one tile on levels 3 and 2
    // Levels below 0 do not exist and are not counted.
    exporter.setZoomCount(10);
    EXPECT_EQ(exporter.tileCount(), 4);
    exporter.setZoomCount(0);
    EXPECT_EQ(exporter.tileCount(), 0);
}

}  // namespace
