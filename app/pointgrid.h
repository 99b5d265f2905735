#pragma once
// The point grid: one record of the point table in two lines and three bands
// (number | X:, Y: with imgx, imgy | longitude, latitude with geox, geoy).
// Editing posts to the table at once; values outside an editor's range are
// rejected with a message.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>

#include "pointtable.h"

enum class TPointField { None, Number, imgx, imgy, geox, geoy };

// The "0.######" form of longitudes and latitudes in the grid.
QString FormatGeoValue(double value);
// The message for a value outside the field's editor range; empty when it fits.
QString PointFieldRangeError(TPointField field, double value, int pictureWidth, int pictureHeight);

// Two model rows per record and five columns: number (spans both rows), the
// "X:"/"Y:" labels, imgx/imgy, the longitude/latitude labels, geox/geoy.
class TPointGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { colNumber, colImgLabel, colImg, colGeoLabel, colGeo, colCount };

    explicit TPointGridModel(TPointTable* table, QObject* parent = nullptr);

    TPointTable* Table() const { return FTable; }
    static int RecordOf(const QModelIndex& index) { return index.row() / 2; }
    static TPointField FieldOf(const QModelIndex& index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TPointTable* FTable;
};

// Editors: whole numbers with spin buttons for imgx/imgy, decimals without
// spin buttons for geox/geoy; the placeholder "Укажите" in an empty coordinate.
class TPointGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPointGridDelegate(QObject* parent = nullptr);

    // The picture's size gives the imgx/imgy ranges (0..width-1, 0..height-1).
    std::function<QSize()> PictureSize;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable bool FReporting = false;   // a range message is up; the editor's focus loss must not report again
};

class TPointGrid : public QTableView {
    Q_OBJECT
public:
    explicit TPointGrid(TPointTable* table, QWidget* parent = nullptr);

    TPointGridModel* Model() const { return FModel; }
    TPointGridDelegate* Delegate() const { return FDelegate; }
    // Shown while the table has no rows.
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString& text);
    void SetPictureSize(int width, int height);
    QSize PictureSize() const;
    // The view's cell for a record's field (for tests and keyboard focus).
    QModelIndex IndexOf(int record, TPointField field) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void FollowCursor(int record);
    void SelectRecord(int record);
    void UpdateSpans();
    void UpdateColumnWidths();

    TPointTable* FTable;
    TPointGridModel* FModel;
    TPointGridDelegate* FDelegate;
    QString FEmptyText;
    QSize FPictureSize;
    bool FFollowing = false;
};
