#pragma once
// The control points of the open picture, in the order they were added: the
// one store of the points while the program runs. The grid edits it, the
// markers on the picture mirror it, the point files fill it and the export
// reads it.
#include <QAbstractTableModel>

#include <vector>

#include "engine/points/control_point.h"

namespace tessaryx {

// The "0.######" form of longitudes and latitudes.
QString formatGeoValue(double value);

class ControlPointModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Column { Number, X, Y, Longitude, Latitude };
    static constexpr int kColumnCount = 5;

    explicit ControlPointModel(QObject* parent = nullptr);

    const std::vector<ControlPoint>& points() const { return m_points; }
    const ControlPoint& point(int row) const { return m_points.at(size_t(row)); }
    int count() const { return int(m_points.size()); }
    QModelIndex indexOf(int row, Column column) const { return index(row, int(column)); }
    static Column columnOf(const QModelIndex& index) { return Column(index.column()); }

    // Appends a point; returns its row.
    int append(const ControlPoint& point);
    // Puts a point back at row; the other points keep their numbers.
    void insert(int row, const ControlPoint& point);
    // Removes a point and numbers the rest 1, 2, 3 … in their order.
    void remove(int row);
    // Removes a point; the others keep their numbers.
    void take(int row);
    void clear();
    // Moves a point to another picture pixel.
    void setPosition(int row, int x, int y);
    // Gives a point all of another's values, its number included.
    void setPoint(int row, const ControlPoint& point);
    // Replaces every point; nothing happens when they are the same.
    void setPoints(const std::vector<ControlPoint>& points);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the number, x and y, the coordinates in "0.######" form (none
    // when not given). Edit: the values themselves, a null variant for a
    // coordinate not given.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // x and y take whole numbers, the coordinates numbers or a null variant
    // ("not given"); the number is not edited.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Holds back the reports of changed values until the outermost batch
    // ends, then reports the changed rows at once, also when an exception
    // passes. While a batch is open the window's reactions to the current
    // point stay quiet.
    class UpdateBatch {
    public:
        explicit UpdateBatch(ControlPointModel& model) : m_model(model) { ++m_model.m_batchDepth; }
        ~UpdateBatch() { m_model.endBatch(); }
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;

    private:
        ControlPointModel& m_model;
    };
    bool isBatching() const { return m_batchDepth > 0; }

signals:
    // A value was changed through setData (by the grid's editors); before is the point as it was.
    void pointEdited(int row, const tessaryx::ControlPoint& before);

private:
    void rowsChanged(int first, int last);
    void endBatch();

    std::vector<ControlPoint> m_points;
    int m_batchDepth = 0;
    int m_changedFirst = -1;   // rows changed while a batch was open
    int m_changedLast = -1;
};

}  // namespace tessaryx
