// Control points in the main window: adding by click, dragging markers, grid
// edits, deletion with renumbering, the grid's selection moving the view.
#include "apptestutil.h"
#include "pointgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 400 by 300 picture at zoom 100 with linking on, so markers can be placed and moved; processing
// events lets the layout settle before positions are taken.
class PointsWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowWithPicture(QSize(900, 700), QSize(400, 300), QColor(90, 140, 200)));
        ASSERT_EQ(view->BitmapWidth(), 400);
        view->SetZoom(100);
        w->cblinking->setChecked(true);
        QCoreApplication::processEvents();
    }

    QWidget* Port() const { return view->viewport(); }
    // The screen pixel at the top-left of picture pixel (x, y).
    QPoint At(int x, int y) const { return view->BitmapToScreen(QPointF(x, y)); }

    // Press and release report the left button as the cause, and moves report none. held is the
    // button state after the event, so a release passes NoButton.
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {})
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(pos), Port()->mapToGlobal(QPointF(pos)), button, held, mods);
        QApplication::sendEvent(Port(), &e);
    }
    void Click(QPoint pos)
    {
        Mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton);
    }
    // Add mode is entered before every click, because placing a point ends add mode.
    void AddByClick(int x, int y)
    {
        w->aAddPoint->trigger();
        Click(At(x, y));
    }
    QStringList MarkerTexts() const
    {
        QStringList t;
        for (int h : Markers())
            t << view->ObjText(h);
        return t;
    }
};

} // namespace

TEST_F(PointsWindow, AddModeClickPlacesNumberedPoints)
{
    w->aAddPoint->trigger();
    EXPECT_TRUE(w->appendpoint);
    EXPECT_EQ(w->StatusText(2), "Чтобы добавить точку привязки, щелкните на изображении");
    EXPECT_EQ(view->ViewCursor().shape(), Qt::CrossCursor);

    // A click at picture (0, 0) makes row 1 with those coordinates and no geographic values, and
    // leaves add mode.
    Click(At(0, 0));
    EXPECT_FALSE(w->appendpoint);
    EXPECT_EQ(w->StatusText(2), "");
    ASSERT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->Row(0).Number, 1);
    EXPECT_EQ(table->Row(0).imgx, 0);
    EXPECT_EQ(table->Row(0).imgy, 0);
    EXPECT_FALSE(table->Row(0).geox.has_value());
    EXPECT_FALSE(table->Row(0).geoy.has_value());

    // The right edge itself is still accepted by the click.
    AddByClick(400, 150);
    ASSERT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->Row(1).Number, 2);
    EXPECT_EQ(table->Row(1).imgx, 400);

    const QList<int> markers = Markers();
    ASSERT_EQ(markers.size(), 2);
    // A marker is a zero-size rectangle at its point, labelled with its number; the newest one is
    // selected and its row is current.
    EXPECT_EQ(view->ObjRect(markers[1]), (TObjRect{400, 150, 400, 150}));
    EXPECT_EQ(MarkerTexts(), (QStringList{"1", "2"}));
    EXPECT_TRUE(view->IsSelected(markers[1]));
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_EQ(w->PointCount(), 2);
}

TEST_F(PointsWindow, ClickOutsideThePictureKeepsAddMode)
{
    w->aAddPoint->trigger();
    // Both clicks fall outside the picture: x 401 is past the right edge and y -1 is above the
    // top, so no row is made and add mode stays.
    Click(At(401, 10));   // one pixel beyond the right edge
    Click(At(10, -1));
    EXPECT_TRUE(w->appendpoint);
    EXPECT_EQ(table->RecordCount(), 0);
    // Esc leaves add mode.
    QTest::keyClick(Port(), Qt::Key_Escape);
    EXPECT_FALSE(w->appendpoint);
    EXPECT_EQ(w->StatusText(2), "");
}

TEST_F(PointsWindow, GestureThatScrollsPlacesNothing)
{
    view->SetZoom(400);
    view->SetViewXY(200, 200);
    w->aAddPoint->trigger();
    const QPoint start(200, 200);
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // At zoom 400 a drag of -60, -40 scrolls the view, so ViewX goes from 200 to 260, and no point
    // is placed.
    Mouse(QEvent::MouseMove, start + QPoint(-60, -40), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, start + QPoint(-60, -40), Qt::NoButton);
    EXPECT_EQ(view->ViewX(), 260);   // it did scroll
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_TRUE(w->appendpoint);

    // A plain click afterwards places the point under it and ends add mode.
    const QPointF p = view->ScreenToBitmap(QPoint(300, 250));
    Click(QPoint(300, 250));
    ASSERT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->Row(0).imgx, int(p.x()));
    EXPECT_EQ(table->Row(0).imgy, int(p.y()));
    EXPECT_FALSE(w->appendpoint);
}

TEST_F(PointsWindow, DraggingAMarkerEditsItsRowUntilTheNextMove)
{
    AddByClick(100, 100);
    AddByClick(300, 200);
    table->SetCurrentRow(1);
    const QPoint on = At(100, 100);
    // Hovering over the marker switches the object interaction on.
    Mouse(QEvent::MouseMove, on, Qt::NoButton);
    EXPECT_TRUE(view->ObjectInteraction());
    EXPECT_EQ(view->ViewCursor().shape(), Qt::SizeAllCursor);

    // Pressing on marker 1 makes its row current even though row 2 was current before.
    Mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
    EXPECT_EQ(table->CurrentRow(), 0);   // the press made its row current
    // Two moves add up to 25, 12 screen pixels, which is 25, 12 picture pixels at zoom 100, so
    // (100, 100) becomes (125, 112).
    Mouse(QEvent::MouseMove, on + QPoint(20, 10), Qt::LeftButton);
    Mouse(QEvent::MouseMove, on + QPoint(25, 12), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, on + QPoint(25, 12), Qt::NoButton);

    // The row stays in edit state while the grid and bmpX already show the new x.
    EXPECT_EQ(table->State(), TPointTableState::Edit);
    EXPECT_EQ(table->Row(0).imgx, 125);
    EXPECT_EQ(table->Row(0).imgy, 112);
    EXPECT_EQ(w->bmpX, 125);
    EXPECT_EQ(w->gPoints->model()->data(w->gPoints->IndexOf(0, TPointField::imgx)).toInt(), 125);
    EXPECT_EQ(table->RecordCount(), 2);

    table->SetCurrentRow(1);   // moving to another row posts the drag
    EXPECT_EQ(table->State(), TPointTableState::Browse);
    EXPECT_EQ(view->ObjRect(Markers()[0]), (TObjRect{125, 112, 125, 112}));
}

TEST_F(PointsWindow, ShiftHoverLeavesTheMarkerAlone)
{
    AddByClick(100, 100);
    view->SetObjectInteraction(false);
    Mouse(QEvent::MouseMove, At(100, 100), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_FALSE(view->ObjectInteraction());
    EXPECT_NE(view->ViewCursor().shape(), Qt::SizeAllCursor);
}

TEST_F(PointsWindow, GridEditMovesTheMarker)
{
    AddByClick(50, 60);
    const QModelIndex index = w->gPoints->IndexOf(0, TPointField::imgx);
    w->gPoints->setCurrentIndex(index);
    w->gPoints->edit(index);
    auto* spin = qobject_cast<QSpinBox*>(w->gPoints->indexWidget(index));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "250");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();   // the grid commits a finished edit through the event queue
    EXPECT_EQ(table->Row(0).imgx, 250);
    // The marker follows the grid edit to (250, 60).
    EXPECT_EQ(view->ObjRect(Markers()[0]), (TObjRect{250, 60, 250, 60}));

    // The picture's width bounds the editor: 400 is one too far.
    w->gPoints->edit(index);
    spin = qobject_cast<QSpinBox*>(w->gPoints->indexWidget(index));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "400");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();
    // 400 is rejected, so x stays 250; the message gives the range 0 to 399 for a picture 400
    // wide.
    EXPECT_EQ(table->Row(0).imgx, 250);
    ASSERT_NE(ui.last("message"), nullptr);
    EXPECT_EQ(ui.last("message")->text, "Точки привязки не могут выходить за границы изображения. "
                                        "Значение должно быть в диапазоне от 0 до 399");
}

TEST_F(PointsWindow, SelectingARowCentresAnInvisiblePoint)
{
    AddByClick(10, 10);
    AddByClick(390, 290);
    view->SetZoom(400);
    view->SetViewXY(0, 0);
    // The client size is needed to work out the centred scroll position.
    const int cw = view->ClientWidth(), ch = view->ClientHeight();

    // Point 2 lies far outside the visible part: the view centres it.
    table->SetCurrentRow(0);
    view->SetViewXY(0, 0);
    // Clicking a cell of row 2 makes that row current and selects its marker.
    const QRect cell = w->gPoints->visualRect(w->gPoints->IndexOf(1, TPointField::geox));
    QTest::mouseClick(w->gPoints->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table->CurrentRow(), 1);
    const int maxX = view->ZoomedWidth() - cw, maxY = view->ZoomedHeight() - ch;
    // At zoom 400, x 390 lies at 1560 screen pixels, so the view scrolls to 1560 - cw/2, capped by
    // the largest scroll value; y works the same way from 290 * 4.
    EXPECT_EQ(view->ViewX(), std::min(390 * 4 - cw / 2, maxX));
    EXPECT_EQ(view->ViewY(), std::min(290 * 4 - ch / 2, maxY));
    EXPECT_TRUE(view->IsSelected(Markers()[1]));
    EXPECT_FALSE(view->IsSelected(Markers()[0]));

    // Point 1 becomes visible after scrolling back; selecting it only changes the selection.
    view->SetViewXY(0, 0);
    const QRect first = w->gPoints->visualRect(w->gPoints->IndexOf(0, TPointField::geox));
    // Point 1 at (10, 10) is visible at 0, 0, so selecting it leaves the scroll position where it
    // is.
    QTest::mouseClick(w->gPoints->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(view->ViewX(), 0);
    EXPECT_EQ(view->ViewY(), 0);
    EXPECT_TRUE(view->IsSelected(Markers()[0]));
}

TEST_F(PointsWindow, DeletionAsksAndRenumbers)
{
    // Four points at x = 50, 110, 170 and 230, all at y = 100.
    for (int i = 0; i < 4; ++i)
        AddByClick(50 + 60 * i, 100);
    table->SetCurrentRow(1);
    w->updateActions();

    // No on the delete question leaves all four rows.
    ui.answers = {QMessageBox::No};
    w->aDelPoint->trigger();
    EXPECT_EQ(table->RecordCount(), 4);
    ASSERT_NE(ui.last("ask"), nullptr);
    EXPECT_EQ(ui.last("ask")->caption, "Удаление");
    EXPECT_EQ(ui.last("ask")->text, "Удалить точку?");

    ui.answers = {QMessageBox::Yes};
    w->updateActions();
    w->aDelPoint->trigger();
    // Deleting the 110 row leaves 50, 170, 230, numbered 1 to 3; row index 1 stays current and its
    // marker is selected.
    ASSERT_EQ(table->RecordCount(), 3);
    std::vector<int> numbers, xs;
    for (int i = 0; i < 3; ++i) {
        numbers.push_back(table->Row(i).Number);
        xs.push_back(table->Row(i).imgx);
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(xs, (std::vector<int>{50, 170, 230}));
    EXPECT_EQ(MarkerTexts(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_TRUE(view->IsSelected(Markers()[1]));

    AddByClick(20, 20);
    // A point added afterwards takes number 4, the count plus one.
    EXPECT_EQ(table->Row(3).Number, 4);
}

TEST_F(PointsWindow, LinkingSwitchHidesAndShowsGridAndMarkers)
{
    AddByClick(100, 100);
    AddByClick(200, 100);
    // Switching linking off hides the grid, sets every marker's style to 0 and deselects it,
    // leaves the frame alone and disables adding and deleting.
    w->cblinking->setChecked(false);
    EXPECT_FALSE(w->gPoints->isVisible());
    for (int h : Markers()) {
        EXPECT_EQ(view->ObjStyle(h), 0);
        EXPECT_FALSE(view->IsSelected(h));
    }
    EXPECT_EQ(view->ObjStyle(w->hFrame), TImageView::osAll);
    w->updateActions();
    EXPECT_FALSE(w->aAddPoint->isEnabled());
    EXPECT_FALSE(w->aDelPoint->isEnabled());

    w->cblinking->setChecked(true);
    EXPECT_TRUE(w->gPoints->isVisible());
    for (int h : Markers())
        EXPECT_EQ(view->ObjStyle(h), TImageView::osSelectable | TImageView::osMovable | TImageView::osShown);
    // Switching linking back on restores the marker styles without moving the markers.
    EXPECT_EQ(view->ObjRect(Markers()[1]), (TObjRect{200, 100, 200, 100}));
}

TEST_F(PointsWindow, MarkersArePaintedCentredAtEveryZoom)
{
    AddByClick(40, 30);   // selected: yellow centre
    struct Case {
        double zoom;
        int offset;
    };
    // offset is the shift from At() to the yellow centre on screen: none at zoom 100 and 50, one
    // pixel at zoom 400. Black outline pixels lie 6 above and 7 to the left of it.
    for (const Case c : {Case{100, 0}, Case{400, 1}, Case{50, 0}}) {
        SCOPED_TRACE(c.zoom);
        view->SetZoom(c.zoom);
        view->SetViewXY(0, 0);
        const QImage shot = Port()->grab().toImage();
        const QPoint p = At(40, 30) + QPoint(c.offset, c.offset);
        EXPECT_EQ(shot.pixelColor(p), QColor(255, 255, 0));
        EXPECT_EQ(shot.pixelColor(p + QPoint(0, -6)), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(p + QPoint(-7, 0)), QColor(Qt::black));
    }
}

TEST_F(PointsWindow, SwitchingPointsOffEndsAddMode)
{
    w->aAddPoint->trigger();
    // Switching linking off while in add mode ends add mode, so the later click adds nothing.
    w->cblinking->setChecked(false);
    EXPECT_FALSE(w->appendpoint);
    Click(At(10, 10));
    EXPECT_EQ(table->RecordCount(), 0);
}
