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
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "app/main/app_info.h"
#include "app_test_util.h"
#include "app/view/image_view.h"
#include "app/main/main_window.h"
#include "app/view/picture_area.h"
#include "app/view/picture_bitmap.h"
#include "app/view/picture_loader.h"
#include "app/points/points_panel.h"
#include "app/view/scale_box.h"
#include "app/main/status_panels.h"
#include "app/view/zoom_rules.h"

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

const QString kNotPicture =
    QStringLiteral("Не удалось открыть файл %1. Файл не является изображением или его формат не поддерживается.");
const QString kNoMemory =
    QStringLiteral("Не удалось открыть файл %1. Возможно, для работы с изображением недостаточно памяти.");

class OpenPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QString makePicture(const QString& name, int w, int h, QRgb colour = qRgb(90, 140, 60))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writePicture(path, QSize(w, h), QColor::fromRgb(colour)));
        return path;
    }

    QString makeTextFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Это не картинка\n");
        return path;
    }

    // Opens through the dialog, as the command does.
    void openThroughDialog(const QString& path)
    {
        ui.files.push_back(path);
        trigger(window, Command::OpenPicture);
    }

    ImageView& view() const { return *window.picture().view(); }
    PictureLoader* loader() const { return window.findChild<PictureLoader*>(); }
    FrameItem* frame() const { return window.picture().frameItem(); }
    std::vector<OverlayItem*> items() const { return view().overlays()->overlays(); }
    bool loaded() const { return window.picture().isLoaded(); }
    QString prompt() const { return window.findChild<PictureArea*>()->text(); }
    bool sidePanelVisible() const { return window.findChild<PointsPanel*>()->isVisible(); }
    // Enabling follows the picture once the event loop had its turn.
    bool scaleBoxEnabled()
    {
        QCoreApplication::processEvents();
        return window.scaleBox().comboBox()->isEnabled();
    }

    QTemporaryDir dir;
    FakeUi ui;
    MainWindow window;
};

}  // namespace

TEST_F(OpenPictureTest, OpensAPictureWithItsFrameSelected)
{
    const QString path = makePicture("plan.png", 300, 200);
    openThroughDialog(path);

    ASSERT_EQ(ui.count("open"), 1);
    EXPECT_EQ(ui.last("open")->text,
              "Все изображения (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp);;PNG (*.png);;GIF (*.gif);;"
              "JPEG (*.jpg *.jpeg);;BMP (*.bmp);;TIFF (*.tif *.tiff);;Все файлы (*)");
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(window.windowTitle(), "plan.png - " + kAppTitle);
    EXPECT_EQ(window.picture().fileName(), QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(view().isVisible());
    EXPECT_TRUE(sidePanelVisible());
    EXPECT_TRUE(scaleBoxEnabled());
    EXPECT_FALSE(window.points().isLinking());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.statusText(2), "");
    EXPECT_EQ(prompt(), "");

    ImageView& v = view();
    EXPECT_EQ(v.bitmapWidth(), 300);
    EXPECT_EQ(v.bitmapHeight(), 200);
    ASSERT_EQ(items(), std::vector<OverlayItem*>{frame()});
    EXPECT_EQ(frame()->corners(), QRect(QPoint(0, 0), QPoint(300, 200)));
    EXPECT_EQ(frame()->style(), kAllOverlayStyles);
    EXPECT_EQ(frame()->penWidth(), 2);
    EXPECT_EQ(frame()->penColor(), window.palette().color(QPalette::Highlight));
    EXPECT_TRUE(frame()->isChosen());
    EXPECT_EQ(v.overlays()->gripPenStyle(), Qt::SolidLine);
    EXPECT_EQ(v.overlays()->selectionDistance(), 3);
    EXPECT_TRUE(v.overlays()->keepsItemsInside());
    // The picture is fitted to the view's size once the side panel has taken
    // its place, and the scale box tells the zoom.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.zoom(), v.fittingZoom());
    EXPECT_EQ(window.scaleBox().text(), formatFittedZoomText(v.zoom()));

    // Opening another picture replaces the frame and fits it; the box tells
    // the new zoom, not the item chosen before, and that item works again.
    window.scaleBox().selectItem(kScaleItem100);
    openThroughDialog(makePicture("second.png", 50, 40));
    EXPECT_EQ(window.windowTitle(), "second.png - " + kAppTitle);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(frame()->corners(), QRect(QPoint(0, 0), QPoint(50, 40)));
    EXPECT_DOUBLE_EQ(v.zoom(), v.fittingZoom());
    EXPECT_DOUBLE_EQ(window.scaleBox().zoomFactor(), v.zoom());
    EXPECT_EQ(window.scaleBox().text(), formatFittedZoomText(v.zoom()));
    EXPECT_EQ(window.scaleBox().comboBox()->currentText(), formatFittedZoomText(v.zoom()));
    trigger(window, Command::Zoom100);
    EXPECT_EQ(v.zoom(), 100);
    EXPECT_EQ(window.scaleBox().text(), "100%");
}

TEST_F(OpenPictureTest, DialogFromCtrlOAndFromTheEmptyPictureArea)
{
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(ui.count("open"), 1);
    auto* area = window.findChild<PictureArea*>();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, area->rect().center());
    EXPECT_EQ(ui.count("open"), 2);
    // Cancelled dialogs open nothing.
    EXPECT_FALSE(loaded());
    EXPECT_EQ(window.windowTitle(), kAppTitle);
}

TEST_F(OpenPictureTest, ShowsLoadingProgressInPanelThree)
{
    // Several row blocks, so the loader reports several times.
    const QString path = makePicture("big.png", 3000, 2000);
    // Each report the window has just shown, as the loader delivers it.
    QStringList seen;
    QObject::connect(loader(), &PictureLoader::progressed, &window, [&] {
        seen << window.statusText(2);
        EXPECT_FALSE(window.isEnabled()) << "the window takes no input while loading";
    });
    window.openPicture(path);
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& t : seen)
        EXPECT_TRUE(t.startsWith("Загрузка изображения (") && t.endsWith("%)")) << t.toStdString();
    EXPECT_EQ(seen.last(), "Загрузка изображения (100%)");
    EXPECT_EQ(window.statusText(2), "");
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(loaded());
}

// The picture is read on the loader's thread; the view gets its pixels and
// the halved copy made while reading.
TEST_F(OpenPictureTest, ReadsThePictureOffTheWindowThread)
{
    const QImage source = noisePicture(QSize(401, 257));
    const QString path = dir.filePath("noise.png");
    ASSERT_TRUE(source.save(path));
    std::atomic<bool> offThread{false};
    loader()->setReader([&offThread](const QString& name, const std::function<bool(int)>& progress) {
        offThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        return readPictureBitmap(name, progress);
    });
    window.openPicture(path);

    EXPECT_TRUE(offThread);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view().bitmap(), source);
    EXPECT_EQ(view().pyramidLevel(1), halveImage(source));
    EXPECT_EQ(window.windowTitle(), "noise.png - " + kAppTitle);
}

// Closing the window while a picture loads stops the reading; the opening
// ends with the picture on show untouched and nothing asked or reported.
TEST_F(OpenPictureTest, ClosingWhileLoadingStopsTheReading)
{
    openThroughDialog(makePicture("ok.png", 30, 20, qRgb(200, 10, 10)));
    window.points().appendPoint({1, 5, 6, std::nullopt, std::nullopt});
    ui.calls.clear();
    ui.answers = {QMessageBox::No};
    EndlessReading reading;
    loader()->setReader(reading.reader());
    QObject::connect(loader(), &PictureLoader::progressed, &window, [this] { window.close(); },
                     Qt::SingleShotConnection);
    window.openPicture(makePicture("other.png", 40, 30));

    EXPECT_TRUE(reading.stopped);
    EXPECT_FALSE(loader()->isRunning());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_EQ(window.picture().fileName(), QFileInfo(dir.filePath("ok.png")).absoluteFilePath());
    EXPECT_EQ(view().bitmapWidth(), 30);
    EXPECT_EQ(window.points().count(), 1);
    EXPECT_EQ(window.statusText(2), "");
    // No report queued before the close shows up later.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.statusText(2), "");
}

TEST_F(OpenPictureTest, NotAPictureLeavesEverythingAsItWas)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    FrameItem* const oldFrame = frame();
    const QString title = window.windowTitle();
    window.openPicture(makeTextFile("notes.png"));

    ASSERT_EQ(ui.count("message"), 1);
    const FakeUi::Call* m = ui.last("message");
    EXPECT_EQ(m->caption, "Открытие изображения");
    EXPECT_EQ(m->text, kNotPicture.arg("notes.png"));
    EXPECT_EQ(m->icon, QMessageBox::Critical);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_EQ(frame(), oldFrame);
    EXPECT_EQ(items(), std::vector<OverlayItem*>{oldFrame});
    EXPECT_EQ(view().bitmapWidth(), 300);
    EXPECT_TRUE(view().isVisible());
    EXPECT_TRUE(window.isEnabled());
}

// With points the window asks before they go.
TEST_F(OpenPictureTest, AsksToSaveThePointsFirst)
{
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
        QFile::remove(saveTo);
        openThroughDialog(makePicture("first.png", 60, 40));
        window.points().appendPoint({1, 5, 6, std::nullopt, std::nullopt});
        ASSERT_EQ(window.points().count(), 1);
        ui.calls.clear();
        ui.answers = {c.answer};
        ui.files = {c.saveAs};
        window.openPicture(makePicture("second.png", 30, 20));

        ASSERT_EQ(ui.count("ask"), 1);
        const FakeUi::Call* q = ui.last("ask");
        EXPECT_EQ(q->caption, "Сохранение");
        EXPECT_EQ(q->text, "Точки привязки не были сохранены. Сохранить точки? ");
        EXPECT_EQ(q->icon, QMessageBox::Question);
        EXPECT_EQ(ui.count("save"), c.answer == QMessageBox::Yes ? 1 : 0);
        EXPECT_EQ(QFile::exists(saveTo), c.saved);
        EXPECT_EQ(window.windowTitle(), QString(c.opens ? "second.png" : "first.png") + " - " + kAppTitle);
        EXPECT_EQ(window.points().count(), c.opens ? 0 : 1);
        EXPECT_EQ(items().size(), c.opens ? 1u : 2u);
        ui.files.clear();
    }
    // Without points nothing is asked.
    ui.calls.clear();
    window.openPicture(makePicture("third.png", 30, 20));
    EXPECT_EQ(ui.count("ask"), 0);
}

// A save that fails stops the opening, so the unsaved points survive.
TEST_F(OpenPictureTest, FailedSaveKeepsThePoints)
{
    openThroughDialog(makePicture("first.png", 60, 40));
    window.points().appendPoint({1, 5, 6, std::nullopt, std::nullopt});
    ui.answers = {QMessageBox::Yes};
    ui.files = {makePicture("second.png", 30, 20), dir.filePath("no-such-folder/points.txt")};
    trigger(window, Command::OpenPicture);
    EXPECT_EQ(ui.count("error"), 1);
    EXPECT_EQ(window.points().count(), 1);
    EXPECT_EQ(window.windowTitle(), "first.png - " + kAppTitle);
}

// A picture one pixel high opens like any other, however wide, as long as it fits in memory.
TEST_F(OpenPictureTest, ThinPicturesOpen)
{
    for (const QSize size : {QSize(5000, 1), QSize(6000, 1), QSize(1, 6000), QSize(40000, 1)}) {
        SCOPED_TRACE(size.width());
        ui.calls.clear();
        const QString name = QString("strip%1x%2.png").arg(size.width()).arg(size.height());
        window.openPicture(makePicture(name, size.width(), size.height()));
        EXPECT_EQ(ui.count("message"), 0);
        EXPECT_TRUE(loaded());
        EXPECT_EQ(view().bitmapWidth(), size.width());
        EXPECT_EQ(view().bitmapHeight(), size.height());
        EXPECT_EQ(window.windowTitle(), name + " - " + kAppTitle);
    }
}

// A picture there is no memory for is refused; the one on show stays with its
// points, its frame and its caption.
TEST_F(OpenPictureTest, PictureBeyondMemoryKeepsThePictureOnShow)
{
    const QString huge = makeHugeSparsePicture(dir.path());
    if (huge.isEmpty())
        GTEST_SKIP() << "this machine could hold the picture";
    openThroughDialog(makePicture("ok.png", 30, 20, qRgb(200, 10, 10)));
    window.points().setLinking(true);
    window.points().appendPoint({1, 5, 6, 37.5, 55.5});
    const QRect frameBefore = frame()->corners();
    ui.calls.clear();
    ui.answers = {QMessageBox::No};   // not saving the points
    window.openPicture(huge);

    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Открытие изображения");
    // The program's text, then the budget's: the picture's size and what is missing.
    EXPECT_EQ(ui.last("message")->text,
              kNoMemory.arg("huge.tif") +
                  "\n\nИзображение слишком велико: 100000 × 100000 точек (37,3 ГБ). Недостаточно памяти.");
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Critical);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(window.windowTitle(), "ok.png - " + kAppTitle);
    EXPECT_TRUE(view().isVisible());
    EXPECT_TRUE(sidePanelVisible());
    EXPECT_EQ(view().bitmapWidth(), 30);
    EXPECT_EQ(view().bitmap().pixel(3, 3), qRgb(200, 10, 10));
    EXPECT_EQ(frame()->corners(), frameBefore);
    EXPECT_EQ(window.points().count(), 1);
    EXPECT_TRUE(window.points().isLinking());
    EXPECT_EQ(window.picture().fileName(), QFileInfo(dir.filePath("ok.png")).absoluteFilePath());
}

// A damaged picture goes in as far as it could be read, and the window warns
// once with GDAL's reason, so that the user decides; a whole one has no warning.
TEST_F(OpenPictureTest, DamagedPictureIsShownWithOneWarning)
{
    QImage noise(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    const QString whole = dir.filePath("whole.png");
    ASSERT_TRUE(noise.save(whole, "PNG"));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir.filePath("cut.png");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();

    window.openPicture(whole);
    EXPECT_EQ(ui.count("message"), 0);
    ui.calls.clear();
    window.openPicture(cut);
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Открытие изображения");
    EXPECT_TRUE(ui.last("message")->text.startsWith("Изображение повреждено, часть изображения может отсутствовать: "))
        << qPrintable(ui.last("message")->text);
    EXPECT_GT(ui.last("message")->text.size(), 64);  // GDAL's reason follows
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Warning);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(window.windowTitle(), "cut.png - " + kAppTitle);
    EXPECT_EQ(view().bitmapWidth(), 300);
    EXPECT_EQ(view().bitmap().pixel(5, 3), noise.pixel(5, 3));  // the rows before the damage
}

// An exception while the picture goes in returns silently to no picture.
TEST_F(OpenPictureTest, ExceptionIsReportedAndLeavesNoPicture)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    // The view reports a selection change at once, so the exception reaches the opening
    // after the new picture was taken: no half-opened picture stays, and the user is told.
    QObject::connect(view().overlays(), &OverlayScene::chosenChanged, [] { throw std::runtime_error("сбой"); });
    window.openPicture(makePicture("other.png", 40, 30));
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.calls.back().text, QString("сбой"));
    EXPECT_FALSE(loaded());
    EXPECT_FALSE(view().isVisible());
    EXPECT_EQ(prompt(), "Загрузите изображение для начала работы.");
    EXPECT_EQ(window.windowTitle(), kAppTitle);
    EXPECT_FALSE(sidePanelVisible());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.statusText(2), "");
}

// The band around the frame's outline turns the object interaction on; away
// from it a drag scrolls. Panel 2 follows the pointer over the picture.
TEST_F(OpenPictureTest, PointerRulesAroundTheFrame)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    window.scaleBox().selectItem(kScaleItem100);
    ImageView& v = view();
    QWidget* vp = v.viewport();
    const QPoint left = v.bitmapToScreen(QPointF(0, 100));

    QTest::mouseMove(vp, left + QPoint(1, 0));
    EXPECT_TRUE(v.objectInteraction());
    EXPECT_EQ(v.viewCursor().shape(), Qt::ArrowCursor);
    // 3 pixels inside a drag scrolls and leaves the frame as it is.
    v.setZoom(200);
    v.setViewXY(0, 0);
    const QPoint inside = v.bitmapToScreen(QPointF(0, 100)) + QPoint(3, 0);
    const int x = v.viewX();
    QTest::mouseMove(vp, inside);
    EXPECT_TRUE(v.scrollInteraction());
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(vp, inside - QPoint(40, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, inside - QPoint(40, 0));
    EXPECT_EQ(v.viewX(), x + 40);
    EXPECT_EQ(frame()->corners(), QRect(QPoint(0, 0), QPoint(300, 200)));
    v.setZoom(100);

    // Status panel 2: the picture position, empty more than a pixel beyond the right edge.
    QTest::mouseMove(vp, v.bitmapToScreen(QPointF(10, 20)));
    EXPECT_EQ(window.statusText(1), "10, 20");
    const QPoint right = v.bitmapToScreen(QPointF(300, 50));
    QTest::mouseMove(vp, right);
    EXPECT_EQ(window.statusText(1), "300, 50");
    QTest::mouseMove(vp, right + QPoint(1, 0));
    EXPECT_EQ(window.statusText(1), "");
    QTest::mouseMove(vp, v.bitmapToScreen(QPointF(299, 0)));
    EXPECT_EQ(window.statusText(1), "299, 0");

    // In the band a drag moves the frame, which stays inside the picture.
    QTest::mouseMove(vp, left + QPoint(1, 0));
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, left + QPoint(1, 0));
    QTest::mouseMove(vp, left + QPoint(-40, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, left + QPoint(-40, 0));
    EXPECT_EQ(frame()->corners(), QRect(QPoint(0, 0), QPoint(300, 200)));
}

// Status panel 2 shows no position once the pointer has left the picture's
// view, nor one of the picture before.
TEST_F(OpenPictureTest, PointerPositionGoesWithThePointer)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    window.scaleBox().selectItem(kScaleItem100);
    QWidget* vp = view().viewport();
    QTest::mouseMove(vp, view().bitmapToScreen(QPointF(10, 20)));
    ASSERT_EQ(window.statusText(1), "10, 20");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    EXPECT_EQ(window.statusText(1), "");

    QTest::mouseMove(vp, view().bitmapToScreen(QPointF(30, 40)));
    ASSERT_EQ(window.statusText(1), "30, 40");
    openThroughDialog(makePicture("second.png", 50, 40));
    EXPECT_EQ(window.statusText(1), "");
}

// Fitted, the picture keeps a margin inside the view: the frame's handles and
// the markers on its corners are drawn whole.
TEST_F(OpenPictureTest, FittedPictureLeavesRoomForHandlesAndMarkers)
{
    for (const QSize size : {QSize(900, 300), QSize(300, 900), QSize(640, 480)}) {
        SCOPED_TRACE(size.width());
        openThroughDialog(makePicture(QString("p%1.png").arg(size.width()), size.width(), size.height()));
        window.points().setLinking(true);
        window.points().appendPoint({1, 0, 0, std::nullopt, std::nullopt});
        window.points().appendPoint({2, size.width(), size.height(), std::nullopt, std::nullopt});
        QCoreApplication::processEvents();
        ImageView& v = view();
        const QRect port = v.viewport()->rect();
        // Handles reach 3 pixels beyond the frame.
        EXPECT_TRUE(port.contains(v.bitmapToScreen(frame()->corners()).adjusted(-3, -3, 3, 3))) << v.zoom();
        // A marker's circle reaches 8 pixels around its point, its number 15 above it.
        for (OverlayItem* h : items()) {
            if (h == frame())
                continue;
            const QPoint c = v.bitmapToScreen(h->corners()).topLeft();
            EXPECT_TRUE(port.contains(QRect(c - QPoint(8, 15), c + QPoint(8, 8)))) << c.x() << "," << c.y();
        }
        ui.answers = {QMessageBox::No};   // the next picture: the points are not saved
    }
}

TEST_F(OpenPictureTest, SelectionRuleKeepsTheFrameAlone)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    ImageView& v = view();
    OverlayScene* scene = v.overlays();
    auto* marker = new PointMarkerItem;
    marker->setCorners(pointBox(10, 10));
    scene->addOverlay(marker);
    marker->setChosen(true);   // the frame is selected: the marker must not join it
    EXPECT_EQ(scene->chosenItems(), QList<OverlayItem*>{frame()});
    scene->clearChoice();
    marker->setChosen(true);
    EXPECT_EQ(scene->gripPenStyle(), Qt::NoPen);
    EXPECT_EQ(scene->gripBrushStyle(), Qt::NoBrush);
    frame()->setChosen(true);
    EXPECT_EQ(scene->chosenItems(), QList<OverlayItem*>{frame()});
    EXPECT_EQ(scene->gripPenStyle(), Qt::SolidLine);
    EXPECT_EQ(scene->gripBrushStyle(), Qt::SolidPattern);
}

// A wheel notch reaches the scale box with the zoom the view had before it.
TEST_F(OpenPictureTest, WheelWritesThePreviousZoomIntoTheScaleBox)
{
    openThroughDialog(makePicture("plan.png", 300, 200));
    window.scaleBox().selectItem(kScaleItem100);
    QWidget* vp = view().viewport();
    const QPoint at = vp->rect().center();
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    }
    EXPECT_EQ(view().zoom(), 117);
    EXPECT_EQ(window.scaleBox().text(), "108%");
    EXPECT_EQ(window.scaleBox().zoomFactor(), 108);
}

}  // namespace tessaryx
