// The main window shell: enabling of the commands and when it is recomputed,
// the side panel and status bar, the prompt, start-up, help and the keys the
// window sees before its controls.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "picture_area.h"
#include "points_panel.h"
#include "scale_box.h"
#include "status_panels.h"

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

// Commands the tests expect to be enabled only while a picture is loaded. The first two tests loop
// over this list in both directions, so a command missing from it is not checked at all.
const Command kPictureCommands[] = {Command::loadPoints, Command::Export,     Command::ZoomIn,
                                    Command::ZoomOut,    Command::FitPicture, Command::Zoom100};
// Commands the tests expect to depend on linking. AddPoint needs linking only. The other three
// also need at least one point.
const Command kPointCommands[] = {Command::AddPoint, Command::DeletePoint, Command::SavePoints,
                                  Command::SavePointsFromPanel};

// A window with a picture of w x h pixels open in it.
class OpenWindow : public ::testing::Test {
protected:
    // The file name comes from the size, so 40 x 30 gives p40x30.png. A second size therefore
    // writes a separate file in the temporary directory. The ASSERT inside this void helper only
    // returns from open, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    void open(QSize size)
    {
        const QString path = dir.filePath(QString("p%1x%2.png").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(writePicture(path, size, Qt::darkGreen));
        window.openPicture(path);
    }
    // Reads the state as last computed. Callers either call updateActions first or poll with
    // qWaitFor.
    bool enabled(Command c) const { return window.action(c)->isEnabled(); }
    // Matches the exact button text, including the & mnemonic, and returns the first match in
    // findChildren order. It returns nullptr when no button has that text, and the callers
    // dereference the result directly.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // Records the dialogs and URLs the window asks for, read back through calls, count and
    // openedUrls. Members are built in declaration order, so ui exists before the window is
    // constructed and is destroyed after it.
    FakeUi ui;
    QTemporaryDir dir;
    MainWindow window;
};

}  // namespace

// A freshly built window after one updateActions. Only the four always-available commands are on,
// the scale box is off, the points panel is hidden and the picture area shows the start prompt.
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
    // The prompt and the title are compared literally, so any change to these strings must be
    // repeated here.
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

    // Linking alone enables AddPoint and its panel button. Delete and both saves still wait for a
    // point.
    window.points().setLinking(true);
    window.updateActions();
    EXPECT_TRUE(enabled(Command::AddPoint));
    EXPECT_TRUE(button("&Добавить")->isEnabled());   // side panel buttons follow their commands
    for (Command c : {Command::DeletePoint, Command::SavePoints, Command::SavePointsFromPanel})
        EXPECT_FALSE(enabled(c)) << window.action(c)->text().toStdString();

    // One point with both optional fields empty is enough to turn on delete and both save
    // commands.
    window.points().appendPoint({1, 5, 5, std::nullopt, std::nullopt});
    window.updateActions();
    for (Command c : {Command::DeletePoint, Command::SavePoints, Command::SavePointsFromPanel})
        EXPECT_TRUE(enabled(c)) << window.action(c)->text().toStdString();
    EXPECT_TRUE(button("&Удалить")->isEnabled());
    EXPECT_TRUE(button("Сохранить точки...")->isEnabled());

    // Points without "Привязка" do not make the point commands available.
    window.points().setLinking(false);
    // Every point command goes off here although the point is still in the list.
    window.updateActions();
    for (Command c : kPointCommands)
        EXPECT_FALSE(enabled(c)) << window.action(c)->text().toStdString();
    // Linking is switched back on so the next part can show that it survives a failed open.
    window.points().setLinking(true);

    // A picture too large for memory leaves no picture, but the points stay.
    ui.calls.clear();
    // The 6000 x 1 picture is expected to fail to load. The assertions after it confirm that this
    // open leaves no picture while the one point stays.
    ASSERT_NO_FATAL_FAILURE(open(QSize(6000, 1)));
    ASSERT_FALSE(window.picture().isLoaded());
    ASSERT_EQ(window.points().count(), 1);
    window.updateActions();
    // With no picture loaded, Export and the scale box go off again while linking keeps AddPoint
    // on.
    EXPECT_FALSE(enabled(Command::Export));
    EXPECT_FALSE(window.scaleBox().comboBox()->isEnabled());
    EXPECT_TRUE(enabled(Command::AddPoint));   // point commands follow only "Привязка"
}

// Nothing recomputes the commands by hand: the window does it once the event loop is back.
TEST_F(OpenWindow, RecomputedOnceTheEventLoopIsBack)
{
    // This one explicit update sets the disabled baseline. No later step calls updateActions, so
    // each qWaitFor passes only if the window recomputes by itself within 2000 ms.
    window.updateActions();
    ASSERT_FALSE(enabled(Command::Export));
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::Export); }, 2000));
    window.points().setLinking(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::AddPoint); }, 2000));
    window.points().appendPoint({1, 5, 5, std::nullopt, std::nullopt});
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled(Command::DeletePoint); }, 2000));
    // Clearing the points must disable DeletePoint again, so the recomputation must also follow
    // removals.
    window.points().clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !enabled(Command::DeletePoint); }, 2000));
}

TEST_F(OpenWindow, SidePanelAndStatusBar)
{
    // A fixed window size makes the panel width comparable. Before a picture is open the panel is
    // not visible.
    window.resize(720, 531);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* panel = window.findChild<PointsPanel*>();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    // Lets the pending layout run after open, before the panel is measured.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NEAR(panel->width(), 220, 2);
    EXPECT_EQ(window.findChild<QSplitter*>()->handleWidth(), 8);
    // With "Привязка" off the panel behind the grid tells so.
    bool told = false;
    // Checks every label in the panel. The message counts only if its text matches exactly and it
    // is visible.
    for (QLabel* l : panel->findChildren<QLabel*>())
        told = told || (l->text() == "Привязка отключена" && l->isVisible());
    EXPECT_TRUE(told);

    auto* status = window.findChild<StatusPanels*>();
    ASSERT_NE(status, nullptr);
    // Panels 0 to 2 are written and read back. Index 3 is outside that range and reads back as an
    // empty string.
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
    // The prompt shows a pointing-hand cursor. Clicking its centre must ask for the open dialog
    // exactly once.
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    EXPECT_EQ(ui.count("open"), 1);   // cancelled: nothing else happens
    EXPECT_FALSE(window.picture().isLoaded());
}

TEST(MainWindowStartUp, DotDecimalsRussianTextsAndTheNamedLock)
{
    // QLocale::setDefault is process-wide. The Russian default set here, and the dot-decimal
    // default the window then installs, stay in effect for any later test in the same run.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_EQ(QLocale().toString(12.5), QString("12,5"));
    // Constructing with true switches number formatting to a dot, installs Russian texts for Qt's
    // standard strings and creates the lock file in the temporary directory.
    MainWindow first(true);
    EXPECT_EQ(QLocale().toString(12.5), QString("12.5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    EXPECT_TRUE(QFile::exists(QDir::temp().filePath("KalvonTessaryxMutex.lock")));
    // A second copy starts as well; the lock is held, never examined.
    MainWindow second(true);
    EXPECT_EQ(second.windowTitle(), first.windowTitle());
}

TEST(MainWindowHelp, OpensTheHelpPageBesideTheProgram)
{
    FakeUi ui;
    MainWindow window;
    // The help command must hand exactly one URL to ui. It must be a local file named help.html in
    // the executable's directory.
    trigger(window, Command::Help);
    ASSERT_EQ(ui.openedUrls.size(), 1);
    const QUrl url(ui.openedUrls.front());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), QCoreApplication::applicationDirPath() + "/help.html");
}

TEST_F(OpenWindow, TheWindowSeesEscBeforeItsControls)
{
    window.show();
    ASSERT_NO_FATAL_FAILURE(open(QSize(40, 30)));
    window.points().setLinking(true);
    // AddPoint puts the point list into adding mode, which Escape is then expected to leave.
    trigger(window, Command::AddPoint);
    ASSERT_TRUE(window.points().isAdding());
    // The focus goes to the scale box's line edit, emptied first so that the typed text can be
    // compared exactly.
    QLineEdit* edit = window.scaleBox().comboBox()->lineEdit();
    edit->setText("");
    QTest::keyClick(edit, Qt::Key_Escape);   // leaves add mode wherever the focus is
    EXPECT_FALSE(window.points().isAdding());
    QTest::keyClicks(edit, "12");             // keys the window does not take reach the control
    EXPECT_EQ(edit->text(), QString("12"));
}

}  // namespace tessaryx
