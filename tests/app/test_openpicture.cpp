// Opening a picture in the main window: the dialog, the progress text, the
// frame, the caption and side panel, the failure messages, the pointer rules
// around the frame and the wheel wired to the scale box.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gdal.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "appinfo.h"
#include "apptestutil.h"
#include "frmMain.h"
#include "imageview.h"
#include "picture_reader.h"
#include "zoomrules.h"

using namespace tessaryx;

namespace {

// Message template for a file that is not a picture; %1 takes the bare file name, not the full
// path, as the checks below show with "notes.png".
const QString kNotPicture =
    QStringLiteral("Не удалось открыть файл %1. Файл не является изображением или его формат не поддерживается.");
// Message template for running out of memory; %1 again takes only the file name, for example
// "strip6000.png" or "huge.tif".
const QString kNoMemory =
    QStringLiteral("Не удалось открыть файл %1. Возможно, для работы с изображением недостаточно памяти.");

// Each test gets a fresh temporary folder, a scripted FakeUi and a new main window. dir and ui are
// declared before window, so they are built before it and destroyed after it.
class OpenPictureTest : public ::testing::Test {
protected:
    // The window must be shown and exposed, because several checks ask isVisible() of child
    // widgets. A fatal assertion here stops the test before its body runs.
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Writes a solid-colour picture of w by h pixels into the temporary folder and returns its
    // path. A failed write is only a non-fatal expectation, so the path is returned even then and
    // the later open reports the problem.
    QString MakePicture(const QString& name, int w, int h, QRgb colour = qRgb(90, 140, 60))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WritePicture(path, QSize(w, h), QColor::fromRgb(colour)));
        return path;
    }

    // Writes one line of plain text under the given name, whatever its extension, so "notes.png"
    // has a picture extension but no picture inside.
    QString MakeTextFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Это не картинка\n");
        return path;
    }

    // Opens through the dialog, as the command does.
    void OpenThroughDialog(const QString& path)
    {
        // The queued path answers the next file dialog, so the command opens it exactly as if the
        // user had picked it.
        ui.files.push_back(path);
        window.aOpenImg->trigger();
    }

    QTemporaryDir dir;
    FakeUi ui;
    TfMain window;
};

}  // namespace

TEST_F(OpenPictureTest, OpensAPictureWithItsFrameSelected)
{
    const QString path = MakePicture("plan.png", 300, 200);
    OpenThroughDialog(path);

    // Exactly one file dialog was shown, and its filter list is the one checked next.
    ASSERT_EQ(ui.count("open"), 1);
    EXPECT_EQ(ui.last("open")->text,
              "Все изображения (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp);;PNG (*.png);;GIF (*.gif);;"
              "JPEG (*.jpg *.jpeg);;BMP (*.bmp);;TIFF (*.tif *.tiff);;Все файлы (*)");
    EXPECT_EQ(ui.count("message"), 0);
    // The load flag, the caption and the stored absolute path all change together on success.
    EXPECT_TRUE(window.imgisload);
    EXPECT_EQ(window.windowTitle(), "plan.png - " + kAppTitle);
    EXPECT_EQ(window.filename, QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(window.imView->isVisible());
    EXPECT_TRUE(window.pRight->isVisible());
    EXPECT_TRUE(window.cbScale->isEnabled());
    EXPECT_FALSE(window.cblinking->isChecked());
    EXPECT_TRUE(window.isEnabled());
    // Panel index 2 carries the loading progress and must be cleared once loading ends.
    EXPECT_EQ(window.StatusText(2), "");
    EXPECT_EQ(window.pMain->Text(), "");

    TImageView& v = *window.imView;
    EXPECT_EQ(v.BitmapWidth(), 300);
    EXPECT_EQ(v.BitmapHeight(), 200);
    // The frame is the only object in the view, and it covers the whole bitmap: a 300 by 200
    // picture gives the rectangle 0, 0, 300, 200.
    ASSERT_EQ(v.Objects(), QList<int>{window.hFrame});
    EXPECT_EQ(v.ObjRect(window.hFrame), (TObjRect{0, 0, 300, 200}));
    EXPECT_EQ(v.ObjStyle(window.hFrame), TImageView::osAll);
    EXPECT_EQ(v.ObjPenWidth(window.hFrame), 2);
    EXPECT_EQ(v.ObjPenColor(window.hFrame), window.palette().color(QPalette::Highlight));
    EXPECT_TRUE(v.IsSelected(window.hFrame));
    EXPECT_EQ(v.GripPenStyle(), Qt::SolidLine);
    // A selection distance of 3 sets the width of the band around outlines; objects are kept
    // inside the picture and rubber-band selection is off.
    EXPECT_EQ(v.SelectionDistance(), 3);
    EXPECT_TRUE(v.KeepObjectsInside());
    EXPECT_FALSE(v.RectangleSelection());
    // No scale item was selected: the picture is fitted through "Изображение полностью",
    // to the view's size once the side panel has taken its place.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.ScaleItemIndex(), kScaleItemFit);
    EXPECT_DOUBLE_EQ(v.Zoom(), v.FittingZoom());

    // Opening another picture replaces the frame; a chosen scale item stays.
    window.SelectScaleItem(kScaleItem100);
    OpenThroughDialog(MakePicture("second.png", 50, 40));
    EXPECT_EQ(window.windowTitle(), "second.png - " + kAppTitle);
    ASSERT_EQ(v.Objects().size(), 1);
    EXPECT_EQ(v.ObjRect(window.hFrame), (TObjRect{0, 0, 50, 40}));
    EXPECT_EQ(window.ScaleItemIndex(), kScaleItem100);
    EXPECT_DOUBLE_EQ(v.Zoom(), v.FittingZoom());
    // ZoomFactor on the window mirrors the view's current zoom after the reload.
    EXPECT_DOUBLE_EQ(window.ZoomFactor, v.Zoom());
}

TEST_F(OpenPictureTest, DialogFromCtrlOAndFromTheEmptyPictureArea)
{
    // Ctrl+O and a click on the empty picture area both open the same dialog; ui.files is empty,
    // so each dialog returns no file.
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(ui.count("open"), 1);
    QTest::mouseClick(window.pMain, Qt::LeftButton, Qt::NoModifier, window.pMain->rect().center());
    EXPECT_EQ(ui.count("open"), 2);
    // Cancelled dialogs open nothing.
    EXPECT_FALSE(window.imgisload);
    EXPECT_EQ(window.windowTitle(), kAppTitle);
}

TEST_F(OpenPictureTest, ShowsLoadingProgressInPanelThree)
{
    // Several row blocks, so the loader reports several times.
    const QString path = MakePicture("big.png", 3000, 2000);
    // seen collects each distinct progress text in the order it appears, with consecutive repeats
    // dropped.
    QStringList seen;
    QTimer poll;
    // A zero-interval timer fires whenever the event loop runs. OpenImg is called synchronously
    // below, so any text recorded here was read while loading was still in progress.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString t = window.StatusText(2);
        if (!t.isEmpty() && (seen.isEmpty() || seen.last() != t)) {
            seen << t;
            // Each new progress text must find the window disabled.
            EXPECT_FALSE(window.isEnabled()) << "the window takes no input while loading";
        }
    });
    poll.start();
    // The 3000 by 2000 picture is large enough that several progress texts appear before "100%".
    window.OpenImg(path);
    poll.stop();
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& t : seen)
        EXPECT_TRUE(t.startsWith("Загрузка изображения (") && t.endsWith("%)")) << t.toStdString();
    // The last text seen is the full one, and the panel is emptied and the window enabled again
    // once OpenImg returns.
    EXPECT_EQ(seen.last(), "Загрузка изображения (100%)");
    EXPECT_EQ(window.StatusText(2), "");
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(OpenPictureTest, NotAPictureLeavesEverythingAsItWas)
{
    OpenThroughDialog(MakePicture("plan.png", 300, 200));
    // The frame handle and caption from the good load are kept so the failed open can be shown to
    // change neither.
    const int frame = window.hFrame;
    const QString title = window.windowTitle();
    // A text file with a picture extension must be rejected by its content, not by its name.
    window.OpenImg(MakeTextFile("notes.png"));

    ASSERT_EQ(ui.count("message"), 1);
    const FakeUi::Call* m = ui.last("message");
    EXPECT_EQ(m->caption, "Открытие изображения");
    EXPECT_EQ(m->text, kNotPicture.arg("notes.png"));
    EXPECT_EQ(m->icon, QMessageBox::Critical);
    EXPECT_TRUE(window.imgisload);
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_EQ(window.hFrame, frame);
    EXPECT_EQ(window.imView->Objects(), QList<int>{frame});
    EXPECT_EQ(window.imView->BitmapWidth(), 300);
    EXPECT_TRUE(window.imView->isVisible());
    EXPECT_TRUE(window.isEnabled());
}

// With rows in the point table the window asks before the points go.
TEST_F(OpenPictureTest, AsksToSaveThePointsFirst)
{
    // Each case scripts the answer to the save question and the file chosen in the save dialog.
    // opens and saved are the results expected from that script.
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        QString saveAs;      // answer of the save dialog ("" cancels it)
        bool opens;
        bool saved;
    };
    const QString saveTo = dir.filePath("points.txt");
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, "", false, false},
        {"no", QMessageBox::No, "", true, false},
        {"yes, dialog cancelled", QMessageBox::Yes, "", true, false},
        {"yes, saved", QMessageBox::Yes, saveTo, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The save target is removed first, so its existence below reflects only this round.
        QFile::remove(saveTo);
        // Each round begins from first.png with exactly one point, so the question to save must
        // come when second.png is opened.
        OpenThroughDialog(MakePicture("first.png", 60, 40));
        window.TableAppendPoint(1, 5, 6);
        ASSERT_EQ(window.PointCount(), 1);
        // Clearing the recorded calls makes the counts below cover only the second open.
        ui.calls.clear();
        ui.answers = {c.answer};
        ui.files = {c.saveAs};
        window.OpenImg(MakePicture("second.png", 30, 20));

        ASSERT_EQ(ui.count("ask"), 1);
        const FakeUi::Call* q = ui.last("ask");
        EXPECT_EQ(q->caption, "Сохранение");
        EXPECT_EQ(q->text, "Точки привязки не были сохранены. Сохранить точки? ");
        EXPECT_EQ(q->icon, QMessageBox::Question);
        // The save dialog appears only after Yes; a cancelled save dialog still lets the new
        // picture open.
        EXPECT_EQ(ui.count("save"), c.answer == QMessageBox::Yes ? 1 : 0);
        EXPECT_EQ(QFile::exists(saveTo), c.saved);
        EXPECT_EQ(window.windowTitle(), QString(c.opens ? "second.png" : "first.png") + " - " + kAppTitle);
        EXPECT_EQ(window.PointCount(), c.opens ? 0 : 1);
        // When opening is cancelled, the view still holds the frame and the point's marker (2
        // objects); after a successful open only the new frame remains (1 object).
        EXPECT_EQ(window.imView->Objects().size(), c.opens ? 1 : 2);
        ui.files.clear();
    }
    // Without rows nothing is asked.
    ui.calls.clear();
    // The last case opened second.png and cleared the points, so opening third.png finds no rows
    // and asks nothing.
    window.OpenImg(MakePicture("third.png", 30, 20));
    EXPECT_EQ(ui.count("ask"), 0);
}

// A save that fails stops the opening, so the unsaved points survive.
TEST_F(OpenPictureTest, FailedSaveKeepsThePoints)
{
    OpenThroughDialog(MakePicture("first.png", 60, 40));
    window.TableAppendPoint(1, 5, 6);
    ui.answers = {QMessageBox::Yes};
    // The first queued file answers the open dialog; the second answers the save dialog with a
    // path inside a folder that does not exist, so the write fails.
    ui.files = {MakePicture("second.png", 30, 20), dir.filePath("no-such-folder/points.txt")};
    window.aOpenImg->trigger();
    // The failed write is reported once, and the old picture and its point stay.
    EXPECT_EQ(ui.count("error"), 1);
    EXPECT_EQ(window.PointCount(), 1);
    EXPECT_EQ(window.windowTitle(), "first.png - " + kAppTitle);
}

// A bitmap one pixel high and more than 5000 wide counts as memory running out.
TEST_F(OpenPictureTest, OnePixelHighAndWiderThan5000IsOutOfMemory)
{
    // 5000 is the widest one-pixel-high strip still accepted, and 6000 lies past that limit.
    struct Case {
        int width;
        bool accepted;
    } cases[] = {{5000, true}, {6000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Each round starts from a loaded 30 by 20 picture, so a rejection can be seen to throw it
        // away.
        OpenThroughDialog(MakePicture("ok.png", 30, 20));
        ASSERT_TRUE(window.imgisload);
        // A non-empty pointer-position panel shows that the failure path clears it.
        window.SetStatusText(1, "5, 5");
        ui.calls.clear();
        const QString name = QString("strip%1.png").arg(c.width);
        window.OpenImg(MakePicture(name, c.width, 1));
        EXPECT_EQ(window.imgisload, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(ui.count("message"), 0);
            EXPECT_EQ(window.imView->BitmapWidth(), c.width);
            continue;
        }
        ASSERT_EQ(ui.count("message"), 1);
        EXPECT_EQ(ui.last("message")->caption, "Открытие изображения");
        EXPECT_EQ(ui.last("message")->text, kNoMemory.arg(name));
        EXPECT_EQ(ui.last("message")->icon, QMessageBox::Critical);
        // A rejected strip leaves the window with no picture: the view hidden, the prompt text
        // shown, the bare application title, the side panel hidden and the scale box disabled.
        EXPECT_FALSE(window.imView->isVisible());
        EXPECT_EQ(window.pMain->Text(), "Загрузите изображение для начала работы.");
        EXPECT_EQ(window.windowTitle(), kAppTitle);
        EXPECT_FALSE(window.pRight->isVisible());
        EXPECT_FALSE(window.cbScale->isEnabled());
        EXPECT_EQ(window.StatusText(1), "");
    }
}

TEST_F(OpenPictureTest, PictureBeyondMemoryGivesTheMemoryMessage)
{
    const QString huge = MakeHugeSparsePicture(dir.path());
    // The helper returns an empty path when this machine could hold its picture, and then nothing
    // here can be checked.
    if (huge.isEmpty())
        GTEST_SKIP() << "this machine could hold the picture";
    OpenThroughDialog(MakePicture("ok.png", 30, 20));
    ui.calls.clear();
    window.OpenImg(huge);
    ASSERT_EQ(ui.count("message"), 1);
    // The message names the file "huge.tif" that the helper created.
    EXPECT_EQ(ui.last("message")->text, kNoMemory.arg("huge.tif"));
    EXPECT_FALSE(window.imgisload);
    EXPECT_EQ(window.windowTitle(), kAppTitle);
    EXPECT_FALSE(window.pRight->isVisible());
}

// An exception while the picture goes in returns silently to no picture.
TEST_F(OpenPictureTest, ExceptionReturnsSilentlyToNoPicture)
{
    OpenThroughDialog(MakePicture("plan.png", 300, 200));
    // Loading selects the frame, as the first test shows, so this handler throws while the new
    // picture is being set up.
    window.imView->OnSelectionChanged = [] { throw std::runtime_error("сбой"); };
    window.OpenImg(MakePicture("other.png", 40, 30));
    // The only recorded call is the open dialog of the first load, so the exception produced no
    // message.
    EXPECT_TRUE(ui.calls.size() == 1 && ui.count("open") == 1) << "nothing is reported";
    EXPECT_FALSE(window.imgisload);
    EXPECT_FALSE(window.imView->isVisible());
    EXPECT_EQ(window.pMain->Text(), "Загрузите изображение для начала работы.");
    EXPECT_EQ(window.windowTitle(), kAppTitle);
    EXPECT_FALSE(window.pRight->isVisible());
    // Even after the exception the window takes input again and the progress panel is empty.
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.StatusText(2), "");
}

// The band around the frame's outline turns the object interaction on; away
// from it a drag scrolls. Panel 2 follows the pointer over the picture.
TEST_F(OpenPictureTest, PointerRulesAroundTheFrame)
{
    OpenThroughDialog(MakePicture("plan.png", 300, 200));
    // At 100% the screen offsets used below are also picture pixels.
    window.SelectScaleItem(kScaleItem100);
    TImageView& v = *window.imView;
    QWidget* vp = v.viewport();
    const QPoint left = v.BitmapToScreen(QPointF(0, 100));

    // One pixel right of the left edge lies inside the band; three pixels right lies outside it,
    // where a drag scrolls instead.
    QTest::mouseMove(vp, left + QPoint(1, 0));
    EXPECT_TRUE(v.ObjectInteraction());
    EXPECT_EQ(v.ViewCursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(vp, left + QPoint(3, 0));
    EXPECT_FALSE(v.ObjectInteraction());
    EXPECT_TRUE(v.ScrollInteraction());

    // Status panel 2: the picture position, empty more than a pixel beyond the right edge.
    QTest::mouseMove(vp, v.BitmapToScreen(QPointF(10, 20)));
    // The position panel shows integer picture coordinates; x = 300, the right edge itself, still
    // counts, and one pixel beyond clears the panel.
    EXPECT_EQ(window.StatusText(1), "10, 20");
    const QPoint right = v.BitmapToScreen(QPointF(300, 50));
    QTest::mouseMove(vp, right);
    EXPECT_EQ(window.StatusText(1), "300, 50");
    QTest::mouseMove(vp, right + QPoint(1, 0));
    EXPECT_EQ(window.StatusText(1), "");
    QTest::mouseMove(vp, v.BitmapToScreen(QPointF(299, 0)));
    EXPECT_EQ(window.StatusText(1), "299, 0");

    // In the band a drag moves the frame, which stays inside the picture.
    QTest::mouseMove(vp, left + QPoint(1, 0));
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, left + QPoint(1, 0));
    QTest::mouseMove(vp, left + QPoint(-40, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, left + QPoint(-40, 0));
    // The frame already fills the whole picture and objects are kept inside, so dragging it 41
    // pixels to the left leaves its rectangle unchanged.
    EXPECT_EQ(v.ObjRect(window.hFrame), (TObjRect{0, 0, 300, 200}));
}

TEST_F(OpenPictureTest, SelectionRuleKeepsTheFrameAlone)
{
    OpenThroughDialog(MakePicture("plan.png", 300, 200));
    TImageView& v = *window.imView;
    // A 10 by 10 box at 10, 10 stands in for any non-frame object.
    const int marker = v.AddBox(10, 10, 10, 10);
    v.SelectObject(marker);   // the frame is selected: the marker must not join it
    EXPECT_EQ(v.SelectedObjects(), QList<int>{window.hFrame});
    // Once nothing is selected, the marker can be selected alone, but it gets no grips; selecting
    // the frame brings back solid grips and leaves the frame as the only selected object.
    v.DeselectAll();
    v.SelectObject(marker);
    EXPECT_EQ(v.GripPenStyle(), Qt::NoPen);
    EXPECT_EQ(v.GripBrushStyle(), Qt::NoBrush);
    v.SelectObject(window.hFrame);
    EXPECT_EQ(v.SelectedObjects(), QList<int>{window.hFrame});
    EXPECT_EQ(v.GripPenStyle(), Qt::SolidLine);
    EXPECT_EQ(v.GripBrushStyle(), Qt::SolidPattern);
}

// A wheel notch reaches the scale box with the zoom the view had before it.
TEST_F(OpenPictureTest, WheelWritesThePreviousZoomIntoTheScaleBox)
{
    OpenThroughDialog(MakePicture("plan.png", 300, 200));
    window.SelectScaleItem(kScaleItem100);
    QWidget* vp = window.imView->viewport();
    const QPoint at = vp->rect().center();
    // Two wheel notches of 120 units each are sent at the viewport centre.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    }
    // The zoom steps 100 to 108 to 117; the scale box and ZoomFactor show 108, the zoom from
    // before the second notch.
    EXPECT_EQ(window.imView->Zoom(), 117);
    EXPECT_EQ(window.ScaleText(), "108%");
    EXPECT_EQ(window.ZoomFactor, 108);
}
