// The points' coordinate system as tessaryx-tile's option and the settings
// write it: every accepted text, the refused ones, and the way back; and a
// place in WGS 84 as a point of each system.
#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/points/gcp_system.h"
#include "engine/points/points_crs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tessaryx;

TEST(PointsCrs, TextsReadAndWrittenBack)
{
    using Kind = PointsCrs::Kind;
    const struct {
        const char* text;
        PointsCrs crs;
        const char* key;
        int code;
    } cases[] = {
        {"as-typed", PointsCrs{}, "as-typed", 0},
        {"Pulkovo1942", PointsCrs{Kind::Pulkovo1942}, "pulkovo1942", 4284},
        {" wgs84 ", PointsCrs{Kind::Wgs84}, "wgs84", 4326},
        {"EPSG:4200", PointsCrs::epsg(4200), "EPSG:4200", 4200},
        {"epsg:4326", PointsCrs::epsg(4326), "EPSG:4326", 4326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto crs = parsePointsCrs(QString::fromUtf8(c.text));
        ASSERT_TRUE(crs.has_value());
        EXPECT_EQ(*crs, c.crs);
        EXPECT_EQ(crs->code(), c.code);
        EXPECT_EQ(pointsCrsKey(*crs), c.key);
        EXPECT_EQ(parsePointsCrs(pointsCrsKey(*crs)), crs);
    }
    for (const char* bad : {"", "pulkovo", "4326", "EPSG:", "EPSG:0", "EPSG:-4326", "EPSG:+4326", "EPSG:43x6",
                            "EPSG:4326.0", "EPSG:12345678901"})
        EXPECT_FALSE(parsePointsCrs(QString::fromUtf8(bad)).has_value()) << bad;
}

// A place picked on a web map (WGS 84) becomes a point of the chosen system,
// and the export takes it back to the same place.
TEST(PointsCrs, APickedPlaceInEachSystemAndBack)
{
    const struct {
        PointsCrs crs;
        double lon, lat;
        double minShiftMetres, maxShiftMetres;  // how far the stored numbers lie from WGS 84's
    } cases[] = {
        {PointsCrs{}, 37.6173, 55.7558, 0, 0},
        {PointsCrs{PointsCrs::Kind::Wgs84}, 37.6173, 55.7558, 0, 0.01},
        // Pulkovo 1942's datum lies about 100-150 m away from WGS 84 around Moscow.
        {PointsCrs{PointsCrs::Kind::Pulkovo1942}, 37.6173, 55.7558, 50, 250},
        {PointsCrs::epsg(4284), 30.3, 59.94, 50, 250},
        // Grads, Paris meridian: other numbers altogether, the same place.
        {PointsCrs::epsg(4807), 2.35, 48.85, 1e5, 1e7},
        // Across the 180th meridian the longitude keeps its side.
        {PointsCrs{PointsCrs::Kind::Pulkovo1942}, 179.9999, 65.0, 0, 1e3},
        {PointsCrs{PointsCrs::Kind::Pulkovo1942}, 180.0004, 65.0, 0, 1e3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pointsCrsKey(c.crs).toStdString() + " " + std::to_string(c.lon));
        const auto [lon, lat] = lonLatFromWgs84(c.lon, c.lat, c.crs);
        const double shift = std::hypot((lon - c.lon) * std::cos(c.lat * M_PI / 180.0), lat - c.lat) * 111320.0;
        EXPECT_GE(shift, c.minShiftMetres);
        EXPECT_LE(shift, c.maxShiftMetres);
        const std::vector<ControlPoint> back = pointsForWarp({ControlPoint{1, 0, 0, lon, lat}}, c.crs);
        EXPECT_NEAR(*back[0].lon, c.lon, 1e-7);
        EXPECT_NEAR(*back[0].lat, c.lat, 1e-7);
    }
    EXPECT_THROW(lonLatFromWgs84(10, 10, PointsCrs::epsg(999999)), ExportError);
}
