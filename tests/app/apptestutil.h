#pragma once
// Set-up shared by the widget tests: where the sources, the build and the
// sample picture are, test pictures written to a folder, a main window with a
// picture open, and the export dialog's input.
#include "fakeui.h"
#include "frmExport.h"
#include "frmMain.h"
#include "imageview.h"
#include "picture_reader.h"
#include "pointtable.h"
#include "text_files.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// ---- folders and the sample ----

inline QString SourceDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_SOURCE_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/../.." : env;
}

inline QString BuildDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_BUILD_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : env;
}

// The built template (Leaflet inlined) when it is there, else its source: both carry the placeholders.
inline QString TemplatePath()
{
    const QString built = BuildDir() + "/app/map-template.html";
    return QFile::exists(built) ? built : SourceDir() + "/app/map-template.html";
}

// The sample scanned map (1200 x 800) and its point file.
inline QString SamplePicturePath() { return SourceDir() + "/samples/sample-map.png"; }
inline QString SamplePointsPath() { return SourceDir() + "/samples/sample-map.csv"; }

// The sample's points as the export dialog takes them.
inline std::vector<TExportPoint> SamplePoints()
{
    std::vector<TExportPoint> points;
    for (const QString& line : tessaryx::readTextFileLines(SamplePointsPath())) {
        const QStringList f = line.split(',');
        if (f.size() == 4)
            points.push_back({f[2].toDouble(), f[3].toDouble(), f[0].toInt(), f[1].toInt()});
    }
    return points;
}

// ---- pictures ----

// A picture of one colour; the format follows the extension.
[[nodiscard]] inline bool WritePicture(const QString& path, QSize size, const QColor& colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path);
}

// A two-colour paletted picture filled with colour number fillIndex.
inline QImage PalettedPicture(QSize size, QRgb colour0, QRgb colour1, int fillIndex)
{
    QImage img(size, QImage::Format_Indexed8);
    img.setColorCount(2);
    img.setColor(0, colour0);
    img.setColor(1, colour1);
    img.fill(uint(fillIndex));
    return img;
}

// A picture far larger than the memory left, cheap on disk: a sparse tiled
// TIFF whose tiles were never written. Empty when the machine could hold it.
inline QString MakeHugeSparsePicture(const QString& folder)
{
    const int side = 100000;   // 10^10 pixels, 40 GB as a bitmap
    const int64_t available = tessaryx::availableMemory();
    if (available < 0 || int64_t(side) * side * 4 < available)
        return QString();
    const QString path = folder + "/huge.tif";
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "SPARSE_OK=TRUE", "BIGTIFF=YES", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), side, side, 3, GDT_Byte,
                                 const_cast<char**>(options));
    if (!ds)
        return QString();
    GDALClose(ds);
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
        QObject::connect(&FTimer, &QTimer::timeout, step);
        FTimer.start(0);
    }

private:
    QTimer FTimer;
};

// ---- the main window ----

// "Привязка" on and n points in a row across the picture, numbered from 1;
// the last one can lack its latitude.
inline void AddPoints(TfMain& w, int n, bool lastWithoutLatitude = false)
{
    w.cblinking->setChecked(true);
    for (int i = 0; i < n; ++i) {
        std::optional<double> lat = 55.5 + 0.1 * i;
        if (lastWithoutLatitude && i == n - 1)
            lat.reset();
        w.TableAppendPoint(i + 1, 100 + 200 * i, 100 + 150 * (i % 2), 37.25 + 0.2 * i, lat);
    }
}

// A shown main window with a picture "map.png" of one colour open in it; its
// image view and point table at hand.
class PictureWindowTest : public ::testing::Test {
protected:
    FakeUi ui;
    QTemporaryDir dir;
    std::unique_ptr<TfMain> w;
    TImageView* view = nullptr;
    TPointTable* table = nullptr;

    void ShowWithPicture(QSize windowSize, QSize pictureSize, const QColor& colour)
    {
        w = std::make_unique<TfMain>();
        w->resize(windowSize);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_NO_FATAL_FAILURE(OpenPicture("map.png", pictureSize, colour));
        view = w->findChild<TImageView*>();
        ASSERT_NE(view, nullptr);
        table = w->mdPoints;
    }

    // Writes the picture into the test folder and opens it.
    void OpenPicture(const QString& name, QSize size, const QColor& colour)
    {
        ASSERT_TRUE(WritePicture(dir.filePath(name), size, colour));
        w->OpenImg(dir.filePath(name));
        w->updateActions();
    }

    // The view's objects but the frame.
    QList<int> Markers() const
    {
        QList<int> m = view->Objects();
        m.removeAll(w->hFrame);
        return m;
    }
    int MarkerCount() const { return int(view->Objects().size()) - (w->hFrame >= 0 ? 1 : 0); }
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

    TExportSource WholePicture(QSize size, bool linking, std::vector<TExportPoint> points)
    {
        TExportSource s;
        s.fileName = picture;
        const QString file = picture;
        s.picture = [file] { return QImage(file); };
        s.imageSize = size;
        s.frame = QRect(QPoint(0, 0), size);
        s.linking = linking;
        s.points = std::move(points);
        s.namelayer = &namelayer;
        return s;
    }

    FakeUi ui;
    QTemporaryDir dir;
    QString picture;
    QString namelayer = QStringLiteral("Мой слой");
};
