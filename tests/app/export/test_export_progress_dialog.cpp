// Whole export runs through the settings and progress dialogs, headless: the
// run works on a thread of its own, the cancel question pauses it, "Да"
// undoes it, "Нет" lets it end with its report, and a failed run brings the
// settings dialog back with the error.
#include "app_test_util.h"
#include "export_test_util.h"
#include "app/export/export_dialog.h"
#include "app/export/export_progress_dialog.h"
#include "app/export/export_rules.h"
#include "engine/text/messages.h"
#include "engine/io/text_files.h"
#include "engine/export/export_runner.h"
#include "engine/grid/tile_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessaryx {

namespace {

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Waits, without letting the event loop run, until `n` files are under dir;
// false when they did not come within a minute.
bool blockUntilFiles(const QString& dir, int n)
{
    QElapsedTimer clock;
    clock.start();
    while (filesUnder(dir).size() < n) {
        if (clock.elapsed() > 60000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Clicks "Готово" in the settings dialog and closes the final report once the run is finished;
// whether the report came.
bool runAgainToTheReport(ExportDialog& dlg, QAbstractButton* ok)
{
    bool finished = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isFinished() && !finished) {
            finished = true;
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    runFrom(dlg, ok);
    return finished;
}

struct Snapshot {
    QString text;
    QString time;
    int bar;
};

class ExportRun : public ExportTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportTest::SetUp());
        picture = samplePicturePath();
        ASSERT_TRUE(QFile::exists(picture)) << picture.toStdString();
        tiles = dir.filePath("out/tiles");
    }

    ExportSource source(bool linking)
    {
        return wholePicture(QSize(1200, 800), linking, linking ? samplePoints() : std::vector<ControlPoint>());
    }

    // A 4800 x 3200 photo-like picture near Moscow at about level 15: long
    // enough a run (some 500 tiles) to be watched, paused and stopped halfway
    // even with the warp as fast as it is.
    ExportSource largeSource()
    {
        constexpr int kWidth = 4800, kHeight = 3200;
        picture = dir.filePath("large.jpg");
        QImage img(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x * 7 + y * 3) % 256, (x * y) % 251, (x ^ y) % 256);
        }
        EXPECT_TRUE(img.save(picture, "JPEG", 90));
        const double lonStep = 0.93 * 360.0 / double(mapSize(15));
        const double latStep = lonStep * std::cos(55.75 * M_PI / 180.0);
        std::vector<ControlPoint> points;
        const int xs[] = {0, kWidth, 0, kWidth};
        const int ys[] = {0, 0, kHeight, kHeight};
        for (int i = 0; i < 4; ++i)
            points.push_back({i + 1, xs[i], ys[i], 37.6 + xs[i] * lonStep, 55.75 - ys[i] * latStep});
        return wholePicture(QSize(kWidth, kHeight), true, points);
    }

    void prepare(ExportDialog& dlg)
    {
        EXPECT_TRUE(showPlanned(dlg));
        ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
        dlg.setTemplatePath(templatePath());
        ExportDialogControls(&dlg).folder->setText(tiles);
    }

    void snap(ExportProgressDialog* p)
    {
        if (p && p->isVisible()) {
            const ProgressControls pc(p);
            snaps.push_back({pc.progress->text(), pc.time->text(), pc.bar->value()});
        }
    }

    bool saw(const std::function<bool(const Snapshot&)>& pred) const
    {
        return std::any_of(snaps.begin(), snaps.end(), pred);
    }

    QString tiles;
    std::vector<Snapshot> snaps;
};

TEST_F(ExportRun, WholeExportWritesTilesAndPage)
{
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    ASSERT_EQ(c.maxZoom->currentText(), "10 - 152,87 м/пикс");
    c.zoomCount->setCurrentIndex(1);  // levels 10 and 9
    c.page->setChecked(true);
    c.layerTitle->setText("План & <окрестности>");

    int counttile = -1;
    QString report, button, openCaption, time;
    int bar = -1;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isFinished() && counttile < 0) {
            counttile = p->tileCount();
            report = ProgressControls(p).progress->text();
            button = ProgressControls(p).button->text();
            openCaption = ProgressControls(p).openPage->isHidden() ? QString() : ProgressControls(p).openPage->text();
            bar = ProgressControls(p).bar->value();
            time = ProgressControls(p).time->text();
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    runFrom(dlg, c.ok);

    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    ASSERT_GT(counttile, 0);
    EXPECT_EQ(report, finalReportText(counttile));
    EXPECT_EQ(button, "Готово");
    EXPECT_EQ(openCaption, "Открыть map.html");
    EXPECT_EQ(bar, 1000);
    EXPECT_EQ(time, "");
    // The run ended well: both dialogs are gone, the settings were saved.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.progressDialog(), nullptr);
    EXPECT_EQ(QSettings().value("Dir").toString(), tiles);
    EXPECT_EQ(layerName, "План & <окрестности>");

    QStringList written = filesUnder(tiles);
    const QString page = tiles + "/map.html";
    ASSERT_TRUE(written.removeOne(page));
    EXPECT_EQ(written.size(), counttile);
    for (const QString& f : written)
        EXPECT_TRUE(f.contains(QRegularExpression("/(9|10)/tile-\\d+-\\d+\\.jpg$"))) << f.toStdString();
    const QImage tile(written.first());
    EXPECT_EQ(tile.size(), QSize(256, 256));

    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(html.contains("%%"));
    EXPECT_TRUE(html.contains("%z/tile-%x-%y.jpg"));
    EXPECT_TRUE(html.contains("План &amp; &lt;окрестности&gt;"));
    EXPECT_TRUE(html.endsWith("\r\n"));
    ASSERT_EQ(ui.openedUrls.size(), 1);
    EXPECT_EQ(ui.openedUrls[0], QUrl::fromLocalFile(page).toString());
}

// The window's thread is held up on purpose: the run goes on without it, and
// what it reported meanwhile reaches the dialog once the thread is back.
TEST_F(ExportRun, RunGoesOnWhileTheWindowsThreadIsBusy)
{
    ExportDialog dlg(largeSource());
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.zoomCount->setCurrentIndex(2);
    bool blocked = false, filesCame = false, runningAfter = false;
    int tileCount = -1;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (!p || !p->isVisible())
            return;
        if (!blocked && p->isRunning()) {
            blocked = true;
            filesCame = blockUntilFiles(tiles, 3);
            runningAfter = p->isRunning();
            return;
        }
        snap(p);
        if (p->isFinished() && tileCount < 0) {
            tileCount = p->tileCount();
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    runFrom(dlg, c.ok);

    ASSERT_TRUE(blocked);
    EXPECT_TRUE(filesCame) << "no tile was written while the window's thread waited";
    EXPECT_TRUE(runningAfter);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    ASSERT_GT(tileCount, 3);
    EXPECT_EQ(filesUnder(tiles).size(), tileCount);
    // Tiles reported with their counts, the bar past the warp's half and not yet full.
    const QRegularExpression tileText(QStringLiteral("^%1/1[345]/tile-\\d+-\\d+\\.jpg \\((\\d+)/%2\\)$")
                                          .arg(QRegularExpression::escape(tiles))
                                          .arg(tileCount));
    EXPECT_TRUE(saw([&](const Snapshot& s) {
        const auto m = tileText.match(s.text);
        return m.hasMatch() && m.captured(1).toInt() < tileCount && s.bar > 0 && s.bar < 1000;
    }));
    // The bar never falls back.
    for (size_t i = 1; i < snaps.size(); ++i)
        EXPECT_GE(snaps[i].bar, snaps[i - 1].bar) << i;
}

// The question pauses the run: no tile is written while it is open; "Да"
// removes everything the run wrote and leaves the settings dialog up for
// another run in the same dialogs.
TEST_F(ExportRun, QuestionPausesTheRunAndYesUndoesIt)
{
    ExportDialog dlg(largeSource());
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.png->setChecked(true);
    c.transparency->setValue(100);
    c.zoomCount->setCurrentIndex(2);
    c.page->setChecked(true);
    ui.answers.push_back(QMessageBox::Yes);
    int before = -1, after = -1;
    bool asking = false;
    ui.whileAsking = [&] {
        asking = dlg.progressDialog()->isAsking();
        // Tiles already being written when the question came may still land.
        QThread::msleep(200);
        before = int(filesUnder(tiles).size());
        QThread::msleep(400);
        after = int(filesUnder(tiles).size());
    };
    bool escSent = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isVisible() && !escSent && !filesUnder(tiles).isEmpty()) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    runFrom(dlg, c.ok);

    ASSERT_TRUE(escSent);
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->caption, "Отмена");
    EXPECT_EQ(ui.last("ask")->text, "Отменить операцию?");
    EXPECT_EQ(ui.last("ask")->icon, QMessageBox::Question);
    EXPECT_TRUE(asking);
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before) << "tiles were written while the question was open";
    ASSERT_NE(dlg.progressDialog(), nullptr);
    EXPECT_TRUE(dlg.progressDialog()->isCancelled());
    EXPECT_FALSE(dlg.progressDialog()->isVisible());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(filesUnder(dir.filePath("out")).join("\n").toStdString(), "");

    // "&Готово" again runs in the same dialogs and takes the transparency off once.
    ui.whileAsking = nullptr;
    const bool finished = runAgainToTheReport(dlg, c.ok);
    ASSERT_TRUE(finished);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    EXPECT_FALSE(dlg.isVisible());
    int maxAlpha = 0;
    const QStringList written = filesUnder(tiles);
    ASSERT_GT(written.size(), 1);
    for (const QString& f : written) {
        if (!f.endsWith(".png"))
            continue;
        const QImage img = QImage(f).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                maxAlpha = std::max(maxAlpha, qAlpha(img.pixel(x, y)));
    }
    EXPECT_EQ(maxAlpha, 255 - 100);
}

// "Нет" to the question, asked by Esc or by the button: the run goes on and
// ends with its report; the button "Готово" then closes both dialogs.
TEST_F(ExportRun, NoToTheQuestionEndsWithTheReport)
{
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "button" : "Esc");
        ui.calls.clear();
        ExportDialog dlg(source(true));
        prepare(dlg);
        const ExportDialogControls c(&dlg);
        c.zoomCount->setCurrentIndex(2);
        c.page->setChecked(true);
        bool asked = false;
        QString report;
        Watcher w([&] {
            ExportProgressDialog* p = dlg.progressDialog();
            if (!p || !p->isVisible())
                return;
            if (!asked) {
                asked = true;
                if (byButton)
                    QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
                else
                    QTest::keyClick(p, Qt::Key_Escape);
            } else if (p->isFinished() && report.isEmpty()) {
                report = ProgressControls(p).progress->text();
                QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
            }
        });
        runFrom(dlg, c.ok);
        EXPECT_TRUE(asked);
        EXPECT_EQ(ui.count("ask"), 1);
        EXPECT_TRUE(report.startsWith("Экспорт успешно завершен. ")) << report.toStdString();
        EXPECT_EQ(dlg.progressDialog(), nullptr);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(filesUnder(tiles).isEmpty());
        EXPECT_EQ(ui.openedUrls.size(), byButton ? 2 : 1);   // "Открыть map.html" stays checked
        QDir(dir.filePath("out")).removeRecursively();
    }
}

// The progress dialog's close box during a run asks like the button.
TEST_F(ExportRun, CloseBoxDuringTheRunAsks)
{
    ExportDialog dlg(largeSource());
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    ui.answers.push_back(QMessageBox::Yes);
    bool closed = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isVisible() && !closed) {
            closed = true;
            p->close();
        }
    });
    runFrom(dlg, c.ok);
    ASSERT_TRUE(closed);
    EXPECT_EQ(ui.count("ask"), 1);
    ASSERT_NE(dlg.progressDialog(), nullptr);
    EXPECT_TRUE(dlg.progressDialog()->isCancelled());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(filesUnder(dir.filePath("out")).join("\n").toStdString(), "");
}

// A run that fails closes the progress dialog; the settings dialog is back
// with the error, and a corrected run from it succeeds.
TEST_F(ExportRun, FailedRunBringsTheSettingsBackWithTheError)
{
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.page->setChecked(true);
    dlg.setTemplatePath(dir.filePath("missing-template.html"));

    bool progressVisibleAtError = true, settingsVisibleAtError = false;
    ui.whileAsking = nullptr;
    Watcher w([&] {
        if (ui.count("error") == 1 && settingsVisibleAtError == false) {
            settingsVisibleAtError = dlg.isVisible();
            progressVisibleAtError = dlg.progressDialog() && dlg.progressDialog()->isVisible();
        }
    });
    runFrom(dlg, c.ok);

    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("missing-template.html")) << ui.last("error")->text.toStdString();
    ASSERT_NE(dlg.progressDialog(), nullptr);
    EXPECT_FALSE(dlg.progressDialog()->isVisible());
    EXPECT_TRUE(dlg.progressDialog()->hasFailed());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(filesUnder(dir.path()).isEmpty());

    dlg.setTemplatePath(templatePath());
    const bool finished = runAgainToTheReport(dlg, c.ok);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ui.count("error"), 1);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(QFile::exists(tiles + "/map.html"));
}

// Files with the run's names are asked about from the run's pause. When the
// run finds them while the cancel question is open, their question comes
// after "Нет" to it, the run still paused; "Да" then replaces them.
TEST_F(ExportRun, ReplaceQuestionWaitsForTheCancelQuestion)
{
    {
        ExportDialog first(source(true));
        prepare(first);
        ASSERT_TRUE(runAgainToTheReport(first, ExportDialogControls(&first).ok));
    }
    const QStringList written = filesUnder(tiles);
    ASSERT_FALSE(written.isEmpty());
    ui.calls.clear();
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    ui.answers = {QMessageBox::No, QMessageBox::Yes};
    ui.answerDelayMs = 100;   // each question stays open long enough to be seen
    // The run goes on to its check of the names while the cancel question is open.
    ui.whileAsking = [&] {
        if (ui.count("ask") == 1)
            QThread::msleep(500);
    };
    bool escSent = false, finished = false;
    std::vector<ExportProgressDialog::State> asking;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (!p || !p->isVisible())
            return;
        if (p->isAsking() && (asking.empty() || asking.back() != p->state()))
            asking.push_back(p->state());
        if (!escSent && p->state() == ExportProgressDialog::State::Running) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        } else if (p->isFinished() && !finished) {
            finished = true;
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    runFrom(dlg, c.ok);
    ui.whileAsking = nullptr;
    ui.answerDelayMs = 0;
    ASSERT_TRUE(escSent);
    ASSERT_EQ(ui.count("ask"), 2);
    EXPECT_EQ(ui.calls[0].text, "Отменить операцию?");
    EXPECT_EQ(ui.calls[1].caption, "Экспорт тайлов");
    EXPECT_TRUE(ui.calls[1].text.startsWith("В папке уже есть")) << ui.calls[1].text.toStdString();
    EXPECT_EQ(asking, (std::vector<ExportProgressDialog::State>{ExportProgressDialog::State::AskingCancel,
                                                                ExportProgressDialog::State::AskingReplace}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(filesUnder(tiles), written);
}

TEST_F(ExportRun, CancelAtOnceWritesNothing)
{
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.page->setChecked(true);
    ui.answers.push_back(QMessageBox::Yes);
    bool escSent = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isVisible() && !escSent) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    runFrom(dlg, c.ok);
    ASSERT_TRUE(escSent);
    EXPECT_EQ(ui.count("ask"), 1);
    ASSERT_NE(dlg.progressDialog(), nullptr);
    EXPECT_TRUE(dlg.progressDialog()->isCancelled());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(filesUnder(dir.path()).join("\n").toStdString(), "");
}

TEST_F(ExportRun, PictureThatCannotBeReadIsAnErrorNotASuccess)
{
    // The settings were prepared from a readable picture that then stopped being one.
    picture = dir.filePath("picture.png");
    ASSERT_TRUE(QFile::copy(samplePicturePath(), picture));
    ExportDialog dlg(source(false));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    ASSERT_TRUE(QFile::remove(picture));
    QFile broken(picture);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no longer a picture");
    broken.close();

    runFrom(dlg, c.ok);
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.last("error")->text, msg::CannotOpenFile.arg(QStringLiteral("picture.png")));
    EXPECT_FALSE(dlg.progressDialog()->isFinished());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(QDir(tiles).exists());
}

}  // namespace

}  // namespace tessaryx
