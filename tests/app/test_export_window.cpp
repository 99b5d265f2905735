// The export command of the main window: the point checks, what reaches the
// settings dialog, and a whole export of the sample picture started from the window.
#include "apptestutil.h"
#include "frmExport.h"
#include "frmMain.h"
#include "frmProgress.h"
#include "imageview.h"
#include "tile_exporter.h"
#include "pointtable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tessaryx;

namespace {

// Yields the modal widget only when it is the export settings dialog. Any other modal widget, such
// as a message box, or no modal widget at all, gives null.
TfExport* OpenExportDialog() { return qobject_cast<TfExport*>(QApplication::activeModalWidget()); }

// Before each test this fixture shows a main window and opens the sample picture in it. The export
// action then always has a loaded image to work on.
class ExportWindow : public ExportTest {
protected:
    void SetUp() override
    {
        // If the base SetUp fails, this stops here instead of opening a picture in a half-prepared
        // fixture.
        ASSERT_NO_FATAL_FAILURE(ExportTest::SetUp());
        sample = SamplePicturePath();
        w.show();
        w.OpenImg(sample);
        // Every test below triggers the export command, and that command needs a loaded picture.
        ASSERT_TRUE(w.imgisload);
    }

    // Runs the export command; a settings dialog that opens is looked at and closed.
    bool RunExportCommand(const std::function<void(TfExport&)>& look = {})
    {
        // Besides being the result, opened guards the callback. The look and reject calls
        // therefore happen once, even if the watcher fires again while the dialog is still the
        // modal widget.
        bool opened = false;
        Watcher watch([&] {
            TfExport* dlg = OpenExportDialog();
            if (dlg && !opened) {
                opened = true;
                if (look)
                    look(*dlg);
                // Rejecting ends the dialog's modal loop. trigger() then returns without running
                // any real export.
                dlg->reject();
            }
        });
        // This refreshes the action's enabled state from the points the test has just added,
        // before the action is triggered.
        w.updateActions();
        w.aExport->trigger();
        // A false result means no settings dialog became modal, as happens when a warning stops
        // the command first.
        return opened;
    }

    // The qualified name calls the free helper with this window rather than recursing into this
    // member.
    void AddPoints(int n, bool lastWithoutLatitude = false) { ::AddPoints(w, n, lastWithoutLatitude); }

    QString sample;
    TfMain w;
};

TEST_F(ExportWindow, TooFewPointsWarns)
{
    // Three points is one short of the four named in the expected warning.
    AddPoints(3);
    EXPECT_FALSE(RunExportCommand());
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Экспорт изображения");
    EXPECT_EQ(ui.last("message")->text,
              "Для успешного экспорта изображения должны быть определены как  минимум 4 точки привязки.");
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Warning);
}

TEST_F(ExportWindow, PointWithoutLatitudeWarnsAndBecomesCurrent)
{
    AddPoints(5);
    // Row 3 loses its latitude and is posted, then the selection moves to row 0. This lets the
    // final check prove that the command moved the selection back to the faulty row.
    w.mdPoints->SetCurrentRow(3);
    w.mdPoints->SetGeoY(std::nullopt);
    w.mdPoints->Post();
    w.mdPoints->SetCurrentRow(0);
    EXPECT_FALSE(RunExportCommand());
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->text,
              "Для успешного экспорта изображения должны быть заданы геокоординаты всех точек привязки.");
    EXPECT_EQ(w.mdPoints->CurrentRow(), 3);
}

TEST_F(ExportWindow, PendingEditIsPostedBeforeTheCheck)
{
    AddPoints(4, true);
    w.mdPoints->SetCurrentRow(3);
    w.mdPoints->SetGeoY(55.9);  // still in editing
    int points = -1;
    // The count is read while the dialog is open, because reject follows at once. Four points
    // means the unposted latitude was posted and counted.
    EXPECT_TRUE(RunExportCommand([&](TfExport& dlg) { points = int(dlg.frm_progress->kvTiler->controlPoints().size()); }));
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_EQ(points, 4);
    EXPECT_EQ(w.mdPoints->Row(3).geoy, std::optional<double>(55.9));
    EXPECT_EQ(w.mdPoints->CurrentRow(), 3);  // the hand-over leaves the table on its last row
}

TEST_F(ExportWindow, WithoutLinkingPointsAreNotChecked)
{
    // With linking off, these two points would fail both checks (too few, last without latitude).
    // No warning proves the checks are skipped.
    AddPoints(2, true);
    w.cblinking->setChecked(false);
    int points = -1;
    QString level;
    EXPECT_TRUE(RunExportCommand([&](TfExport& dlg) {
        points = int(dlg.frm_progress->kvTiler->controlPoints().size());
        level = dlg.cbMaxZoom->currentText();
    }));
    EXPECT_EQ(ui.count("message"), 0);
    // No points reach the tiler, so the level list uses the no-points default of level 10.
    EXPECT_EQ(points, 0);
    EXPECT_EQ(level, "10 - 152,87 м/пикс");
}

TEST_F(ExportWindow, PalettedPictureGoesThroughATemporaryCopy)
{
    // A paletted picture is not read directly by the export, so the dialog is expected to work
    // from a copy of it.
    const QImage img = PalettedPicture(QSize(40, 30), qRgb(0, 128, 0), qRgb(255, 255, 0), 1);
    const QString paletted = dir.filePath("paletted.png");
    ASSERT_TRUE(img.save(paletted, "PNG"));
    w.OpenImg(paletted);
    QString copy, truefn;
    QSize copySize;
    EXPECT_TRUE(RunExportCommand([&](TfExport& dlg) {
        copy = dlg.StubName;
        truefn = dlg.truefn;
        // The size is read while the dialog still exists, because the copy is gone once it closes.
        copySize = QImage(copy).size();
    }));
    EXPECT_EQ(ui.count("message"), 0);
    ASSERT_FALSE(copy.isEmpty());
    // truefn equal to the copy means the export reads the copy, not the paletted file.
    EXPECT_EQ(truefn, copy);
    EXPECT_EQ(copySize, QSize(40, 30));
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(ExportWindow, WholeExportOfTheSampleWithItsPoints)
{
    // Loading the sample points file is expected to switch linking on and give five points.
    w.OpenPoints(SamplePointsPath());
    ASSERT_TRUE(w.cblinking->isChecked());
    ASSERT_EQ(w.mdPoints->RecordCount(), 5);
    // The user marked part of the picture.
    w.imView->SetObjRect(w.hFrame, TObjRect{100, 50, 699, 449});
    const QString tiles = dir.filePath("tiles");

    // stage drives the watcher. 0 waits for the settings dialog, 1 waits for the progress dialog
    // to finish or report an error, and 2 means it was closed.
    int stage = 0;
    int counttile = 0;
    PixelRect frame;
    Watcher watch([&] {
        if (stage == 0) {
            if (TfExport* dlg = OpenExportDialog()) {
                stage = 1;
                dlg->frm_progress->templatePath = TemplatePath();
                // This queues the path that the test double returns when the folder picker opens.
                ui.files.push_back(tiles);
                QTest::mouseClick(dlg->bDir, Qt::LeftButton);
                dlg->cbHTML->setChecked(true);
                // The click runs the progress dialog's own loop: leave this step first.
                QTimer::singleShot(0, dlg, [dlg] { QTest::mouseClick(dlg->bOK, Qt::LeftButton); });
            }
        } else if (stage == 1) {
            auto* p = qobject_cast<TfProgress*>(QApplication::activeModalWidget());
            // An error also ends the wait, so a failed run is still closed and the assertions
            // below report its text.
            if (p && (p->isfinish || ui.count("error") > 0)) {
                stage = 2;
                counttile = p->counttile;
                frame = p->kvTiler->frameBounds();
                QTest::mouseClick(p->bOc, Qt::LeftButton);
            }
        }
    });
    w.updateActions();
    ASSERT_TRUE(w.aExport->isEnabled());
    w.aExport->trigger();

    ASSERT_EQ(stage, 2);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    // The rectangle marked on the image view arrives unchanged as the tiler's frame bounds.
    EXPECT_EQ(frame, (PixelRect{100, 50, 699, 449}));
    int files = 0;
    // The count covers JPEG files in all level subfolders. It must equal counttile, meaning every
    // reported tile was written.
    QDirIterator it(tiles, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    EXPECT_GT(counttile, 0);
    EXPECT_EQ(files, counttile);
    EXPECT_TRUE(QFile::exists(tiles + "/map.html"));
    // The page is opened exactly once, as a local file URL.
    EXPECT_EQ(ui.openedUrls, QStringList{QUrl::fromLocalFile(tiles + "/map.html").toString()});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
