// The export command of the main window: the point checks, what reaches the
// settings dialog, and a whole export of the sample picture started from the window.
#include "app_test_util.h"
#include "app/export/export_command.h"
#include "app/export/export_dialog.h"
#include "app/export/export_progress_dialog.h"
#include "app/view/image_view.h"
#include "app/main/main_window.h"
#include "app/points/point_file_commands.h"
#include "app/points/point_fit.h"
#include "engine/export/export_runner.h"
#include "app/points/point_grid.h"
#include "app/points/point_markers.h"
#include "app/points/points_panel.h"
#include "engine/points/residuals.h"
#include "app/points/transformation_choice.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

// The settings dialog, once it is up and its plan is back.
ExportDialog* openExportDialog()
{
    auto* dlg = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
    return dlg && !dlg->isPlanning() ? dlg : nullptr;
}

// The progress dialog of a run, while it is on the screen; it blocks no window.
ExportProgressDialog* shownRun(const MainWindow& window)
{
    auto* p = window.findChild<ExportProgressDialog*>();
    return p && p->isVisible() ? p : nullptr;
}

class ExportWindow : public ExportTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportTest::SetUp());
        sample = samplePicturePath();
        w.show();
        w.openPicture(sample);
        ASSERT_TRUE(w.picture().isLoaded());
    }

    // Runs the export command; a settings dialog that opens is looked at and closed.
    bool runExportCommand(const std::function<void(ExportDialog&)>& look = {})
    {
        bool opened = false;
        Watcher watch([&] {
            ExportDialog* dlg = openExportDialog();
            if (dlg && !opened) {
                opened = true;
                if (look)
                    look(*dlg);
                dlg->reject();
            }
        });
        trigger(w, Command::Export);
        EXPECT_TRUE(exportEnded());
        return opened;
    }

    // The command returns at once; its dialogs and run go on in the event
    // loop, which runs here until the export is over (at most two minutes).
    bool exportEnded()
    {
        return QTest::qWaitFor([&] { return !w.isExporting(); }, 120000);
    }

    void addPoints(int n, bool lastWithoutLatitude = false) { tessaryx::addPoints(w, n, lastWithoutLatitude); }

    QString sample;
    MainWindow w;
};

TEST_F(ExportWindow, TooFewPointsWarns)
{
    addPoints(3);
    EXPECT_FALSE(runExportCommand());
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Экспорт изображения");
    EXPECT_EQ(ui.last("message")->text,
              "Для успешного экспорта изображения должны быть определены как  минимум 4 точки привязки.");
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Warning);
}

TEST_F(ExportWindow, PointWithoutLatitudeWarnsAndBecomesCurrent)
{
    addPoints(5);
    ControlPointModel& model = w.points().model();
    model.setData(model.indexOf(3, ControlPointModel::Column::Latitude), QVariant());
    w.points().setCurrentRowQuietly(0);
    EXPECT_FALSE(runExportCommand());
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->text,
              "Для успешного экспорта изображения должны быть заданы геокоординаты всех точек привязки.");
    EXPECT_EQ(w.points().currentRow(), 3);
    EXPECT_EQ(w.picture().view()->overlays()->chosenItems(), QList<OverlayItem*>{w.points().markers().markerOf(3)});
}

TEST_F(ExportWindow, LastEditReachesTheExportAndTheLastPointBecomesCurrent)
{
    addPoints(4, true);
    ControlPointModel& model = w.points().model();
    model.setData(model.indexOf(3, ControlPointModel::Column::Latitude), 55.9);   // as the grid writes it
    w.points().setCurrentRowQuietly(0);
    std::vector<double> latitudes;
    EXPECT_TRUE(runExportCommand([&](ExportDialog& dlg) {
        for (const ControlPoint& p : dlg.job().points)
            latitudes.push_back(p.lat.value_or(0));
    }));
    EXPECT_EQ(ui.count("message"), 0);
    ASSERT_EQ(latitudes.size(), 4u);
    EXPECT_DOUBLE_EQ(latitudes[3], 55.9);
    EXPECT_EQ(w.points().currentRow(), 3);   // the hand-over leaves the last point current
}

// A latitude still being typed when Ctrl+E is pressed reaches the export.
TEST_F(ExportWindow, ValueBeingTypedReachesTheExport)
{
    addPoints(4, true);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* grid = w.findChild<PointGrid*>();
    const QModelIndex lat = grid->indexOf(3, ControlPointModel::Column::Latitude);
    grid->setCurrentIndex(lat);
    grid->edit(lat);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "55,9");
    std::vector<double> latitudes;
    bool opened = false;
    Watcher watch([&] {
        if (ExportDialog* dlg = openExportDialog(); dlg && !opened) {
            opened = true;
            for (const ControlPoint& p : dlg->job().points)
                latitudes.push_back(p.lat.value_or(0));
            dlg->reject();
        }
    });
    w.updateActions();
    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(exportEnded());
    EXPECT_EQ(ui.count("message"), 0);
    ASSERT_EQ(latitudes.size(), 4u);
    EXPECT_DOUBLE_EQ(latitudes[3], 55.9);
}

TEST_F(ExportWindow, WithoutLinkingPointsAreNotChecked)
{
    addPoints(2, true);
    w.points().setLinking(false);
    int points = -1;
    QString level;
    EXPECT_TRUE(runExportCommand([&](ExportDialog& dlg) {
        points = dlg.job().points.size();
        level = ExportDialogControls(&dlg).maxZoom->currentText();
    }));
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(level, "10 - 152,87 м/пикс");
}

TEST_F(ExportWindow, PalettedPictureIsReadFromItsOwnFile)
{
    const QImage img = palettedPicture(QSize(40, 30), qRgb(0, 128, 0), qRgb(255, 255, 0), 1);
    const QString paletted = dir.filePath("paletted.png");
    ASSERT_TRUE(img.save(paletted, "PNG"));
    w.openPicture(paletted);
    QString read;
    EXPECT_TRUE(runExportCommand([&](ExportDialog& dlg) { read = dlg.job().picturePath; }));
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_EQ(read, paletted);
}

TEST_F(ExportWindow, WholeExportOfTheSampleWithItsPoints)
{
    w.pointFiles().load(samplePointsPath());
    ASSERT_TRUE(w.points().isLinking());
    ASSERT_EQ(w.points().count(), 5);
    // The user marked part of the picture.
    w.picture().setFrameCorners(QRect(QPoint(100, 50), QPoint(699, 449)));
    const QString tiles = dir.filePath("tiles");

    int stage = 0;
    int tileCount = 0;
    PixelRect frame;
    // While the run goes the window is not blocked: what cannot disturb the
    // run works, what would change its files, points or frame waits.
    bool lookedDuringRun = false;
    QWidget* blocking = nullptr;
    std::map<Command, bool> enabledDuringRun;
    bool linkingBoxEnabled = true, gridEditable = true, zoomed = false;
    Watcher watch([&] {
        if (stage == 0) {
            if (ExportDialog* dlg = openExportDialog()) {
                stage = 1;
                dlg->setTemplatePath(templatePath());
                const ExportDialogControls c(dlg);
                ui.files.push_back(tiles);
                QTest::mouseClick(c.folderButton, Qt::LeftButton);
                c.page->setChecked(true);
                // The click runs the progress dialog's own loop: leave this step first.
                QPushButton* ok = c.ok;
                QTimer::singleShot(0, dlg, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
            }
        } else if (stage == 1) {
            auto* p = shownRun(w);
            if (p && p->isRunning() && !lookedDuringRun) {
                lookedDuringRun = true;
                blocking = QApplication::activeModalWidget();
                for (Command c : {Command::OpenPicture, Command::LoadPoints, Command::SavePoints, Command::Export,
                                  Command::AddPoint, Command::DeletePoint, Command::Undo, Command::ZoomIn,
                                  Command::ZoomOut, Command::FitPicture, Command::Zoom100, Command::Help,
                                  Command::About, Command::Exit})
                    enabledDuringRun[c] = w.action(c)->isEnabled();
                linkingBoxEnabled = w.findChild<PointsPanel*>()->linkingBox()->isEnabled();
                gridEditable = w.findChild<PointGrid*>()->editTriggers() != QAbstractItemView::NoEditTriggers;
                const double before = w.picture().view()->zoom();
                w.action(Command::ZoomIn)->trigger();
                zoomed = w.picture().view()->zoom() > before;
            }
            if (p && (p->isFinished() || ui.count("error") > 0)) {
                stage = 2;
                tileCount = p->tileCount();
                frame = p->job().frame;
                QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
            }
        }
    });
    trigger(w, Command::Export);
    ASSERT_TRUE(exportEnded());

    ASSERT_EQ(stage, 2);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    EXPECT_EQ(frame, (PixelRect{100, 50, 699, 449}));

    ASSERT_TRUE(lookedDuringRun);
    EXPECT_EQ(blocking, nullptr);
    const std::set<Command> usable = {Command::ZoomIn, Command::ZoomOut, Command::FitPicture, Command::Zoom100,
                                      Command::Help,   Command::About,   Command::Exit};
    for (const auto& [command, on] : enabledDuringRun)
        EXPECT_EQ(on, usable.count(command) == 1) << w.action(command)->text().toStdString();
    EXPECT_FALSE(linkingBoxEnabled);
    EXPECT_FALSE(gridEditable);
    EXPECT_TRUE(zoomed);
    // Afterwards everything is back, and the keys reach the window without a click into it.
    for (Command c : {Command::OpenPicture, Command::LoadPoints, Command::SavePoints, Command::Export,
                      Command::AddPoint, Command::DeletePoint})
        EXPECT_TRUE(w.action(c)->isEnabled()) << w.action(c)->text().toStdString();
    EXPECT_TRUE(w.findChild<PointsPanel*>()->linkingBox()->isEnabled());
    EXPECT_NE(w.findChild<PointGrid*>()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 2000));
    int files = 0;
    QDirIterator it(tiles, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    EXPECT_GT(tileCount, 0);
    EXPECT_EQ(files, tileCount);
    EXPECT_TRUE(QFile::exists(tiles + "/map.html"));
    EXPECT_EQ(ui.openedUrls, QStringList{QUrl::fromLocalFile(tiles + "/map.html").toString()});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The command returns as soon as the settings dialog is up; the dialog, its
// run and the report go on in the program's one event loop, and the end of
// the export comes as a signal. A cancelled run brings the settings back, and
// the export is over only when they close.
TEST_F(ExportWindow, CommandReturnsAtOnceAndSignalsTheEnd)
{
    w.pointFiles().load(samplePointsPath());
    QString title = QStringLiteral("Слой");
    ExportCommand command(&w, w.picture(), w.points(), title);
    QSignalSpy finished(&command, &ExportCommand::finished);
    ASSERT_TRUE(command.start());
    ExportDialog* dlg = command.dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isModal());
    EXPECT_TRUE(command.isActive());
    EXPECT_FALSE(command.start());   // one export at a time
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isPlanning(); }, 60000));

    // Cancelled: the settings come back with their values, and the export goes on.
    const QString tiles = dir.filePath("tiles");
    const ExportDialogControls c(dlg);
    c.folder->setText(tiles);
    c.zoomCount->setCurrentIndex(1);
    ui.answers = {QMessageBox::Yes};
    bool escSent = false;
    {
        Watcher watch([&] {
            ExportProgressDialog* p = dlg->progressDialog();
            if (p && p->isVisible() && p->isRunning() && !escSent) {
                escSent = true;
                EXPECT_FALSE(dlg->isVisible());   // aside while its run goes
                QTest::keyClick(p, Qt::Key_Escape);
            }
        });
        QTest::mouseClick(c.ok, Qt::LeftButton);   // returns at once: the run goes on
        EXPECT_FALSE(escSent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return escSent && dlg->isVisible(); }, 120000));
    }
    EXPECT_EQ(command.dialog(), dlg);
    EXPECT_EQ(c.folder->text(), tiles);
    EXPECT_EQ(c.zoomCount->currentIndex(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(QDir(tiles).exists());

    // Done: the report closes, then the settings dialog, and the signal comes.
    bool reported = false;
    Watcher watch([&] {
        ExportProgressDialog* p = command.dialog() ? command.dialog()->progressDialog() : nullptr;
        if (p && p->isFinished() && p->isVisible() && !reported) {
            reported = true;
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(c.ok, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(command.isActive());
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_TRUE(QDir(tiles).exists());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Closing the main window during a run asks like the cancel button: "Да"
// stops the run, which removes what it wrote, and the window closes after
// the dialogs; "Нет" lets the run end with its report and keeps the window.
TEST_F(ExportWindow, ClosingTheWindowDuringARunAsks)
{
    w.pointFiles().load(samplePointsPath());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Да" : "Нет");
        ui.calls.clear();
        ui.answers = {yes ? QMessageBox::Yes : QMessageBox::No};
        const QString tiles = dir.filePath(yes ? "tiles-yes" : "tiles-no");
        int stage = 0;
        bool report = false;
        Watcher watch([&] {
            if (stage == 0) {
                if (ExportDialog* dlg = openExportDialog()) {
                    stage = 1;
                    const ExportDialogControls c(dlg);
                    c.folder->setText(tiles);
                    c.zoomCount->setCurrentIndex(2);
                    QPushButton* ok = c.ok;
                    QTimer::singleShot(0, dlg, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
                }
            } else if (stage == 1) {
                auto* p = shownRun(w);
                if (p && p->isRunning()) {
                    stage = 2;
                    w.close();
                }
            } else if (stage == 2) {
                auto* p = shownRun(w);
                if (p && p->isFinished() && !report) {
                    report = true;
                    QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
                }
            }
        });
        trigger(w, Command::Export);
        ASSERT_TRUE(exportEnded());
        QTest::qWait(0);   // the window's own close comes once the export is over

        ASSERT_EQ(stage, 2);
        ASSERT_EQ(ui.count("ask"), 1);
        EXPECT_EQ(ui.last("ask")->text, "Отменить операцию?");
        EXPECT_EQ(ui.count("error"), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(report, !yes);
        EXPECT_EQ(w.isVisible(), !yes);
        EXPECT_EQ(QDir(tiles).exists(), !yes);
    }
}

// Closing the main window while a finished run's report is shown closes the
// report, then the window; the tiles stay.
TEST_F(ExportWindow, ClosingTheWindowOnTheReportClosesBoth)
{
    w.pointFiles().load(samplePointsPath());
    const QString tiles = dir.filePath("tiles");
    int stage = 0;
    Watcher watch([&] {
        if (stage == 0) {
            if (ExportDialog* dlg = openExportDialog()) {
                stage = 1;
                ExportDialogControls(dlg).folder->setText(tiles);
                QPushButton* ok = ExportDialogControls(dlg).ok;
                QTimer::singleShot(0, dlg, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
            }
        } else if (stage == 1) {
            auto* p = shownRun(w);
            if (p && p->isFinished()) {
                stage = 2;
                w.close();
            }
        }
    });
    trigger(w, Command::Export);
    ASSERT_TRUE(exportEnded());
    QTest::qWait(0);
    ASSERT_EQ(stage, 2);
    EXPECT_EQ(ui.count("ask"), 0);
    EXPECT_EQ(shownRun(w), nullptr);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QDir(tiles).exists());
}

// The points' errors follow the system chosen for the export.
TEST_F(ExportWindow, PointErrorsFollowThePointsSystemOfTheExport)
{
    w.pointFiles().load(samplePointsPath());
    EXPECT_EQ(w.points().fit().pointsCrs(), PointsCrs());
    const bool opened = runExportCommand([](ExportDialog& dlg) {
        const ExportDialogControls c(&dlg);
        c.pointsCrs->setCurrentText("Пулково-1942 (со сдвигом датума)");
        dlg.saveSettings();
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(w.points().fit().pointsCrs(), PointsCrs{PointsCrs::Kind::Pulkovo1942});
    EXPECT_TRUE(w.points().fit().residuals().has_value());
}

// Ten points of the sample on an exact map, one of them placed 40 pixels off.
std::vector<ControlPoint> pointsWithOneOff(int off)
{
    std::vector<ControlPoint> points;
    for (int i = 0; i < 10; ++i) {
        const int x = 100 + 100 * i, y = 100 + (i * 170) % 600;
        points.push_back({i + 1, x, y, 37.0 + 0.001 * x, 56.0 - 0.001 * y});
    }
    points[size_t(off)].x += 40;
    return points;
}

// A point whose error stands out is named before the export: "Нет" goes back
// to it, "Да" exports all the same.
TEST_F(ExportWindow, PointThatStandsOutIsNamedFirst)
{
    w.points().setLinking(true);
    for (const ControlPoint& p : pointsWithOneOff(6))
        w.points().appendPoint(p);
    w.points().setCurrentRowQuietly(0);

    ui.answers = {QMessageBox::No};
    EXPECT_FALSE(runExportCommand());
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->caption, "Экспорт изображения");
    EXPECT_TRUE(ui.last("ask")->text.startsWith("Ошибка точки привязки 7 (")) << ui.last("ask")->text.toStdString();
    EXPECT_EQ(ui.last("ask")->icon, QMessageBox::Warning);
    EXPECT_EQ(w.points().currentRow(), 6);
    const ImageView* v = w.picture().view();
    const QPoint on = v->bitmapToScreen(QPointF(w.points().model().point(6).x, w.points().model().point(6).y));
    EXPECT_TRUE(v->viewport()->rect().contains(on)) << "the point is in view";

    ui.calls.clear();
    ui.answers = {QMessageBox::Yes};
    EXPECT_TRUE(runExportCommand());
    EXPECT_EQ(ui.count("ask"), 1);

    // Too few points for the transformation chosen: said, and no dialog.
    storeTransformation(Transformation::Polynomial3);
    w.points().setTransformation(Transformation::Polynomial3);
    w.points().clear();
    for (const ControlPoint& p : pointsWithOneOff(0))
        if (p.number < 10)
            w.points().appendPoint(p);
    ui.calls.clear();
    EXPECT_FALSE(runExportCommand());
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->text,
              "Для преобразования «Полином 3-й степени» нужно не менее 10 точек привязки с координатами");
    storeTransformation(Transformation::Automatic);
    w.points().setTransformation(Transformation::Automatic);

    // Errors of one size ask nothing.
    w.points().clear();
    for (ControlPoint p : pointsWithOneOff(0)) {
        p.x = p.x - 40 * (p.number == 1) + (p.number % 3);
        w.points().appendPoint(p);
    }
    ui.calls.clear();
    EXPECT_TRUE(runExportCommand());
    EXPECT_EQ(ui.count("ask"), 0);
}

TEST(ExportCommand, OutlierQuestionNamesThePoints)
{
    std::vector<ControlPoint> points;
    PointResiduals r;
    for (int i = 0; i < 20; ++i) {
        points.push_back({i + 3, i, i, 1.0, 1.0});
        r.points.push_back(PointResidual{0.3, 30, 0.5, 50, std::nullopt, std::nullopt});
    }
    r.rmsPixels = 0.3;
    r.rmsLeftOutPixels = 0.5;
    EXPECT_EQ(outlierQuestion(points, r), "");

    r.points[4]->leftOutPixels = 12.34;
    r.outliers = {4};
    EXPECT_EQ(outlierQuestion(points, r),
              "Ошибка точки привязки 7 (12.3 пикс) по остальным точкам намного больше ошибок остальных точек "
              "(медиана 0.5 пикс). Возможно, точка поставлена не на своё место или её координаты заданы неверно.\n\n"
              "Экспортировать всё равно?");

    r.points[9]->leftOutPixels = 11.5;
    r.points[0].reset();   // a point without coordinates takes no part
    r.outliers = {4, 9};
    EXPECT_EQ(outlierQuestion(points, r),
              "Ошибки точек привязки 7 (12.3 пикс), 12 (11.5 пикс) по остальным точкам намного больше ошибок "
              "остальных точек (медиана 0.5 пикс). Возможно, эти точки поставлены не на свои места или их "
              "координаты заданы неверно.\n\nЭкспортировать всё равно?");

    // No point to spare: nothing can be judged, and that is said.
    PointResiduals exact;
    exact.method = FitMethod{false, 2};
    for (int i = 0; i < 6; ++i)
        exact.points.push_back(PointResidual{0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(outlierQuestion(points, exact),
              "Точек привязки слишком мало, чтобы оценить их ошибки: преобразование «Полином 2-й степени» проходит "
              "через все точки, и точка, поставленная не на своё место или с неверными координатами, не будет видна."
              "\n\nЭкспортировать всё равно?");
}

TEST(ExportCommand, FirstPointWithoutCoordinates)
{
    const std::vector<ControlPoint> whole = {{1, 0, 0, 1.0, 2.0}, {2, 1, 1, 3.0, 4.0}};
    EXPECT_EQ(firstPointWithoutCoordinates(whole), -1);
    EXPECT_EQ(firstPointWithoutCoordinates({}), -1);
    EXPECT_EQ(firstPointWithoutCoordinates({{1, 0, 0, 1.0, 2.0}, {2, 1, 1, std::nullopt, 4.0}, {3, 2, 2, 1.0, std::nullopt}}), 1);
    EXPECT_EQ(firstPointWithoutCoordinates({{1, 0, 0, 1.0, std::nullopt}}), 0);
}

}  // namespace

}  // namespace tessaryx
