// Whole export runs through the settings and progress dialogs, headless, on
// the sample picture: success with a page, cancellation, "Нет" to the
// question, and a run that fails.
#include "exportlogic.h"
#include "apptestutil.h"
#include "frmExport.h"
#include "frmProgress.h"
#include "tile_exporter.h"
#include "messages.h"
#include "text_files.h"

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

using namespace tessaryx;

namespace {

// Returns full paths of all files under the folder, sorted. first() is therefore deterministic,
// and a joined list prints readably on failure.
QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Records the progress dialog's label text, time text and bar value at one moment of a run.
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
        picture = SamplePicturePath();
        ASSERT_TRUE(QFile::exists(picture)) << picture.toStdString();
        // The nested out/tiles folder does not exist yet, so a run must create it; failure tests
        // check that it stays absent.
        tiles = dir.filePath("out/tiles");
    }

    TExportSource Source(bool linking)
    {
        // The sample points are passed only with linking on; otherwise the picture is exported
        // without georeferencing.
        return WholePicture(QSize(1200, 800), linking, linking ? SamplePoints() : std::vector<TExportPoint>());
    }

    void Prepare(TfExport& dlg)
    {
        // Showing the dialog prepares the export. An entry in ui.calls means preparation raised a
        // message, and its text is printed.
        dlg.show();
        ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
        dlg.frm_progress->templatePath = TemplatePath();
        // Setting the folder directly bypasses the folder picker.
        dlg.eDir->setText(tiles);
    }

    void Snap(TfProgress* p)
    {
        // Only a visible progress dialog is recorded, so hidden states left between runs never
        // count as seen.
        if (p && p->isVisible())
            snaps.push_back({p->lbProgress->text(), p->ltime->text(), p->pbProgress->value()});
    }

    bool Saw(const std::function<bool(const Snapshot&)>& pred) const
    {
        return std::any_of(snaps.begin(), snaps.end(), pred);
    }

    QString tiles;
    std::vector<Snapshot> snaps;
};

TEST_F(ExportRun, WholeExportWritesTilesAndPage)
{
    TfExport dlg(Source(true));
    Prepare(dlg);
    ASSERT_EQ(dlg.cbMaxZoom->currentText(), "10 - 152,87 м/пикс");
    dlg.cbCountZoom->setCurrentIndex(1);  // levels 10 and 9
    dlg.cbHTML->setChecked(true);
    // The ampersand and angle brackets test HTML escaping in the page.
    dlg.eName->setText("План & <окрестности>");

    int counttile = -1;
    QString report, button, openCaption;
    int bar = -1;
    Watcher w([&] {
        TfProgress* p = dlg.frm_progress;
        Snap(p);
        // The counttile < 0 check captures the final state once, before the click closes the
        // dialog.
        if (p && p->isfinish && counttile < 0) {
            counttile = p->counttile;
            report = p->lbProgress->text();
            button = p->bOc->text();
            openCaption = p->cbOpen->isHidden() ? QString() : p->cbOpen->text();
            bar = p->pbProgress->value();
            QTest::mouseClick(p->bOc, Qt::LeftButton);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);

    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    ASSERT_GT(counttile, 0);
    EXPECT_EQ(report, FinalReportText(counttile));
    EXPECT_EQ(button, "Готово");
    EXPECT_EQ(openCaption, "Открыть map.html");
    // The bar ends at 1000. The warp stage stays at or below 500 and the tiles fill the rest, as
    // the snapshots check below.
    EXPECT_EQ(bar, 1000);
    // The run ended well: both dialogs are gone, the settings were saved.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    // After a successful run the dialog drops its progress dialog.
    EXPECT_EQ(dlg.frm_progress, nullptr);
    EXPECT_EQ(QSettings().value("Dir").toString(), tiles);
    EXPECT_EQ(namelayer, "План & <окрестности>");

    QStringList written = FilesUnder(tiles);
    const QString page = tiles + "/map.html";
    // removeOne both checks that the page exists and leaves only tiles in the list.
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
    // The page refers to tiles with the mask in forward slashes plus the format's extension.
    EXPECT_TRUE(html.contains("%z/tile-%x-%y.jpg"));
    EXPECT_TRUE(html.contains("План &amp; &lt;окрестности&gt;"));
    EXPECT_TRUE(html.endsWith("\r\n"));
    ASSERT_EQ(ui.openedUrls.size(), 1);
    EXPECT_EQ(ui.openedUrls[0], QUrl::fromLocalFile(page).toString());

    // What the user saw on the way.
    EXPECT_TRUE(Saw([](const Snapshot& s) { return s.text.startsWith("Подготовка изображения к преобразованию ("); }));
    EXPECT_TRUE(Saw([](const Snapshot& s) {
        return s.text.startsWith("Преобразование изображения (") && s.bar <= 500 && !s.time.isEmpty();
    }));
    const QString last = QStringLiteral("(%1/%1)").arg(counttile);
    // The last tile report shows the folder and "(N/N)", a full bar and an empty time.
    EXPECT_TRUE(Saw([&](const Snapshot& s) {
        return s.text.startsWith(tiles) && s.text.endsWith(last) && s.bar == 1000 && s.time.isEmpty();
    }));
}

TEST_F(ExportRun, CancelAmongTilesLeavesNothingAndAllowsAnotherRun)
{
    TExportSource src = Source(true);
    // The frame runs x from -10 to 589. Clipping to the picture leaves 0..589 by 0..399, as
    // checked after the cancel.
    src.frame = QRect(-10, 0, 600, 400);  // reaches past the picture's left edge
    TfExport dlg(src);
    Prepare(dlg);
    dlg.rbPNG->setChecked(true);
    // Transparency 100 lowers the alpha: tiles of the second run top out at 255 - 100 = 155.
    dlg.tbTransparent->setValue(100);
    dlg.cbHTML->setChecked(true);
    // This queues the Yes answer to the cancel question.
    ui.answers.push_back(QMessageBox::Yes);

    bool escSent = false;
    Watcher w([&] {
        TfProgress* p = dlg.frm_progress;
        // Escape is pressed on the first tile report, once tiles are being written.
        if (p && !escSent && p->lbProgress->text().contains(QStringLiteral("(1/"))) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);

    ASSERT_TRUE(escSent);
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->caption, "Отмена");
    EXPECT_EQ(ui.last("ask")->text, "Отменить операцию?");
    EXPECT_EQ(ui.last("ask")->icon, QMessageBox::Question);
    ASSERT_NE(dlg.frm_progress, nullptr);
    EXPECT_TRUE(dlg.frm_progress->isescape);
    EXPECT_FALSE(dlg.frm_progress->isVisible());
    EXPECT_TRUE(dlg.isVisible());
    // Nothing is left anywhere under the temporary folder: no tiles and no page.
    EXPECT_EQ(FilesUnder(dir.path()).join("\n").toStdString(), "");
    EXPECT_EQ(dlg.frm_progress->kvTiler->frameBounds(), (PixelRect{0, 0, 589, 399}));
    // The time measured in the first run must stay unchanged by the second run.
    const double counttime = dlg.counttime;
    EXPECT_GT(counttime, 0);

    // "&Готово" again runs in the same dialogs and takes the transparency off once.
    bool finished = false;
    Watcher w2([&] {
        TfProgress* p = dlg.frm_progress;
        if (p && p->isfinish && !finished) {
            finished = true;
            QTest::mouseClick(p->bOc, Qt::LeftButton);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);
    ASSERT_TRUE(finished);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_DOUBLE_EQ(dlg.counttime, counttime);
    int maxAlpha = 0;
    const QStringList written = FilesUnder(tiles);
    ASSERT_GT(written.size(), 1);
    for (const QString& f : written) {
        // Only PNG tiles are scanned; the page and other files are skipped.
        if (!f.endsWith(".png"))
            continue;
        const QImage img = QImage(f).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                maxAlpha = std::max(maxAlpha, qAlpha(img.pixel(x, y)));
    }
    EXPECT_EQ(maxAlpha, 255 - 100);
}

// "Нет" to the question: Esc lets the report stay; the button closes both dialogs once the run is done.
TEST_F(ExportRun, CancelRequestAnsweredNo)
{
    // The same scenario runs twice, cancelling by Escape and then by the button. Output is removed
    // at the end of each pass.
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "button" : "Esc");
        snaps.clear();
        ui.calls.clear();
        TfExport dlg(Source(false));  // no points: one warp report, then the tiles
        Prepare(dlg);
        dlg.rbPNG->setChecked(true);
        dlg.cbHTML->setChecked(true);  // the page is offered, but Esc never opens it
        bool asked = false;
        bool reportSeen = false;
        Watcher w([&] {
            TfProgress* p = dlg.frm_progress;
            Snap(p);
            if (!p)
                return;
            // No answer is queued, and this case expects the cancel question to be answered "Нет";
            // the run then goes on to its tiles.
            if (!asked && p->lbProgress->text().startsWith("Преобразование")) {
                asked = true;
                if (byButton)
                    QTest::mouseClick(p->bOc, Qt::LeftButton);
                else
                    QTest::keyClick(p, Qt::Key_Escape);
            } else if (p->isfinish && p->isVisible() && !reportSeen) {
                reportSeen = true;
                QTest::keyClick(p, Qt::Key_Escape);  // after the report Esc closes
            }
        });
        QTest::mouseClick(dlg.bOK, Qt::LeftButton);
        EXPECT_TRUE(asked);
        EXPECT_EQ(ui.count("ask"), 1);
        // Only the Escape pass sees the final report, because the button pass closes both dialogs
        // once the run is done.
        EXPECT_EQ(reportSeen, !byButton);
        EXPECT_EQ(dlg.frm_progress, nullptr);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(FilesUnder(tiles).isEmpty());
        EXPECT_TRUE(ui.openedUrls.isEmpty());
        // Without points the warp reports once, complete, with one second left.
        EXPECT_TRUE(Saw([](const Snapshot& s) {
            // Without points, the single warp report is complete, shows one second left and puts
            // the bar at half range.
            return s.text == "Преобразование изображения (100%)" && s.time == "Осталась 1 секунда" && s.bar == 500;
        }));
        QDir(dir.filePath("out")).removeRecursively();
    }
}

TEST_F(ExportRun, FailedRunShowsTheErrorAndStaysOpen)
{
    TfExport dlg(Source(true));
    Prepare(dlg);
    dlg.cbHTML->setChecked(true);
    // The template path is set after Prepare so that page writing fails once the tiles are
    // written.
    dlg.frm_progress->templatePath = dir.filePath("missing-template.html");

    int stage = 0;
    QString textAfterError, buttonAfterError;
    bool stillOpenAfterEsc = false;
    Watcher w([&] {
        TfProgress* p = dlg.frm_progress;
        // Nothing is done until the run has reported its error.
        if (!p || ui.count("error") == 0)
            return;
        if (stage == 0) {
            stage = 1;
            textAfterError = p->lbProgress->text();
            buttonAfterError = p->bOc->text();
            QTest::keyClick(p, Qt::Key_Escape);
        } else if (stage == 1) {
            stage = 2;
            // Escape after the error must not close the progress dialog or mark it finished.
            stillOpenAfterEsc = p->isVisible() && !p->isfinish;
            QTest::mouseClick(p->bOc, Qt::LeftButton);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);

    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("missing-template.html")) << ui.last("error")->text.toStdString();
    // The "(N/N)" back-reference shows that all tiles were done before the page failed.
    EXPECT_TRUE(textAfterError.contains(QRegularExpression("\\((\\d+)/\\1\\)$"))) << textAfterError.toStdString();
    EXPECT_EQ(buttonAfterError, "Отмена");
    EXPECT_TRUE(stillOpenAfterEsc);
    EXPECT_EQ(stage, 2);
    // No cancellation was confirmed: the settings dialog closes too; tiles stay, no page.
    EXPECT_EQ(dlg.frm_progress, nullptr);
    EXPECT_FALSE(dlg.isVisible());
    const QStringList written = FilesUnder(tiles);
    EXPECT_FALSE(written.isEmpty());
    EXPECT_FALSE(QFile::exists(tiles + "/map.html"));
}

TEST_F(ExportRun, CancelWhileReadingThePictureWritesNothing)
{
    TfExport dlg(Source(true));
    Prepare(dlg);
    dlg.cbHTML->setChecked(true);
    ui.answers.push_back(QMessageBox::Yes);
    bool escSent = false;
    Watcher w([&] {
        TfProgress* p = dlg.frm_progress;
        // Escape is pressed during the first stage, while the picture is still being read.
        if (p && !escSent && p->lbProgress->text().startsWith("Подготовка изображения к преобразованию (")) {
            escSent = true;
            QTest::keyClick(p, Qt::Key_Escape);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);
    ASSERT_TRUE(escSent);
    EXPECT_EQ(ui.count("ask"), 1);
    ASSERT_NE(dlg.frm_progress, nullptr);
    EXPECT_TRUE(dlg.frm_progress->isescape);
    // After this cancel the tiler is still in its Prepared state.
    EXPECT_EQ(dlg.frm_progress->kvTiler->state(), TileExporter::State::Prepared);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(FilesUnder(dir.path()).join("\n").toStdString(), "");
}

TEST_F(ExportRun, PictureThatCannotBeCopiedIsAnErrorNotASuccess)
{
    // The tiler was prepared from a readable picture that then became a paletted one.
    picture = dir.filePath("picture.png");
    // The tiler is prepared from a readable copy of the sample. The file is then swapped for a
    // paletted picture of the same size, so the run fails when it converts the picture.
    ASSERT_TRUE(QFile::copy(SamplePicturePath(), picture));
    TfExport dlg(Source(false));
    Prepare(dlg);
    const QImage paletted = PalettedPicture(QSize(1200, 800), qRgb(10, 20, 30), qRgb(200, 200, 200), 1);
    ASSERT_TRUE(QFile::remove(picture));
    ASSERT_TRUE(paletted.save(picture, "PNG"));

    bool closed = false;
    Watcher w([&] {
        TfProgress* p = dlg.frm_progress;
        if (p && !closed && (ui.count("error") > 0 || p->isfinish)) {
            closed = true;
            QTest::mouseClick(p->bOc, Qt::LeftButton);
        }
    });
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.last("error")->text, msg::CannotConvertToRGBA);
    EXPECT_TRUE(closed);
    // The conversion fails before any tiles, so the tiles folder is never created.
    EXPECT_FALSE(QDir(tiles).exists());
}

}  // namespace
