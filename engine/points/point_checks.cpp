// The control points' own geometry, checked before the export fits anything.
#include "engine/points/point_checks.h"

#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/points/solve3.h"
#include "engine/grid/layer_extent.h"
#include "engine/text/messages.h"
#include "engine/text/number_format.h"
#include "engine/text/russian_text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tessaryx {

namespace {

struct Vec {
    double x = 0;
    double y = 0;
};

// The spread of a set of points: the root mean square distance from their
// centre along their best line and across it.
struct Spread {
    double along = 0;
    double across = 0;
};

Spread spreadOf(const std::vector<Vec>& v)
{
    double mx = 0, my = 0;
    for (const Vec& p : v) {
        mx += p.x;
        my += p.y;
    }
    mx /= double(v.size());
    my /= double(v.size());
    double xx = 0, yy = 0, xy = 0;
    for (const Vec& p : v) {
        xx += (p.x - mx) * (p.x - mx);
        yy += (p.y - my) * (p.y - my);
        xy += (p.x - mx) * (p.y - my);
    }
    xx /= double(v.size());
    yy /= double(v.size());
    xy /= double(v.size());
    const double half = (xx + yy) / 2;
    const double root = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
    return Spread{std::sqrt(std::max(0.0, half + root)), std::sqrt(std::max(0.0, half - root))};
}

double cross(const Vec& a, const Vec& b, const Vec& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// How far a triangle is from a sliver: twice its area over its longest side
// squared (0.87 for an equilateral one, 0 for three points on a line).
double fatness(const Vec& a, const Vec& b, const Vec& c)
{
    const double s = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                               std::hypot(a.x - c.x, a.y - c.y)});
    return s > 0 ? std::fabs(cross(a, b, c)) / (s * s) : 0.0;
}

QString numbersText(const std::vector<int>& numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

// Relative to the spread, below this a set of points is a line.
constexpr double kLineRatio = 1e-3;
// Triangles at least this far from a sliver on both sides take part in the
// test for turning over: measurement errors do not turn such a triangle.
constexpr double kFatTriangle = 0.1;
// Beyond this many points the test for turning over looks at the first ones.
constexpr size_t kMaxTrianglePoints = 300;
// A root mean square error above this share of the points' spread in the
// picture is no map: points mixed up that kept every triangle's turn.
constexpr double kMaxErrorShare = 0.5;

void checkTriangles(const std::vector<ControlPoint>& points, const std::vector<Vec>& pixel,
                    const std::vector<Vec>& place)
{
    const size_t n = std::min(points.size(), kMaxTrianglePoints);
    // +1: the picture the right way round (its y runs south, the latitude north); -1 mirrored.
    std::vector<int> turned[2] = {std::vector<int>(n, 0), std::vector<int>(n, 0)};
    int64_t count[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        stopIfCancelled();   // up to 45 000 triangles each
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                if (fatness(pixel[i], pixel[j], pixel[k]) < kFatTriangle ||
                    fatness(place[i], place[j], place[k]) < kFatTriangle)
                    continue;
                const bool rightWay = (cross(pixel[i], pixel[j], pixel[k]) > 0) != (cross(place[i], place[j], place[k]) > 0);
                const int side = rightWay ? 0 : 1;
                ++count[side];
                ++turned[side][i];
                ++turned[side][j];
                ++turned[side][k];
            }
    }
    if (count[0] == 0 || count[1] == 0)
        return;
    // The fewer triangles are the turned ones; on a tie the mirrored ones.
    const int odd = count[0] < count[1] ? 0 : 1;
    // The points in every turned triangle (one point's place mistyped);
    // otherwise those in most of them (two points' places swapped).
    std::vector<int> named;
    for (size_t i = 0; i < n; ++i)
        if (turned[odd][i] == count[odd])
            named.push_back(points[i].number);
    const int most = *std::max_element(turned[odd].begin(), turned[odd].end());
    for (size_t i = 0; i < n && named.empty(); ++i)
        if (4 * turned[odd][i] >= 3 * most)
            named.push_back(points[i].number);
    throw ExportError(msg::PointsTurnedOver.arg(numbersText(named)));
}

// Among the points that share a key (one pixel, or one longitude and
// latitude), the first pair in the points' order whose other sides lie
// farther apart than `gap`. Sorting by key keeps it near n log n; a group
// whose other sides all fit in a box of diagonal `gap` is passed at once,
// so only a group that holds such a pair is searched pair by pair.
template <typename Key>
std::optional<std::pair<size_t, size_t>> firstFarPair(const Key& key, const std::vector<Vec>& other, double gap,
                                                      size_t n)
{
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::make_pair(key(a), a) < std::make_pair(key(b), b); });
    std::optional<std::pair<size_t, size_t>> first;
    size_t groups = 0;
    for (size_t start = 0; start < n;) {
        stopIfCancelledEvery(groups++);
        size_t end = start + 1;
        while (end < n && key(order[end]) == key(order[start]))
            ++end;
        if (end - start > 1) {
            double left = other[order[start]].x, right = left, top = other[order[start]].y, bottom = top;
            for (size_t g = start + 1; g < end; ++g) {
                left = std::min(left, other[order[g]].x);
                right = std::max(right, other[order[g]].x);
                top = std::min(top, other[order[g]].y);
                bottom = std::max(bottom, other[order[g]].y);
            }
            if (std::hypot(right - left, bottom - top) > gap)
                // The group is in the points' order: its first far pair is the first by i, then j.
                for (size_t gi = start; gi < end; ++gi) {
                    const size_t i = order[gi];
                    if (first && i > first->first)
                        break;
                    for (size_t gj = gi + 1; gj < end; ++gj) {
                        const size_t j = order[gj];
                        if (std::hypot(other[i].x - other[j].x, other[i].y - other[j].y) > gap) {
                            if (!first || std::make_pair(i, j) < *first)
                                first = std::make_pair(i, j);
                            break;
                        }
                    }
                    if (first && first->first == i)
                        break;
                }
        }
        start = end;
    }
    return first;
}

// The affine placement of the picture that comes nearest to the points (map
// to picture, errors in pixels); the points far off it are named.
void checkAffineFit(const std::vector<ControlPoint>& points, const std::vector<Vec>& pixel,
                    const std::vector<Vec>& place)
{
    const size_t n = points.size();
    if (n < 4)
        return;  // three points always fit
    double cx = 0, cy = 0;
    for (const Vec& p : place) {
        cx += p.x;
        cy += p.y;
    }
    cx /= double(n);
    cy /= double(n);
    double coef[2][3];
    for (int axis = 0; axis < 2; ++axis) {
        double m[3][4] = {};
        for (size_t i = 0; i < n; ++i) {
            stopIfCancelledEvery(i);
            const double row[3] = {1.0, place[i].x - cx, place[i].y - cy};
            const double v = axis == 0 ? pixel[i].x : pixel[i].y;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b)
                    m[a][b] += row[a] * row[b];
                m[a][3] += row[a] * v;
            }
        }
        if (!solve3(m, coef[axis], 1e-300))
            return;  // the line checks have spoken already
    }
    std::vector<double> errors(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = place[i].x - cx;
        const double dy = place[i].y - cy;
        const double ex = coef[0][0] + coef[0][1] * dx + coef[0][2] * dy - pixel[i].x;
        const double ey = coef[1][0] + coef[1][1] * dx + coef[1][2] * dy - pixel[i].y;
        errors[i] = std::hypot(ex, ey);
        sum += errors[i] * errors[i];
    }
    const double rms = std::sqrt(sum / double(n));
    const Spread spread = spreadOf(pixel);
    const double size = std::hypot(spread.along, spread.across);
    if (!(rms > kMaxErrorShare * size))
        return;
    const double worst = *std::max_element(errors.begin(), errors.end());
    std::vector<int> named;
    for (size_t i = 0; i < n; ++i)
        if (errors[i] >= 0.75 * worst)
            named.push_back(points[i].number);
    const auto pixels = [](double v) {
        const int64_t r = int64_t(std::llround(v));
        return QString::number(r) + QLatin1Char(' ') +
               russianWordForm(r, QStringLiteral("пиксель"), QStringLiteral("пикселя"), QStringLiteral("пикселей"));
    };
    throw ExportError(msg::PointsDisagree.arg(pixels(rms), pixels(size), numbersText(named)));
}

}  // namespace

void checkControlPoints(const std::vector<ControlPoint>& typed)
{
    if (typed.empty())
        return;
    std::vector<int> incomplete;
    for (const ControlPoint& p : typed)
        if (!p.lon || !p.lat || !std::isfinite(*p.lon) || !std::isfinite(*p.lat))
            incomplete.push_back(p.number);
    if (!incomplete.empty())
        throw ExportError(msg::PointsWithoutCoordinates.arg(numbersText(incomplete)));
    if (typed.size() < 3)
        throw ExportError(msg::TooFewPoints.arg(typed.size()));

    // The map's side as a local plane: degrees of longitude shortened to the
    // points' middle latitude, north up.
    const std::vector<ControlPoint> points = unwrapLongitudes(typed);
    double meanLat = 0;
    for (const ControlPoint& p : points)
        meanLat += *p.lat;
    meanLat /= double(points.size());
    const double shrink = std::max(0.01, std::cos(meanLat * M_PI / 180.0));
    std::vector<Vec> pixel, place;
    for (const ControlPoint& p : points) {
        pixel.push_back({double(p.x), double(p.y)});
        place.push_back({*p.lon * shrink, *p.lat});
    }
    const Spread pixelSpread = spreadOf(pixel);
    const Spread placeSpread = spreadOf(place);
    const double pixelSize = std::hypot(pixelSpread.along, pixelSpread.across);
    const double placeSize = std::hypot(placeSpread.along, placeSpread.across);

    // Two points on one pixel at different places, or at one place on two
    // pixels: a near repeat of a point (closer than a hundredth of the
    // spread on the other side) is harmless and passes. The first such pair
    // in the points' order is named.
    const auto pixelKey = [&](size_t i) { return std::make_pair(typed[i].x, typed[i].y); };
    const auto placeKey = [&](size_t i) { return std::make_pair(*typed[i].lon, *typed[i].lat); };
    const std::optional<std::pair<size_t, size_t>> onePixel =
        firstFarPair(pixelKey, place, 0.01 * placeSize, points.size());
    const std::optional<std::pair<size_t, size_t>> onePlace =
        firstFarPair(placeKey, pixel, 0.01 * pixelSize, points.size());
    if (onePixel && (!onePlace || *onePixel <= *onePlace)) {
        const auto [i, j] = *onePixel;
        throw ExportError(
            msg::PointsOnOnePixel.arg(typed[i].number).arg(typed[j].number).arg(typed[i].x).arg(typed[i].y));
    }
    if (onePlace) {
        const auto [i, j] = *onePlace;
        throw ExportError(msg::PointsAtOnePlace.arg(typed[i].number)
                              .arg(typed[j].number)
                              .arg(formatGeneral(*typed[i].lon), formatGeneral(*typed[i].lat)));
    }

    if (pixelSpread.across < std::max(0.1, kLineRatio * pixelSpread.along))
        throw ExportError(msg::PointsOnLineInPicture);
    if (!(placeSpread.across > kLineRatio * placeSpread.along))
        throw ExportError(msg::PointsOnLineOnMap);
    checkTriangles(points, pixel, place);
    checkAffineFit(points, pixel, place);
}

}  // namespace tessaryx
