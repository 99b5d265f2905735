// The warped picture over the reference map: where the points put it, the
// newest edit wins, and the reduced copy matches the map's detail.
#include "app/map/map_view.h"
#include "app/map/warp_overlay.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace tessaryx;

namespace {

// An exact affine placement, so that the first-order fit is the placement itself.
QPointF placed(double x, double y)
{
    return {30.30 + x * 0.0002 - y * 0.00003, 59.95 - y * 0.0001 - x * 0.00002};
}

std::vector<ControlPoint> affinePoints()
{
    std::vector<ControlPoint> points;
    int n = 1;
    for (const QPoint p : {QPoint(0, 0), QPoint(800, 20), QPoint(790, 600), QPoint(10, 590), QPoint(400, 300)}) {
        const QPointF ll = placed(p.x(), p.y());
        points.push_back({n++, p.x(), p.y(), ll.x(), ll.y()});
    }
    return points;
}

// A white picture with a red mark around (mx, my), and its halved copies.
std::vector<QImage> pictureWithMark(int mx, int my)
{
    QImage full(800, 600, QImage::Format_RGB32);
    full.fill(Qt::white);
    for (int y = my - 3; y < my + 3; ++y)
        for (int x = mx - 3; x < mx + 3; ++x)
            full.setPixelColor(x, y, Qt::red);
    std::vector<QImage> levels{full};
    while (levels.back().width() > 50)
        levels.push_back(levels.back().scaled(levels.back().size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return levels;
}

std::optional<QPointF> redCentre(const QImage& screen)
{
    double sx = 0, sy = 0, w = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            const double redness = std::max(0, c.red() - c.green());
            sx += redness * (x + 0.5);
            sy += redness * (y + 0.5);
            w += redness;
        }
    if (w < 255)
        return std::nullopt;
    return QPointF(sx / w, sy / w);
}

TEST(WarpOverlay, ThePictureLandsWhereItsPointsPutIt)
{
    QTemporaryDir cache;
    MapView view(cache.path());
    view.resize(500, 400);
    view.show();
    WarpOverlay overlay(&view);
    QObject::connect(&view, &MapView::viewChanged, &overlay, &WarpOverlay::refresh);
    const int mx = 520, my = 210;
    overlay.setPicture(pictureWithMark(mx, my));
    overlay.setPoints(affinePoints(), PointsCrs{}, Transformation::Polynomial1, PixelRect{});
    const QPointF mark = placed(mx, my);
    for (const int zoom : {13, 15}) {
        view.setZoom(zoom);
        view.centreOn(mark.x(), mark.y());
        QTRY_VERIFY_WITH_TIMEOUT(overlay.isSettled(), 10000);
        ASSERT_FALSE(overlay.shown().image.isNull()) << overlay.shown().error.toStdString();
        view.viewport()->repaint();
        const auto found = redCentre(view.viewport()->grab().toImage());
        ASSERT_TRUE(found) << zoom;
        const QPointF expected = view.viewportPosOf(mark.x(), mark.y());
        EXPECT_NEAR(found->x(), expected.x(), 1.0) << zoom;
        EXPECT_NEAR(found->y(), expected.y(), 1.0) << zoom;
    }
}

TEST(WarpOverlay, TheNewestEditWinsAndTooFewPointsClearIt)
{
    QTemporaryDir cache;
    MapView view(cache.path());
    view.resize(400, 300);
    view.show();
    WarpOverlay overlay(&view);
    overlay.setPicture(pictureWithMark(100, 100));
    view.setZoom(12);
    const QPointF middle = placed(400, 300);
    view.centreOn(middle.x(), middle.y());
    std::vector<ControlPoint> points = affinePoints();
    // A burst of edits, as while a marker is dragged: one warp after another,
    // the last one's result on the screen.
    QSignalSpy warped(&overlay, &WarpOverlay::warped);
    for (int i = 0; i < 10; ++i) {
        points[4].x = 400 + i;
        overlay.setPoints(points, PointsCrs{}, Transformation::Polynomial1, PixelRect{});
        QTest::qWait(3);
    }
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isSettled(), 10000);
    EXPECT_FALSE(overlay.shown().image.isNull());
    EXPECT_EQ(overlay.shownSerial(), overlay.requestedSerial());
    EXPECT_LT(warped.count(), 10);  // stale warps were dropped, not all drawn

    // Polynomial2 wants six points: five give its reason and no picture.
    overlay.setPoints(points, PointsCrs{}, Transformation::Polynomial2, PixelRect{});
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isSettled(), 10000);
    EXPECT_TRUE(overlay.shown().image.isNull());
    EXPECT_FALSE(overlay.shown().error.isEmpty());
    overlay.setPoints({points.begin(), points.begin() + 2}, PointsCrs{}, Transformation::Automatic, PixelRect{});
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isSettled(), 10000);
    EXPECT_TRUE(overlay.shown().image.isNull());
}

TEST(WarpOverlay, TheReducedCopyMatchesTheMapsDetail)
{
    const struct {
        double pictureToScreen;
        int levels;
        int level;
    } cases[] = {{0.3, 5, 0}, {1.0, 5, 0}, {1.9, 5, 0}, {2.0, 5, 1}, {7.9, 5, 2}, {100.0, 5, 4}, {8.0, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(WarpOverlay::levelFor(c.pictureToScreen, c.levels), c.level) << c.pictureToScreen;
}

}  // namespace
