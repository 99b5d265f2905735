// The point grid over the control point model: two lines per point, the
// placeholder, editing with range checks, the current record and the keys.
#include "app/points/point_grid.h"
#include "app/points/point_grid_delegate.h"

#include "app/main/app_info.h"
#include "fakeui.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaryx {

namespace {

using Column = ControlPointModel::Column;

const QString kPictureRange = "Точки привязки не могут выходить за границы изображения. "
                              "Значение должно быть в диапазоне от 0 до %1";

}  // namespace

TEST(PointGridRules, ValueRanges)
{
    struct Case {
        Column column;
        double value;
        QString error;
    };
    const Case cases[] = {
        {Column::X, 0, ""},
        {Column::X, 99, ""},
        {Column::X, 100, kPictureRange.arg(99)},
        {Column::X, -1, kPictureRange.arg(99)},
        {Column::Y, 49, ""},
        {Column::Y, 50, kPictureRange.arg(49)},
        {Column::Longitude, -180, ""},
        {Column::Longitude, 180.5, "Значение должно быть в диапазоне от -180 до 180"},
        {Column::Latitude, 90, ""},
        {Column::Latitude, -90.01, "Значение должно быть в диапазоне от -90 до 90"},
        {Column::Latitude, std::nan(""), "Значение должно быть в диапазоне от -90 до 90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointValueRangeError(c.column, c.value, QSize(100, 50)), c.error) << int(c.column) << " " << c.value;
}

class PointGridTest : public ::testing::Test {
protected:
    ControlPointModel model;
    PointGrid grid{&model};
    FakeUi ui;

    void SetUp() override
    {
        grid.setPictureSize(QSize(100, 50));
        grid.resize(260, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        model.append({1, 10, 20, std::nullopt, std::nullopt});
        model.append({2, 30, 40, 37.5, 55.5});
    }

    // Types text into a cell's editor and presses Enter.
    void type(int row, Column column, const QString& text)
    {
        const QModelIndex index = grid.indexOf(row, column);
        grid.setCurrentIndex(index);
        grid.edit(index);
        QWidget* editor = grid.indexWidget(index);
        if (!editor)
            editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->selectAll();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    QImage shot()
    {
        QImage img(grid.viewport()->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        grid.viewport()->render(&img);
        return img;
    }

    // Pixels in r that differ from r's bottom-right corner.
    static int inked(const QImage& img, const QRect& r)
    {
        int n = 0;
        const QColor back = img.pixelColor(r.right() - 1, r.bottom() - 1);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) != back;
        return n;
    }
};

// Every point in two lines, the number spanning both, x over y and the
// longitude over the latitude; records follow each other also after a deletion.
TEST_F(PointGridTest, TwoLinesPerPointInThreeBands)
{
    for (int n = 3; n <= 6; ++n)
        model.append({n, n, n, std::nullopt, std::nullopt});
    model.remove(1);
    ASSERT_EQ(model.count(), 5);
    int top = 0;
    for (int row = 0; row < model.count(); ++row) {
        SCOPED_TRACE(row);
        const QRect number = grid.visualRect(grid.indexOf(row, Column::Number));
        const QRect x = grid.visualRect(grid.indexOf(row, Column::X));
        const QRect y = grid.visualRect(grid.indexOf(row, Column::Y));
        const QRect lon = grid.visualRect(grid.indexOf(row, Column::Longitude));
        const QRect lat = grid.visualRect(grid.indexOf(row, Column::Latitude));
        EXPECT_EQ(number.top(), top);
        EXPECT_EQ(number.top(), x.top());
        EXPECT_EQ(number.bottom(), y.bottom());
        EXPECT_EQ(y.top(), x.bottom() + 1);
        EXPECT_EQ(y.left(), x.left());
        EXPECT_EQ(lon.top(), x.top());
        EXPECT_EQ(lat.top(), y.top());
        EXPECT_LT(number.right(), x.left());
        EXPECT_LT(x.right(), lon.left());
        // A click on a label goes to the value on its line.
        EXPECT_EQ(grid.indexAt(QPoint(number.right() + 2, y.center().y())), grid.indexOf(row, Column::Y));
        EXPECT_EQ(grid.indexAt(QPoint(x.right() + 2, x.center().y())), grid.indexOf(row, Column::Longitude));
        top = number.bottom() + 1;
    }
    EXPECT_FALSE(grid.indexAt(QPoint(5, top + 5)).isValid());
}

TEST_F(PointGridTest, LabelsPlaceholderAndValuesArePainted)
{
    const QImage img = shot();
    const QRect x = grid.visualRect(grid.indexOf(0, Column::X));
    const QRect lon = grid.visualRect(grid.indexOf(0, Column::Longitude));
    const QRect lat = grid.visualRect(grid.indexOf(0, Column::Latitude));
    // "X:" and "  Долгота:" in the bands before the values.
    EXPECT_GT(inked(img, QRect(QPoint(grid.visualRect(grid.indexOf(0, Column::Number)).right() + 1, x.top()),
                                QPoint(x.left() - 1, x.bottom()))),
              5);
    EXPECT_GT(inked(img, QRect(QPoint(x.right() + 1, x.top()), QPoint(lon.left() - 1, x.bottom()))), 10);
    // The point without coordinates shows "Укажите" where the other shows its value.
    EXPECT_GT(inked(img, lon), 10);
    EXPECT_GT(inked(img, lat), 10);
    EXPECT_GT(inked(img, grid.visualRect(grid.indexOf(1, Column::Longitude))), 10);
}

TEST_F(PointGridTest, EditsGoIntoTheModelAtOnce)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    type(0, Column::X, "99");
    EXPECT_EQ(model.point(0).x, 99);
    type(0, Column::Latitude, "-12.25");
    EXPECT_EQ(model.point(0).lat, -12.25);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(ui.count("message"), 0);
    // Emptying a coordinate makes it "not given" again.
    type(1, Column::Longitude, "");
    EXPECT_FALSE(model.point(1).lon.has_value());
}

// A decimal comma is as good as a point; the grid shows the value with a point.
TEST_F(PointGridTest, CoordinatesTakeACommaOrAPoint)
{
    struct Case {
        Column column;
        const char* typed;
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {Column::Longitude, "38,25", 38.25, "38.25"},
        {Column::Longitude, "38.25", 38.25, "38.25"},
        {Column::Latitude, "-0,5", -0.5, "-0.5"},
        {Column::Latitude, ",75", 0.75, "0.75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(0, c.column, c.typed);
        const std::optional<double>& v = c.column == Column::Longitude ? model.point(0).lon : model.point(0).lat;
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
        EXPECT_EQ(model.data(grid.indexOf(0, c.column)).toString(), QString(c.shown));
    }
    EXPECT_EQ(ui.count("message"), 0);
    // A second separator is not taken: "1,2,3" stops at "1,23".
    type(0, Column::Longitude, "1,2,3");
    EXPECT_EQ(*model.point(0).lon, 1.23);
}

TEST_F(PointGridTest, OutOfRangeValuesAreRejectedWithTheirMessage)
{
    struct Case {
        int row;
        Column column;
        const char* typed;
        QString message;
    };
    const Case cases[] = {
        {0, Column::X, "100", kPictureRange.arg(99)},
        {0, Column::Y, "50", kPictureRange.arg(49)},
        {1, Column::Longitude, "-181", "Значение должно быть в диапазоне от -180 до 180"},
        {1, Column::Latitude, "90.5", "Значение должно быть в диапазоне от -90 до 90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ControlPoint before = model.point(c.row);
        const size_t calls = ui.calls.size();
        type(c.row, c.column, c.typed);
        ASSERT_EQ(ui.calls.size(), calls + 1);
        EXPECT_EQ(ui.calls.back().kind, "message");
        EXPECT_EQ(ui.calls.back().caption, kAppTitle);
        EXPECT_EQ(ui.calls.back().text, c.message);
        EXPECT_EQ(model.point(c.row), before);
    }
}

TEST_F(PointGridTest, ClickMakesAPointCurrentAndHighlightsBothItsLines)
{
    QSignalSpy current(&grid, &PointGrid::currentRecordChanged);
    // A click in the second line of the first record makes point 0 current.
    const QRect y = grid.visualRect(grid.indexOf(0, Column::Y));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, y.center());
    EXPECT_EQ(grid.currentRecord(), 0);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current[0][0].toInt(), 0);
    // A click on the other line of the same record is no new current point.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.indexOf(0, Column::X)).center());
    EXPECT_EQ(current.count(), 1);

    grid.setCurrentRecord(1);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(current.count(), 2);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_FALSE(grid.selectionModel()->isRowSelected(0, QModelIndex()));
    // Both lines of the record are drawn highlighted, down to its bottom-left corner.
    const QRect number = grid.visualRect(grid.indexOf(1, Column::Number));
    EXPECT_EQ(shot().pixelColor(number.left() + 1, number.bottom() - 1), grid.palette().color(QPalette::Highlight));
}

TEST_F(PointGridTest, KeysWalkTheCellsOfThePoints)
{
    grid.setFocus();
    grid.setCurrentIndex(grid.indexOf(0, Column::X));
    struct Step {
        Qt::Key key;
        int row;
        Column column;
    };
    // Tab goes through a point's pixel, then its coordinates, then on to the next point.
    const Step steps[] = {
        {Qt::Key_Tab, 0, Column::Y},          {Qt::Key_Tab, 0, Column::Longitude},
        {Qt::Key_Tab, 0, Column::Latitude},   {Qt::Key_Tab, 1, Column::X},
        {Qt::Key_Backtab, 0, Column::Latitude}, {Qt::Key_Backtab, 0, Column::Longitude},
        {Qt::Key_Down, 0, Column::Latitude},  {Qt::Key_Down, 1, Column::Longitude},
        {Qt::Key_Down, 1, Column::Latitude},  {Qt::Key_Left, 1, Column::Y},
        {Qt::Key_Left, 1, Column::Number},    {Qt::Key_Up, 0, Column::Number},
        {Qt::Key_Right, 0, Column::X},        {Qt::Key_End, 1, Column::X},
    };
    for (const Step& s : steps) {
        QTest::keyClick(&grid, s.key);
        SCOPED_TRACE(int(s.key));
        EXPECT_EQ(grid.currentIndex(), grid.indexOf(s.row, s.column));
    }
}

// Tab in a cell being edited keeps the value and opens the next cell: the
// longitude is followed by the latitude.
TEST_F(PointGridTest, TabWhileEditingGoesOnToTheNextCell)
{
    grid.setFocus();
    type(0, Column::Longitude, "");
    const QModelIndex lon = grid.indexOf(0, Column::Longitude);
    grid.setCurrentIndex(lon);
    grid.edit(lon);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "38.5");
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.point(0).lon, 38.5);
    EXPECT_EQ(grid.currentIndex(), grid.indexOf(0, Column::Latitude));
    editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget(), grid.viewport()) << "the latitude is open for editing";
    QTest::keyClicks(editor, "55.25");
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.point(0).lat, 55.25);
    EXPECT_EQ(grid.currentIndex(), grid.indexOf(1, Column::X));
}

TEST_F(PointGridTest, WithoutPointsShowsItsText)
{
    model.clear();
    EXPECT_EQ(grid.currentRecord(), -1);
    EXPECT_EQ(grid.emptyText(), "Нет точек привязки");
    EXPECT_GT(inked(shot(), QRect(0, 0, grid.viewport()->width(), 40)), 20);
}

}  // namespace tessaryx
