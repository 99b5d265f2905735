#pragma once
// Editors of the point grid: whole numbers with spin buttons for x and y,
// decimals without spin buttons for the longitude and latitude (with "." or
// "," before the fraction), and the
// placeholder "Укажите" in a coordinate not given. A value outside its
// editor's range is rejected with a message and the old value stays.
#include <QSize>
#include <QStyledItemDelegate>

#include "app/points/control_point_model.h"

namespace tessaryx {

// The message for a value outside the column's editor range (x: 0..width-1,
// y: 0..height-1, longitude -180..180, latitude -90..90); empty when it fits.
QString pointValueRangeError(ControlPointModel::Column column, double value, QSize picture);

class PointGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PointGridDelegate(QObject* parent = nullptr);

    // The picture whose pixels x and y address.
    void setPictureSize(QSize size) { m_pictureSize = size; }
    QSize pictureSize() const { return m_pictureSize; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QSize m_pictureSize;
    mutable bool m_reporting = false;   // a range message is up; the editor's focus loss must not report again
};

}  // namespace tessaryx
