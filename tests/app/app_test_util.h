#pragma once
// Set-up shared by the widget tests: where the sources, the build and the
// sample picture are, test pictures written to a folder, a main window with a
// picture open, and the export dialog's input.
#include "app/points/control_point_model.h"
#include "app/export/export_dialog.h"
#include "fakeui.h"
#include "app/view/frame_item.h"
#include "app/view/image_view.h"
#include "app/view/point_marker_item.h"
#include "app/points/point_markers.h"
#include "app/main/link_label.h"
#include "app/main/main_window.h"
#include "app/view/picture.h"
#include "app/view/picture_bitmap.h"
#include "app/view/picture_loader.h"
#include "engine/picture/picture_reader.h"
#include "app/points/point_editor.h"
#include "engine/io/text_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tessaryx {

// ---- folders and the sample ----

inline QString sourceDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_SOURCE_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/../.." : env;
}

inline QString buildDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_BUILD_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : env;
}

// The built template (Leaflet inlined) when it is there, else its source: both carry the placeholders.
inline QString templatePath()
{
    const QString built = buildDir() + "/app/map-template.html";
    return QFile::exists(built) ? built : sourceDir() + "/app/map-template.html";
}

// The sample scanned map (1200 x 800) and its point file.
inline QString samplePicturePath() { return sourceDir() + "/samples/sample-map.png"; }
inline QString samplePointsPath() { return sourceDir() + "/samples/sample-map.csv"; }

// The sample's points as the export dialog takes them.
inline std::vector<ControlPoint> samplePoints()
{
    std::vector<ControlPoint> points;
    for (const QString& line : readTextFileLines(samplePointsPath())) {
        const QStringList f = line.split(',');
        if (f.size() == 4)
            points.push_back({int(points.size()) + 1, f[0].toInt(), f[1].toInt(), f[2].toDouble(), f[3].toDouble()});
    }
    return points;
}

// A point box: both corners on one pixel.
inline QRect pointBox(int x, int y) { return QRect(QPoint(x, y), QPoint(x, y)); }

// ---- pictures ----

// A picture of one colour; the format follows the extension.
[[nodiscard]] inline bool writePicture(const QString& path, QSize size, const QColor& colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path);
}

// A picture of random pixels (a fixed seed), so that every pixel of a copy
// and of its halved copy is checked; with alpha when asked.
inline QImage noisePicture(QSize size, bool alpha = false, quint32 seed = 7)
{
    QImage img(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;   // the same pixels on every machine
            const quint32 v = state >> 8;
            img.setPixel(x, y, qRgba(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF),
                                     alpha ? int(state & 0xFF) : 255));
        }
    return img;
}

// A stand-in for the picture reader that keeps reporting until it is told to
// stop (at most about ten seconds, so a test that fails to stop it still ends):
// for what happens while a picture loads.
struct EndlessReading {
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};        // progress returned false
    std::atomic<bool> offWindowThread{false};

    PictureLoader::Reader reader()
    {
        return [this](const QString&, const std::function<bool(int)>& progress) {
            offWindowThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            started = true;
            for (int i = 0; i < 2000; ++i) {
                if (!progress(i % 100)) {
                    stopped = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return PictureBitmap();
        };
    }
};

// A two-colour paletted picture filled with colour number fillIndex.
inline QImage palettedPicture(QSize size, QRgb colour0, QRgb colour1, int fillIndex)
{
    QImage img(size, QImage::Format_Indexed8);
    img.setColorCount(2);
    img.setColor(0, colour0);
    img.setColor(1, colour1);
    img.fill(uint(fillIndex));
    return img;
}

// A picture far larger than the memory left, cheap on disk: a tiled RGB TIFF
// whose tiles were never written (every tile offset and size 0). Empty when
// the machine could hold it.
inline QString makeHugeSparsePicture(const QString& folder)
{
    const quint32 side = 100000;   // 10^10 pixels, 40 GB as a bitmap
    const int64_t available = availableMemory();
    if (available < 0 || int64_t(side) * side * 4 < available)
        return QString();
    const quint32 tile = 512, across = (side + tile - 1) / tile, tiles = across * across;
    QByteArray tiff("II*\0", 4);
    const auto u16 = [&tiff](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        tiff.append(reinterpret_cast<const char*>(&le), 2);
    };
    const auto u32 = [&tiff](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        tiff.append(reinterpret_cast<const char*>(&le), 4);
    };
    const quint16 entries = 11;
    const quint32 ifd = 8, bits = ifd + 2 + entries * 12 + 4, offsets = bits + 6, sizes = offsets + 4 * tiles;
    u32(ifd);
    u16(entries);
    // Tag, type (3 SHORT, 4 LONG), count, value or offset; in ascending tag order.
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    entry(256, 4, 1, side);        // width
    entry(257, 4, 1, side);        // height
    entry(258, 3, 3, bits);        // 8 bits per sample, three samples
    entry(259, 3, 1, 1);           // no compression
    entry(262, 3, 1, 2);           // RGB
    entry(277, 3, 1, 3);           // samples per pixel
    entry(284, 3, 1, 1);           // samples interleaved
    entry(322, 4, 1, tile);        // tile width
    entry(323, 4, 1, tile);        // tile height
    entry(324, 4, tiles, offsets);
    entry(325, 4, tiles, sizes);
    u32(0);                        // no further directory
    for (int i = 0; i < 3; ++i)
        u16(8);
    tiff.append(QByteArray(int(8 * tiles), '\0'));
    const QString path = folder + "/huge.tif";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(tiff) != tiff.size())
        return QString();
    return path;
}

// ---- the event loop ----

// Runs a step on every pass of the event loop: inside modal dialogs and while
// an export runs (its progress reports let the loop through) that is how a
// test plays the user.
class Watcher {
public:
    explicit Watcher(std::function<void()> step)
    {
        QObject::connect(&m_timer, &QTimer::timeout, step);
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

// Clicks "Готово" in the settings dialog and lets the event loop run until
// the run it started is over and its progress dialog has closed (at most two
// minutes). The dialogs open nothing inside each other, so the click returns
// at once.
inline void runFrom(ExportDialog& dlg, QAbstractButton* ok)
{
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isExporting(); }, 120000)) << "the run did not end";
}

// A control of a window, found by its name; fails the test when it is missing.
template <class W>
W* control(const QObject* window, const char* name)
{
    W* w = window->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// ---- the main window ----

// "Привязка" on and n points in a row across the picture, numbered from 1;
// the last one can lack its latitude.
inline void addPoints(MainWindow& w, int n, bool lastWithoutLatitude = false)
{
    w.points().setLinking(true);
    for (int i = 0; i < n; ++i) {
        std::optional<double> lat = 55.5 + 0.1 * i;
        if (lastWithoutLatitude && i == n - 1)
            lat.reset();
        w.points().appendPoint({i + 1, 100 + 200 * i, 100 + 150 * (i % 2), 37.25 + 0.2 * i, lat});
    }
}

// Runs a command the way a user does once the window has caught up with
// the state the test set.
inline void trigger(MainWindow& w, MainWindow::Command command)
{
    w.updateActions();
    w.action(command)->trigger();
}

// A shown main window with a picture "map.png" of one colour open in it; its
// image view and point model at hand.
class PictureWindowTest : public ::testing::Test {
protected:
    FakeUi ui;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    ImageView* view = nullptr;
    ControlPointModel* model = nullptr;

    void showWithPicture(QSize windowSize, QSize pictureSize, const QColor& colour)
    {
        w = std::make_unique<MainWindow>();
        w->resize(windowSize);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_NO_FATAL_FAILURE(openPicture("map.png", pictureSize, colour));
        view = w->findChild<ImageView*>();
        ASSERT_NE(view, nullptr);
        model = &w->points().model();
    }

    // Writes the picture into the test folder and opens it.
    void openPicture(const QString& name, QSize size, const QColor& colour)
    {
        ASSERT_TRUE(writePicture(dir.filePath(name), size, colour));
        w->openPicture(dir.filePath(name));
        w->updateActions();
    }

    // The scene's items but the frame.
    QList<OverlayItem*> markers() const
    {
        QList<OverlayItem*> m;
        for (OverlayItem* o : view->overlays()->overlays())
            if (o != w->picture().frameItem())
                m << o;
        return m;
    }
    int markerCount() const { return int(markers().size()); }
};

// ---- the export dialog ----

// Settings cleared before each test; the dialog's input built from a picture
// exported whole.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
    }

    ExportSource wholePicture(QSize size, bool linking, std::vector<ControlPoint> points)
    {
        ExportSource s;
        s.fileName = picture;
        s.imageSize = size;
        s.frame = QRect(QPoint(0, 0), size);
        s.linking = linking;
        s.points = std::move(points);
        s.layerName = &layerName;
        return s;
    }

    FakeUi ui;
    QTemporaryDir dir;
    QString picture;
    QString layerName = QStringLiteral("Мой слой");
};


// The controls of the export settings dialog, as the user sees them.
struct ExportDialogControls {
    explicit ExportDialogControls(const QObject* d)
        : folder(control<QLineEdit>(d, "tileFolderEdit")), folderButton(control<QPushButton>(d, "tileFolderButton")),
          mask(control<QLineEdit>(d, "maskEdit")), page(control<QCheckBox>(d, "pageBox")),
          pageFile(control<QLineEdit>(d, "pageFileEdit")), maxZoom(control<QComboBox>(d, "maxZoomBox")),
          zoomCount(control<QComboBox>(d, "zoomCountBox")), jpeg(control<QRadioButton>(d, "jpegButton")),
          png(control<QRadioButton>(d, "pngButton")), fillGroup(control<QGroupBox>(d, "fillGroup")),
          transparencyPanel(control<QWidget>(d, "transparencyPanel")),
          transparency(control<QSlider>(d, "transparencySlider")), colorPanel(control<QWidget>(d, "colorPanel")),
          color(control<QPushButton>(d, "colorButton")), keyLink(control<LinkLabel>(d, "apiKeyLink")),
          apiKey(control<QLineEdit>(d, "apiKeyEdit")), layerTitle(control<QLineEdit>(d, "layerTitleEdit")),
          background(control<QComboBox>(d, "backgroundBox")), typeControl(control<QCheckBox>(d, "typeControlBox")),
          miniMap(control<QCheckBox>(d, "miniMapBox")), toolBar(control<QCheckBox>(d, "toolBarBox")),
          scrollZoom(control<QCheckBox>(d, "scrollZoomBox")), scaleLine(control<QCheckBox>(d, "scaleLineBox")),
          smooth(control<QCheckBox>(d, "smoothBox")), skipEmpty(control<QCheckBox>(d, "skipEmptyBox")),
          pointsCrs(control<QComboBox>(d, "pointsCrsBox")), epsgCode(control<QLineEdit>(d, "epsgCodeEdit")),
          pointsCrsNote(control<QLabel>(d, "pointsCrsNote")), ok(control<QPushButton>(d, "okButton")),
          cancel(control<QPushButton>(d, "cancelButton"))
    {
    }
    QLineEdit* folder;
    QPushButton* folderButton;
    QLineEdit* mask;
    QCheckBox* page;
    QLineEdit* pageFile;
    QComboBox* maxZoom;
    QComboBox* zoomCount;
    QRadioButton* jpeg;
    QRadioButton* png;
    QGroupBox* fillGroup;
    QWidget* transparencyPanel;
    QSlider* transparency;
    QWidget* colorPanel;
    QPushButton* color;
    LinkLabel* keyLink;
    QLineEdit* apiKey;
    QLineEdit* layerTitle;
    QComboBox* background;
    QCheckBox* typeControl;
    QCheckBox* miniMap;
    QCheckBox* toolBar;
    QCheckBox* scrollZoom;
    QCheckBox* scaleLine;
    QCheckBox* smooth;
    QCheckBox* skipEmpty;
    QComboBox* pointsCrs;
    QLineEdit* epsgCode;
    QLabel* pointsCrsNote;
    QPushButton* ok;
    QPushButton* cancel;
};

// The progress dialog's controls.
struct ProgressControls {
    explicit ProgressControls(const QObject* p)
        : progress(control<QLabel>(p, "progressLabel")), time(control<QLabel>(p, "timeLabel")),
          bar(p->findChild<QProgressBar*>()), openPage(control<QCheckBox>(p, "openPageBox")),
          button(control<QPushButton>(p, "closeButton"))
    {
    }
    QLabel* progress;
    QLabel* time;
    QProgressBar* bar;
    QCheckBox* openPage;
    QPushButton* button;
};

}  // namespace tessaryx
