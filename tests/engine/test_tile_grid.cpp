// Zoom levels, the tile grid and Prepare.
#include "export_fixtures.h"
#include "internal/gcp_system.h"
#include "tile_exporter.h"
#include "messages.h"

#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

using namespace e2;

struct TSRS {
    OGRSpatialReferenceH h = nullptr;
    explicit TSRS(int epsg)
    {
        h = OSRNewSpatialReference(nullptr);
        EXPECT_EQ(OSRImportFromEPSG(h, epsg), OGRERR_NONE);
        OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
    }
    explicit TSRS(const char* proj4)
    {
        h = OSRNewSpatialReference(nullptr);
        EXPECT_EQ(OSRImportFromProj4(h, proj4), OGRERR_NONE);
        OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
    }
    ~TSRS() { OSRDestroySpatialReference(h); }
    TSRS(const TSRS&) = delete;
    TSRS& operator=(const TSRS&) = delete;
};

QString Wkt(OGRSpatialReferenceH h)
{
    char* raw = nullptr;
    OSRExportToWkt(h, &raw);
    const QString s = QString::fromUtf8(raw);
    CPLFree(raw);
    return s;
}

TEST(Geometry, MapSizeIs64Bit)
{
    EXPECT_EQ(MapSize(0), 256);
    EXPECT_EQ(MapSize(10), 262144);
    EXPECT_EQ(MapSize(23), int64_t(1) << 31);
}

TEST(Geometry, WorldWidthAndResolutionOfTheMercator)
{
    TSRS mercator(3395);
    EXPECT_NEAR(WorldWidth(mercator.h), 40075016.686, 0.01);
    EXPECT_NEAR(ResolutionAtZoom(0, mercator.h), 156543.034, 0.001);
    EXPECT_NEAR(ResolutionAtZoom(17, mercator.h), 1.194, 0.001);
    EXPECT_NEAR(ResolutionAtZoom(23, mercator.h), 0.0187, 0.0001);
}

TEST(Geometry, ZoomForResolution)
{
    TSRS mercator(3395);
    const struct {
        double size;
        int zoom;
    } cases[] = {
        {1.0, 17},       // log2 17.26
        {2.5, 16},       // log2 15.93
        {0.01, 24},      // Prepare cuts this to 23
        {156543.034, 0},
        {0.0, -1},
        {-5.0, -1},
        {NAN, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomForResolution(mercator.h, c.size), c.zoom) << c.size;
    // A few hundred pixels spanning the globe: no level at all.
    EXPECT_LT(ZoomForResolution(mercator.h, 300000.0), 0);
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
    for (const auto& c : cases) {
        int64_t px = 0, py = 0;
        LonLatToWorldPixel(c.zoom, nullptr, c.lon, c.lat, px, py);
        EXPECT_EQ(px, c.px) << c.lon << " " << c.lat;
        EXPECT_EQ(py, c.py) << c.lon << " " << c.lat;
        int tx, ty, ox, oy;
        LonLatToTile(c.zoom, nullptr, c.lon, c.lat, tx, ty, ox, oy);
        EXPECT_EQ(tx, c.tx);
        EXPECT_EQ(ty, c.ty);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

TEST(Geometry, LonLatToTileFromMercatorMetres)
{
    // The worked example given in EPSG 3395 metres lands on the same pixel.
    TSRS mercator(3395);
    int64_t px = 0, py = 0;
    LonLatToWorldPixel(10, mercator.h, 4187538.681, 7474605.282, px, py);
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
        LonLatToWorldPixel(c.zoom, nullptr, c.lon, c.lat, px, py);
        double lon = 0, lat = 0;
        PixelToLonLat(px, py, c.zoom, lon, lat);
        int64_t bx = 0, by = 0;
        LonLatToWorldPixel(c.zoom, nullptr, lon, lat, bx, by);
        EXPECT_LE(std::llabs(bx - px), 1) << c.lon;
        EXPECT_LE(std::llabs(by - py), 1) << c.lat;
        EXPECT_NEAR(lon, c.lon, 360.0 / double(MapSize(c.zoom)));
    }
    double lon = 1, lat = 1;
    PixelToLonLat(128, 128, 0, lon, lat);
    EXPECT_NEAR(lon, 0.0, 1e-12);
    EXPECT_NEAR(lat, 0.0, 1e-9);
}

TEST(Geometry, FitGeoTransform)
{
    double gt[6] = {100, 3, 0, 500, 0, -3};
    int w = 10, h = 20;
    FitGeoTransform(gt, w, h, 2, 2);
    EXPECT_EQ(w, 15);  // 30 / 2
    EXPECT_EQ(h, 30);  // 60 / 2
    EXPECT_DOUBLE_EQ(gt[0], 100);
    EXPECT_DOUBLE_EQ(gt[3], 500);
    EXPECT_DOUBLE_EQ(gt[1], 2);
    EXPECT_DOUBLE_EQ(gt[5], -2);

    // Half a pixel rounds up; different pixel height and width.
    double gt2[6] = {0, 1, 0, 0, 0, -1};
    w = 5, h = 7;
    FitGeoTransform(gt2, w, h, 2, 4);
    EXPECT_EQ(w, 1);  // 5 / 4 = 1.25
    EXPECT_EQ(h, 4);  // 7 / 2 = 3.5
    EXPECT_DOUBLE_EQ(gt2[1], 4);
    EXPECT_DOUBLE_EQ(gt2[5], -2);

    // A size that no raster can have is refused instead of wrapping around.
    double gt3[6] = {0, 1, 0, 0, 0, -1};
    w = 100, h = 100;
    try {
        FitGeoTransform(gt3, w, h, 1e-300, 1e-300);
        FAIL() << "no error";
    } catch (const EKVTError& e) {
        EXPECT_EQ(e.Message(), kvtstr::NoScale);
    }
}

TEST(Geometry, IsEmptyGeoTransform)
{
    const double empty[6] = {0, 0, 0, 0, 0, 0};
    const double shifted[6] = {0, 0, 0, 0, 0, -1e-9};
    EXPECT_TRUE(IsEmptyGeoTransform(empty));
    EXPECT_FALSE(IsEmptyGeoTransform(shifted));
}

// The tiler's steps all take x as the longitude of a control point; a system
// with the authority's latitude-first order would swap every point.
TEST(Geometry, ControlPointSystemTakesLongitudeFirst)
{
    TSRSPtr gcp = NewGCPSystem();
    ASSERT_TRUE(gcp);
    const OGRSpatialReferenceH h = static_cast<OGRSpatialReferenceH>(gcp.get());
    EXPECT_TRUE(OSRIsGeographic(h));
    EXPECT_EQ(OSRGetAxisMappingStrategy(h), OAMS_TRADITIONAL_GIS_ORDER);
    TSRS mercator(3395);
    TCTPtr ct(OCTNewCoordinateTransformation(h, mercator.h));
    ASSERT_TRUE(ct);
    double x = 37.6, y = 55.75;
    ASSERT_TRUE(OCTTransform(static_cast<OGRCoordinateTransformationH>(ct.get()), 1, &x, &y, nullptr));
    EXPECT_NEAR(x, 37.6 * M_PI / 180 * 6378137.0, 1000.0);  // easting from the longitude
    EXPECT_GT(y, 7.0e6);
    // The WKT the warp is given keeps the ellipsoid (its semi-major axis).
    EXPECT_TRUE(QString::fromUtf8(ExportWKT(h).get()).contains("6378245"));
}

TEST(Geometry, TileRangeOfAGeoreferencedRaster)
{
    // A raster whose corner lies at offset (200, 10) of tile (619, 321) at zoom 10.
    const int64_t px = 619 * 256 + 200, py = 321 * 256 + 10;
    double lon = 0, lat = 0;
    PixelToLonLat(px, py, 10, lon, lat);
    TSRS geo(kGCPProjection);
    TDataset ds = MakeRGBA(100, 50, [](int, int) { return Opaque(0, 0, 0); });
    double gt[6] = {lon, 1e-4, 0, lat, 0, -1e-4};
    GDALSetGeoTransform(H(ds), gt);
    GDALSetProjection(H(ds), Wkt(geo.h).toUtf8().constData());

    int tx, ty, ox, oy, cols, rows;
    GetTileRange(H(ds), 10, 10, tx, ty, ox, oy, cols, rows);
    EXPECT_EQ(tx, 619);
    EXPECT_EQ(ty, 321);
    EXPECT_EQ(ox, 200);
    EXPECT_EQ(oy, 10);
    EXPECT_EQ(cols, 2);  // 200 + 100 pixels cross one tile border
    EXPECT_EQ(rows, 1);

    // One level down the raster covers half as many level pixels.
    GetTileRange(H(ds), 10, 9, tx, ty, ox, oy, cols, rows);
    EXPECT_EQ(tx, 309);
    EXPECT_EQ(ty, 160);
    EXPECT_EQ(ox, 228);  // (619 * 256 + 200) / 2 mod 256
    EXPECT_EQ(oy, 133);  // (321 * 256 + 10) / 2 mod 256
    EXPECT_EQ(cols, 2);  // 228 + 50
    EXPECT_EQ(rows, 1);
}

TEST(Geometry, TileRangeWithoutGeoreferenceStartsAtTheWorldCorner)
{
    TDataset ds = MakeRGBA(1000, 600, [](int, int) { return Opaque(0, 0, 0); });
    const struct {
        int zoom, cols, rows;
    } cases[] = {{10, 4, 3}, {9, 2, 2}, {8, 1, 1}};
    for (const auto& c : cases) {
        int tx = -1, ty = -1, ox = -1, oy = -1, cols, rows;
        GetTileRange(H(ds), 10, c.zoom, tx, ty, ox, oy, cols, rows);
        EXPECT_EQ(tx, 0);
        EXPECT_EQ(ty, 0);
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, 0);
        EXPECT_EQ(cols, c.cols) << c.zoom;
        EXPECT_EQ(rows, c.rows) << c.zoom;
    }
}

class GeometryPrepare : public ::testing::Test {
protected:
    testutil::TTempFolder FFolder;
    TLinearMap FMap;
    QString FPicture;

    void SetUp() override
    {
        FPicture = SavePNG(FFolder, QStringLiteral("map.png"), FMap.Width, FMap.Height,
                           [](int, int) { return Opaque(200, 200, 200); });
    }
};

TEST_F(GeometryPrepare, OutputRasterHasTheSourceZoomResolution)
{
    TKVTiler tiler;
    tiler.SetFileName(FPicture);
    FMap.AddGCPs(tiler.GCPs());
    tiler.Prepare();
    ASSERT_EQ(tiler.State(), ktsPrepared);

    // About 11 m pixels: level 14 (9.55 m) is the nearest.
    EXPECT_EQ(tiler.SrcZoom(), 14);
    EXPECT_EQ(tiler.MaxZoom(), 14);
    GDALDatasetH out = tiler.WarpedDatasetH();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(GDALGetRasterCount(out), 4);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(out, gt), CE_None);
    TSRS mercator(3395);
    const double r = ResolutionAtZoom(14, mercator.h);
    EXPECT_NEAR(gt[1], r, 1e-9);
    EXPECT_NEAR(gt[5], -r, 1e-9);
    // The corner is where the picture's north-west corner lands in the Mercator.
    int64_t cpx, cpy, opx, opy;
    LonLatToWorldPixel(14, nullptr, FMap.Lon0, FMap.Lat0, cpx, cpy);
    LonLatToWorldPixel(14, mercator.h, gt[0], gt[3], opx, opy);
    EXPECT_LE(std::llabs(cpx - opx), 1);
    EXPECT_LE(std::llabs(cpy - opy), 1);
    // The blank output is fully transparent.
    EXPECT_EQ(PixelAt(out, GDALGetRasterXSize(out) / 2, GDALGetRasterYSize(out) / 2).a, 0);

    int64_t epx, epy;
    LonLatToWorldPixel(14, nullptr, FMap.Lon(FMap.Width), FMap.Lat(FMap.Height), epx, epy);
    EXPECT_NEAR(GDALGetRasterXSize(out), double(epx - cpx), 2);
    EXPECT_NEAR(GDALGetRasterYSize(out), double(epy - cpy), 2);
    EXPECT_EQ(tiler.TileCount(), 0);  // no level chosen yet
    tiler.SetZoomCount(1);
    EXPECT_GE(tiler.TileCount(), 1);
}

TEST_F(GeometryPrepare, FailuresAndTheirMessages)
{
    struct TCase {
        const char* what;
        std::function<void(TGDTGCPList&)> points;
        QString message;
    };
    const TCase cases[] = {
        {"a globe on 40 pixels",
         [&](TGDTGCPList& l) {
             l.AddXY(-179, 80, 0, 0);
             l.AddXY(179, 80, 40, 0);
             l.AddXY(-179, -80, 0, 30);
             l.AddXY(179, -80, 40, 30);
         },
         kvtstr::NoSourceZoom},
        {"all points on one line",
         [&](TGDTGCPList& l) {
             for (int i = 0; i < 4; ++i)
                 l.AddXY(37 + i * 0.01, 55 + i * 0.01, i * 10, i * 10);
         },
         kvtstr::NoTransformer},
    };
    const QString tiny = SavePNG(FFolder, QStringLiteral("tiny.png"), 40, 30, [](int, int) { return Opaque(1, 2, 3); });
    for (const TCase& c : cases) {
        TKVTiler tiler;
        tiler.SetFileName(tiny);
        c.points(tiler.GCPs());
        try {
            tiler.Prepare();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EKVTError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
        EXPECT_EQ(tiler.State(), ktsOpen) << c.what;
        EXPECT_EQ(tiler.WarpedDatasetH(), nullptr) << c.what;
        EXPECT_EQ(tiler.TileCount(), 0);
    }
}

TEST_F(GeometryPrepare, MissingProjectionDatabaseIsReported)
{
    TKVTiler tiler;
    tiler.SetFileName(FPicture);
    FMap.AddGCPs(tiler.GCPs());
    tiler.Open();

    // PROJ reads its search path when a thread first needs it, so the
    // preparation runs on a thread of its own that sees only an empty folder.
    testutil::TTempFolder empty;
    char** old = OSRGetPROJSearchPaths();
    const QByteArray emptyPath = empty.Root().toUtf8();
    const char* const paths[] = {emptyPath.constData(), nullptr};
    OSRSetPROJSearchPaths(paths);
    QString message;
    std::thread worker([&] {
        try {
            tiler.Prepare();
        } catch (const EKVTError& e) {
            message = e.Message();
        }
    });
    worker.join();
    OSRSetPROJSearchPaths(old);
    CSLDestroy(old);

    EXPECT_EQ(message, kvtstr::NoEPSGData);
    EXPECT_EQ(tiler.State(), ktsOpen);
    // With the database back the same tiler prepares.
    tiler.Prepare();
    EXPECT_EQ(tiler.State(), ktsPrepared);
}

TEST_F(GeometryPrepare, WithoutControlPointsNothingIsComputed)
{
    TKVTiler tiler;
    tiler.SetFileName(FPicture);
    tiler.Prepare();
    EXPECT_EQ(tiler.State(), ktsPrepared);
    EXPECT_EQ(tiler.MaxZoom(), -1);
    EXPECT_EQ(tiler.WarpedDatasetH(), nullptr);

    tiler.SetMaxZoom(3);
    tiler.SetZoomCount(2);
    EXPECT_EQ(tiler.TileCount(), 2);  // 200 x 150 is one tile on levels 3 and 2
    // Levels below 0 do not exist and are not counted.
    tiler.SetZoomCount(10);
    EXPECT_EQ(tiler.TileCount(), 4);
    tiler.SetZoomCount(0);
    EXPECT_EQ(tiler.TileCount(), 0);
}

}  // namespace
