// The point table (cursor, states, suspension) and the point grid over it.
#include "pointgrid.h"
#include "pointtable.h"

#include "fakeui.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

// Appends, sets every field and posts, so each call leaves the table in Browse with the new row
// current. Omitted lon/lat stay as empty optionals, which the table keeps as "not given".
void AppendRow(TPointTable& t, int number, int x, int y, std::optional<double> lon = {},
               std::optional<double> lat = {})
{
    t.Append();
    t.SetNumber(number);
    t.SetImgX(x);
    t.SetImgY(y);
    t.SetGeoX(lon);
    t.SetGeoY(lat);
    t.Post();
}

} // namespace

TEST(PointTable, AppendPostAndCursor)
{
    TPointTable t;
    EXPECT_FALSE(t.Active());
    QSignalSpy posted(&t, &TPointTable::afterPost);
    QSignalSpy current(&t, &TPointTable::currentRowChanged);
    t.Append();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.State(), TPointTableState::Insert);
    EXPECT_EQ(t.CurrentRow(), 0);
    t.SetImgX(5);
    t.Post();
    EXPECT_EQ(t.State(), TPointTableState::Browse);
    AppendRow(t, 2, 7, 8, 37.5, 55.0);
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.CurrentRow(), 1);
    // One afterPost per appended row, and one currentRowChanged per Append as the cursor goes to 0
    // and then to 1.
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(current.count(), 2);
    // Row ids come from the table, not from the number field, and differ between rows.
    EXPECT_NE(t.Row(0).id, t.Row(1).id);
    EXPECT_EQ(t.Row(1).geox, 37.5);
    EXPECT_FALSE(t.Row(0).geoy.has_value());
}

TEST(PointTable, MovingOffAnEditedRowPostsIt)
{
    TPointTable t;
    AppendRow(t, 1, 1, 1);
    AppendRow(t, 2, 2, 2);
    QSignalSpy posted(&t, &TPointTable::afterPost);
    QSignalSpy movedX(&t, &TPointTable::imgxChanged);
    t.SetImgX(40);   // a drag: the row goes into editing, nothing is posted yet
    EXPECT_EQ(t.State(), TPointTableState::Edit);
    EXPECT_EQ(posted.count(), 0);
    EXPECT_EQ(movedX.count(), 1);
    // Moving the cursor while the row is in Edit posts the pending change first, so the drag's
    // value 40 is kept in row 1.
    t.SetCurrentRow(0);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(t.Row(1).imgx, 40);
    EXPECT_EQ(t.CurrentRow(), 0);
}

TEST(PointTable, CancelRestoresOrDrops)
{
    TPointTable t;
    AppendRow(t, 1, 1, 1, 10.0);
    // After an edit, Cancel puts back every changed field: imgx returns to 1 and the cleared geox
    // returns to 10.0.
    t.SetImgX(99);
    t.SetGeoX(std::nullopt);
    t.Cancel();
    EXPECT_EQ(t.Row(0).imgx, 1);
    EXPECT_EQ(t.Row(0).geox, 10.0);
    // Cancelling a fresh Append drops the new row and returns the cursor to the row that was
    // current before.
    t.Append();
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.CurrentRow(), 0);
    EXPECT_EQ(t.State(), TPointTableState::Browse);
}

TEST(PointTable, SuspensionSilencesCurrentRowAndGuardSurvivesExceptions)
{
    TPointTable t;
    for (int i = 1; i <= 3; ++i)
        AppendRow(t, i, i, i);
    QSignalSpy current(&t, &TPointTable::currentRowChanged);
    QSignalSpy cursor(&t, &TPointTable::cursorMoved);
    try {
        // The guard suspends updates for its lifetime and ends the suspension in its destructor,
        // so unwinding from the throw still resumes them.
        TPointTable::TUpdateGuard guard(t);
        t.First();
        t.SetCurrentRow(2);
        throw std::runtime_error("walk failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(t.UpdatesSuspended());
    // Neither move inside the guard reached currentRowChanged, and ending the suspension sends no
    // catch-up notification.
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(cursor.count(), 2);   // the grid still follows the cursor
    t.SetCurrentRow(1);
    EXPECT_EQ(current.count(), 1);
    t.SetCurrentRow(1);   // no move, no notification
    EXPECT_EQ(current.count(), 1);
}

TEST(PointTable, DeleteMovesToFollowingRowAndReports)
{
    struct Case {
        int deleted;
        int currentAfter;
    };
    // Each case pairs a deleted index with the expected current row in the four-row table.
    // Deleting inner row 1 lands on the row that slides into index 1. Deleting last row 3 falls
    // back to the new last row, 2. Deleting row 0 stays at 0.
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{0, 0}}) {
        SCOPED_TRACE(c.deleted);
        TPointTable t;
        for (int i = 1; i <= 4; ++i)
            AppendRow(t, i, i * 10, i);
        t.SetCurrentRow(c.deleted);
        int cursorAtDelete = -9;
        // Records the cursor as afterDelete fires, to show it is already on its new row by then.
        QObject::connect(&t, &TPointTable::afterDelete, [&] { cursorAtDelete = t.CurrentRow(); });
        QSignalSpy current(&t, &TPointTable::currentRowChanged);
        t.Delete();
        EXPECT_EQ(t.RecordCount(), 3);
        EXPECT_EQ(cursorAtDelete, c.currentAfter);
        EXPECT_EQ(t.CurrentRow(), c.currentAfter);
        // currentRowChanged fires once even when the index stays the same, as in case {1, 1},
        // because a different record is now current.
        EXPECT_EQ(current.count(), 1);
    }
}

TEST(PointTable, CloseDiscardsEverything)
{
    TPointTable t;
    AppendRow(t, 1, 1, 1);
    // Leaves the row in Edit so that Close has a pending edit to discard.
    t.SetImgX(3);
    QSignalSpy closed(&t, &TPointTable::afterClose);
    t.Close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.CurrentRow(), -1);
    EXPECT_EQ(t.State(), TPointTableState::Inactive);
    // A second Close on an inactive table sends no further afterClose.
    t.Close();
    EXPECT_EQ(closed.count(), 1);
}

TEST(PointGridRules, GeoFormatAndRanges)
{
    // At most six decimals with trailing zeros dropped, so 55.12345678 becomes 55.123457. Anything
    // that rounds to zero prints as "0" with no minus sign.
    EXPECT_EQ(FormatGeoValue(37.5), "37.5");
    EXPECT_EQ(FormatGeoValue(-1), "-1");
    EXPECT_EQ(FormatGeoValue(55.12345678), "55.123457");
    EXPECT_EQ(FormatGeoValue(0.0000001), "0");
    EXPECT_EQ(FormatGeoValue(-0.0000001), "0");

    const QString picture = "Точки привязки не могут выходить за границы изображения. "
                            "Значение должно быть в диапазоне от 0 до %1";
    struct Case {
        TPointField field;
        double value;
        QString error;
    };
    // The picture is 100x50, so image coordinates run from 0 to 99 and 0 to 49, and the message
    // names the last valid pixel. The geographic bounds are inclusive (-180 and 90 pass), and NaN
    // fails the latitude check.
    const Case cases[] = {
        {TPointField::imgx, 0, ""},          {TPointField::imgx, 99, ""},
        {TPointField::imgx, 100, picture.arg(99)}, {TPointField::imgx, -1, picture.arg(99)},
        {TPointField::imgy, 49, ""},         {TPointField::imgy, 50, picture.arg(49)},
        {TPointField::geox, -180, ""},       {TPointField::geox, 180.5, "Значение должно быть в диапазоне от -180 до 180"},
        {TPointField::geoy, 90, ""},         {TPointField::geoy, -90.01, "Значение должно быть в диапазоне от -90 до 90"},
        {TPointField::geoy, std::nan(""), "Значение должно быть в диапазоне от -90 до 90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointFieldRangeError(c.field, c.value, 100, 50), c.error) << int(c.field) << " " << c.value;
}

class PointGridTest : public ::testing::Test {
protected:
    TPointTable table;
    // Declared after table, so the table is built first and outlives the grid that refers to it.
    TPointGrid grid{&table};
    // Collects what the grid shows the user. Each entry has a kind and a text, which the tests
    // count and compare.
    FakeUi ui;

    void SetUp() override
    {
        // Sets the picture size that bounds imgx and imgy during validation, giving 0..99 and
        // 0..49.
        grid.SetPictureSize(100, 50);
        grid.resize(260, 300);
        grid.show();
        // Rendering, clicks and editors need an exposed window, so SetUp stops here if there is
        // none.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        AppendRow(table, 1, 10, 20);
        // Record 0 has no geographic values and record 1 has both, giving one empty geox cell and
        // one filled geox cell.
        AppendRow(table, 2, 30, 40, 37.5, 55.5);
    }

    // Types text into a cell's editor and presses Enter.
    void Type(int record, TPointField field, const QString& text)
    {
        const QModelIndex index = grid.IndexOf(record, field);
        grid.setCurrentIndex(index);
        grid.edit(index);
        QWidget* editor = grid.indexWidget(index);
        // When indexWidget reports no editor for the cell, the focused widget is taken as the
        // editor edit() opened.
        if (!editor)
            editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // Selecting all and pressing Delete clears the old value, so the typed text replaces it.
        // An empty text leaves the editor empty.
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->selectAll();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the commit and validation that follow Return finish before the caller inspects the
        // table.
        QCoreApplication::processEvents();
    }
};

TEST_F(PointGridTest, ShowsTwoLinesPerRecordAndPlaceholder)
{
    // Two records at two model lines each.
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(grid.rowSpan(0, TPointGridModel::colNumber), 2);
    EXPECT_EQ(grid.model()->data(grid.IndexOf(1, TPointField::geox)).toString(), "37.5");
    // An unset coordinate has a null EditRole, even though the cell is painted with placeholder
    // text.
    EXPECT_TRUE(grid.model()->data(grid.IndexOf(0, TPointField::geox), Qt::EditRole).isNull());
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, TPointGridModel::colGeoLabel)).toString(), "  Широта:");
    EXPECT_FALSE(grid.model()->flags(grid.IndexOf(0, TPointField::Number)) & Qt::ItemIsEditable);

    // The empty cell is drawn with "Укажите"; render the grid and look for its text colour there.
    QImage img(grid.viewport()->size(), QImage::Format_ARGB32);
    grid.viewport()->render(&img);
    const QRect cell = grid.visualRect(grid.IndexOf(0, TPointField::geox));
    const QRect filled = grid.visualRect(grid.IndexOf(1, TPointField::geox));
    auto inked = [&](const QRect& r) {
        int n = 0;
        // Takes the cell's bottom-right inner pixel as background and counts the pixels that
        // differ from it. More than 10 in the empty cell shows the placeholder was drawn.
        const QColor back = img.pixelColor(r.right() - 1, r.bottom() - 1);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) != back;
        return n;
    };
    EXPECT_GT(inked(cell), 10);
    EXPECT_GT(inked(filled), 10);
}

TEST_F(PointGridTest, EveryNumberCellSpansItsTwoLinesAfterAppendsAndDeletion)
{
    auto spansRight = [&] {
        for (int r = 0; r < table.RecordCount(); ++r)
            if (grid.rowSpan(2 * r, TPointGridModel::colNumber) != 2)
                return false;
        return true;
    };
    for (int n = 3; n <= 6; ++n)
        AppendRow(table, n, n, n);
    EXPECT_TRUE(spansRight());
    table.SetCurrentRow(1);
    table.Delete();
    // Six records less the deleted one leaves five, at two lines each that is 10.
    EXPECT_EQ(grid.model()->rowCount(), 10);
    EXPECT_TRUE(spansRight());
    AppendRow(table, 7, 7, 7);
    EXPECT_TRUE(spansRight());
}

TEST_F(PointGridTest, EditsPostAtOnce)
{
    QSignalSpy posted(&table, &TPointTable::afterPost);
    // Each accepted entry posts straight away, so two entries give two afterPost and the table
    // ends in Browse.
    Type(0, TPointField::imgx, "99");
    EXPECT_EQ(table.Row(0).imgx, 99);
    Type(0, TPointField::geoy, "-12.25");
    EXPECT_EQ(table.Row(0).geoy, -12.25);
    EXPECT_EQ(table.State(), TPointTableState::Browse);
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(ui.count("message"), 0);
    // Emptying a coordinate makes it "not given" again.
    Type(1, TPointField::geox, "");
    EXPECT_FALSE(table.Row(1).geox.has_value());
}

TEST_F(PointGridTest, OutOfRangeValuesAreRejectedWithTheirMessage)
{
    struct Case {
        int record;
        TPointField field;
        const char* typed;
        QString message;
    };
    const QString picture = "Точки привязки не могут выходить за границы изображения. "
                            "Значение должно быть в диапазоне от 0 до %1";
    const Case cases[] = {
        {0, TPointField::imgx, "100", picture.arg(99)},
        {0, TPointField::imgy, "50", picture.arg(49)},
        {1, TPointField::geox, "-181", "Значение должно быть в диапазоне от -180 до 180"},
        {1, TPointField::geoy, "90.5", "Значение должно быть в диапазоне от -90 до 90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Snapshot taken before typing, so that after a rejected entry every coordinate can be
        // checked unchanged.
        const TPointRow before = table.Row(c.record);
        const size_t calls = ui.calls.size();
        Type(c.record, c.field, c.typed);
        // Each rejection makes exactly one UI call, and that call is the message.
        ASSERT_EQ(ui.calls.size(), calls + 1);
        EXPECT_EQ(ui.calls.back().kind, "message");
        EXPECT_EQ(ui.calls.back().text, c.message);
        EXPECT_EQ(table.Row(c.record).imgx, before.imgx);
        EXPECT_EQ(table.Row(c.record).imgy, before.imgy);
        EXPECT_EQ(table.Row(c.record).geox, before.geox);
        EXPECT_EQ(table.Row(c.record).geoy, before.geoy);
    }
}

TEST_F(PointGridTest, GridAndTableShareTheCurrentRow)
{
    QSignalSpy current(&table, &TPointTable::currentRowChanged);
    // A click in the second line of the first record makes record 0 current.
    const QRect r = grid.visualRect(grid.IndexOf(0, TPointField::imgy));
    // The click lands on the record's second line, which still maps to record 0.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(table.CurrentRow(), 0);
    EXPECT_EQ(current.count(), 1);
    // And the table's moves show in the grid, with both lines selected.
    table.SetCurrentRow(1);
    // RecordOf turns a model line back into its record index, the inverse of IndexOf.
    EXPECT_EQ(TPointGridModel::RecordOf(grid.currentIndex()), 1);
    // Making record 1 current selects both of its lines, while record 0's cells are deselected.
    EXPECT_TRUE(grid.selectionModel()->isSelected(grid.IndexOf(1, TPointField::geoy)));
    EXPECT_FALSE(grid.selectionModel()->isSelected(grid.IndexOf(0, TPointField::imgx)));
}

TEST_F(PointGridTest, EmptyTableShowsItsText)
{
    // Closing empties the table, and the grid model follows with zero lines.
    table.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.EmptyText(), "Нет точек привязки");
    QImage img(grid.viewport()->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    grid.viewport()->render(&img);
    int inked = 0;
    // Compares the top 40 pixel rows with the bottom-left pixel as background. More than 20
    // differing pixels means the empty-table text was drawn.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < img.width(); ++x)
            inked += img.pixelColor(x, y) != img.pixelColor(0, img.height() - 1);
    EXPECT_GT(inked, 20);
}
