// The main window shell: enabling of the commands and when it is recomputed,
// the side panel and status bar, the prompt, start-up, help and the keys the
// window sees before its controls.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/main/app_info.h"
#include "app_test_util.h"
#include "app/main/command_line.h"
#include "app/view/picture_area.h"
#include "app/points/point_grid.h"
#include "app/view/zoom_rules.h"
#include "app/points/points_panel.h"
#include "app/view/scale_box.h"
#include "app/main/status_panels.h"

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

const Command kPictureCommands[] = {Command::LoadPoints, Command::Export,     Command::ZoomIn,
                                    Command::ZoomOut,    Command::FitPicture, Command::Zoom100};
const Command kPointCommands[] = {Command::AddPoint, Command::DeletePoint, Command::SavePoints,
                                  Command::SavePointsFromPanel};

// A window with a picture of w x h pixels open in it.
class OpenWindow : public ::testing::Test {
protected:
    void open(QSize size)
    {
        const QString path = dir.filePath(QString("p%1x%2.png").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(writePicture(path, size, Qt::darkGreen));
        window.openPicture(path);
    }
    bool enabled(Command c) const { return window.action(c)->isEnabled(); }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    FakeUi ui;
    QTemporaryDir dir;
    MainWindow window;
};

}  // namespace

TEST(MainWindowEnabling, OnlyOpenExitHelpAboutBeforeAPicture)
{
    MainWindow window;
    window.updateActions();
    for (Command c : {Command::OpenPicture, Command::Exit, Command::Help, Command::About})
        EXPECT_TRUE(window.action(c)->isEnabled()) << window.action(c)->text().toStdString();
    for (Command c : kPictureCommands)
        EXPECT_FALSE(window.action(c)->isEnabled()) << window.action(c)->text().toStdString();
    for (Command c : kPointCommands)
        EXPECT_FALSE(window.action(c)->isEnabled()) << window.action(c)->text().toStdString();
    EXPECT_FALSE(window.scaleBox().comboBox()->isEnabled());
    EXPECT_TRUE(window.findChild<PointsPanel*>()->isHidden());
    EXPECT_EQ(window.findChild<PictureArea*>()->text(), QString("Загрузите изображение для начала работы."));
    EXPECT_EQ(window.windowTitle(), QString("API Калвон.Карт. Подготовка слоя тайлов"));
}

TEST_F(OpenWindow, PictureAndLinkingDriveTheCommands)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    window.updateActions();
    for (Command c : kPictureCommands)
        EXPECT_TRUE(enabled(c)) << window.action(c)->text().toStdString();
    EXPECT_TRUE(window.scaleBox().comboBox()->isEnabled());
    for (Command c : kPointCommands)
        EXPECT_FALSE(enabled(c)) << window.action(c)->text().toStdString();

    window.points().setLinking(true);
    window.updateActions();
    EXPECT_TRUE(enabled(Command::AddPoint));
    EXPECT_TRUE(button("&Добавить")->isEnabled());   // side panel buttons follow their commands
    for (Command c : {Command::DeletePoint, Command::SavePoints, Command::SavePointsFromPanel})
        EXPECT_FALSE(enabled(c)) << window.action(c)->text().toStdString();

    window.points().appendPoint({1, 5, 5, std::nullopt, std::nullopt});
    window.updateActions();
    for (Command c : {Command::DeletePoint, Command::SavePoints, Command::SavePointsFromPanel})
        EXPECT_TRUE(enabled(c)) << window.action(c)->text().toStdString();
    EXPECT_TRUE(button("&Удалить")->isEnabled());
    EXPECT_TRUE(button("Сохранить точки...")->isEnabled());

    // Points without "Привязка" do not make the point commands available.
    window.points().setLinking(false);
    window.updateActions();
    for (Command c : kPointCommands)
        EXPECT_FALSE(enabled(c)) << window.action(c)->text().toStdString();
}

// Nothing recomputes the commands by hand: the window does it once the event loop is back.
TEST_F(OpenWindow, RecomputedOnceTheEventLoopIsBack)
{
    window.updateActions();
    ASSERT_FALSE(enabled(Command::Export));
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::Export); }, 2000));
    window.points().setLinking(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::AddPoint); }, 2000));
    window.points().appendPoint({1, 5, 5, std::nullopt, std::nullopt});
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::DeletePoint); }, 2000));
    window.points().clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !enabled(Command::DeletePoint); }, 2000));
}

TEST_F(OpenWindow, SidePanelAndStatusBar)
{
    window.resize(720, 531);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* panel = window.findChild<PointsPanel*>();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    // 220 pixels, or as wide as the grid needs for all its bands (the errors' included).
    EXPECT_GE(panel->width(), 220);
    EXPECT_NEAR(panel->width(), std::max(220, panel->sizeHint().width()), 2);
    auto* grid = panel->findChild<PointGrid*>();
    window.points().setLinking(true);
    QCoreApplication::processEvents();
    EXPECT_GE(grid->width(), grid->sizeHint().width());
    window.points().setLinking(false);
    EXPECT_EQ(window.findChild<QSplitter*>()->handleWidth(), 8);
    // With "Привязка" off the panel behind the grid tells so.
    bool told = false;
    for (QLabel* l : panel->findChildren<QLabel*>())
        told = told || (l->text() == "Привязка отключена" && l->isVisible());
    EXPECT_TRUE(told);

    auto* status = window.findChild<StatusPanels*>();
    ASSERT_NE(status, nullptr);
    for (int i = 0; i < 3; ++i) {
        status->setText(i, QString("панель %1").arg(i));
        EXPECT_EQ(window.statusText(i), QString("панель %1").arg(i));
    }
    status->setText(3, "x");   // out of range: ignored
    EXPECT_EQ(window.statusText(3), QString());
}

TEST(MainWindowLayout, ClickOnThePromptOpensThePictureDialog)
{
    FakeUi ui;
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* area = window.findChild<PictureArea*>();
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    EXPECT_EQ(ui.count("open"), 1);   // cancelled: nothing else happens
    EXPECT_FALSE(window.picture().isLoaded());
}

TEST(MainWindowStartUp, DotDecimalsRussianTextsAndTheNamedLock)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_EQ(QLocale().toString(12.5), QString("12,5"));
    MainWindow first(true);
    EXPECT_EQ(QLocale().toString(12.5), QString("12.5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    EXPECT_TRUE(QFile::exists(QDir::temp().filePath("KalvonTessaryxMutex.lock")));
    // A second copy starts as well; the lock is held, never examined.
    MainWindow second(true);
    EXPECT_EQ(second.windowTitle(), first.windowTitle());
}

// The standard error display names the program in its caption itself: the
// application has no display name (X11 would append it to every caption).
TEST(MainWindowErrors, ErrorDisplayCaptionIsTheProgramTitle)
{
    ASSERT_NE(QApplication::applicationDisplayName(), kAppTitle);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Watcher watch([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    DialogService().showError(nullptr, "Сбой");
    EXPECT_EQ(caption, kAppTitle);
    EXPECT_EQ(text, "Сбой");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// The tests run from <build>/tests, so the page is found as the build tree keeps it.
TEST(MainWindowHelp, OpensTheProgramsOwnHelpPage)
{
    FakeUi ui;
    MainWindow window;
    trigger(window, Command::Help);
    ASSERT_EQ(ui.openedUrls.size(), 1);
    const QUrl url(ui.openedUrls.front());
    EXPECT_TRUE(url.isLocalFile());
    const QFileInfo built(buildDir() + "/app/help.html");
    ASSERT_TRUE(built.isFile());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).canonicalFilePath(), built.canonicalFilePath());
}

TEST_F(OpenWindow, TheWindowSeesEscBeforeItsControls)
{
    window.show();
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    window.points().setLinking(true);
    trigger(window, Command::AddPoint);
    ASSERT_TRUE(window.points().isAdding());
    QLineEdit* edit = window.scaleBox().comboBox()->lineEdit();
    edit->setText("");
    QTest::keyClick(edit, Qt::Key_Escape);   // leaves add mode wherever the focus is
    EXPECT_FALSE(window.points().isAdding());
    QTest::keyClicks(edit, "12");             // keys the window does not take reach the control
    EXPECT_EQ(edit->text(), QString("12"));
}

}  // namespace tessaryx

namespace tessaryx {

namespace {

// A shown, active window with a picture and three points; the controls a
// user may have left the focus in.
class CommandKeys : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(900, 700), QSize(400, 300), Qt::darkCyan));
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        addPoints(*w, 3);
        w->updateActions();
    }

    QLineEdit* scaleEdit() const { return w->scaleBox().comboBox()->lineEdit(); }
    PointGrid* grid() const { return w->findChild<PointGrid*>(); }
    // The longitude cell of the first point, open for editing.
    QWidget* cellEditor()
    {
        const QModelIndex index = grid()->indexOf(0, ControlPointModel::Column::Longitude);
        grid()->setCurrentIndex(index);
        grid()->edit(index);
        return grid()->indexWidget(index);
    }
};

}  // namespace

// Whatever control has the focus, the window's command keys run the commands:
// the scale box's editor, a grid cell being edited, the grid, the "Привязка" box.
TEST_F(CommandKeys, ReachTheCommandsFromEveryControl)
{
    const std::function<QWidget*()> focusTargets[] = {
        [&] { return static_cast<QWidget*>(scaleEdit()); },
        [&] { return cellEditor(); },
        [&] { return static_cast<QWidget*>(grid()); },
        [&] { return static_cast<QWidget*>(w->findChild<QCheckBox*>()); },
    };
    for (size_t t = 0; t < std::size(focusTargets); ++t) {
        SCOPED_TRACE(t);
        // Keys go where the keyboard sends them: to the focus widget (the
        // scale box for its editor).
        const auto focus = [&] {
            QWidget* target = focusTargets[t]();
            EXPECT_NE(target, nullptr);
            target->setFocus();
            EXPECT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); }, 1000));
            return QApplication::focusWidget();
        };

        ui.calls.clear();
        QTest::keyClick(focus(), Qt::Key_E, Qt::ControlModifier);   // too few points: the export says so
        ASSERT_EQ(ui.count("message"), 1);
        EXPECT_TRUE(ui.last("message")->text.contains("4 точки привязки"));

        QTest::keyClick(focus(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(ui.count("open"), 1);

        w->scaleBox().setText("37%");
        QTest::keyClick(focus(), Qt::Key_Asterisk);
        EXPECT_EQ(view->zoom(), 100);
        w->scaleBox().setText("37%");
        QTest::keyClick(focus(), Qt::Key_Asterisk, Qt::KeypadModifier);
        EXPECT_EQ(view->zoom(), 100);

        QTest::keyClick(focus(), Qt::Key_Delete, Qt::ControlModifier);   // asked, answered "Нет"
        EXPECT_EQ(ui.count("ask"), 1);
        EXPECT_EQ(model->count(), 3);

        QTest::keyClick(focus(), Qt::Key_Insert);
        EXPECT_TRUE(w->points().isAdding());
        w->points().stopAdding();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);   // a cell editor left open is dropped
    }
    // None of the keys was typed into the scale box.
    EXPECT_FALSE(w->scaleBox().text().contains('*'));
}

// Enter in the scale box, or a pick from its list, hands the keys back to the picture.
TEST_F(CommandKeys, ScaleBoxGivesTheFocusBackToThePicture)
{
    QLineEdit* edit = scaleEdit();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 1000));
    edit->selectAll();
    QTest::keyClicks(edit, "150");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 1000));
    EXPECT_EQ(view->zoom(), 150);

    // Stepping through the items with the arrow keys keeps the focus in the box.
    QComboBox* box = w->scaleBox().comboBox();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 1000));
    QTest::keyClick(box, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->zoom(), 200);
    EXPECT_TRUE(box->hasFocus());

    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 1000));
    const QRect item = list->visualRect(list->model()->index(kScaleItem100, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    // The window's focus: the headless platform may leave the closed list active a while.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->focusWidget() == view; }, 1000));
    EXPECT_EQ(view->zoom(), 100);
    EXPECT_EQ(w->scaleBox().text(), "100%");
}

}  // namespace tessaryx

namespace tessaryx {

// The usual keys: Del deletes the current point, "+" and "-" (keypad too,
// with or without Ctrl) zoom; the menus show them. In a field being typed
// into they stay text, and the grid starts editing a value with a sign.
TEST_F(CommandKeys, UsualKeysZoomAndDelete)
{
    EXPECT_EQ(w->action(Command::ZoomIn)->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    EXPECT_EQ(w->action(Command::ZoomOut)->shortcut(), QKeySequence(QKeySequence::ZoomOut));
    EXPECT_EQ(w->action(Command::DeletePoint)->shortcut(), QKeySequence(Qt::Key_Delete));

    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 1000));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int direction;
    } zooms[] = {
        {Qt::Key_Plus, Qt::NoModifier, 1},          {Qt::Key_Plus, Qt::KeypadModifier, 1},
        {Qt::Key_Plus, Qt::ControlModifier, 1},     {Qt::Key_Equal, Qt::ControlModifier, 1},
        {Qt::Key_Minus, Qt::NoModifier, -1},
        {Qt::Key_Minus, Qt::KeypadModifier, -1},    {Qt::Key_Minus, Qt::ControlModifier, -1},
    };
    for (const auto& z : zooms) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(z.modifiers, z.key)).toString().toStdString());
        w->scaleBox().setText("100%");
        ASSERT_EQ(view->zoom(), 100);
        QTest::keyClick(QApplication::focusWidget(), z.key, z.modifiers);
        EXPECT_EQ(view->zoom() > 100 ? 1 : view->zoom() < 100 ? -1 : 0, z.direction);
    }

    // Del asks, then deletes the current point: from the picture and from the grid.
    ui.answers = {QMessageBox::Yes};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(model->count(), 2);
    grid()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid()->hasFocus(); }, 1000));
    ui.answers = {QMessageBox::Yes};
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(model->count(), 1);

    // A sign starts a value in the grid; the zoom stays.
    w->scaleBox().setText("100%");
    grid()->setCurrentIndex(grid()->indexOf(0, ControlPointModel::Column::Longitude));
    QTest::keyClick(grid(), Qt::Key_Minus);
    EXPECT_EQ(view->zoom(), 100);
    auto* cell = qobject_cast<QLineEdit*>(grid()->indexWidget(grid()->currentIndex()));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), "-");
    QTest::keyClick(cell, Qt::Key_Escape);

    // In the scale box's editor the keys are text.
    QLineEdit* edit = scaleEdit();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 1000));
    edit->setText("150");
    edit->setCursorPosition(0);
    ui.calls.clear();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Plus);
    QTest::keyClick(edit, Qt::Key_Minus);
    EXPECT_EQ(edit->text(), "+-50");
    EXPECT_EQ(ui.count("ask"), 0);
    EXPECT_EQ(model->count(), 1);
    EXPECT_EQ(view->zoom(), 100);
}

// Size, place and the maximized state come back in the next run; the open
// dialog starts in the folder of the picture opened last.
TEST(MainWindowSettings, WindowPlaceAndPictureFolderAreRemembered)
{
    FakeUi ui;
    QTemporaryDir dir;
    QSettings().remove("WindowGeometry");
    QSettings().remove("PictureFolder");
    QRect placed;
    {
        MainWindow first;
        EXPECT_FALSE(first.restoreWindowPlace());
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        first.setGeometry(QRect(60, 70, 650, 470));
        QTest::qWait(0);
        placed = first.geometry();
        trigger(first, MainWindow::Command::OpenPicture);
        EXPECT_EQ(ui.last("open")->dir, QString());
        const QString picture = dir.filePath("p.png");
        ASSERT_TRUE(writePicture(picture, QSize(30, 20), Qt::red));
        first.openPicture(picture);
        first.close();
    }
    {
        MainWindow second;
        ASSERT_TRUE(second.restoreWindowPlace());
        EXPECT_EQ(second.geometry().size(), placed.size());
        EXPECT_EQ(second.geometry().topLeft(), placed.topLeft());
        EXPECT_FALSE(second.windowState() & Qt::WindowMaximized);
        trigger(second, MainWindow::Command::OpenPicture);
        EXPECT_EQ(ui.last("open")->dir, dir.path());
        second.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        second.close();
    }
    MainWindow third;
    ASSERT_TRUE(third.restoreWindowPlace());
    EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
}

// The files of a drop: a picture and a point file, local files only.
TEST(MainWindowDrop, DroppedFilesAreSortedByKind)
{
    QTemporaryDir dir;
    const auto local = [&](const char* name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    const StartRequest both = droppedFiles({local("pts.CSV"), local("map.png"), local("other.tif"), local("b.txt")});
    EXPECT_EQ(both.picture, dir.filePath("map.png"));
    EXPECT_EQ(both.points, dir.filePath("pts.CSV"));
    const StartRequest none = droppedFiles({QUrl("https://example.org/map.png"), QUrl::fromLocalFile(dir.path())});
    EXPECT_TRUE(none.picture.isEmpty());
    EXPECT_TRUE(none.points.isEmpty());
}

// A picture dropped onto the picture opens; with a point file its points
// come too; a point file alone loads onto the picture on show.
TEST_F(CommandKeys, DroppedPictureOpensAndPointsLoad)
{
    const QString picture = dir.filePath("dropped.png");
    ASSERT_TRUE(writePicture(picture, QSize(80, 60), Qt::yellow));
    QFile points(dir.filePath("dropped.csv"));
    ASSERT_TRUE(points.open(QIODevice::WriteOnly));
    points.write("10,10,37.5,55.5\r\n20,20,37.6,55.4\r\n");
    points.close();
    EXPECT_FALSE(scaleEdit()->acceptDrops());   // a file dropped there opens too

    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* target = view->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QTest::qWait(0);
        return dropped.isAccepted();
    };
    // Points were edited: the question comes first, as from the menu.
    ui.answers = {QMessageBox::No};
    ASSERT_TRUE(drop({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(points.fileName())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->picture().fileName() == picture; }, 5000));
    EXPECT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(model->count(), 2);
    EXPECT_TRUE(w->points().isLinking());

    w->points().clear();
    ASSERT_TRUE(drop({QUrl::fromLocalFile(points.fileName())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->count() == 2; }, 5000));

    EXPECT_FALSE(drop({QUrl("https://example.org/map.png")}));
}

}  // namespace tessaryx
