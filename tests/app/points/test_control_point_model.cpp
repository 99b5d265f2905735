// The control point model: rows in order, edits, numbering after a removal,
// and batches that report the changed rows once.
#include "app/points/control_point_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaryx {

namespace {

using Column = ControlPointModel::Column;

// Coordinates left out stay as empty optionals, which is the model's "not given" state.
ControlPoint point(int number, int x, int y, std::optional<double> lon = {}, std::optional<double> lat = {})
{
    return ControlPoint{number, x, y, lon, lat};
}

// Collects the number field in row order, for checking renumbering.
std::vector<int> numbers(const ControlPointModel& m)
{
    std::vector<int> n;
    for (const ControlPoint& p : m.points())
        n.push_back(p.number);
    return n;
}

}  // namespace

TEST(ControlPointModel, ShowsAndEditsThePoints)
{
    ControlPointModel m;
    EXPECT_EQ(m.append(point(1, 10, 20)), 0);
    EXPECT_EQ(m.append(point(2, 30, 40, 37.5, 55.12345678)), 1);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.columnCount(), 5);

    EXPECT_EQ(m.data(m.indexOf(1, Column::Number)).toInt(), 2);
    EXPECT_EQ(m.data(m.indexOf(1, Column::X)).toInt(), 30);
    EXPECT_EQ(m.data(m.indexOf(1, Column::Y)).toInt(), 40);
    EXPECT_EQ(m.data(m.indexOf(1, Column::Longitude)).toString(), "37.5");
    // The display text rounds to six decimals, while EditRole on the next line keeps the full
    // value.
    EXPECT_EQ(m.data(m.indexOf(1, Column::Latitude)).toString(), "55.123457");
    EXPECT_DOUBLE_EQ(m.data(m.indexOf(1, Column::Latitude), Qt::EditRole).toDouble(), 55.12345678);
    // A coordinate not given has no value at all, so the grid shows its placeholder.
    EXPECT_TRUE(m.data(m.indexOf(0, Column::Longitude), Qt::EditRole).isNull());
    EXPECT_FALSE(m.flags(m.indexOf(0, Column::Number)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.indexOf(0, Column::Latitude)) & Qt::ItemIsEditable);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // Three accepted edits and one rejected write to the read-only number column give three
    // dataChanged signals.
    EXPECT_TRUE(m.setData(m.indexOf(0, Column::X), 99));
    EXPECT_TRUE(m.setData(m.indexOf(0, Column::Latitude), -12.25));
    EXPECT_TRUE(m.setData(m.indexOf(1, Column::Longitude), QVariant()));   // back to "not given"
    EXPECT_FALSE(m.setData(m.indexOf(0, Column::Number), 7));
    EXPECT_EQ(m.point(0), point(1, 99, 20, std::nullopt, -12.25));
    EXPECT_FALSE(m.point(1).lon.has_value());
    EXPECT_EQ(changed.count(), 3);

    // setPosition reports through the same dataChanged signal as setData, and only when x or y
    // actually changes.
    m.setPosition(1, 5, 6);
    EXPECT_EQ(m.point(1).x, 5);
    EXPECT_EQ(m.point(1).y, 6);
    EXPECT_EQ(changed.count(), 4);
    m.setPosition(1, 5, 6);   // no move, no report
    EXPECT_EQ(changed.count(), 4);
}

// At most six decimals, trailing zeros dropped, and values that round to zero print as 0 without a
// minus sign.
TEST(ControlPointModel, GeoValueForm)
{
    EXPECT_EQ(formatGeoValue(37.5), "37.5");
    EXPECT_EQ(formatGeoValue(-1), "-1");
    EXPECT_EQ(formatGeoValue(55.12345678), "55.123457");
    EXPECT_EQ(formatGeoValue(0.0000001), "0");
    EXPECT_EQ(formatGeoValue(-0.0000001), "0");
}

// Numbers run 1..n in order after every removal, whatever gaps a point file left.
TEST(ControlPointModel, RemovalNumbersTheRestAnew)
{
    // Four points numbered 3, 6, 9 and 12, with x from 10 to 40. Each case removes one row and
    // lists the x values left.
    struct Case {
        int removed;
        std::vector<int> xs;
    };
    for (const Case& c : {Case{1, {10, 30, 40}}, Case{3, {10, 20, 30}}, Case{0, {20, 30, 40}}}) {
        SCOPED_TRACE(c.removed);
        ControlPointModel m;
        for (int i = 1; i <= 4; ++i)
            m.append(point(i * 3, i * 10, i));
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Whichever row goes, all three remaining rows get new numbers (for example 3, 9, 12
        // become 1, 2, 3), so the single dataChanged spans rows 0 to 2.
        m.remove(c.removed);
        EXPECT_EQ(numbers(m), (std::vector<int>{1, 2, 3}));
        std::vector<int> xs;
        for (const ControlPoint& p : m.points())
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(removed.count(), 1);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
        EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    }
    ControlPointModel m;
    // Removing from an empty model does nothing.
    m.remove(0);   // nothing to remove
    EXPECT_EQ(m.count(), 0);
}

TEST(ControlPointModel, BatchReportsTheChangedRowsOnceAlsoWhenAnExceptionPasses)
{
    ControlPointModel m;
    for (int i = 1; i <= 5; ++i)
        m.append(point(i, i, i));
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    try {
        // Nested batches: the end of the inner one does not report. Only the outermost reports,
        // here while the exception unwinds the stack.
        ControlPointModel::UpdateBatch outer(m);
        m.setPosition(3, 30, 30);
        {
            ControlPointModel::UpdateBatch inner(m);
            m.setData(m.indexOf(1, Column::Longitude), 10.0);
        }
        EXPECT_TRUE(m.isBatching());
        EXPECT_EQ(changed.count(), 0);
        throw std::runtime_error("walk failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(m.isBatching());
    // Rows 3 and 1 changed, and one signal covers the whole span from 1 to 3, row 2 included.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);

    // Rows removed inside the batch shorten the report.
    changed.clear();
    {
        ControlPointModel::UpdateBatch batch(m);
        m.setPosition(4, 1, 1);
        // Row 4 changed, then two removals at row 3 leave three rows, so the report's last row is
        // cut to 2, the end of what remains.
        m.remove(3);
        m.remove(3);
    }
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
}

TEST(ControlPointModel, ClearDiscardsEverything)
{
    ControlPointModel m;
    m.append(point(1, 1, 1));
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    // clear() reports a model reset.
    m.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.rowCount(), 0);
}

}  // namespace tessaryx
