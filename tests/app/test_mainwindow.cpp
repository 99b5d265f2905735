// The main window shell: enabling of the commands, the scale box and the zoom
// commands against a stand-in image view, help, and errors escaping a command.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fakeui.h"
#include "frmMain.h"
#include "pointtable.h"
#include "zoomrules.h"

namespace {

// Behaves as the image view does towards the window: ignores a zoom <= 0 or
// equal to the current one, and reports a wheel step before taking it.
class FakeZoomView : public IZoomView {
public:
    // The starting zoom of 100 and the fitting zoom of 37.5 are the values the fit and
    // ZoomAfterOpen tests read back.
    double zoom = 100;
    double fit = 37.5;
    std::vector<double> requests;   // every SetZoom call, ignored ones included
    // When set, SetZoom records the request and then throws, so a test can see how the window
    // handles an exception coming from the view.
    bool throwOnSet = false;

    double Zoom() const override { return zoom; }
    void SetZoom(double percent) override
    {
        // The request is logged before the throw and before the ignore checks. The requests list
        // therefore shows what the window asked for even when the zoom does not change.
        requests.push_back(percent);
        if (throwOnSet)
            throw std::runtime_error("Сбой вида");
        // Asking for 0, -20 or the current zoom leaves zoom as it is.
        if (percent <= 0 || percent == zoom)
            return;
        zoom = percent;
    }
    double FittingZoom() const override { return fit; }

    // Calls the window's hook before changing the zoom, so the window reads the old value. With
    // the numbers in the wheel test, the first step from 100 leaves the box at 100 and the view at
    // 108.
    void WheelForward(TfMain& window)
    {
        window.imViewBeforeWheelZoom();
        // The wheel test expects this step to be 8 at 100 and 9 at 108.
        zoom += WheelZoomStep(zoom);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    // Attaches the fake view and marks a picture loaded by setting the fields directly, without
    // opening a file. Calling updateActions then enables the zoom commands and the scale box
    // before each test.
    void SetUp() override
    {
        window.FZoomView = &view;
        window.imgisload = true;
        window.updateActions();
    }

    // Types into the scale box as a user does and confirms with Enter.
    void Type(const QString& text)
    {
        // Select-all followed by Backspace empties the box. The text is then typed key by key and
        // committed with Return, as a user would.
        QLineEdit* edit = window.cbScale->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    FakeUi ui;
    TfMain window;
    FakeZoomView view;
};

}  // namespace

// Before any picture only open, exit, help and about are enabled. Every points and view command is
// off, the scale box is disabled and the right panel is hidden.
TEST(MainWindowEnabling, OnlyOpenExitHelpAboutBeforeAPicture)
{
    TfMain window;
    window.updateActions();
    for (QAction* a : {window.aOpenImg, window.aExit, window.aHelp, window.aAbout})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    for (QAction* a : {window.aLoadPoints, window.aSavePoints, window.aSavePoints2, window.aExport, window.aPlus,
                       window.aMinus, window.aVeiwFull, window.aView100, window.aAddPoint, window.aDelPoint})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(window.cbScale->isEnabled());
    EXPECT_TRUE(window.pRight->isHidden());
    EXPECT_EQ(window.pMain->Text(), QString("Загрузите изображение для начала работы."));
    EXPECT_EQ(window.windowTitle(), QString("API Калвон.Карт. Подготовка слоя тайлов"));
}

TEST(MainWindowEnabling, PictureAndLinkingDriveTheCommands)
{
    FakeUi ui;
    TfMain window;
    // The picture flag is set directly, so no file is needed.
    window.imgisload = true;
    window.updateActions();
    for (QAction* a : {window.aLoadPoints, window.aExport, window.aPlus, window.aMinus, window.aVeiwFull,
                       window.aView100})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(window.cbScale->isEnabled());
    for (QAction* a : {window.aAddPoint, window.aDelPoint, window.aSavePoints, window.aSavePoints2})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

    // Ticking the linking checkbox enables AddPoint and its button. With no rows, delete and both
    // saves stay off.
    window.cblinking->setChecked(true);
    window.updateActions();
    EXPECT_TRUE(window.aAddPoint->isEnabled());
    EXPECT_TRUE(window.bAddPoint->isEnabled());   // side panel buttons follow their commands
    ASSERT_EQ(window.PointCount(), 0);
    for (QAction* a : {window.aDelPoint, window.aSavePoints, window.aSavePoints2})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

    ASSERT_NE(window.mdPoints, nullptr);
    // Append followed by Post adds one row. The PointCount assertion confirms the count went from
    // 0 to 1 before the commands are checked.
    window.mdPoints->Append();
    window.mdPoints->Post();
    window.updateActions();
    ASSERT_EQ(window.PointCount(), 1);
    for (QAction* a : {window.aDelPoint, window.aSavePoints, window.aSavePoints2})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(window.bDelPoint->isEnabled());
    EXPECT_TRUE(window.bSavePoints->isEnabled());

    // Rows without "Привязка" do not make the point commands available.
    window.cblinking->setChecked(false);
    window.updateActions();
    for (QAction* a : {window.aAddPoint, window.aDelPoint, window.aSavePoints, window.aSavePoints2})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    window.cblinking->setChecked(true);

    // Clearing the flag turns Export and the scale box off, but the point commands still follow
    // only linking.
    window.imgisload = false;
    window.updateActions();
    EXPECT_FALSE(window.aExport->isEnabled());
    EXPECT_FALSE(window.cbScale->isEnabled());
    EXPECT_TRUE(window.aAddPoint->isEnabled());   // point commands follow only "Привязка"
}

TEST(MainWindowEnabling, RecomputedWhenIdle)
{
    TfMain window;
    window.updateActions();
    ASSERT_FALSE(window.aExport->isEnabled());
    window.imgisload = true;
    // No test step calls updateActions here. A posted user event only makes the loop busy, and the
    // window must recompute within 2000 ms on its own.
    QCoreApplication::postEvent(&window, new QEvent(QEvent::User));   // any activity
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.aExport->isEnabled(); }, 2000));
}

TEST(MainWindowLayout, SidePanelAndStatusBar)
{
    TfMain window;
    window.resize(720, 531);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.pRight->isVisible());
    // ShowSidePanel shows or hides the right panel. Once shown, it is about 220 pixels wide next
    // to an 8-pixel splitter handle.
    window.ShowSidePanel(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.pRight->isVisible());
    EXPECT_NEAR(window.pRight->width(), 220, 2);
    EXPECT_EQ(window.spliter->handleWidth(), 8);
    // With "Привязка" off the panel behind the grid tells so.
    EXPECT_EQ(window.lGridOff->text(), QString("Привязка отключена"));
    window.ShowSidePanel(false);
    EXPECT_FALSE(window.pRight->isVisible());

    for (int panel = 0; panel < 3; ++panel) {
        window.SetStatusText(panel, QString("панель %1").arg(panel));
        EXPECT_EQ(window.StatusText(panel), QString("панель %1").arg(panel));
    }
    // Status panel index 3 is outside the three panels. The text is dropped and reads back empty.
    window.SetStatusText(3, "x");   // out of range: ignored
    EXPECT_EQ(window.StatusText(3), QString());
}

TEST_F(MainWindowTest, TypedScaleTable)
{
    // Each case gives the typed text, the box text after commit, the expected ZoomFactor, the
    // expected view zoom, and whether an error box is shown. For "abc", the box shows abc%,
    // ZoomFactor keeps its 100 and one critical message appears. The view gets a request for 100,
    // which it ignores as equal. For "0", ZoomFactor becomes 0 and is requested, but the view
    // ignores a value of 0 or less and stays at 100.
    const struct {
        const char* typed;
        const char* shown;
        double zoomFactor;
        double viewZoom;
        bool error;
    } cases[] = {
        {"150", "150%", 150, 150, false},
        {"12.5%", "12.5%", 12.5, 12.5, false},
        {"abc", "abc%", 100, 100, true},
        {"0", "0%", 0, 100, false},
        {"-20", "-20%", -20, 100, false},
        {"", "%", 100, 100, false},
    };
    for (const auto& c : cases) {
        // Start from a text different from the one typed, so that Enter commits it.
        window.SetScaleText("77%");
        // Zoom, factor, requests and ui calls are all reset, so every case starts at 100 with
        // nothing recorded.
        view.zoom = 100;
        window.ZoomFactor = 100;
        view.requests.clear();
        ui.calls.clear();

        Type(QString::fromUtf8(c.typed));
        // Labels every failure below with the typed text of the current case.
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(window.ScaleText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(window.ZoomFactor, c.zoomFactor);
        EXPECT_EQ(view.zoom, c.viewZoom);
        ASSERT_FALSE(view.requests.empty());   // the zoom is applied, also after an error
        // The last request is always the new ZoomFactor, even when the view does not take it.
        EXPECT_EQ(view.requests.back(), c.zoomFactor);
        if (c.error) {
            ASSERT_EQ(ui.count("message"), 1);
            EXPECT_EQ(ui.last("message")->text, QString("Указано неверное значение"));
            EXPECT_EQ(ui.last("message")->caption, QString("Указание масштаба"));
            EXPECT_EQ(ui.last("message")->icon, QMessageBox::Critical);
        } else {
            EXPECT_EQ(ui.count("message"), 0);
        }
    }
}

TEST_F(MainWindowTest, TypingAnItemTextSelectsTheItem)
{
    // Typing 150 selects item 5 because the text matches that item. Typing 151 matches no item, so
    // the index becomes -1, yet the view still zooms to 151.
    Type("150");
    EXPECT_EQ(window.ScaleItemIndex(), 5);
    EXPECT_EQ(window.cbScale->currentIndex(), 5);
    Type("151");
    EXPECT_EQ(window.ScaleItemIndex(), -1);
    EXPECT_EQ(view.zoom, 151);
}

TEST_F(MainWindowTest, ZeroOrNegativeIsKeptAndZoomInStartsFromIt)
{
    // A typed 0 is kept as the factor while the view stays at 100. In every case of these tests,
    // zoom in adds 10: 0 becomes 10, which selects item 0, and -20 becomes -10, which the view
    // ignores, so it stays at 10.
    Type("0");
    EXPECT_EQ(window.ZoomFactor, 0);
    EXPECT_EQ(view.zoom, 100);
    window.aPlus->trigger();
    EXPECT_EQ(window.ScaleText(), QString("10%"));
    EXPECT_EQ(window.ScaleItemIndex(), 0);
    EXPECT_EQ(view.zoom, 10);

    Type("-20");
    window.aPlus->trigger();
    EXPECT_EQ(window.ZoomFactor, -10);
    EXPECT_EQ(window.ScaleText(), QString("-10%"));
    EXPECT_EQ(view.zoom, 10);
}

TEST_F(MainWindowTest, ZoomOutStopsAtTen)
{
    // Zoom out from 15 clamps to 10. A second zoom out at 10 writes the same text again, so no
    // request reaches the view.
    Type("15");
    window.aMinus->trigger();
    EXPECT_EQ(window.ScaleText(), QString("10%"));
    EXPECT_EQ(window.ZoomFactor, 10);
    EXPECT_EQ(view.zoom, 10);

    // At 10 the same text is written again, so nothing else happens.
    view.requests.clear();
    window.aMinus->trigger();
    EXPECT_EQ(window.ScaleText(), QString("10%"));
    EXPECT_EQ(window.ZoomFactor, 10);
    EXPECT_TRUE(view.requests.empty());
}

TEST_F(MainWindowTest, ZoomInHasNoUpperBoundAndSelectsMatchingItems)
{
    // 200 + 10 = 210 matches no item, so the box and the combo both show index -1. 90 + 10 = 100
    // selects kScaleItem100.
    window.SelectScaleItem(6);   // 200%
    EXPECT_EQ(view.zoom, 200);
    window.aPlus->trigger();
    EXPECT_EQ(window.ScaleText(), QString("210%"));
    EXPECT_EQ(window.ScaleItemIndex(), -1);
    EXPECT_EQ(window.cbScale->currentIndex(), -1);
    EXPECT_EQ(view.zoom, 210);

    Type("90");
    window.aPlus->trigger();
    EXPECT_EQ(window.ScaleText(), QString("100%"));
    EXPECT_EQ(window.ScaleItemIndex(), kScaleItem100);
    EXPECT_EQ(view.zoom, 100);
}

TEST_F(MainWindowTest, WheelLeavesTheBoxOneStepBehind)
{
    // The box lags one wheel step behind. After 100 to 108 it shows 100%, and after 108 to 117 it
    // shows 108% with ZoomFactor 108.
    window.SelectScaleItem(kScaleItem100);
    ASSERT_EQ(view.zoom, 100);
    view.WheelForward(window);
    EXPECT_EQ(view.zoom, 108);
    EXPECT_EQ(window.ScaleText(), QString("100%"));
    view.WheelForward(window);
    EXPECT_EQ(view.zoom, 117);
    EXPECT_EQ(window.ScaleText(), QString("108%"));
    EXPECT_EQ(window.ZoomFactor, 108);
}

TEST_F(MainWindowTest, FitAnd100Commands)
{
    // The fit item shows its text instead of a percentage. ZoomFactor takes the view's fitting
    // zoom of 37.5.
    window.aVeiwFull->trigger();
    EXPECT_EQ(window.ScaleItemIndex(), kScaleItemFit);
    EXPECT_EQ(window.ScaleText(), QString("Изображение полностью"));
    EXPECT_EQ(window.ZoomFactor, 37.5);
    EXPECT_EQ(view.zoom, 37.5);

    // Selecting the selected item runs nothing.
    view.requests.clear();
    // Triggering fit again while fit is already selected sends nothing to the view.
    window.aVeiwFull->trigger();
    EXPECT_TRUE(view.requests.empty());

    window.aView100->trigger();
    EXPECT_EQ(window.ScaleText(), QString("100%"));
    EXPECT_EQ(view.zoom, 100);
}

TEST_F(MainWindowTest, ChoosingAnItemWithTheKeyboard)
{
    window.SelectScaleItem(kScaleItem100);
    // Key Down from the 100% item moves to item 5, which is 150, and applies it at once.
    QTest::keyClick(window.cbScale, Qt::Key_Down);
    EXPECT_EQ(window.ScaleItemIndex(), 5);
    EXPECT_EQ(window.ZoomFactor, 150);
    EXPECT_EQ(view.zoom, 150);
}

TEST_F(MainWindowTest, NothingHappensWithoutAPicture)
{
    // With no picture, selecting an item changes nothing. ZoomFactor keeps its starting 0 and the
    // view gets no request.
    window.imgisload = false;
    window.SelectScaleItem(6);
    EXPECT_EQ(window.ZoomFactor, 0);
    EXPECT_TRUE(view.requests.empty());
}

TEST_F(MainWindowTest, ZoomAfterOpen)
{
    // No item selected: "Изображение полностью" is selected and fits.
    window.ZoomAfterOpen();
    EXPECT_EQ(window.ScaleItemIndex(), kScaleItemFit);
    EXPECT_EQ(view.zoom, 37.5);
    EXPECT_EQ(window.ZoomFactor, 37.5);

    // An item selected: the view is fitted, the box keeps its item.
    window.SelectScaleItem(kScaleItem100);
    // With an item selected, ZoomAfterOpen still zooms the view to the new fitting value of 60 and
    // copies it into ZoomFactor. The box keeps showing 100%.
    view.fit = 60;
    window.ZoomAfterOpen();
    EXPECT_EQ(window.ScaleText(), QString("100%"));
    EXPECT_EQ(view.zoom, 60);
    EXPECT_EQ(window.ZoomFactor, 60);
}

TEST_F(MainWindowTest, ExceptionInACommandIsShownAsAnError)
{
    // The exception's text must reach the error display exactly once instead of escaping the
    // action, and chengetext must be false afterwards.
    view.throwOnSet = true;
    window.aPlus->trigger();
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.last("error")->text, QString("Сбой вида"));
    EXPECT_FALSE(window.chengetext);
}

TEST(MainWindowLayout, ClickOnThePromptOpensThePictureDialog)
{
    FakeUi ui;
    TfMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.pMain->cursor().shape(), Qt::PointingHandCursor);
    // Clicking the prompt asks for the open dialog once. The cancelled dialog leaves imgisload
    // false.
    QTest::mouseClick(window.pMain, Qt::LeftButton, {}, window.pMain->rect().center());
    EXPECT_EQ(ui.count("open"), 1);   // cancelled: nothing else happens
    EXPECT_FALSE(window.imgisload);
}

TEST(MainWindowStartUp, DotDecimalsRussianTextsAndTheNamedLock)
{
    // The default locale is process-wide, so the dot-decimal default set by the window remains for
    // later tests.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_EQ(QLocale().toString(12.5), QString("12,5"));
    TfMain first(true);
    EXPECT_EQ(QLocale().toString(12.5), QString("12.5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    EXPECT_TRUE(QFile::exists(QDir::temp().filePath("KalvonTessaryxMutex.lock")));
    // A second copy starts as well; the lock is held, never examined.
    TfMain second(true);
    EXPECT_EQ(second.windowTitle(), first.windowTitle());
}

TEST(MainWindowHelp, OpensTheHelpPageBesideTheProgram)
{
    FakeUi ui;
    TfMain window;
    window.updateActions();
    // Help must produce exactly one local file URL, help.html, in the executable's directory.
    window.aHelp->trigger();
    ASSERT_EQ(ui.openedUrls.size(), 1);
    const QUrl url(ui.openedUrls.front());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), QCoreApplication::applicationDirPath() + "/help.html");
}

TEST(MainWindowKeys, TheWindowSeesKeysBeforeItsControls)
{
    FakeUi ui;
    TfMain window;
    window.imgisload = true;
    window.updateActions();
    window.show();
    QLineEdit* edit = window.cbScale->lineEdit();
    // Add mode is switched on directly through the field, with the focus in the scale box's line
    // edit.
    window.appendpoint = true;
    QTest::keyClick(edit, Qt::Key_Escape);   // leaves add mode wherever the focus is
    EXPECT_FALSE(window.appendpoint);
    QTest::keyClicks(edit, "12");             // keys the window does not take reach the control
    EXPECT_EQ(edit->text(), QString("12"));
}
