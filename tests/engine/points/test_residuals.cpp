// The control points' errors under the transformation the export fits: exact
// fits, a displaced point worked out by hand, the left-out errors against
// GDAL's own fits without the point, the automatic choice, the antimeridian
// and the points that stand out.
#include "engine/points/residuals.h"

#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/points/gcp_system.h"

#include <gdal_alg.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A region of 10 x 8 degrees from 30 E, 20 N, drawn 100 pixels a degree in
// the Mercator projection (so an affine fit of the degrees is close, not exact).
ControlPoint mercatorPoint(int number, double lon, double lat)
{
    const auto mercY = [](double deg) { return std::log(std::tan(std::numbers::pi / 4 + deg * std::numbers::pi / 360)); };
    const double perRadian = 100.0 * 180.0 / std::numbers::pi;
    const int x = int(std::lround((lon - 30.0) * 100.0));
    const int y = int(std::lround((mercY(28.0) - mercY(lat)) * perRadian));
    return {number, x, y, lon, lat};
}

// Spread over the region, in no pattern.
std::vector<ControlPoint> mercatorPoints(int n)
{
    static const double places[][2] = {{30.5, 27.5}, {39.2, 27.1}, {31.0, 20.6}, {38.8, 21.2}, {35.1, 24.0},
                                       {33.0, 26.0}, {36.7, 22.3}, {32.2, 22.9}, {37.9, 25.4}, {34.4, 20.9},
                                       {30.9, 24.6}, {38.1, 23.6}, {35.8, 27.4}, {33.7, 21.8}};
    std::vector<ControlPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back(mercatorPoint(i + 1, places[i][0], places[i][1]));
    return points;
}

// EPSG:3395, the WGS 84 ellipsoid's Mercator.
double mercatorX(double lon) { return 6378137.0 * lon * std::numbers::pi / 180; }
double mercatorY(double lat)
{
    const double e = std::sqrt(0.00669437999014);
    const double phi = lat * std::numbers::pi / 180;
    const double s = e * std::sin(phi);
    return 6378137.0 * std::log(std::tan(std::numbers::pi / 4 + phi / 2) * std::pow((1 - s) / (1 + s), e / 2));
}

int largestLeftOut(const PointResiduals& r)
{
    int largest = -1;
    for (size_t i = 0; i < r.points.size(); ++i)
        if (r.points[i] && r.points[i]->leftOutPixels &&
            (largest < 0 || *r.points[i]->leftOutPixels > *r.points[size_t(largest)]->leftOutPixels))
            largest = int(i);
    return largest;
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
        EXPECT_EQ(r->method, (FitMethod{false, 1}));
        ASSERT_EQ(r->points.size(), n);
        for (const auto& p : r->points) {
            ASSERT_TRUE(p.has_value());
            EXPECT_LT(p->pixels, 1e-6);
            EXPECT_LT(p->metres, 1e-3);
            // Three points fix the affine map and leave nothing to judge it by.
            EXPECT_EQ(p->leftOutPixels.has_value(), n > 3);
            if (p->leftOutPixels) {
                EXPECT_LT(*p->leftOutPixels, 1e-6);
                EXPECT_LT(*p->leftOutMetres, 1e-3);
            }
        }
        EXPECT_LT(r->rmsPixels, 1e-6);
        EXPECT_EQ(r->judged(), n > 3);
        EXPECT_EQ(r->worst, -1);
        EXPECT_TRUE(outlyingPoints(*r).empty());
    }
}

// The misplaced centre of a 3 x 3 grid stands out; a pixel's slip does not.
TEST(Residuals, MisplacedPointStandsOut)
{
    std::vector<ControlPoint> points;
    for (int y = 0; y <= 200; y += 100)
        for (int x = 0; x <= 200; x += 100)
            points.push_back(affinePoint(int(points.size()) + 1, x, y));
    points[4].x += 10;
    const auto r = computeResiduals(points);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r->points[4]->leftOutPixels, 10, 1e-6);
    EXPECT_EQ(r->outliers, std::vector<int>{4});
    EXPECT_EQ(r->worst, 4);
    points[4].x -= 9;   // a pixel off: within what anyone can click
    const auto near = computeResiduals(points);
    EXPECT_TRUE(outlyingPoints(*near).empty());
    EXPECT_EQ(near->worst, -1);
}

// The centre's longitude moved by d pixels' worth. Fitting longitude from the
// pixels (a symmetric design: leverage 1/5 at the centre, 1/5 + 1/4 + 1/4 at
// each corner) leaves 4/5 of the shift at the centre and 1/5 at each corner;
// left out, the centre misses by the whole shift (the corners alone are
// exact) and each corner by 1/5 / (1 - 0.7) = 2/3 of it. Fitting pixels from
// the coordinates, the centre moved to u = 50 + d gives leverage
// 1/5 + (0.8 d)^2 / (10000 + 0.8 d^2), so its pixel error is d times one less
// that, and left out exactly d.
TEST(Residuals, OneDisplacedPointWorkedOutByHand)
{
    for (const double d : {2.0, 10.0, 30.0}) {
        SCOPED_TRACE(d);
        std::vector<ControlPoint> points = squareAndCentre();
        *points[4].lon += 0.001 * d;
        const auto r = computeResiduals(points);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->method, (FitMethod{false, 1}));
        const double shift = 0.001 * d * kMetresPerDegree;
        EXPECT_NEAR(r->points[4]->metres, 0.8 * shift, 1e-6 * shift);
        EXPECT_NEAR(*r->points[4]->leftOutMetres, shift, 1e-6 * shift);
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_NEAR(r->points[size_t(corner)]->metres, 0.2 * shift, 1e-6 * shift) << corner;
            EXPECT_NEAR(*r->points[size_t(corner)]->leftOutMetres, shift * 2 / 3, 1e-6 * shift) << corner;
        }
        EXPECT_NEAR(r->rmsMetres, 0.4 * shift, 1e-6 * shift);
        EXPECT_NEAR(*r->rmsLeftOutMetres, shift * std::sqrt((1 + 4 * 4.0 / 9) / 5), 1e-6 * shift);
        const double leverage = 0.2 + 0.64 * d * d / (10000 + 0.8 * d * d);
        EXPECT_NEAR(r->points[4]->pixels, d * (1 - leverage), 1e-6 * d);
        EXPECT_NEAR(*r->points[4]->leftOutPixels, d, 1e-6 * d);
        // As places: the others put the centre's pixel at its true longitude,
        // and its (shifted) coordinates d pixels east of its pixel.
        ASSERT_TRUE(r->points[4]->leftOutDegreesAt && r->points[4]->leftOutPixelAt);
        EXPECT_NEAR(r->points[4]->leftOutDegreesAt->x(), 37.05, 1e-9);
        EXPECT_NEAR(r->points[4]->leftOutDegreesAt->y(), 55.95, 1e-9);
        EXPECT_NEAR(r->points[4]->leftOutPixelAt->x(), 50 + d, 1e-6 * d);
        EXPECT_NEAR(r->points[4]->leftOutPixelAt->y(), 50, 1e-6 * d);
    }
}

// The closed forms (the hat matrix, Rippa's rule for the spline) against GDAL's
// own transformer fitted anew without each point, for every transformation.
TEST(Residuals, LeftOutErrorsAreGdalsFitsWithoutThePoint)
{
    std::vector<ControlPoint> points = mercatorPoints(13);
    points[5].x += 7;
    *points[9].lat += 0.05;
    struct Case {
        Transformation transformation;
        FitMethod method;
    };
    const Case cases[] = {{Transformation::Polynomial1, {false, 1}}, {Transformation::Polynomial2, {false, 2}},
                          {Transformation::Polynomial3, {false, 3}}, {Transformation::ThinPlateSpline, {true, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(transformationKey(c.transformation).toStdString());
        const auto r = computeResiduals(points, PointsCrs(), c.transformation);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->method, c.method);
        for (size_t i = 0; i < points.size(); ++i) {
            std::vector<ControlPoint> others = points;
            others.erase(others.begin() + long(i));
            const std::vector<GDAL_GCP> gcps = gdalGcps(others);
            void* fit = c.method.spline ? GDALCreateTPSTransformer(int(gcps.size()), gcps.data(), FALSE)
                                        : GDALCreateGCPTransformer(int(gcps.size()), gcps.data(), c.method.order, FALSE);
            ASSERT_NE(fit, nullptr);
            const GDALTransformerFunc transform = c.method.spline ? GDALTPSTransform : GDALGCPTransform;
            double lon = points[i].x, lat = points[i].y, z = 0;
            int ok = FALSE;
            transform(fit, FALSE, 1, &lon, &lat, &z, &ok);
            GDALDestroyTransformer(fit);
            ASSERT_TRUE(ok);
            const double expected = std::hypot(mercatorX(lon) - mercatorX(*points[i].lon),
                                               mercatorY(lat) - mercatorY(*points[i].lat));
            ASSERT_TRUE(r->points[i]->leftOutMetres.has_value()) << i;
            EXPECT_NEAR(*r->points[i]->leftOutMetres, expected, 1e-6 * std::max(1.0, expected)) << i;
            if (c.method.spline) {
                EXPECT_LT(r->points[i]->pixels, 1e-6) << "the spline passes through every point";
            }
        }
    }
}

// Automatic takes no order without two points to spare, the smaller left-out
// error among those that have them, and order 1 while in doubt.
TEST(Residuals, AutomaticChoice)
{
    const auto bent = [](int number, int x, int y) {
        return ControlPoint{number, x, y, 37.0 + 0.001 * x + 2e-7 * x * y, 56.0 - 0.001 * y + 1e-7 * x * x};
    };
    std::vector<ControlPoint> points;
    for (const auto& [x, y] : {std::pair{0, 0}, {1000, 0}, {0, 800}, {1000, 800}, {500, 100}, {300, 600},
                               {800, 400}, {150, 350}, {650, 700}, {420, 480}})
        points.push_back(bent(int(points.size()) + 1, x, y));
    struct Case {
        int count;
        int order;
    };
    // 6 and 7 points fix a second order but leave fewer than two over; from 8
    // the bend shows and order 2 wins. 12 points would allow order 3.
    for (const Case c : {Case{4, 1}, Case{5, 1}, Case{6, 1}, Case{7, 1}, Case{8, 2}, Case{10, 2}}) {
        SCOPED_TRACE(c.count);
        const std::vector<ControlPoint> some(points.begin(), points.begin() + c.count);
        EXPECT_EQ(chooseFit(Transformation::Automatic, some), (FitMethod{false, c.order}));
        EXPECT_EQ(computeResiduals(some)->method, (FitMethod{false, c.order}));
    }
    // An exact affine map: every order's left-out errors are nought, and the first stays.
    std::vector<ControlPoint> flat;
    for (const ControlPoint& p : points)
        flat.push_back(affinePoint(p.number, p.x, p.y));
    EXPECT_EQ(chooseFit(Transformation::Automatic, flat), (FitMethod{false, 1}));

    // The named ones are taken as they are, when there are points enough.
    EXPECT_EQ(chooseFit(Transformation::ThinPlateSpline, flat), (FitMethod{true, 0}));
    EXPECT_EQ(chooseFit(Transformation::Polynomial3, flat), (FitMethod{false, 3}));
    try {
        chooseFit(Transformation::Polynomial3, std::vector<ControlPoint>(flat.begin(), flat.begin() + 9));
        ADD_FAILURE() << "nine points taken for a third order";
    } catch (const ExportError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Для преобразования «Полином 3-й степени» нужно не менее 10 точек привязки с координатами"));
    }
    EXPECT_FALSE(computeResiduals(std::vector<ControlPoint>(flat.begin(), flat.begin() + 5), PointsCrs(),
                                  Transformation::Polynomial2)
                     .has_value());
    // A second order through exactly 6 points, chosen by name: nothing to judge it by.
    const auto six = computeResiduals(std::vector<ControlPoint>(points.begin(), points.begin() + 6), PointsCrs(),
                                      Transformation::Polynomial2);
    ASSERT_TRUE(six.has_value());
    EXPECT_LT(six->rmsPixels, 1e-6);
    EXPECT_FALSE(six->judged());
    for (const auto& p : six->points)
        EXPECT_FALSE(p->leftOutPixels.has_value());
}

// Wrong coordinates that the ordinary errors hide or blame on others: the
// wrong point has the largest left-out error and is named.
TEST(Residuals, WrongPointsAreFound)
{
    struct Case {
        const char* what;
        int count;
        std::vector<std::pair<int, double>> latitudeShifts;  // point index, degrees
        std::vector<std::pair<int, double>> longitudeShifts;
    };
    const Case cases[] = {
        {"6 points, one latitude 38 degrees off", 6, {{4, 38.0}}, {}},
        {"7 points, one 2 degrees off", 7, {}, {{4, 2.0}}},
        {"5 points, one 150 degrees off", 5, {}, {{4, -150.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ControlPoint> points = mercatorPoints(c.count);
        std::vector<int> wrong;
        for (const auto& [i, d] : c.latitudeShifts) {
            *points[size_t(i)].lat += d;
            wrong.push_back(i);
        }
        for (const auto& [i, d] : c.longitudeShifts) {
            *points[size_t(i)].lon += d;
            wrong.push_back(i);
        }
        const auto r = computeResiduals(points);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->method, (FitMethod{false, 1}));
        const std::vector<int>& outliers = r->outliers;
        EXPECT_FALSE(outliers.empty());
        EXPECT_TRUE(std::find(wrong.begin(), wrong.end(), largestLeftOut(*r)) != wrong.end());
        EXPECT_TRUE(std::find(wrong.begin(), wrong.end(), r->worst) != wrong.end());
        for (int i : outliers)
            EXPECT_TRUE(std::find(wrong.begin(), wrong.end(), i) != wrong.end()) << i;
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
        EXPECT_LT(*r->rmsLeftOutMetres, 1e-3);

        // A shifted point across the seam is as far off as anywhere else.
        *points[3].lon += 0.01;
        const auto shifted = computeResiduals(points);
        ASSERT_TRUE(shifted.has_value());
        EXPECT_LT(shifted->rmsMetres, 0.01 * kMetresPerDegree);
        EXPECT_GT(shifted->rmsMetres, 0.001 * kMetresPerDegree);
        EXPECT_LT(*shifted->rmsLeftOutMetres, 0.05 * kMetresPerDegree);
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

    points[0].lon.reset();   // two points left: no transformation
    EXPECT_FALSE(computeResiduals(points).has_value());
    EXPECT_FALSE(computeResiduals(points, PointsCrs(), Transformation::ThinPlateSpline).has_value());
}

TEST(Residuals, NothingForPointsThatFixNoPolynomialOrAnUnknownSystem)
{
    // All on one line.
    const std::vector<ControlPoint> line = {affinePoint(1, 0, 0), affinePoint(2, 10, 10), affinePoint(3, 20, 20),
                                            affinePoint(4, 30, 30)};
    EXPECT_FALSE(computeResiduals(line).has_value());
    EXPECT_FALSE(computeResiduals(line, PointsCrs(), Transformation::ThinPlateSpline).has_value());
    EXPECT_FALSE(computeResiduals({}).has_value());

    EXPECT_TRUE(computeResiduals(squareAndCentre(), PointsCrs::epsg(4326)).has_value());
    EXPECT_FALSE(computeResiduals(squareAndCentre(), PointsCrs::epsg(99999)).has_value());
}

TEST(Residuals, PointsThatStandOut)
{
    const auto residuals = [](std::vector<double> leftOut) {
        PointResiduals r;
        for (double p : leftOut)
            r.points.push_back(PointResidual{p / 2, p * 5, p, p * 10, std::nullopt, std::nullopt});
        return r;
    };
    struct Case {
        std::vector<double> leftOut;
        std::vector<int> outliers;
    };
    const Case cases[] = {
        // Nine small errors and one large: 20 > 3 x 1 and > 2 pixels.
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 20}, {9}},
        // The same pattern a hundred times smaller stays under 2 pixels.
        {{0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.2}, {}},
        // An exact fit: nothing, however the noughts compare.
        {{0, 0, 0, 0, 0, 0}, {}},
        {{1e-9, 0, 3e-9, 0, 0, 0}, {}},
        // Errors of one size: nothing stands out.
        {{5, 5, 5, 5, 5}, {}},
        // Against the median of the others, never their mean.
        {{2, 2, 2, 2, 6.1}, {4}},
        {{2, 2, 2, 2, 5.9}, {}},
        {{0, 0, 0, 0, 9}, {4}},
        {{1, 1, 1, 1, 1, 1, 1, 1, 12, 12}, {8, 9}},
        // Most of them far off: the median is theirs, and nothing is named.
        {{3, 3, 3, 40, 40, 40, 40}, {}},
        // Two points cannot tell which of them is off.
        {{0, 30}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outlyingPoints(residuals(c.leftOut)), c.outliers) << c.leftOut.size();
    // A point without coordinates, or without a left-out error, is never named.
    PointResiduals gap = residuals({1, 1, 1, 1, 1, 1, 1, 1, 1, 20});
    gap.points.insert(gap.points.begin(), std::nullopt);
    gap.points.push_back(PointResidual{100, 100, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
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
        // Left out, the centre misses by its 6 pixels, each corner by less.
        EXPECT_NEAR(*results[i]->points[4]->leftOutPixels, 6, 0.3);
        EXPECT_LT(*results[i]->points[0]->leftOutPixels, 4.5);
        // Some 4.8 pixels for the displaced point, a little for each corner, not a world's width.
        EXPECT_NEAR(results[i]->points[4]->pixels, 4.8, 0.2);
        EXPECT_LT(results[i]->points[4]->metres, 1000);
    }
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(results[0]->points[k]->pixels, results[1]->points[k]->pixels, 1e-6) << k;
        EXPECT_NEAR(results[0]->points[k]->metres, results[1]->points[k]->metres, 1e-3) << k;
    }
}
