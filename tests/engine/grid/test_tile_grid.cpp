// The tile grid's arithmetic and where a layer lies on it.
#include "engine_test_util.h"
#include "engine/points/gcp_system.h"
#include "engine/io/gdal_handles.h"
#include "engine/grid/layer_extent.h"
#include "engine/grid/tile_grid.h"

#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaryx;

namespace {

TEST(Geometry, MapSizeIs64Bit)
{
    EXPECT_EQ(mapSize(0), 256);
    EXPECT_EQ(mapSize(10), 262144);
    EXPECT_EQ(mapSize(23), int64_t(1) << 31);
}

TEST(Geometry, WorldWidthAndResolutionOfTheMercator)
{
    EXPECT_NEAR(kWorldWidth, 2 * M_PI * 6378137.0, 1e-6);
    EXPECT_NEAR(resolutionAtZoom(0), 156543.034, 0.001);
    EXPECT_NEAR(resolutionAtZoom(17), 1.194, 0.001);
    EXPECT_NEAR(resolutionAtZoom(23), 0.0187, 0.0001);
}

TEST(Geometry, ZoomForResolution)
{
    const struct {
        double size;
        int zoom;
    } cases[] = {
        {1.0, 17},       // log2 17.26
        {2.5, 16},       // log2 15.93
        {0.01, 24},      // the run cuts this to 23
        {156543.034, 0},
        {0.0, -1},
        {-5.0, -1},
        {NAN, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zoomForResolution(c.size), c.zoom) << c.size;
    // A few hundred pixels spanning the globe: no level at all.
    EXPECT_LT(zoomForResolution(300000.0), 0);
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
        lonLatToWorldPixel(c.zoom, c.lon, c.lat, px, py);
        EXPECT_EQ(px, c.px) << c.lon << " " << c.lat;
        EXPECT_EQ(py, c.py) << c.lon << " " << c.lat;
        int tx, ty, ox, oy;
        lonLatToTile(c.zoom, c.lon, c.lat, tx, ty, ox, oy);
        EXPECT_EQ(tx, c.tx);
        EXPECT_EQ(ty, c.ty);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

// The grid is EPSG:3395 itself: PROJ's northing of a latitude, to the
// millimetre. (An eccentricity off in the seventh digit moved the content by
// half a metre, 7 pixels at zoom 21.)
TEST(Geometry, NorthingAgreesWithProjsMercator)
{
    SpatialRefPtr geo(OSRNewSpatialReference(nullptr));
    ASSERT_EQ(OSRImportFromEPSG(geo.get(), 4326), OGRERR_NONE);
    OSRSetAxisMappingStrategy(geo.get(), OAMS_TRADITIONAL_GIS_ORDER);
    for (const TileGridKind grid : {TileGridKind::WorldMercator, TileGridKind::WebMercator}) {
        SpatialRefPtr mercator(OSRNewSpatialReference(nullptr));
        ASSERT_EQ(OSRImportFromEPSG(mercator.get(), epsgCode(grid)), OGRERR_NONE);
        OSRSetAxisMappingStrategy(mercator.get(), OAMS_TRADITIONAL_GIS_ORDER);
        const CoordTransformPtr ct(OCTNewCoordinateTransformation(geo.get(), mercator.get()));
        ASSERT_TRUE(ct);
        for (double lat : {-84.9, -33.9, -1.0, 0.0, 12.5, 55.75, 80.0}) {
            double x = 179.0, y = lat;
            ASSERT_TRUE(OCTTransform(ct.get(), 1, &x, &y, nullptr));
            EXPECT_NEAR(mercatorY(lat, grid), y, 0.001) << epsgCode(grid) << " " << lat;
            EXPECT_NEAR(latitudeOfMercatorY(y, grid), lat, 1e-10) << epsgCode(grid) << " " << lat;
            EXPECT_NEAR(x, 179.0 / 360.0 * kWorldWidth, 0.001);
        }
        // Each square world ends where PROJ puts the northing pi a.
        double x = 0, y = kWorldHalf;
        const CoordTransformPtr back(OCTNewCoordinateTransformation(mercator.get(), geo.get()));
        ASSERT_TRUE(OCTTransform(back.get(), 1, &x, &y, nullptr));
        EXPECT_NEAR(maxLatitude(grid), y, 1e-9) << epsgCode(grid);
    }
    EXPECT_NEAR(maxLatitude(TileGridKind::WorldMercator), 85.0840590501, 1e-9);
    EXPECT_NEAR(maxLatitude(TileGridKind::WebMercator), 85.0511287798, 1e-9);
    // The two grids put Moscow about 35 km apart north to south.
    EXPECT_NEAR(mercatorY(55.7558, TileGridKind::WebMercator) - mercatorY(55.7558), 35000, 1000);
    // The points' own system, as typed, gives the same numbers: no datum shift.
    SpatialRefPtr mercator(OSRNewSpatialReference(nullptr));
    ASSERT_EQ(OSRImportFromEPSG(mercator.get(), 3395), OGRERR_NONE);
    OSRSetAxisMappingStrategy(mercator.get(), OAMS_TRADITIONAL_GIS_ORDER);
    const SpatialRefPtr points = newGcpSystem();
    ASSERT_TRUE(points);
    const CoordTransformPtr typed(OCTNewCoordinateTransformation(points.get(), mercator.get()));
    double x = 37.6173, y = 55.7558;
    ASSERT_TRUE(OCTTransform(typed.get(), 1, &x, &y, nullptr));
    EXPECT_NEAR(x, 4187538.681, 0.001);
    EXPECT_NEAR(y, 7474605.282, 0.001);
    EXPECT_NEAR(mercatorY(55.7558), 7474605.282, 0.001);
}

TEST(Geometry, PixelToLonLatInvertsLonLatToWorldPixel)
{
    const struct {
        int zoom;
        double lon, lat;
    } cases[] = {{10, 37.6173, 55.7558}, {3, -120.5, -33.2}, {17, 151.2, -80.1}, {23, 179.9, 84.9}, {5, 0.0, 0.0}};
    for (const TileGridKind grid : {TileGridKind::WorldMercator, TileGridKind::WebMercator}) {
        for (const auto& c : cases) {
            int64_t px = 0, py = 0;
            lonLatToWorldPixel(c.zoom, c.lon, c.lat, px, py, grid);
            double lon = 0, lat = 0;
            pixelToLonLat(px, py, c.zoom, lon, lat, grid);
            int64_t bx = 0, by = 0;
            lonLatToWorldPixel(c.zoom, lon, lat, bx, by, grid);
            EXPECT_EQ(bx, px) << c.lon;
            EXPECT_EQ(by, py) << c.lat;
            EXPECT_NEAR(lon, c.lon, 360.0 / double(mapSize(c.zoom)));
        }
    }
    // The tile numbers every web map uses for Moscow at level 10.
    int tx = 0, ty = 0, ox = 0, oy = 0;
    lonLatToTile(10, 37.6173, 55.7558, tx, ty, ox, oy, TileGridKind::WebMercator);
    EXPECT_EQ(tx, 619);
    EXPECT_EQ(ty, 320);
    double lon = 1, lat = 1;
    pixelToLonLat(128, 128, 0, lon, lat);
    EXPECT_NEAR(lon, 0.0, 1e-12);
    EXPECT_NEAR(lat, 0.0, 1e-9);
}

TEST(LayerExtent, TilesOfEveryLevel)
{
    // Source level 10, pixels 200..299 of tile 619 in x and 10..59 of tile 321 in y.
    LayerExtent e;
    e.sourceZoom = 10;
    e.left = 619 * 256 + 200;
    e.right = e.left + 100;
    e.top = 321 * 256 + 10;
    e.bottom = e.top + 50;
    e.onWorld = true;
    const struct {
        int zoom;
        int64_t firstX, lastX, firstY, lastY;
    } cases[] = {
        {10, 619, 620, 321, 321},  // 200 + 100 pixels cross one tile border
        {9, 309, 310, 160, 160},   // the same pixels halved: 228..277 of tile 309
        {8, 154, 155, 80, 80},
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TileSpan s = e.tiles(c.zoom);
        EXPECT_EQ(s.firstX, c.firstX) << c.zoom;
        EXPECT_EQ(s.lastX, c.lastX) << c.zoom;
        EXPECT_EQ(s.firstY, c.firstY) << c.zoom;
        EXPECT_EQ(s.lastY, c.lastY) << c.zoom;
    }
    EXPECT_EQ(e.tileFiles(10, 8), 6);
    EXPECT_EQ(e.tiles(11).columns(), 0);  // above the source level there is nothing

    // A picture cut without points: 1000 x 600 at level 10 from the world's corner.
    LayerExtent plain;
    plain.sourceZoom = 10;
    plain.right = 1000;
    plain.bottom = 600;
    EXPECT_EQ(plain.tileFiles(10), 12);  // 4 x 3
    EXPECT_EQ(plain.tileFiles(9), 4);    // 2 x 2
    EXPECT_EQ(plain.tileFiles(10, 9), 16);
    EXPECT_EQ(plain.tileFiles(3, -5), plain.tileFiles(3, 0));  // levels below 0 do not exist
}

TEST(LayerExtent, AcrossTheAntimeridianTileNumbersWrap)
{
    // Level 12, from 0.2 degrees west of 180 to 0.2 degrees east of it.
    LayerExtent e;
    e.sourceZoom = 12;
    e.left = mapSize(12) - 600;
    e.right = mapSize(12) + 600;
    e.top = 0;
    e.bottom = 256;
    e.onWorld = true;
    const TileSpan s = e.tiles(12);
    EXPECT_EQ(s.firstX, 4093);
    EXPECT_EQ(s.lastX, 4098);
    EXPECT_EQ(e.wrapX(12, 4095), 4095);
    EXPECT_EQ(e.wrapX(12, 4096), 0);
    EXPECT_EQ(e.wrapX(12, 4098), 2);
    EXPECT_EQ(e.tileFiles(12), 6);
    // Level 0: both ends fall on the world's one tile, which is one file.
    EXPECT_EQ(e.tiles(0).columns(), 2);
    EXPECT_EQ(e.tileFiles(0), 1);
    EXPECT_EQ(e.tileFiles(1), 2);
}

TEST(LayerExtent, LongitudesAcrossTheAntimeridianAreUnwrapped)
{
    auto points = [](double west, double east) {
        return std::vector<ControlPoint>{{1, 0, 0, west, 10.1}, {2, 299, 0, east, 10.1},
                                         {3, 0, 199, west, 9.9}, {4, 299, 199, east, 9.9}};
    };
    const struct {
        double west, east;
        double unwrappedEast;
    } cases[] = {
        {179.8, -179.8, 180.2},   // across 180: the east side moves on past it
        {179.8, 180.2, 180.2},    // already written that way
        {37.0, 38.0, 38.0},       // an ordinary picture
        {-170.0, 170.0, 170.0},   // a world map the right way round stays
        {-10.0, 10.0, 10.0},
    };
    for (const auto& c : cases) {
        const std::vector<ControlPoint> out = unwrapLongitudes(points(c.west, c.east));
        EXPECT_DOUBLE_EQ(*out[0].lon, c.west) << c.west << " " << c.east;
        EXPECT_DOUBLE_EQ(*out[1].lon, c.unwrappedEast) << c.west << " " << c.east;
        EXPECT_DOUBLE_EQ(*out[2].lat, 9.9);
    }
}

}  // namespace
