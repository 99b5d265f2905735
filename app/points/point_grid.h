#pragma once
// The point grid: every control point in two lines and three bands, the
// number spanning both lines, then "X:" and "Y:" with the pixel, then
// "  Долгота:" and "  Широта:" with the coordinates; once the points fix the
// export's transformation, two more bands with each point's error in pixels
// and on the map, as fitted with every point and with the point left out,
// the points that stand out marked. The grid's current record is the current
// point of the window; a change made in the grid goes into the model at once.
#include <QAbstractItemView>

#include "app/points/control_point_model.h"

namespace tessaryx {

class PointFit;
class PointGridDelegate;

class PointGrid : public QAbstractItemView {
    Q_OBJECT
public:
    explicit PointGrid(ControlPointModel* model, QWidget* parent = nullptr);

    ControlPointModel* pointModel() const { return m_model; }
    QModelIndex indexOf(int row, ControlPointModel::Column column) const { return m_model->indexOf(row, column); }

    // The picture whose pixels the x and y editors address.
    void setPictureSize(QSize size);
    QSize pictureSize() const;
    // Where the points' errors come from; none: no errors shown.
    void setFit(const PointFit* fit);
    // Wide enough for every band, the errors' included even before there are any.
    QSize sizeHint() const override;

    // Shown while there are no points.
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);

    // A value being typed into a cell goes into the model (or is refused with
    // its message) and the cell's editor closes.
    void finishEditing();
    // Values can be looked at but not typed (while an export of them runs).
    void setReadOnly(bool on);

    // The current point's row, -1 when there is none; both lines of its record are highlighted.
    int currentRecord() const;
    void setCurrentRecord(int row);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void currentRecordChanged(int row);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Bands across the width: the number, the "X:"/"Y:" labels, the pixel,
    // the coordinate labels, the coordinates, the errors.
    enum Band { NumberBand, PixelLabelBand, PixelBand, GeoLabelBand, GeoBand, ErrorBand, LeftOutBand, BandCount };

    QRect recordRect(int row) const;
    QRect bandRect(int row, int band, int line) const;
    // The cell in a record's band and line (the number for both lines).
    QModelIndex cell(int row, int band, int line) const;
    void updateBandWidths();
    // The narrowest each band can be with its text whole; the errors' band 0 without them.
    void minimumBandWidths(int (&widths)[BandCount], bool withErrors) const;
    bool showsErrors() const;
    bool viewportEvent(QEvent* event) override;
    void paintErrors(QPainter& painter, int row, bool selected) const;
    void selectRecord(int row);

    ControlPointModel* m_model;
    PointGridDelegate* m_delegate;
    const PointFit* m_fit = nullptr;
    QString m_emptyText;
    int m_lineHeight = 0;
    int m_bandLeft[BandCount] = {};
    int m_bandWidth[BandCount] = {};
};

}  // namespace tessaryx
