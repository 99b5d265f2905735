// Control points in the form GDAL takes them.
#include "engine/points/gcp_system.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tessaryx;

// Each point becomes a GDAL record: x and y as pixel and line, longitude as X, latitude as Y, Z as
// 0, and empty id and info strings.
TEST(ControlPoints, GdalRecords)
{
    const std::vector<GDAL_GCP> gcps = gdalGcps({{1, 5, 7, 30.0, 60.0},
                                                 {2, INT_MAX, -1, -179.5, -85.25},
                                                 {3, 1, 2, std::nullopt, std::nullopt}});
    ASSERT_EQ(gcps.size(), 3u);
    EXPECT_STREQ(gcps[0].pszId, "");
    EXPECT_STREQ(gcps[0].pszInfo, "");
    EXPECT_EQ(gcps[0].dfGCPPixel, 5.0);
    EXPECT_EQ(gcps[0].dfGCPLine, 7.0);
    EXPECT_EQ(gcps[0].dfGCPX, 30.0);
    EXPECT_EQ(gcps[0].dfGCPY, 60.0);
    EXPECT_EQ(gcps[0].dfGCPZ, 0.0);
    // INT_MAX is exactly representable as a double, so it passes through unchanged.
    EXPECT_EQ(gcps[1].dfGCPPixel, 2147483647.0);
    EXPECT_EQ(gcps[1].dfGCPLine, -1.0);
    EXPECT_EQ(gcps[1].dfGCPX, -179.5);
    EXPECT_EQ(gcps[1].dfGCPY, -85.25);
    // A point whose longitude and latitude were never given lies at 0, 0.
    EXPECT_EQ(gcps[2].dfGCPX, 0.0);
    EXPECT_EQ(gcps[2].dfGCPY, 0.0);

    // No points give an empty vector.
    EXPECT_TRUE(gdalGcps({}).empty());
}
