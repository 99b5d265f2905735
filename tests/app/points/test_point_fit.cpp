// The points' errors in the window: their texts, the fit following every kind
// of change and the transformation chosen beside the grid, the grid's error
// bands with the point that stands out marked (and nothing marked without
// one), and the root mean squares in the status bar.
#include "app_test_util.h"
#include "app/points/point_fit.h"
#include "app/points/point_grid.h"
#include "app/points/point_markers.h"
#include "app/main/status_panels.h"
#include "app/points/transformation_choice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaryx {

namespace {

using Column = ControlPointModel::Column;
using Command = MainWindow::Command;

// A point of an exact affine map of the 400 x 300 picture: 0.001 degree per pixel.
ControlPoint onMap(int number, int x, int y) { return {number, x, y, 37.0 + 0.001 * x, 56.0 - 0.001 * y}; }

class FitWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(900, 700), QSize(400, 300), Qt::darkYellow));
        w->points().setLinking(true);
        grid = w->findChild<PointGrid*>();
        ASSERT_NE(grid, nullptr);
    }

    // The status bar's text once the window has caught up (a grid edit is
    // committed, then the fit reported, each when the event loop is back).
    QString status(const QString& expected)
    {
        (void)QTest::qWaitFor([&] { return w->statusText(StatusPanels::kFitPanel) == expected; }, 1000);
        return w->statusText(StatusPanels::kFitPanel);
    }
    const PointResiduals& residuals() const { return *w->points().fit().residuals(); }

    QImage shot()
    {
        QCoreApplication::processEvents();
        QImage img(grid->viewport()->size(), QImage::Format_RGB32);
        grid->viewport()->render(&img);
        return img;
    }
    // The status bar's text once it starts so.
    QString statusStarting(const QString& prefix)
    {
        (void)QTest::qWaitFor([&] { return w->statusText(StatusPanels::kFitPanel).startsWith(prefix); }, 1000);
        return w->statusText(StatusPanels::kFitPanel);
    }
    // The part of a record right of its coordinates: where the errors go.
    QRect errorArea(int row) const
    {
        const QRect lon = grid->visualRect(grid->indexOf(row, Column::Longitude));
        const QRect lat = grid->visualRect(grid->indexOf(row, Column::Latitude));
        return QRect(QPoint(lon.right() + 1, lon.top()), QPoint(grid->viewport()->width() - 1, lat.bottom()));
    }
    static int pixelsWhere(const QImage& img, const QRect& r, const std::function<bool(QColor)>& test)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += test(img.pixelColor(x, y));
        return n;
    }

    PointGrid* grid = nullptr;
};

}  // namespace

TEST(PointFitTexts, PixelsAndMetres)
{
    const struct {
        double value;
        const char* pixels;
        const char* metres;
    } cases[] = {
        {0, "0.0 пикс", "0.0 м"},         {-1, "—", "—"},         {0.84, "0.8 пикс", "0.8 м"},       {12.345, "12.3 пикс", "12 м"},
        {99.96, "100 пикс", "100 м"},     {1234.4, "1234 пикс", "1234 м"},   {12345, "12345 пикс", "12.3 км"},
    };
    for (const auto& c : cases) {
        const std::optional<double> value = c.value < 0 ? std::nullopt : std::optional<double>(c.value);
        EXPECT_EQ(pixelErrorText(value), QString::fromUtf8(c.pixels)) << c.value;
        EXPECT_EQ(metreErrorText(value), QString::fromUtf8(c.metres)) << c.value;
    }
    PointResiduals r;
    r.rmsPixels = 2.04;
    r.rmsMetres = 250.4;
    EXPECT_EQ(rmsErrorText(r), "СКО: —. Точек слишком мало, чтобы оценить их ошибки");
    r.rmsLeftOutPixels = 3.06;
    r.rmsLeftOutMetres = 12345;
    EXPECT_EQ(rmsErrorText(r), "СКО: 2.0 пикс, 250 м; без точки: 3.1 пикс, 12.3 км");
}

// Every kind of change reaches the errors: adding, moving, editing, deleting.
TEST_F(FitWindow, ErrorsFollowEveryChange)
{
    w->points().appendPoint(onMap(1, 0, 0));
    w->points().appendPoint(onMap(2, 300, 0));
    EXPECT_EQ(status(""), "") << "two points fix no polynomial";
    w->points().appendPoint(onMap(3, 0, 200));
    // Three points fix the affine map exactly: no error can be judged.
    const QString notJudged = QStringLiteral("СКО: —. Точек слишком мало, чтобы оценить их ошибки");
    EXPECT_EQ(status(notJudged), notJudged);
    const QString exact = QStringLiteral("СКО: 0.0 пикс, 0.0 м; без точки: 0.0 пикс, 0.0 м");
    w->points().appendPoint(onMap(4, 300, 200));
    EXPECT_EQ(status(exact), exact);
    w->points().appendPoint(onMap(5, 150, 100));
    EXPECT_EQ(residuals().worst, -1);

    // Dragging point 5's marker 20 pixels to the right: its coordinates still
    // sit in the middle of the others', so its error is 4/5 of that.
    view->setZoom(100);
    QCoreApplication::processEvents();
    QWidget* port = view->viewport();
    const QPoint on = view->bitmapToScreen(QPointF(150, 100));
    const auto mouse = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(pos), port->mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(port, &e);
    };
    mouse(QEvent::MouseMove, on, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
    mouse(QEvent::MouseMove, on + QPoint(20, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, on + QPoint(20, 0), Qt::NoButton);
    ASSERT_EQ(model->point(4).x, 170);
    EXPECT_NEAR(residuals().points[4]->pixels, 16, 1e-6);
    // The four corners alone put it where it was: 20 pixels from where it is now.
    EXPECT_NEAR(*residuals().points[4]->leftOutPixels, 20, 1e-6);
    EXPECT_TRUE(statusStarting("СКО: 8.0 пикс, 889 м; без точки: ").startsWith("СКО: 8.0 пикс, 889 м; без точки: "));

    // Typed in the grid: back onto the map.
    const QModelIndex x = grid->indexOf(4, Column::X);
    grid->setCurrentIndex(x);
    grid->edit(x);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "150");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(status(exact), exact);
    EXPECT_EQ(residuals().worst, -1);

    // A point off the map, then deleted.
    w->points().appendPoint({6, 100, 250, 37.3, 55.9});
    // Six points would leave a second order no point to spare: still the first.
    EXPECT_EQ(residuals().method, (FitMethod{false, 1}));
    ui.answers = {QMessageBox::Yes};
    trigger(*w, Command::DeletePoint);
    EXPECT_EQ(model->count(), 5);
    EXPECT_EQ(status(exact), exact);

    // A point without coordinates has no error and changes none.
    w->points().appendPoint({6, 10, 10, std::nullopt, std::nullopt});
    EXPECT_FALSE(residuals().points[5].has_value());
    EXPECT_EQ(status(exact), exact);

    // With "Привязка" off the status bar says nothing about the points.
    w->points().setLinking(false);
    EXPECT_EQ(status(""), "");
    w->points().setLinking(true);
    EXPECT_EQ(status(exact), exact);
}

// Many changes in a row are reported once, and nothing is worked out until asked for.
TEST_F(FitWindow, OneReportForManyChanges)
{
    QSignalSpy changed(&w->points().fit(), &PointFit::changed);
    for (int i = 0; i < 50; ++i)
        w->points().appendPoint(onMap(i + 1, (i * 37) % 400, (i * i * 7) % 300));
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(residuals().points.size(), 50u);
}

// The grid gives the errors two bands of their own and marks the point that
// stands out; before there are errors, the bands are not there, and an exact
// fit marks nothing.
TEST_F(FitWindow, GridShowsTheErrorsAndMarksThePointThatStandsOut)
{
    const auto reddish = [](QColor c) { return c.red() > 140 && c.green() < 90 && c.blue() < 90; };
    const auto ink = [this](QColor c) { return c != grid->palette().color(QPalette::Base); };
    w->points().appendPoint(onMap(1, 0, 0));
    w->points().appendPoint(onMap(2, 300, 0));
    QImage img = shot();
    EXPECT_EQ(pixelsWhere(img, errorArea(0), ink), 0);

    // A 3 x 3 grid of points on the map: every error 0.0, none marked.
    for (int y = 0; y <= 200; y += 100)
        for (int x = 0; x <= 300; x += 150)
            if (!(y == 0 && x != 150))
                w->points().appendPoint(onMap(model->count() + 1, x, y));
    ASSERT_EQ(model->count(), 9);
    w->points().setCurrentRowQuietly(8);
    img = shot();
    for (int row = 0; row < 8; ++row) {
        EXPECT_GT(pixelsWhere(img, errorArea(row), ink), 20) << row;
        EXPECT_EQ(pixelsWhere(img, errorArea(row), reddish), 0) << row;
    }
    EXPECT_EQ(residuals().worst, -1);

    // The middle point's longitude 20 pixels off: it alone is marked.
    const int middle = 4;
    ASSERT_EQ(model->point(middle).x, 150);
    ASSERT_EQ(model->point(middle).y, 100);
    ControlPoint off = model->point(middle);
    *off.lon += 0.02;
    model->setPoint(middle, off);
    w->points().setCurrentRowQuietly(0);   // the marked point is not highlighted
    img = shot();
    EXPECT_EQ(residuals().worst, middle);
    EXPECT_GT(pixelsWhere(img, errorArea(middle), reddish), 10);
    for (int row = 1; row < 9; ++row) {
        if (row != middle) {
            EXPECT_EQ(pixelsWhere(img, errorArea(row), reddish), 0) << row;
        }
    }

    // The grid asks for the room the errors need.
    EXPECT_GE(grid->width(), grid->sizeHint().width());
}

// The transformation chosen beside the grid drives the errors at once and is
// kept; too few points for it are said in the status bar.
TEST_F(FitWindow, TransformationChosenBesideTheGrid)
{
    auto* box = w->findChild<QComboBox*>("transformationBox");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 5);
    EXPECT_EQ(box->itemText(0), "Автоматически");
    EXPECT_EQ(box->itemText(4), "Тонкая пластина");
    for (const auto& [x, y] : {std::pair{0, 0}, {300, 0}, {0, 200}, {300, 200}, {150, 100}})
        w->points().appendPoint(onMap(model->count() + 1, x, y));
    EXPECT_EQ(residuals().method, (FitMethod{false, 1}));

    box->setCurrentIndex(4);
    EXPECT_EQ(storedTransformation(), Transformation::ThinPlateSpline);
    QCoreApplication::processEvents();
    EXPECT_EQ(residuals().method, (FitMethod{true, 0}));

    box->setCurrentIndex(2);
    const QString needs = QStringLiteral("Для преобразования «Полином 2-й степени» нужно не менее 6 точек привязки с координатами");
    EXPECT_EQ(status(needs), needs);
    EXPECT_FALSE(w->points().fit().residuals().has_value());
    box->setCurrentIndex(0);
    EXPECT_EQ(storedTransformation(), Transformation::Automatic);
}

}  // namespace tessaryx
