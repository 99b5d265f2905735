// Edit -> overlay shown: how long the reference map takes to show the picture
// warped anew after a point moved, for pictures of several sizes.
//
//   bench_map_overlay [megapixels...]          (default: 10 100)
//
// Builds a picture of that many pixels (a 4:3 grid of coloured squares) with
// its halved copies, ties it to the map with six points, shows a 1200 x 800
// map at the level that fits the whole picture and at four levels closer,
// then moves one point twenty times and measures each time from the edit to
// the new warp's arrival (the window's event loop running meanwhile, as in
// the program). Prints mean and slowest per size and level. Runs headless.
#include "app/map/map_view.h"
#include "app/map/warp_overlay.h"
#include "engine/io/gdal_setup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tessaryx;

namespace {

std::vector<QImage> makePicture(double megapixels)
{
    const int width = int(std::sqrt(megapixels * 1e6 * 4.0 / 3.0));
    const int height = width * 3 / 4;
    QImage full(width, height, QImage::Format_RGB32);
    QPainter p(&full);
    const int cell = std::max(1, width / 40);
    for (int y = 0; y < height; y += cell)
        for (int x = 0; x < width; x += cell)
            p.fillRect(x, y, cell, cell, QColor::fromHsv((x / cell * 37 + y / cell * 11) % 360, 160, 230));
    p.end();
    std::vector<QImage> levels{full};
    while (levels.back().width() > 256)
        levels.push_back(levels.back().scaled(levels.back().size() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return levels;
}

QPointF placed(double u, double v)  // u, v in 0..1 across the picture: about 20 x 15 km near Moscow
{
    return {37.45 + u * 0.32 + v * 0.01, 55.82 - v * 0.135 + u * 0.005 + u * v * 0.002};
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    initGdal(QString());
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {10, 100};
    QTemporaryDir cache;
    for (const double mp : sizes) {
        const std::vector<QImage> levels = makePicture(mp);
        const int w = levels.front().width(), h = levels.front().height();
        std::vector<ControlPoint> points;
        int n = 1;
        for (const QPointF uv : {QPointF(0.02, 0.03), QPointF(0.97, 0.02), QPointF(0.98, 0.96), QPointF(0.03, 0.97),
                                 QPointF(0.5, 0.5), QPointF(0.3, 0.7)}) {
            const QPointF ll = placed(uv.x(), uv.y());
            points.push_back({n++, int(uv.x() * w), int(uv.y() * h), ll.x(), ll.y()});
        }
        MapView view(cache.path());
        view.resize(1200, 800);
        view.show();
        auto* overlay = new WarpOverlay(&view);
        QObject::connect(&view, &MapView::viewChanged, overlay, &WarpOverlay::refresh);
        overlay->setPicture(levels);
        const QPointF middle = placed(0.5, 0.5);
        for (const int zoom : {11, 13, 15}) {
            view.setZoom(zoom);
            view.centreOn(middle.x(), middle.y());
            overlay->setPoints(points, PointsCrs{}, Transformation::ThinPlateSpline, PixelRect{});
            QSignalSpy first(overlay, &WarpOverlay::warped);
            while (!overlay->isSettled())
                first.wait(5000);
            std::vector<double> times;
            for (int i = 0; i < 20; ++i) {
                std::vector<ControlPoint> moved = points;
                moved[4].x += (i % 2 ? 3 : -3) * (i + 1);
                QSignalSpy warped(overlay, &WarpOverlay::warped);
                QElapsedTimer clock;
                clock.start();
                overlay->setPoints(moved, PointsCrs{}, Transformation::ThinPlateSpline, PixelRect{});
                while (!overlay->isSettled())
                    warped.wait(5000);
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
                if (overlay->shown().image.isNull()) {
                    std::fprintf(stderr, "no overlay: %s\n", qPrintable(overlay->shown().error));
                    return 1;
                }
            }
            double sum = 0;
            for (double t : times)
                sum += t;
            std::printf("%6.1f Mpx (%d x %d)  level %2d: edit -> overlay shown mean %7.1f ms, slowest %7.1f ms\n", mp, w,
                        h, zoom, sum / double(times.size()), *std::max_element(times.begin(), times.end()));
            std::fflush(stdout);
        }
    }
    return 0;
}
