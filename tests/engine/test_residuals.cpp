// The control points' errors under the polynomial the export fits: exact fits,
// a displaced point worked out by hand, GDAL's own choice of order, the
// antimeridian and the points that stand out.
#include "residuals.h"

#include "engine_test_util.h"
#include "internal/gcp_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tessaryx;

namespace {

// Metres of EPSG:3395 per degree of longitude.
const double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0;

// An exact affine map: 0.001 degree per pixel from 37 E, 56 N.
ControlPoint affinePoint(int number, int x, int y)
{
    return {number, x, y, 37.0 + 0.001 * x, 56.0 - 0.001 * y};
}

// Four corners of a 100-pixel square and its centre.
std::vector<ControlPoint> squareAndCentre()
{
    return {affinePoint(1, 0, 0), affinePoint(2, 100, 0), affinePoint(3, 0, 100), affinePoint(4, 100, 100),
            affinePoint(5, 50, 50)};
}

}  // namespace

TEST(Residuals, ExactAffineMapHasNoErrors)
{
    const std::vector<ControlPoint> all = {affinePoint(1, 10, 20),   affinePoint(2, 900, 40),
                                           affinePoint(3, 300, 700), affinePoint(4, 850, 650),
                                           affinePoint(5, 500, 333)};
    for (size_t n = 3; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        const auto r = computeResiduals(std::vector<ControlPoint>(all.begin(), all.begin() + long(n)));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->order, 1);
        ASSERT_EQ(r->points.size(), n);
        for (const auto& p : r->points) {
            ASSERT_TRUE(p.has_value());
            EXPECT_LT(p->pixels, 1e-6);
            EXPECT_LT(p->metres, 1e-3);
        }
        EXPECT_LT(r->rmsPixels, 1e-6);
        EXPECT_EQ(r->worst, -1);
    }
}

// The misplaced centre of the square stands out, however few the points.
TEST(Residuals, MisplacedPointStandsOut)
{
    std::vector<ControlPoint> points = squareAndCentre();
    points[4].x += 10;
    const auto r = computeResiduals(points);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(outlyingPoints(*r), std::vector<int>{4});
    points[4].x -= 8;   // 2 pixels off: within what anyone can click
    EXPECT_TRUE(outlyingPoints(*computeResiduals(points)).empty());
}

// The centre's longitude moved by d pixels' worth. Fitting longitude from the
// pixels (a symmetric design, leverage 1/5 at the centre) leaves 4/5 of the
// shift at the centre and 1/5 at each corner. Fitting pixels from the
// coordinates, the centre moved to u = 50 + d gives leverage
// 1/5 + (0.8 d)^2 / (10000 + 0.8 d^2), so its pixel error is d times one less that.
TEST(Residuals, OneDisplacedPointWorkedOutByHand)
{
    for (const double d : {2.0, 10.0, 30.0}) {
        SCOPED_TRACE(d);
        std::vector<ControlPoint> points = squareAndCentre();
        *points[4].lon += 0.001 * d;
        const auto r = computeResiduals(points);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->order, 1);
        EXPECT_EQ(r->worst, 4);
        const double shift = 0.001 * d * kMetresPerDegree;
        EXPECT_NEAR(r->points[4]->metres, 0.8 * shift, 1e-6 * shift);
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_NEAR(r->points[size_t(corner)]->metres, 0.2 * shift, 1e-6 * shift) << corner;
        EXPECT_NEAR(r->rmsMetres, 0.4 * shift, 1e-6 * shift);
        const double leverage = 0.2 + 0.64 * d * d / (10000 + 0.8 * d * d);
        EXPECT_NEAR(r->points[4]->pixels, d * (1 - leverage), 1e-6 * d);
    }
}

// From 6 points on GDAL fits a second-order polynomial: a map that bends is
// matched exactly by 6 points, while 5 of them leave errors.
TEST(Residuals, SixPointsFitASecondOrderMap)
{
    const auto bent = [](int number, int x, int y) {
        return ControlPoint{number, x, y, 37.0 + 0.001 * x + 2e-7 * x * y, 56.0 - 0.001 * y + 1e-7 * x * x};
    };
    std::vector<ControlPoint> points = {bent(1, 0, 0),     bent(2, 1000, 0),   bent(3, 0, 800),
                                        bent(4, 1000, 800), bent(5, 500, 100), bent(6, 300, 600)};
    const auto six = computeResiduals(points);
    ASSERT_TRUE(six.has_value());
    EXPECT_EQ(six->order, 2);
    EXPECT_LT(six->rmsPixels, 1e-6);
    EXPECT_EQ(six->worst, -1);

    points.pop_back();
    const auto five = computeResiduals(points);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->order, 1);
    EXPECT_GT(five->rmsPixels, 1);
    EXPECT_GT(five->rmsMetres, 100);
}

// The engine names the order; GDAL chooses it. Both must agree for every count,
// or the errors shown would belong to another fit than the exported one.
TEST(Residuals, OrderIsTheOneGdalChooses)
{
    EXPECT_EQ(polynomialOrderFor(2), 0);
    std::vector<ControlPoint> points;
    for (int i = 0; i < 14; ++i) {
        const int x = (i * 137) % 500, y = (i * i * 53 + 20) % 400;
        points.push_back({i + 1, x, y, 37.0 + 0.001 * x + 1e-4 * (i % 3), 56.0 - 0.001 * y + 1e-4 * (i % 4)});
    }
    for (int n = 3; n <= 14; ++n) {
        SCOPED_TRACE(n);
        const std::vector<GDAL_GCP> gcps = gdalGcps(std::vector<ControlPoint>(points.begin(), points.begin() + n));
        void* chosen = GDALCreateGCPTransformer(n, gcps.data(), 0, FALSE);
        void* named = GDALCreateGCPTransformer(n, gcps.data(), polynomialOrderFor(n), FALSE);
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(named, nullptr);
        double x[2] = {123, 123}, y[2] = {45, 45}, z[2] = {0, 0};
        int ok[2] = {0, 0};
        GDALGCPTransform(chosen, FALSE, 1, &x[0], &y[0], &z[0], &ok[0]);
        GDALGCPTransform(named, FALSE, 1, &x[1], &y[1], &z[1], &ok[1]);
        GDALDestroyGCPTransformer(chosen);
        GDALDestroyGCPTransformer(named);
        EXPECT_EQ(x[0], x[1]);
        EXPECT_EQ(y[0], y[1]);
        EXPECT_EQ(computeResiduals(std::vector<ControlPoint>(points.begin(), points.begin() + n))->order,
                  polynomialOrderFor(n));
    }
}

// Points on both sides of 180 degrees, written either way, lie on one affine map.
TEST(Residuals, AcrossTheAntimeridian)
{
    for (const bool beyond : {false, true}) {
        SCOPED_TRACE(beyond);
        std::vector<ControlPoint> points;
        for (const auto& [x, y] : {std::pair{0, 0}, {400, 0}, {0, 300}, {400, 300}}) {
            double lon = 179.8 + 0.001 * x;
            if (lon > 180 && !beyond)
                lon -= 360;
            points.push_back({int(points.size()) + 1, x, y, lon, 60.0 - 0.001 * y});
        }
        const auto r = computeResiduals(points);
        ASSERT_TRUE(r.has_value());
        EXPECT_LT(r->rmsPixels, 1e-6);
        EXPECT_LT(r->rmsMetres, 1e-3);

        // A shifted point across the seam is as far off as anywhere else.
        *points[3].lon += 0.01;
        const auto shifted = computeResiduals(points);
        ASSERT_TRUE(shifted.has_value());
        EXPECT_LT(shifted->rmsMetres, 0.01 * kMetresPerDegree);
        EXPECT_GT(shifted->rmsMetres, 0.001 * kMetresPerDegree);
    }
}

TEST(Residuals, OnlyPointsWithBothCoordinatesCount)
{
    std::vector<ControlPoint> points = squareAndCentre();
    points[1].lat.reset();
    points[3].lon.reset();
    const auto r = computeResiduals(points);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->points.size(), 5u);
    EXPECT_FALSE(r->points[1].has_value());
    EXPECT_FALSE(r->points[3].has_value());
    EXPECT_TRUE(r->points[0].has_value() && r->points[2].has_value() && r->points[4].has_value());

    points[0].lon.reset();   // two points left: no polynomial
    EXPECT_FALSE(computeResiduals(points).has_value());
}

TEST(Residuals, NothingForPointsThatFixNoPolynomialOrAnUnknownSystem)
{
    const QString errorBefore = lastGdalError();
    // All on one line.
    const std::vector<ControlPoint> line = {affinePoint(1, 0, 0), affinePoint(2, 10, 10), affinePoint(3, 20, 20),
                                            affinePoint(4, 30, 30)};
    EXPECT_FALSE(computeResiduals(line).has_value());
    EXPECT_FALSE(computeResiduals({}).has_value());
    EXPECT_EQ(lastGdalError(), errorBefore) << "GDAL's complaint stays out of the export's messages";

    EXPECT_TRUE(computeResiduals(squareAndCentre(), PointsCrs::epsg(4326)).has_value());
    EXPECT_FALSE(computeResiduals(squareAndCentre(), PointsCrs::epsg(99999)).has_value());
}

TEST(Residuals, PointsThatStandOut)
{
    const auto residuals = [](std::vector<double> pixels) {
        PointResiduals r;
        double sum = 0;
        for (double p : pixels) {
            r.points.push_back(PointResidual{p, p * 10});
            sum += p * p;
        }
        r.rmsPixels = std::sqrt(sum / double(pixels.size()));
        return r;
    };
    struct Case {
        std::vector<double> pixels;
        std::vector<int> outliers;
    };
    const Case cases[] = {
        // Nine small errors and one large: 20 > 3 x 1 and > 2 pixels.
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 20}, {9}},
        // The same pattern a hundred times smaller stays under 2 pixels.
        {{0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.2}, {}},
        // Errors of one size: nothing stands out.
        {{5, 5, 5, 5, 5}, {}},
        // Among few points as well: measured against the others' errors.
        {{2, 2, 2, 2, 6.1}, {4}},
        {{2, 2, 2, 2, 5.9}, {}},
        {{0, 0, 0, 0, 9}, {4}},
        // Two far off among few: each against the rest, the other included.
        {{1, 1, 1, 1, 1, 1, 1, 1, 12, 12}, {}},
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 8, 9}, {18, 19}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outlyingPoints(residuals(c.pixels)), c.outliers) << c.pixels.size();
    }
    // A point without coordinates is never named.
    PointResiduals gap = residuals({1, 1, 1, 1, 1, 1, 1, 1, 1, 20});
    gap.points.insert(gap.points.begin(), std::nullopt);
    EXPECT_EQ(outlyingPoints(gap), std::vector<int>{10});
}

// In a system with a datum shift, points on both sides of the 180th meridian
// fit as the export fits them, whichever way their longitudes are written.
TEST(Residuals, PointsSystemWithADatumShiftAcrossTheAntimeridian)
{
    const PointsCrs pulkovo{PointsCrs::Kind::Pulkovo1942};
    const auto pointAt = [](int number, int x, int y, bool pastTheSeam) {
        double lon = 179.95 + 0.001 * x;
        if (!pastTheSeam && lon > 180)
            lon -= 360;
        return ControlPoint{number, x, y, lon, 65.05 - 0.0005 * y};
    };
    std::optional<PointResiduals> results[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<ControlPoint> points = {pointAt(1, 0, 0, i == 1), pointAt(2, 100, 0, i == 1),
                                            pointAt(3, 0, 100, i == 1), pointAt(4, 100, 100, i == 1),
                                            pointAt(5, 50, 50, i == 1)};
        points[4].x += 6;   // the centre placed 6 pixels off
        results[i] = computeResiduals(points, pulkovo);
        ASSERT_TRUE(results[i].has_value());
        EXPECT_EQ(results[i]->worst, 4);
        // Some 4.8 pixels for the displaced point, a little for each corner, not a world's width.
        EXPECT_NEAR(results[i]->points[4]->pixels, 4.8, 0.2);
        EXPECT_LT(results[i]->points[4]->metres, 1000);
    }
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(results[0]->points[k]->pixels, results[1]->points[k]->pixels, 1e-6) << k;
        EXPECT_NEAR(results[0]->points[k]->metres, results[1]->points[k]->metres, 1e-3) << k;
    }
}
