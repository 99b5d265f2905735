// Control points in the main window: adding by click, dragging markers, grid
// edits, deletion with renumbering, the grid's current point moving the view.
#include "app_test_util.h"
#include "app/points/point_grid.h"
#include "app/points/point_markers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QSpinBox>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaryx {

namespace {

using Column = ControlPointModel::Column;
using Command = MainWindow::Command;

// Shows the main window with a 400 x 300 picture at zoom 100, where one picture pixel is one
// screen pixel. It turns linking on so the point grid and markers are active, and finds the grid.
class PointsWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(900, 700), QSize(400, 300), QColor(90, 140, 200)));
        ASSERT_EQ(view->bitmapWidth(), 400);
        view->setZoom(100);
        w->points().setLinking(true);
        grid = w->findChild<PointGrid*>();
        ASSERT_NE(grid, nullptr);
        // Lets the window apply pending updates before each test starts.
        QCoreApplication::processEvents();
    }

    QWidget* port() const { return view->viewport(); }
    // The screen pixel at the top-left of picture pixel (x, y).
    QPoint at(int x, int y) const { return view->bitmapToScreen(QPointF(x, y)); }

    // Sends the event straight to the viewport. A move carries NoButton as its own button, with
    // the pressed buttons passed in held.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {})
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(pos), port()->mapToGlobal(QPointF(pos)), button, held, mods);
        QApplication::sendEvent(port(), &e);
    }
    void click(QPoint pos)
    {
        mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton);
    }
    void addByClick(int x, int y)
    {
        trigger(*w, Command::AddPoint);
        click(at(x, y));
    }
    QStringList markerTexts() const
    {
        QStringList t;
        // Every overlay returned by markers() is taken to be a point marker here.
        for (OverlayItem* h : markers())
            t << QString::number(static_cast<PointMarkerItem*>(h)->number());
        return t;
    }
    int current() const { return w->points().currentRow(); }

    PointGrid* grid = nullptr;
};

}  // namespace

TEST_F(PointsWindow, AddModeClickPlacesNumberedPoints)
{
    trigger(*w, Command::AddPoint);
    EXPECT_TRUE(w->points().isAdding());
    EXPECT_EQ(w->statusText(2), "Чтобы добавить точку привязки, щелкните на изображении");
    EXPECT_EQ(view->viewCursor().shape(), Qt::CrossCursor);

    // A click in add mode places one point and ends add mode; the point's coordinates start as not
    // given.
    click(at(0, 0));
    EXPECT_FALSE(w->points().isAdding());
    EXPECT_EQ(w->statusText(2), "");
    ASSERT_EQ(model->count(), 1);
    EXPECT_EQ(model->point(0), (ControlPoint{1, 0, 0, std::nullopt, std::nullopt}));

    // The right edge itself is still accepted by the click.
    addByClick(400, 150);
    ASSERT_EQ(model->count(), 2);
    EXPECT_EQ(model->point(1).number, 2);
    // x = 400 equals the picture width, yet the click accepts it; the grid editor in a later test
    // rejects the same value.
    EXPECT_EQ(model->point(1).x, 400);

    const QList<OverlayItem*> m = markers();
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ((m[1])->corners(), pointBox(400, 150));
    EXPECT_EQ(markerTexts(), (QStringList{"1", "2"}));
    // The newest point is chosen and its row is current.
    EXPECT_TRUE((m[1])->isChosen());
    EXPECT_EQ(current(), 1);
}

TEST_F(PointsWindow, ClickOutsideThePictureKeepsAddMode)
{
    trigger(*w, Command::AddPoint);
    // x = 401 and y = -1 lie outside the picture, so neither click places anything.
    click(at(401, 10));   // one pixel beyond the right edge
    click(at(10, -1));
    EXPECT_TRUE(w->points().isAdding());
    EXPECT_EQ(model->count(), 0);
    // Esc leaves add mode.
    QTest::keyClick(port(), Qt::Key_Escape);
    EXPECT_FALSE(w->points().isAdding());
    EXPECT_EQ(w->statusText(2), "");
}

TEST_F(PointsWindow, GestureThatScrollsPlacesNothing)
{
    view->setZoom(400);
    view->setViewXY(200, 200);
    trigger(*w, Command::AddPoint);
    const QPoint start(200, 200);
    // At zoom 400 the press, move and release drag the view: moving the mouse 60 pixels left
    // scrolls viewX from 200 to 260.
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, start + QPoint(-60, -40), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start + QPoint(-60, -40), Qt::NoButton);
    EXPECT_EQ(view->viewX(), 260);   // it did scroll
    EXPECT_EQ(model->count(), 0);
    EXPECT_TRUE(w->points().isAdding());

    // A plain click afterwards places the point under it and ends add mode.
    const QPointF p = view->screenToBitmap(QPoint(300, 250));
    click(QPoint(300, 250));
    ASSERT_EQ(model->count(), 1);
    EXPECT_EQ(model->point(0).x, int(p.x()));
    EXPECT_EQ(model->point(0).y, int(p.y()));
    EXPECT_FALSE(w->points().isAdding());
}

TEST_F(PointsWindow, DraggingAMarkerMovesItsPointInTheGridAtOnce)
{
    addByClick(100, 100);
    addByClick(300, 200);
    // Row 1 is made current first, so the press on marker 1 has to switch it back to row 0.
    grid->setCurrentRecord(1);
    const QPoint on = at(100, 100);
    // Hovering over the marker switches the object interaction on.
    mouse(QEvent::MouseMove, on, Qt::NoButton);
    EXPECT_TRUE(view->objectInteraction());
    EXPECT_EQ(view->viewCursor().shape(), Qt::SizeAllCursor);

    mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
    EXPECT_EQ(current(), 0);   // the press made its point current
    // At zoom 100 the drag of 25 by 12 screen pixels moves the point from (100, 100) to (125,
    // 112).
    mouse(QEvent::MouseMove, on + QPoint(20, 10), Qt::LeftButton);
    mouse(QEvent::MouseMove, on + QPoint(25, 12), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, on + QPoint(25, 12), Qt::NoButton);

    EXPECT_EQ(model->point(0).x, 125);
    EXPECT_EQ(model->point(0).y, 112);
    // The grid shows the new x without any event processing.
    EXPECT_EQ(grid->model()->data(grid->indexOf(0, Column::X)).toInt(), 125);
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ((markers()[0])->corners(), pointBox(125, 112));
    EXPECT_EQ(model->point(1).x, 300);
}

TEST_F(PointsWindow, ShiftHoverLeavesTheMarkerAlone)
{
    addByClick(100, 100);
    view->setObjectInteraction(false);
    // With object interaction off, a Shift hover does not switch it on, as the cursor shows.
    mouse(QEvent::MouseMove, at(100, 100), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NE(view->viewCursor().shape(), Qt::SizeAllCursor);
    // A drag from it with Shift is the view's (a scroll) and leaves the point where it was.
    mouse(QEvent::MouseButtonPress, at(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(view->overlays()->draggedItem(), nullptr);
    mouse(QEvent::MouseMove, at(100, 100) - QPoint(30, 0), Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, at(100, 100) - QPoint(30, 0), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(model->point(0).x, 100);
    EXPECT_EQ(model->point(0).y, 100);
}

TEST_F(PointsWindow, GridEditMovesTheMarker)
{
    addByClick(50, 60);
    const QModelIndex index = grid->indexOf(0, Column::X);
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto* spin = qobject_cast<QSpinBox*>(grid->indexWidget(index));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "250");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();   // the grid commits a finished edit through the event queue
    EXPECT_EQ(model->point(0).x, 250);
    EXPECT_EQ((markers()[0])->corners(), pointBox(250, 60));

    // The picture's width bounds the editor: 400 is one too far.
    grid->edit(index);
    spin = qobject_cast<QSpinBox*>(grid->indexWidget(index));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "400");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The editor refuses 400: the value stays 250 and a message gives the range 0 to 399.
    EXPECT_EQ(model->point(0).x, 250);
    ASSERT_NE(ui.last("message"), nullptr);
    EXPECT_EQ(ui.last("message")->text, "Точки привязки не могут выходить за границы изображения. "
                                        "Значение должно быть в диапазоне от 0 до 399");
}

TEST_F(PointsWindow, SelectingARowCentresAnInvisiblePoint)
{
    addByClick(10, 10);
    addByClick(390, 290);
    // At zoom 400 each picture pixel is four screen pixels, so point 2 at (390, 290) sits near
    // (1560, 1160) in the scrolled area.
    view->setZoom(400);
    view->setViewXY(0, 0);
    const int cw = view->clientWidth(), ch = view->clientHeight();

    // Point 2 lies far outside the visible part: the view centres it.
    grid->setCurrentRecord(0);
    view->setViewXY(0, 0);
    const QRect cell = grid->visualRect(grid->indexOf(1, Column::Longitude));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(current(), 1);
    // The scroll range ends where the view's own reckoning puts it.
    const int maxX = view->horizontalScrollBar()->maximum(), maxY = view->verticalScrollBar()->maximum();
    // Centring puts the point at half the client width, but never past the scrollbar's maximum.
    EXPECT_EQ(view->viewX(), std::min(390 * 4 - cw / 2, maxX));
    EXPECT_EQ(view->viewY(), std::min(290 * 4 - ch / 2, maxY));
    EXPECT_TRUE((markers()[1])->isChosen());
    EXPECT_FALSE((markers()[0])->isChosen());

    // Point 1 becomes visible after scrolling back; selecting it only changes the selection.
    view->setViewXY(0, 0);
    const QRect first = grid->visualRect(grid->indexOf(0, Column::Longitude));
    // Point 1 maps to (40, 40) on screen, already visible, so the view stays at 0, 0.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(view->viewX(), 0);
    EXPECT_EQ(view->viewY(), 0);
    EXPECT_TRUE((markers()[0])->isChosen());
}

TEST_F(PointsWindow, DeletionAsksAndRenumbers)
{
    // Four points at x 50, 110, 170 and 230, numbered 1 to 4.
    for (int i = 0; i < 4; ++i)
        addByClick(50 + 60 * i, 100);
    grid->setCurrentRecord(1);

    // The test UI answers the confirmation from this list; No leaves all four points.
    ui.answers = {QMessageBox::No};
    trigger(*w, Command::DeletePoint);
    EXPECT_EQ(model->count(), 4);
    ASSERT_NE(ui.last("ask"), nullptr);
    EXPECT_EQ(ui.last("ask")->caption, "Удаление");
    EXPECT_EQ(ui.last("ask")->text, "Удалить точку?");

    ui.answers = {QMessageBox::Yes};
    // Yes removes row 1 (x = 110). The rest are renumbered 1 to 3, markers included, and row 1
    // stays current, now holding the point at x = 170.
    trigger(*w, Command::DeletePoint);
    ASSERT_EQ(model->count(), 3);
    std::vector<int> numbers, xs;
    for (const ControlPoint& p : model->points()) {
        numbers.push_back(p.number);
        xs.push_back(p.x);
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(xs, (std::vector<int>{50, 170, 230}));
    EXPECT_EQ(markerTexts(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE((markers()[1])->isChosen());

    // The last point deleted: the new last one becomes current and selected.
    grid->setCurrentRecord(2);
    ui.answers = {QMessageBox::Yes};
    // Deleting row 2, the last one, moves current to row 1, the new last row.
    trigger(*w, Command::DeletePoint);
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE((markers()[1])->isChosen());

    addByClick(20, 20);
    // The new number is 3, following the renumbered count rather than the old highest number 4.
    EXPECT_EQ(model->point(2).number, 3);
}

TEST_F(PointsWindow, LinkingSwitchHidesAndShowsGridAndMarkers)
{
    addByClick(100, 100);
    addByClick(200, 100);
    // Linking off hides the grid, gives every marker an empty style and clears its chosen state,
    // gives the picture frame every style, and disables both point commands.
    w->points().setLinking(false);
    EXPECT_FALSE(grid->isVisible());
    for (OverlayItem* h : markers()) {
        EXPECT_EQ((h)->style(), OverlayStyles());
        EXPECT_FALSE((h)->isChosen());
    }
    EXPECT_EQ((w->picture().frameItem())->style(), kAllOverlayStyles);
    w->updateActions();
    EXPECT_FALSE(w->action(Command::AddPoint)->isEnabled());
    EXPECT_FALSE(w->action(Command::DeletePoint)->isEnabled());

    w->points().setLinking(true);
    EXPECT_TRUE(grid->isVisible());
    for (OverlayItem* h : markers())
        EXPECT_EQ((h)->style(), PointMarkers::kStyle);
    // Positions survive the switch: marker 2 is still at (200, 100).
    EXPECT_EQ((markers()[1])->corners(), pointBox(200, 100));
}

// Points appended while "Привязка" is off keep their markers hidden until it goes on.
TEST_F(PointsWindow, MarkersOfHiddenPointsStayHidden)
{
    w->points().setLinking(false);
    w->points().appendPoint({1, 30, 40, std::nullopt, std::nullopt});
    ASSERT_EQ(markerCount(), 1);
    EXPECT_EQ((markers()[0])->style(), OverlayStyles());
    // Edits to a hidden point still move its marker.
    model->setData(model->indexOf(0, Column::X), 35);
    EXPECT_EQ((markers()[0])->style(), OverlayStyles());
    EXPECT_EQ((markers()[0])->corners(), pointBox(35, 40));
    w->points().setLinking(true);
    EXPECT_EQ((markers()[0])->style(), PointMarkers::kStyle);
}

TEST_F(PointsWindow, MarkersArePaintedCentredAtEveryZoom)
{
    addByClick(40, 30);   // selected: yellow centre
    struct Case {
        double zoom;
        int offset;
    };
    // At zoom 100 and 50 the yellow centre is on the point's top-left screen pixel; at 400 it is
    // one pixel down and to the right. The black ring is checked 6 pixels above it and 7 to its
    // left.
    for (const Case c : {Case{100, 0}, Case{400, 1}, Case{50, 0}}) {
        SCOPED_TRACE(c.zoom);
        view->setZoom(c.zoom);
        view->setViewXY(0, 0);
        const QImage shot = port()->grab().toImage();
        const QPoint p = at(40, 30) + QPoint(c.offset, c.offset);
        EXPECT_EQ(shot.pixelColor(p), QColor(255, 255, 0));
        EXPECT_EQ(shot.pixelColor(p + QPoint(0, -6)), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(p + QPoint(-7, 0)), QColor(Qt::black));
    }
}

TEST_F(PointsWindow, SwitchingPointsOffEndsAddMode)
{
    trigger(*w, Command::AddPoint);
    // Turning linking off ends add mode, so a later click adds nothing.
    w->points().setLinking(false);
    EXPECT_FALSE(w->points().isAdding());
    click(at(10, 10));
    EXPECT_EQ(model->count(), 0);
}

}  // namespace tessaryx
