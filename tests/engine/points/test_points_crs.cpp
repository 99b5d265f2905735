// The points' coordinate system as tessaryx-tile's option and the settings
// write it: every accepted text, the refused ones, and the way back.
#include "engine/points/points_crs.h"

#include <gtest/gtest.h>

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
