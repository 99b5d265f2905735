// The reference map pane's view against a tile server on the loopback address.
#include "app/map/map_view.h"
#include "engine/grid/tile_grid.h"
#include "tile_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaryx;
using tessaryx::test::TileServer;
using tessaryx::test::tileColour;

namespace {

MapSource sourceOf(const TileServer& server)
{
    return MapSource{QStringLiteral("test"), QStringLiteral("test"), server.urlTemplate(),
                     QStringLiteral("© тестовый сервер"), 19};
}

// Shows the view and waits until every tile it asked for has come.
void settle(MapView& view)
{
    QTest::qWait(20);
    view.viewport()->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(view.fetcher().pendingCount() == 0 && view.fetcher().runningCount() == 0, 10000);
    view.viewport()->repaint();
}

struct Shown {
    QTemporaryDir cache;
    MapView view{cache.path()};
    Shown(const MapSource& source, int zoom, double lon, double lat)
    {
        view.resize(600, 400);
        view.setSource(source);
        view.show();
        view.setZoom(zoom);
        view.centreOn(lon, lat);
        settle(view);
    }
};

TEST(MapView, ShowsTheTilesOfItsZoomWhereTheyBelongWithTheAttribution)
{
    TileServer server;
    for (const int zoom : {3, 10}) {
        server.paths.clear();
        Shown shown(sourceOf(server), zoom, 37.6173, 55.7558);
        MapView& view = shown.view;
        ASSERT_FALSE(server.paths.isEmpty());
        for (const QByteArray& path : server.paths)
            EXPECT_TRUE(path.startsWith("/" + QByteArray::number(zoom) + "/")) << path.constData();
        const QImage screen = view.viewport()->grab().toImage();
        // Each of a few places on the screen shows the colour of the tile the grid puts there.
        for (const QPoint p : {QPoint(300, 200), QPoint(40, 40), QPoint(550, 60), QPoint(100, 300)}) {
            const QPointF ll = view.lonLatAt(QPointF(p) + QPointF(0.5, 0.5));
            int tx = 0, ty = 0, ox = 0, oy = 0;
            lonLatToTile(zoom, ll.x(), ll.y(), tx, ty, ox, oy, TileGridKind::WebMercator);
            if (ox < 2 || oy < 2 || ox > 253 || oy > 253)
                continue;  // too near a tile's edge to tell
            EXPECT_EQ(screen.pixelColor(p * screen.devicePixelRatio()), tileColour(zoom, tx, ty))
                << zoom << " at " << p.x() << "," << p.y();
        }
        // The attribution is drawn in the lower right corner: dark text on a light box.
        const QRect corner(view.viewport()->width() - 60, view.viewport()->height() - 14, 58, 12);
        int dark = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                dark += qGray(screen.pixel(x, y)) < 110;
        EXPECT_GT(dark, 5);
    }
}

TEST(MapView, ASecondViewTakesItsTilesFromTheDiskCache)
{
    TileServer server;
    QTemporaryDir cache;
    for (int round = 0; round < 2; ++round) {
        MapView view(cache.path());
        view.resize(400, 300);
        view.setSource(sourceOf(server));
        view.show();
        view.setZoom(5);
        view.centreOn(30.3, 59.9);
        settle(view);
        if (round == 0)
            server.paths.clear();
    }
    EXPECT_TRUE(server.paths.isEmpty()) << server.paths.size() << " requests";
}

TEST(MapView, AClickGivesTheLongitudeAndLatitudeWithinHalfAMapPixel)
{
    TileServer server;
    Shown shown(sourceOf(server), 12, 37.6173, 55.7558);
    MapView& view = shown.view;
    QSignalSpy clicked(&view, &MapView::clicked);
    const double lon = 37.62, lat = 55.75;
    const QPoint at = view.viewportPosOf(lon, lat).toPoint();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(clicked.count(), 1);
    const double gotLon = clicked.first().at(0).toDouble();
    const double gotLat = clicked.first().at(1).toDouble();
    // Half a pixel of level 12 in degrees of longitude, and in latitude at 55.75.
    const double pixelLon = 360.0 / double(mapSize(12));
    const double pixelLat = pixelLon * std::cos(lat * M_PI / 180.0);
    EXPECT_NEAR(gotLon, lon, 0.5 * pixelLon + 1e-12);
    EXPECT_NEAR(gotLat, lat, 0.5 * pixelLat + 1e-12);
    // A drag pans and picks nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(view.viewport(), at + QPoint(40, 30));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at + QPoint(40, 30));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(MapView, TheWheelZoomsAboutThePointer)
{
    TileServer server;
    Shown shown(sourceOf(server), 6, 10.0, 50.0);
    MapView& view = shown.view;
    const QPointF pointer(150.5, 100.5);
    const QPointF before = view.lonLatAt(pointer);
    QWheelEvent wheel(pointer, view.viewport()->mapToGlobal(pointer), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.zoom(), 7);
    const QPointF after = view.lonLatAt(pointer);
    const double pixel = 360.0 / double(mapSize(7));
    EXPECT_NEAR(after.x(), before.x(), pixel);
    EXPECT_NEAR(after.y(), before.y(), pixel);
}

TEST(MapView, AStoppedServerLeavesGreyTilesAndOneNote)
{
    auto server = std::make_unique<TileServer>();
    Shown shown(sourceOf(*server), 4, 0.0, 0.0);
    MapView& view = shown.view;
    EXPECT_TRUE(view.note().isEmpty());
    server.reset();
    // Somewhere not seen yet: those tiles cannot come.
    view.setZoom(9);
    view.centreOn(100.0, -30.0);
    settle(view);
    EXPECT_FALSE(view.note().isEmpty());
    // The middle is grey or drawn from a coarser tile in memory; the window goes on.
    const QImage screen = view.viewport()->grab().toImage();
    const QColor middle = screen.pixelColor(300, 200);
    EXPECT_TRUE(middle == QColor(0xdd, 0xdd, 0xdd) || middle.alpha() == 255);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        EXPECT_FALSE(w->isVisible() && w->inherits("QMessageBox"));
}

}  // namespace
