// Undo and redo of the points: every kind of edit undone and done again as one
// step, through the "Правка" menu's commands and their keys, the commands
// enabled as the history allows, and a history that ends with the picture.
#include "app_test_util.h"
#include "app/points/point_grid.h"
#include "app/points/point_history.h"
#include "app/points/point_markers.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaryx {

namespace {

using Column = ControlPointModel::Column;
using Command = MainWindow::Command;

class HistoryWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(900, 700), QSize(400, 300), Qt::darkGreen));
        view->setZoom(100);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        grid = w->findChild<PointGrid*>();
        // Points from a file: numbers with a gap, as a TXT file with a declined point leaves them.
        w->points().setLinking(true);
        for (const ControlPoint& p : start)
            w->points().appendPoint(p);
        w->points().history().clear();
        w->updateActions();
    }

    bool enabled(Command c)
    {
        w->updateActions();
        return w->action(c)->isEnabled();
    }
    std::vector<ControlPoint> points() const { return model->points(); }
    QStringList markerTexts() const
    {
        QStringList t;
        for (OverlayItem* h : markers())
            t << QString::number(static_cast<PointMarkerItem*>(h)->number());
        return t;
    }
    // The markers stand on their points with their numbers.
    void expectMarkersFollow()
    {
        ASSERT_EQ(markerCount(), model->count());
        for (int row = 0; row < model->count(); ++row) {
            const ControlPoint& p = model->point(row);
            EXPECT_EQ((w->points().markers().markerOf(row)->corners()), pointBox(p.x, p.y)) << row;
            EXPECT_EQ(w->points().markers().markerOf(row)->number(), p.number) << row;
        }
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held)
    {
        QWidget* port = view->viewport();
        QMouseEvent e(type, QPointF(pos), port->mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(port, &e);
    }
    void typeIntoGrid(int row, Column column, const QString& text)
    {
        const QModelIndex index = grid->indexOf(row, column);
        grid->setCurrentIndex(index);
        grid->edit(index);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();   // the grid commits through the event queue
    }
    // Undo and redo as the user gives them: the keys, with the picture focused.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        view->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    const std::vector<ControlPoint> start = {{1, 50, 60, 37.5, 55.5}, {2, 150, 60, 37.6, 55.5},
                                             {4, 150, 200, std::nullopt, 55.3}};
    PointGrid* grid = nullptr;
};

}  // namespace

TEST_F(HistoryWindow, EditMenuWithItsCommands)
{
    QMenu* edit = nullptr;
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) {
        menus << a->text();
        if (a->text() == "&Правка")
            edit = a->menu();
    }
    EXPECT_EQ(menus, (QStringList{"&Файл", "&Правка", "&Вид", "&Справка"}));
    ASSERT_NE(edit, nullptr);
    // The point commands are there too, so that their keys can be seen.
    ASSERT_EQ(edit->actions().size(), 5);
    EXPECT_EQ(edit->actions()[0], w->action(Command::Undo));
    EXPECT_EQ(edit->actions()[1], w->action(Command::Redo));
    EXPECT_TRUE(edit->actions()[2]->isSeparator());
    EXPECT_EQ(edit->actions()[3], w->action(Command::AddPoint));
    EXPECT_EQ(edit->actions()[4], w->action(Command::DeletePoint));
    EXPECT_EQ(w->action(Command::Undo)->text(), "Отменить");
    EXPECT_EQ(w->action(Command::Redo)->text(), "Повторить");
    EXPECT_EQ(w->action(Command::Undo)->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
    EXPECT_EQ(w->action(Command::Redo)->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
    EXPECT_FALSE(enabled(Command::Undo));
    EXPECT_FALSE(enabled(Command::Redo));
}

// Each kind of edit is one step: undone, the points are exactly as before
// (numbers, gaps and all), done again exactly as after; the markers follow.
TEST_F(HistoryWindow, EveryKindOfEditIsOneStep)
{
    const QString file = dir.filePath("p.csv");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("10,10,30,50\r\n20,20,31,51\r\n30,10,32,52\r\n40,40,33,53\r\n");
    }
    struct Case {
        const char* name;
        std::function<void()> edit;
        const char* undoText;
    };
    const Case cases[] = {
        {"add by a click",
         [&] {
             trigger(*w, Command::AddPoint);
             mouse(QEvent::MouseButtonPress, view->bitmapToScreen(QPointF(300, 100)), Qt::LeftButton);
             mouse(QEvent::MouseButtonRelease, view->bitmapToScreen(QPointF(300, 100)), Qt::NoButton);
         },
         "Добавление точки"},
        {"drag a marker",
         [&] {
             const QPoint on = view->bitmapToScreen(QPointF(150, 60));
             mouse(QEvent::MouseMove, on, Qt::NoButton);
             mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
             for (int step = 1; step <= 5; ++step)
                 mouse(QEvent::MouseMove, on + QPoint(6 * step, 4 * step), Qt::LeftButton);
             mouse(QEvent::MouseButtonRelease, on + QPoint(30, 20), Qt::NoButton);
         },
         "Перемещение точки"},
        {"type a longitude", [&] { typeIntoGrid(2, Column::Longitude, "38,75"); }, "Изменение координат точки"},
        {"type a pixel", [&] { typeIntoGrid(0, Column::Y, "77"); }, "Перемещение точки"},
        {"delete", [&] {
             w->points().setCurrentRowQuietly(0);
             ui.answers = {QMessageBox::Yes};
             trigger(*w, Command::DeletePoint);
         },
         "Удаление точки"},
        {"load a file", [&] {
             ui.files.push_back(file);
             trigger(*w, Command::LoadPoints);
         },
         "Загрузка точек"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setPoints(start);
        w->points().history().clear();
        c.edit();
        const std::vector<ControlPoint> after = points();
        ASSERT_NE(after, start);
        EXPECT_TRUE(enabled(Command::Undo));
        EXPECT_FALSE(enabled(Command::Redo));
        EXPECT_EQ(w->action(Command::Undo)->toolTip(), QString("Отменить: ") + c.undoText);

        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(points(), start);
        expectMarkersFollow();
        EXPECT_FALSE(enabled(Command::Undo)) << "one step";
        EXPECT_TRUE(enabled(Command::Redo));

        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(points(), after);
        expectMarkersFollow();
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);   // nothing more to do again
        EXPECT_EQ(points(), after);
        trigger(*w, Command::Undo);
        EXPECT_EQ(points(), start);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(points(), after);
    }
}

// The step undone shows where it happened: its point becomes current, in view, highlighted.
TEST_F(HistoryWindow, UndoShowsThePointItTouches)
{
    view->setZoom(400);
    typeIntoGrid(2, Column::X, "390");
    typeIntoGrid(0, Column::Latitude, "55.25");
    view->setViewXY(0, 0);
    trigger(*w, Command::Undo);   // the latitude of point 1
    trigger(*w, Command::Undo);   // point 4 back at x 150, far out of view at 400 %
    EXPECT_EQ(w->points().currentRow(), 2);
    const QPoint on = view->bitmapToScreen(QPointF(150, 200));
    EXPECT_TRUE(view->viewport()->rect().contains(on));
    EXPECT_EQ(view->overlays()->chosenItems(), QList<OverlayItem*>{w->points().markers().markerOf(2)});
}

// A value being typed has its own undo: Ctrl+Z there takes back the typing, not a step.
TEST_F(HistoryWindow, TypingInACellUndoesItsOwnText)
{
    typeIntoGrid(0, Column::Longitude, "40");
    const QModelIndex index = grid->indexOf(1, Column::Longitude);
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "9");
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), "37.6");
    EXPECT_EQ(*model->point(0).lon, 40) << "the step before stays";
    QTest::keyClick(editor, Qt::Key_Escape);
}

// Another picture starts with no history; "Привязка" off puts the commands away.
TEST_F(HistoryWindow, HistoryEndsWithThePicture)
{
    typeIntoGrid(0, Column::X, "70");
    ASSERT_TRUE(enabled(Command::Undo));
    w->points().setLinking(false);
    EXPECT_FALSE(enabled(Command::Undo));
    w->points().setLinking(true);
    EXPECT_TRUE(enabled(Command::Undo));

    ui.answers = {QMessageBox::No};
    ASSERT_NO_FATAL_FAILURE(openPicture("second.png", QSize(200, 100), Qt::gray));
    w->points().setLinking(true);
    EXPECT_FALSE(enabled(Command::Undo));
    EXPECT_FALSE(enabled(Command::Redo));
    trigger(*w, Command::Undo);
    EXPECT_EQ(model->count(), 0);
}

}  // namespace tessaryx

namespace tessaryx {

// Resizing the frame by a handle and moving it by its edge are a step each,
// however many moves the drag took; undo and redo put it back.
TEST_F(HistoryWindow, FrameDragIsOneStep)
{
    FrameItem* frame = w->picture().frameItem();
    ASSERT_NE(frame, nullptr);
    const QRect whole(QPoint(0, 0), QPoint(400, 300));
    ASSERT_EQ(frame->corners(), whole);
    frame->setChosen(true);   // with its handles, as after opening
    auto drag = [&](QPoint from, QPoint by) {
        mouse(QEvent::MouseMove, from, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, from + by * step / 4, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    };
    drag(view->bitmapToScreen(QPointF(400, 300)), QPoint(-50, -40));
    const QRect resized(QPoint(0, 0), QPoint(350, 260));
    EXPECT_EQ(frame->corners(), resized);
    EXPECT_EQ(w->points().history().undoText(), "Изменение размера рамки");
    drag(view->bitmapToScreen(QPointF(0, 80)) + QPoint(1, 0), QPoint(20, 10));
    const QRect moved(QPoint(20, 10), QPoint(370, 270));
    EXPECT_EQ(frame->corners(), moved);
    EXPECT_EQ(w->picture().frame(), moved);
    EXPECT_EQ(w->points().history().undoText(), "Перемещение рамки");

    w->points().history().undo();
    EXPECT_EQ(frame->corners(), resized);
    w->points().history().undo();
    EXPECT_EQ(frame->corners(), whole);
    EXPECT_FALSE(w->points().history().canUndo());   // two drags, two steps
    w->points().history().redo();
    EXPECT_EQ(frame->corners(), resized);
    w->points().history().redo();
    EXPECT_EQ(frame->corners(), moved);
    // A press on the frame that moves nothing is no step.
    drag(view->bitmapToScreen(QPointF(20, 80)) + QPoint(1, 0), QPoint(0, 0));
    w->points().history().undo();
    EXPECT_EQ(frame->corners(), resized);
}

}  // namespace tessaryx
