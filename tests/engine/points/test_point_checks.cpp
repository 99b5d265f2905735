// Control points that cannot place a picture: each fault named, with the
// points it concerns, before an export plans anything.
#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/text/messages.h"
#include "engine/points/point_checks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tessaryx;

namespace {

// A 400 x 300 picture near Moscow: longitude and latitude linear in the pixel.
ControlPoint at(int number, int x, int y)
{
    return ControlPoint{number, x, y, 37.6 + x * 0.001, 55.75 - y * 0.0006};
}

std::vector<ControlPoint> corners()
{
    return {at(1, 0, 0), at(2, 400, 0), at(3, 0, 300), at(4, 400, 300), at(5, 200, 150)};
}

QString messageOf(const std::vector<ControlPoint>& points)
{
    try {
        checkControlPoints(points);
    } catch (const ExportError& e) {
        return e.message();
    }
    return QString();
}

// Point `number` with the longitude and latitude of point `from`.
std::vector<ControlPoint> withPlaceOf(std::vector<ControlPoint> points, int number, int from)
{
    const ControlPoint source = points[size_t(from - 1)];
    points[size_t(number - 1)].lon = source.lon;
    points[size_t(number - 1)].lat = source.lat;
    return points;
}

std::vector<ControlPoint> swapped(std::vector<ControlPoint> points, int a, int b)
{
    const ControlPoint first = points[size_t(a - 1)];
    points = withPlaceOf(points, a, b);
    points[size_t(b - 1)].lon = first.lon;
    points[size_t(b - 1)].lat = first.lat;
    return points;
}

TEST(PointChecks, SoundPointsPass)
{
    std::vector<ControlPoint> mirrored = corners();  // a picture scanned back to front is still a map
    for (ControlPoint& p : mirrored)
        p.lon = 37.6 + (400 - p.x) * 0.001;
    std::vector<ControlPoint> repeated = corners();
    repeated.push_back(at(6, 0, 0));  // a point given twice fixes nothing new and breaks nothing
    // A whole-world map: its edges at -180 and 180, and points across the 180th meridian.
    const std::vector<ControlPoint> world = {
        {1, 0, 200, -180.0, 60.0}, {2, 2048, 200, 180.0, 60.0}, {3, 0, 800, -180.0, -45.0}, {4, 2048, 800, 180.0, -45.0}};
    const std::vector<ControlPoint> seam = {
        {1, 0, 0, 179.8, 10.1}, {2, 300, 0, -179.8, 10.1}, {3, 0, 200, 179.8, 9.9}, {4, 300, 200, -179.8, 9.9}};
    // A picture bent a little (a scan, a conic map): no affine fit is exact.
    std::vector<ControlPoint> bent = corners();
    bent.push_back(at(6, 100, 250));
    bent.push_back(at(7, 330, 40));
    for (ControlPoint& p : bent)
        *p.lat += 0.00002 * (p.x - 200) * (p.x - 200) / 400.0;
    const struct {
        const char* what;
        std::vector<ControlPoint> points;
    } cases[] = {
        {"no points", {}},
        {"three points", {at(1, 0, 0), at(2, 400, 0), at(3, 0, 300)}},
        {"five points", corners()},
        {"mirrored", mirrored},
        {"repeated", repeated},
        {"whole world", world},
        {"across 180", seam},
        {"bent", bent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.points).toStdString(), "") << c.what;
}

TEST(PointChecks, EachFaultIsNamed)
{
    std::vector<ControlPoint> incomplete = corners();
    incomplete[2].lat.reset();
    incomplete[4].lon.reset();
    std::vector<ControlPoint> onePixel = corners();
    onePixel.push_back(ControlPoint{6, 0, 0, 37.9, 55.75});  // pixel of point 1, another longitude
    std::vector<ControlPoint> onePlace = corners();
    onePlace.push_back(at(6, 100, 200));
    onePlace = withPlaceOf(onePlace, 6, 2);  // the place of point 2 on another pixel
    // A repeat of point 1 passes; the third point on its pixel, elsewhere on the map, does not.
    std::vector<ControlPoint> repeatThenOther = corners();
    repeatThenOther.push_back(ControlPoint{6, 0, 0, *corners()[0].lon, *corners()[0].lat});
    repeatThenOther.push_back(ControlPoint{7, 0, 0, 37.9, 55.75});
    // Both faults: the pair met first in the points' order (2 and 6) is named, not 3 and 7.
    std::vector<ControlPoint> bothFaults = onePlace;
    bothFaults.push_back(ControlPoint{7, 0, 300, 37.9, 55.75});
    // The centre's place typed as if it were beyond the far corner: among five
    // points that corner could as well be the one wrong; among nine it cannot.
    std::vector<ControlPoint> mistyped = corners();
    mistyped[4].lon = at(5, 600, 450).lon;
    mistyped[4].lat = at(5, 600, 450).lat;
    std::vector<ControlPoint> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            grid.push_back(at(j * 3 + i + 1, i * 200, j * 150));
    grid[4].lon = at(5, 600, 450).lon;
    grid[4].lat = at(5, 600, 450).lat;
    std::vector<ControlPoint> pixelLine;
    for (int i = 0; i < 4; ++i)
        pixelLine.push_back(ControlPoint{i + 1, 100 * i, 100 * i, 37.0 + i * 0.1, 55.0 + (i % 2) * 0.1});
    // The places of a pixel rectangle's corners all on one parallel: GDAL would shear it flat.
    std::vector<ControlPoint> placeLine = corners();
    for (ControlPoint& p : placeLine) {
        p.lon = 37.6 + (p.x + p.y) * 0.001;
        p.lat = 55.5;
    }
    std::vector<ControlPoint> nearlyPlaceLine = placeLine;
    for (ControlPoint& p : nearlyPlaceLine)
        *p.lat += p.y * 1e-8;
    const struct {
        const char* what;
        std::vector<ControlPoint> points;
        QString message;
    } cases[] = {
        {"without coordinates", incomplete, msg::PointsWithoutCoordinates.arg("3, 5")},
        {"two points", {at(1, 0, 0), at(2, 400, 300)}, msg::TooFewPoints.arg(2)},
        {"one pixel, two places", onePixel, msg::PointsOnOnePixel.arg(1).arg(6).arg(0).arg(0)},
        {"one place, two pixels", onePlace, msg::PointsAtOnePlace.arg(2).arg(6).arg("38", "55.75")},
        {"a repeat, then another place on its pixel", repeatThenOther, msg::PointsOnOnePixel.arg(1).arg(7).arg(0).arg(0)},
        {"both faults", bothFaults, msg::PointsAtOnePlace.arg(2).arg(6).arg("38", "55.75")},
        {"a line in the picture", pixelLine, msg::PointsOnLineInPicture},
        {"a line on the map", placeLine, msg::PointsOnLineOnMap},
        {"nearly a line on the map", nearlyPlaceLine, msg::PointsOnLineOnMap},
        {"two points' places swapped", swapped(corners(), 2, 4), msg::PointsTurnedOver.arg("2, 4")},
        {"one point's place mistyped", mistyped, msg::PointsTurnedOver.arg("4, 5")},
        {"one point of nine mistyped", grid, msg::PointsTurnedOver.arg("5")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.points).toStdString(), c.message.toStdString()) << c.what;
}

TEST(PointChecks, ScrambledPointsAreRefused)
{
    // The places of nine points dealt out in another order: no map at all.
    std::vector<ControlPoint> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            grid.push_back(at(j * 3 + i + 1, i * 200, j * 150));
    const int order[] = {4, 8, 1, 6, 2, 9, 3, 7, 5};
    std::vector<ControlPoint> scrambled = grid;
    for (size_t i = 0; i < grid.size(); ++i) {
        scrambled[i].lon = grid[size_t(order[i] - 1)].lon;
        scrambled[i].lat = grid[size_t(order[i] - 1)].lat;
    }
    const QString message = messageOf(scrambled);
    const QString turned = msg::PointsTurnedOver.left(msg::PointsTurnedOver.indexOf(QLatin1Char('%')));
    const QString disagree = msg::PointsDisagree.left(msg::PointsDisagree.indexOf(QLatin1Char('%')));
    EXPECT_TRUE(message.startsWith(turned) || message.startsWith(disagree)) << qPrintable(message);
}

}  // namespace

TEST(PointChecks, StopForTheWatchedCancel)
{
    // Many sound points on a grid: checked in full unless a watched token is cancelled.
    std::vector<ControlPoint> grid;
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 200; ++i)
            grid.push_back(at(int(grid.size()) + 1, i * 2, j * 2));
    CancelToken token;
    token.cancel();
    EXPECT_NO_THROW(checkControlPoints(grid));   // no watch on this thread
    {
        const CancelWatch watch(token);
        EXPECT_THROW(checkControlPoints(grid), Cancelled);
    }
    EXPECT_NO_THROW(checkControlPoints(grid));   // the watch ended with its scope
}
