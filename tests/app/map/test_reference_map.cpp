// The reference map beside the picture in the main window: points picked on
// it, created from either side, chosen in both places, dragged on the map,
// each edit one undo step; the misses as arrows on both views.
#include "app/main/main_window.h"
#include "app/map/map_pane.h"
#include "app/map/map_point_item.h"
#include "app/map/map_view.h"
#include "app/map/reference_map.h"
#include "app/points/control_point_model.h"
#include "app/points/point_editor.h"
#include "app/points/point_history.h"
#include "app/view/residual_arrows.h"
#include "app_test_util.h"
#include "engine/grid/tile_grid.h"
#include "engine/points/points_crs.h"
#include "tile_server.h"

#include <QAction>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

class ReferenceMapWindow : public PictureWindowTest {
protected:
    test::TileServer server;

    void SetUp() override
    {
        // The map's tiles come from the loopback server, never from a public one.
        QSettings settings;
        settings.remove(QStringLiteral("ReferenceMap"));
        settings.setValue(QStringLiteral("ReferenceMap/Source"), QStringLiteral("custom"));
        settings.setValue(QStringLiteral("ReferenceMap/CustomUrl"), server.urlTemplate());
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(1200, 700), QSize(400, 300), QColor(90, 140, 200)));
        view->setZoom(100);
        w->points().setLinking(true);
        trigger(*w, Command::ReferenceMap);
        ref = w->referenceMap();
        ASSERT_NE(ref, nullptr);
        map = ref->pane()->view();
        ASSERT_TRUE(map->isVisible());
        map->setZoom(14);
        map->centreOn(37.62, 55.75);
        QCoreApplication::processEvents();
    }

    void clickMap(QPoint pos) { QTest::mouseClick(map->viewport(), Qt::LeftButton, {}, pos); }
    // Lets the fit's once-per-pass notice reach the map.
    void settle() { QTest::qWait(20); }

    ReferenceMap* ref = nullptr;
    MapView* map = nullptr;
};

TEST_F(ReferenceMapWindow, AClickOnTheMapGivesTheChosenPointItsPlaceAsOneStep)
{
    for (const PointsCrs crs : {PointsCrs{PointsCrs::Kind::Wgs84}, PointsCrs{PointsCrs::Kind::Pulkovo1942}}) {
        SCOPED_TRACE(pointsCrsKey(crs).toStdString());
        w->points().clear();
        w->points().setPointsCrs(crs);
        w->points().appendPoint({1, 120, 80, std::nullopt, std::nullopt});
        w->points().setCurrentRowQuietly(0);
        settle();
        const QPoint at(300, 220);
        const QPointF picked = map->lonLatAt(QPointF(at));
        clickMap(at);
        const ControlPoint p = model->point(0);
        ASSERT_TRUE(p.lon && p.lat);
        // Stored in the points' own system: WGS 84's numbers, or Pulkovo's, about 100 m off them.
        const auto [lon, lat] = lonLatFromWgs84(picked.x(), picked.y(), crs);
        const double pixel = 360.0 / double(mapSize(14));
        EXPECT_NEAR(*p.lon, lon, pixel);
        EXPECT_NEAR(*p.lat, lat, pixel);
        const double shift = std::hypot((*p.lon - picked.x()) * std::cos(55.75 * M_PI / 180), *p.lat - picked.y()) * 111320;
        if (crs.kind == PointsCrs::Kind::Pulkovo1942)
            EXPECT_GT(shift, 50);
        else
            EXPECT_LT(shift, 1);
        // Its marker appears on the map where the click was, numbered.
        settle();
        MapPointItem* marker = ref->markerOf(0);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->number(), 1);
        const QPointF shown = map->mapFromScene(marker->pos());
        EXPECT_NEAR(shown.x(), at.x(), 1.0);
        EXPECT_NEAR(shown.y(), at.y(), 1.0);
        // One step: undone, the point has no coordinates again.
        EXPECT_EQ(w->points().history().undoText(), QStringLiteral("Изменение координат точки"));
        w->points().history().undo();
        EXPECT_FALSE(model->point(0).lon);
        w->points().history().redo();
        EXPECT_TRUE(model->point(0).lon);
    }
}

TEST_F(ReferenceMapWindow, APointCanBeStartedOnTheMap)
{
    trigger(*w, Command::AddPoint);
    const QPoint onMap(250, 200);
    const QPointF picked = map->lonLatAt(QPointF(onMap));
    clickMap(onMap);
    EXPECT_TRUE(ref->hasPendingPlace());
    EXPECT_EQ(model->count(), 0);
    // Then on the picture: one point with both halves, one undo step.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->bitmapToScreen(QPointF(150.5, 90.5)));
    ASSERT_EQ(model->count(), 1);
    const ControlPoint p = model->point(0);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 90);
    ASSERT_TRUE(p.lon && p.lat);
    EXPECT_NEAR(*p.lon, picked.x(), 1e-6);
    EXPECT_NEAR(*p.lat, picked.y(), 1e-6);
    EXPECT_FALSE(ref->hasPendingPlace());
    w->points().history().undo();
    EXPECT_EQ(model->count(), 0);
}

TEST_F(ReferenceMapWindow, ChoosingAPointInOnePlaceChoosesItEverywhere)
{
    w->points().appendPoint({1, 100, 100, 37.61, 55.755});
    w->points().appendPoint({2, 300, 200, 37.63, 55.745});
    settle();
    ASSERT_NE(ref->markerOf(0), nullptr);
    ASSERT_NE(ref->markerOf(1), nullptr);
    // The last point appended is the current one, on the map too.
    EXPECT_TRUE(ref->markerOf(1)->isChosen());
    EXPECT_FALSE(ref->markerOf(0)->isChosen());
    // A press on the first marker on the map makes it current in the grid.
    const QPoint first = map->mapFromScene(ref->markerOf(0)->pos());
    QTest::mouseClick(map->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(w->points().currentRow(), 0);
    EXPECT_TRUE(ref->markerOf(0)->isChosen());
    EXPECT_FALSE(ref->markerOf(1)->isChosen());
    // A press on a marker picks nothing: the coordinates stay.
    EXPECT_DOUBLE_EQ(*model->point(0).lon, 37.61);
    // Chosen in the grid: chosen on the map.
    w->points().setCurrentRowQuietly(1);
    EXPECT_TRUE(ref->markerOf(1)->isChosen());
    EXPECT_FALSE(ref->markerOf(0)->isChosen());
}

TEST_F(ReferenceMapWindow, DraggingAMarkerOnTheMapMovesThePointsCoordinatesAsOneStep)
{
    w->points().appendPoint({1, 100, 100, 37.61, 55.755});
    settle();
    const QPoint from = map->mapFromScene(ref->markerOf(0)->pos());
    const QPoint to = from + QPoint(60, 25);
    const QPointF target = map->lonLatAt(QPointF(to));
    QTest::mousePress(map->viewport(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 6; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * i / 6),
                         map->viewport()->mapToGlobal(QPointF(from + (to - from) * i / 6)), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(map->viewport(), &move);
    }
    QTest::mouseRelease(map->viewport(), Qt::LeftButton, {}, to);
    settle();
    const double pixel = 360.0 / double(mapSize(14));
    EXPECT_NEAR(*model->point(0).lon, target.x(), 2 * pixel);
    EXPECT_NEAR(*model->point(0).lat, target.y(), 2 * pixel);
    EXPECT_EQ(model->point(0).x, 100);  // the pixel stays
    w->points().history().undo();
    EXPECT_DOUBLE_EQ(*model->point(0).lon, 37.61);
    EXPECT_DOUBLE_EQ(*model->point(0).lat, 55.755);
    EXPECT_FALSE(w->points().history().canUndo());
}

TEST_F(ReferenceMapWindow, EachPointsMissIsAnArrowOnBothViewsTheWrongOneRed)
{
    // A 3 x 3 grid of points on an exact placement, one of them 20 pixels off.
    int n = 1;
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
            w->points().appendPoint({n++, 50 + 150 * x, 40 + 110 * y, 37.6 + 0.001 * (50 + 150 * x),
                                     55.76 - 0.0006 * (40 + 110 * y)});
    ControlPoint off = model->point(4);
    off.x += 20;
    model->setPoint(4, off);
    settle();
    const QList<ResidualArrows::Arrow>& onPicture = ref->pictureArrows()->arrows();
    const QList<ResidualArrows::Arrow>& onMap = ref->mapArrows()->arrows();
    ASSERT_EQ(onPicture.size(), 9);
    ASSERT_EQ(onMap.size(), 9);
    // The misplaced point's arrow: red, pointing back west on the picture by about its 20 pixels.
    EXPECT_TRUE(onPicture[4].standsOut);
    EXPECT_NEAR(onPicture[4].line.dx(), -20, 1);
    EXPECT_NEAR(onPicture[4].line.dy(), 0, 1);
    // On the map from its coordinates to where the others put its pixel: east.
    EXPECT_GT(onMap[4].line.dx(), 0);
    int red = 0;
    for (const auto& a : onPicture)
        red += a.standsOut;
    EXPECT_EQ(red, 1);
    // Drawn enlarged to be seen where the misses are below a few screen
    // pixels (level 8: 600 m a pixel), the lengths kept in proportion.
    map->setZoom(8);
    const QList<QLineF> screen = ResidualArrows::screenLines(onMap, map->viewportTransform());
    double longest = 0;
    for (const QLineF& l : screen)
        longest = std::max(longest, l.length());
    EXPECT_NEAR(longest, 40, 1e-6);
    EXPECT_NEAR(screen[4].length() / screen[0].length(), onMap[4].line.length() / onMap[0].line.length(), 1e-6);
}

TEST_F(ReferenceMapWindow, ThePaneIsHiddenAndShownFromTheViewMenuAndRemembered)
{
    QAction* toggle = w->action(Command::ReferenceMap);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QSettings().value(QStringLiteral("ReferenceMap/Shown")).toBool());
    trigger(*w, Command::ReferenceMap);
    EXPECT_FALSE(ref->pane()->isVisible());
    EXPECT_FALSE(QSettings().value(QStringLiteral("ReferenceMap/Shown")).toBool());
    w->updateActions();
    EXPECT_FALSE(toggle->isChecked());
    trigger(*w, Command::ReferenceMap);
    EXPECT_TRUE(ref->pane()->isVisible());
}

}  // namespace

}  // namespace tessaryx
