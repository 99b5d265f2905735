// The points' errors worked out again after an edit, as the window does on
// every change: the fit, each point's error with the point left out, the
// points that stand out.
//
//   bench_point_errors [counts...]          (default: 10 100 1000)
//
// For each count and transformation, moves one point by a pixel (an edit) and
// recomputes, EDITS times (default 21); prints the median and the slowest
// time per edit. Checks that the misplaced point is named, so a fast but
// wrong run does not pass unnoticed.
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/io/gdal_setup.h"
#include "engine/points/residuals.h"

using namespace tessaryx;

namespace {

// Points over a picture of 4000 x 3000 pixels on a slightly bent map, one of
// them 100 pixels off.
std::vector<ControlPoint> pointsOf(int count)
{
    std::vector<ControlPoint> points;
    for (int i = 0; i < count; ++i) {
        // A low-discrepancy spread (the R2 sequence): no lines, no clusters, at any count.
        const int x = int(4000 * std::fmod(0.5 + i * 0.7548776662466927, 1.0));
        const int y = int(3000 * std::fmod(0.5 + i * 0.5698402909980532, 1.0));
        const double lon = 30.0 + 0.001 * x + 2e-9 * x * y, lat = 56.0 - 0.0006 * y + 1e-9 * x * x;
        points.push_back({i + 1, x, y, lon, lat});
    }
    points[size_t(count / 2)].x += 100;
    return points;
}

}  // namespace

int main(int argc, char* argv[])
{
    initGdal(QString());
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10, 100, 1000};
    const int edits = std::getenv("EDITS") ? std::max(1, std::atoi(std::getenv("EDITS"))) : 21;
    std::printf("%8s %-22s %12s %12s %s\n", "points", "transformation", "median ms", "slowest ms", "named");
    for (const int count : counts) {
        for (const Transformation t : kTransformations) {
            std::vector<ControlPoint> points = pointsOf(count);
            if (count < minimumPoints(t))
                continue;
            std::vector<double> times;
            bool named = false;
            for (int e = 0; e < edits; ++e) {
                points[0].x += e % 2 ? -1 : 1;   // the edit
                QElapsedTimer timer;
                timer.start();
                const auto r = computeResiduals(points, PointsCrs(), t);
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                named = r && std::find(r->outliers.begin(), r->outliers.end(), count / 2) != r->outliers.end();
            }
            std::sort(times.begin(), times.end());
            std::printf("%8d %-22s %12.2f %12.2f %s\n", count, qPrintable(transformationKey(t)), times[times.size() / 2],
                        times.back(), named ? "yes" : "NO");
        }
    }
    return 0;
}
