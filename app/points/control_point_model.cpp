/*
 * Holds the control points in a vector, one table row each, and reports every change to views
 * through Qt's insert, remove, reset and dataChanged notifications. Single-value changes go
 * through rowsChanged, which, while an UpdateBatch is open, only widens a pending row range;
 * endBatch reports that range once the outermost batch closes. setData also emits pointEdited with
 * the point's old value; the other mutators emit no such signal.
 */
#include "app/points/control_point_model.h"

#include <algorithm>

namespace tessaryx {

QString formatGeoValue(double value)
{
    // Trailing zeros are dropped only when there is a decimal point: 37.500000 becomes 37.5 and
    // 12.000000 becomes 12, while -0.0000001 prints as -0.000000, trims to -0 and is then written
    // as 0.
    QString s = QString::number(value, 'f', 6);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

ControlPointModel::ControlPointModel(QObject* parent) : QAbstractTableModel(parent) {}

int ControlPointModel::append(const ControlPoint& point)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_points.push_back(point);
    endInsertRows();
    return row;
}

void ControlPointModel::insert(int row, const ControlPoint& point)
{
    // A row out of range is clamped rather than refused: row 10 with three points inserts at 3,
    // and row -1 inserts at 0.
    row = std::clamp(row, 0, count());
    beginInsertRows({}, row, row);
    m_points.insert(m_points.begin() + row, point);
    endInsertRows();
}

void ControlPointModel::take(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_points.erase(m_points.begin() + row);
    endRemoveRows();
}

void ControlPointModel::setPoint(int row, const ControlPoint& point)
{
    if (row < 0 || row >= count() || m_points[size_t(row)] == point)
        return;
    m_points[size_t(row)] = point;
    rowsChanged(row, row);
}

void ControlPointModel::setPoints(const std::vector<ControlPoint>& points)
{
    if (points == m_points)
        return;
    beginResetModel();
    m_points = points;
    // The reset already tells views that everything changed, so a pending batch range is dropped.
    m_changedFirst = m_changedLast = -1;
    endResetModel();
}

void ControlPointModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_points.erase(m_points.begin() + row);
    endRemoveRows();
    // Later points shift down a number: removing row 1 of points 1, 2, 3 leaves 1, 2. When no
    // point is left, rowsChanged(0, -1) does nothing.
    for (int i = 0; i < count(); ++i)
        m_points[size_t(i)].number = i + 1;
    rowsChanged(0, count() - 1);
}

void ControlPointModel::clear()
{
    beginResetModel();
    m_points.clear();
    m_changedFirst = m_changedLast = -1;
    endResetModel();
}

void ControlPointModel::setPosition(int row, int x, int y)
{
    if (row < 0 || row >= count())
        return;
    ControlPoint& p = m_points[size_t(row)];
    if (p.x == x && p.y == y)
        return;
    p.x = x;
    p.y = y;
    rowsChanged(row, row);
}

void ControlPointModel::rowsChanged(int first, int last)
{
    if (first > last)
        return;
    // Inside a batch the pending range only grows: a change to row 4 and then to rows 1..2 leaves
    // rows 1..4 to report.
    if (m_batchDepth > 0) {
        m_changedFirst = m_changedFirst < 0 ? first : std::min(m_changedFirst, first);
        m_changedLast = std::max(m_changedLast, last);
        return;
    }
    emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

void ControlPointModel::endBatch()
{
    // Only the outermost batch reports, and only if something changed; if every row was removed,
    // last becomes -1 and rowsChanged skips the report.
    if (--m_batchDepth > 0 || m_changedFirst < 0)
        return;
    // Rows removed inside the batch may have shortened the range.
    const int first = m_changedFirst, last = std::min(m_changedLast, count() - 1);
    m_changedFirst = m_changedLast = -1;
    rowsChanged(first, last);
}

int ControlPointModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int ControlPointModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ControlPointModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Column column = columnOf(index);
    // Alignment is answered before the role filter, with the number centred.
    if (role == Qt::TextAlignmentRole)
        return column == Column::Number ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const ControlPoint& p = point(index.row());
    switch (column) {
    case Column::Number: return p.number;
    case Column::X: return p.x;
    case Column::Y: return p.y;
    case Column::Longitude:
    case Column::Latitude: {
        const std::optional<double>& v = column == Column::Longitude ? p.lon : p.lat;
        if (!v)
            return {};
        return role == Qt::DisplayRole ? QVariant(formatGeoValue(*v)) : QVariant(*v);
    }
    }
    return {};
}

bool ControlPointModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= count())
        return false;
    ControlPoint& p = m_points[size_t(index.row())];
    const ControlPoint before = p;
    const auto coordinate = [&value] { return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble()); };
    switch (columnOf(index)) {
    case Column::X: p.x = value.toInt(); break;
    case Column::Y: p.y = value.toInt(); break;
    case Column::Longitude: p.lon = coordinate(); break;
    case Column::Latitude: p.lat = coordinate(); break;
    case Column::Number: return false;
    }
    // An edit that leaves the point as it was still succeeds but emits nothing, so no history step
    // follows.
    if (p == before)
        return true;
    rowsChanged(index.row(), index.row());
    emit pointEdited(index.row(), before);
    return true;
}

Qt::ItemFlags ControlPointModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (columnOf(index) != Column::Number)
        f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace tessaryx
