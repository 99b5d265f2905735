// Whole export runs through the settings and progress dialogs, headless, on
// the sample picture: success with a page, cancellation, "Нет" to the
// question, and a run that fails.
#include "app_test_util.h"
#include "export_dialog.h"
#include "export_progress_dialog.h"
#include "export_rules.h"
#include "messages.h"
#include "text_files.h"
#include "export_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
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
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tessaryx {

namespace {

// Every file under dir is collected recursively and sorted, so comparisons and first() do not
// depend on directory order. A missing folder gives an empty list.
QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// One moment of the progress dialog as the user sees it: the progress label, the time label and
// the bar value.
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
        // The tile folder does not exist yet. Tests that expect nothing to be written check that
        // it is never created.
        tiles = dir.filePath("out/tiles");
    }

    ExportSource source(bool linking)
    {
        // Without linking the picture is exported with no control points.
        return wholePicture(QSize(1200, 800), linking, linking ? samplePoints() : std::vector<ControlPoint>());
    }

    void prepare(ExportDialog& dlg)
    {
        dlg.show();
        // The settings dialog must open without any message. On failure the first message's text
        // is printed.
        ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
        dlg.progressDialog()->setTemplatePath(templatePath());
        ExportDialogControls(&dlg).folder->setText(tiles);
    }

    void snap(ExportProgressDialog* p)
    {
        // Only a visible dialog is recorded, so states after it has been hidden never count as
        // seen.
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
    // The '&' and the angle brackets in this title test the HTML escaping checked on the page
    // below.
    c.layerTitle->setText("План & <окрестности>");

    int counttile = -1;
    QString report, button, openCaption;
    int bar = -1;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        snap(p);
        // counttile < 0 makes the final state be taken only once. The click on the button then
        // ends the run, which closes both dialogs.
        if (p && p->isFinished() && counttile < 0) {
            counttile = p->tileCount();
            report = ProgressControls(p).progress->text();
            button = ProgressControls(p).button->text();
            openCaption = ProgressControls(p).openPage->isHidden() ? QString() : ProgressControls(p).openPage->text();
            bar = ProgressControls(p).bar->value();
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);

    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    ASSERT_GT(counttile, 0);
    EXPECT_EQ(report, finalReportText(counttile));
    EXPECT_EQ(button, "Готово");
    EXPECT_EQ(openCaption, "Открыть map.html");
    // The bar runs from 0 to 1000, and a finished run stands at the full 1000.
    EXPECT_EQ(bar, 1000);
    // The run ended well: both dialogs are gone, the settings were saved.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.progressDialog(), nullptr);
    EXPECT_EQ(QSettings().value("Dir").toString(), tiles);
    EXPECT_EQ(layerName, "План & <окрестности>");

    QStringList written = filesUnder(tiles);
    const QString page = tiles + "/map.html";
    // The page is taken out of the list so that the remaining files are exactly the tiles.
    ASSERT_TRUE(written.removeOne(page));
    EXPECT_EQ(written.size(), counttile);
    for (const QString& f : written)
        EXPECT_TRUE(f.contains(QRegularExpression("/(9|10)/tile-\\d+-\\d+\\.jpg$"))) << f.toStdString();
    const QImage tile(written.first());
    EXPECT_EQ(tile.size(), QSize(256, 256));

    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // No "%%" marker of the template may remain, while the tile address pattern with %z, %x and %y
    // is kept for the page to fill in.
    EXPECT_FALSE(html.contains("%%"));
    EXPECT_TRUE(html.contains("%z/tile-%x-%y.jpg"));
    EXPECT_TRUE(html.contains("План &amp; &lt;окрестности&gt;"));
    EXPECT_TRUE(html.endsWith("\r\n"));
    ASSERT_EQ(ui.openedUrls.size(), 1);
    EXPECT_EQ(ui.openedUrls[0], QUrl::fromLocalFile(page).toString());

    // What the user saw on the way.
    EXPECT_TRUE(saw([](const Snapshot& s) { return s.text.startsWith("Подготовка изображения к преобразованию ("); }));
    // The warp fills the first half of the bar (at most 500) and shows a time estimate.
    EXPECT_TRUE(saw([](const Snapshot& s) {
        return s.text.startsWith("Преобразование изображения (") && s.bar <= 500 && !s.time.isEmpty();
    }));
    const QString last = QStringLiteral("(%1/%1)").arg(counttile);
    // The last tile report begins with the tile folder and ends with "(n/n)", with a full bar and
    // an empty time label.
    EXPECT_TRUE(saw([&](const Snapshot& s) {
        return s.text.startsWith(tiles) && s.text.endsWith(last) && s.bar == 1000 && s.time.isEmpty();
    }));
}

TEST_F(ExportRun, CancelAmongTilesLeavesNothingAndAllowsAnotherRun)
{
    ExportSource src = source(true);
    // With x from -10 and width 600, the part inside the picture runs from 0 to -10 + 600 - 1 =
    // 589, which is the frame checked below.
    src.frame = QRect(-10, 0, 600, 400);  // reaches past the picture's left edge
    ExportDialog dlg(src);
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.png->setChecked(true);
    c.transparency->setValue(100);
    c.page->setChecked(true);
    // The queued Yes confirms the cancellation when the question comes.
    ui.answers.push_back(QMessageBox::Yes);

    bool escSent = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        // Esc is sent at the first tile report, "(1/", so the run is cancelled among the tiles
        // rather than during preparation.
        if (p && !escSent && ProgressControls(p).progress->text().contains(QStringLiteral("(1/"))) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);

    ASSERT_TRUE(escSent);
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->caption, "Отмена");
    EXPECT_EQ(ui.last("ask")->text, "Отменить операцию?");
    EXPECT_EQ(ui.last("ask")->icon, QMessageBox::Question);
    ASSERT_NE(dlg.progressDialog(), nullptr);
    EXPECT_TRUE(dlg.progressDialog()->isCancelled());
    EXPECT_FALSE(dlg.progressDialog()->isVisible());
    EXPECT_TRUE(dlg.isVisible());
    // A cancelled run leaves no file anywhere in the temporary folder, not even partial tiles.
    EXPECT_EQ(filesUnder(dir.path()).join("\n").toStdString(), "");
    EXPECT_EQ(dlg.progressDialog()->job().frame, (PixelRect{0, 0, 589, 399}));
    const double preparationTime = dlg.progressDialog()->preparationTime();
    EXPECT_GT(preparationTime, 0);

    // "&Готово" again runs in the same dialogs and takes the transparency off once.
    bool finished = false;
    double secondTime = 0;
    Watcher w2([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isFinished() && !finished) {
            finished = true;
            secondTime = p->preparationTime();
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);
    ASSERT_TRUE(finished);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    EXPECT_FALSE(dlg.isVisible());
    // The second run keeps the preparation time measured in the first, since it is measured once
    // for each settings dialog.
    EXPECT_DOUBLE_EQ(secondTime, preparationTime);   // measured once per settings dialog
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
    // A transparency of 100 lowers the highest alpha in any PNG tile from 255 to 155. Had the
    // transparency been applied twice, the maximum would be lower still.
    EXPECT_EQ(maxAlpha, 255 - 100);
}

// "Нет" to the question: Esc lets the report stay; the button closes both dialogs once the run is done.
TEST_F(ExportRun, CancelRequestAnsweredNo)
{
    // The same run is cancelled once by Esc and once by the button. With no queued Yes, the
    // question is answered No.
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "button" : "Esc");
        snaps.clear();
        ui.calls.clear();
        ExportDialog dlg(source(false));  // no points: one warp report, then the tiles
        prepare(dlg);
        const ExportDialogControls c(&dlg);
        c.png->setChecked(true);
        c.page->setChecked(true);  // the page is offered, but Esc never opens it
        bool asked = false;
        bool reportSeen = false;
        Watcher w([&] {
            ExportProgressDialog* p = dlg.progressDialog();
            snap(p);
            if (!p)
                return;
            // The first warp report triggers the cancel request. The "asked" flag keeps it from
            // being sent again.
            if (!asked && ProgressControls(p).progress->text().startsWith("Преобразование")) {
                asked = true;
                if (byButton)
                    QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
                else
                    QTest::keyClick(p, Qt::Key_Escape);
            } else if (p->isFinished() && p->isVisible() && !reportSeen) {
                reportSeen = true;
                QTest::keyClick(p, Qt::Key_Escape);  // after the report Esc closes
            }
        });
        QTest::mouseClick(c.ok, Qt::LeftButton);
        EXPECT_TRUE(asked);
        EXPECT_EQ(ui.count("ask"), 1);
        // With the button, the run's end closes both dialogs, so the report is never seen. With
        // Esc, it is seen once.
        EXPECT_EQ(reportSeen, !byButton);
        EXPECT_EQ(dlg.progressDialog(), nullptr);
        EXPECT_FALSE(dlg.isVisible());
        // Since "Нет" was given, the run went on to write its tiles, yet the page was never
        // opened.
        EXPECT_FALSE(filesUnder(tiles).isEmpty());
        EXPECT_TRUE(ui.openedUrls.isEmpty());
        // Without points the warp reports once, complete, with one second left.
        EXPECT_TRUE(saw([](const Snapshot& s) {
            // Without points the warp gives a single report: 100%, half the bar, one second left.
            return s.text == "Преобразование изображения (100%)" && s.time == "Осталась 1 секунда" && s.bar == 500;
        }));
        // Removing the output folder lets the second pass start from nothing.
        QDir(dir.filePath("out")).removeRecursively();
    }
}

TEST_F(ExportRun, FailedRunShowsTheErrorAndStaysOpen)
{
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.page->setChecked(true);
    // Pointing the template at a missing file makes the run fail with an error naming it.
    dlg.progressDialog()->setTemplatePath(dir.filePath("missing-template.html"));

    int stage = 0;
    QString textAfterError, buttonAfterError;
    bool stillOpenAfterEsc = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        // Nothing is done until the error has been shown.
        if (!p || ui.count("error") == 0)
            return;
        if (stage == 0) {
            stage = 1;
            textAfterError = ProgressControls(p).progress->text();
            buttonAfterError = ProgressControls(p).button->text();
            QTest::keyClick(p, Qt::Key_Escape);
        } else if (stage == 1) {
            stage = 2;
            // Esc after the error neither closes the dialog nor marks the run as finished. Only
            // the button then closes it.
            stillOpenAfterEsc = p->isVisible() && !p->isFinished();
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);

    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("missing-template.html")) << ui.last("error")->text.toStdString();
    // The template is read before the first tile: the run stopped at its start.
    EXPECT_FALSE(textAfterError.contains(QRegularExpression("\\(\\d+/\\d+\\)$"))) << textAfterError.toStdString();
    EXPECT_EQ(buttonAfterError, "Отмена");
    EXPECT_TRUE(stillOpenAfterEsc);
    EXPECT_EQ(stage, 2);
    // No cancellation was confirmed: the settings dialog closes too; nothing was written.
    EXPECT_EQ(dlg.progressDialog(), nullptr);
    EXPECT_FALSE(dlg.isVisible());
    // The template is read before the first tile is written, so the failed run leaves no file
    // behind.
    EXPECT_TRUE(filesUnder(dir.path()).isEmpty());
}

TEST_F(ExportRun, CancelWhileReadingThePictureWritesNothing)
{
    ExportDialog dlg(source(true));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    c.page->setChecked(true);
    ui.answers.push_back(QMessageBox::Yes);
    bool escSent = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && !escSent && ProgressControls(p).progress->text().startsWith("Подготовка изображения к преобразованию (")) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);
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
    // The sample is copied into the test folder so that it can be spoiled after the settings have
    // been prepared from it.
    ASSERT_TRUE(QFile::copy(samplePicturePath(), picture));
    ExportDialog dlg(source(false));
    prepare(dlg);
    const ExportDialogControls c(&dlg);
    ASSERT_TRUE(QFile::remove(picture));
    QFile broken(picture);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Once overwritten with text, the file keeps its name but can no longer be read as a picture.
    broken.write("no longer a picture");
    broken.close();

    bool closed = false;
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && !closed && (ui.count("error") > 0 || p->isFinished())) {
            closed = true;
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);
    ASSERT_EQ(ui.count("error"), 1);
    // The error gives the picture's file name only, not its full path.
    EXPECT_EQ(ui.last("error")->text, msg::CannotOpenFile.arg(QStringLiteral("picture.png")));
    EXPECT_TRUE(closed);
    // The tile folder is never created for a picture that could not be read.
    EXPECT_FALSE(QDir(tiles).exists());
}

}  // namespace

}  // namespace tessaryx
