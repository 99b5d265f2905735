#pragma once
// The markers of the control points on the picture: one box object of the
// image view per point, on the point's pixel and carrying its number, kept in
// step with the model. Each marker is a PointMarkerItem, which draws itself.
#include <QList>
#include <QObject>
#include <QPoint>

#include <vector>

#include "app/view/image_view.h"

class QModelIndex;

namespace tessaryx {

class ControlPointModel;

class PointMarkers : public QObject {
    Q_OBJECT
public:
    // Selectable and movable, never resizable.
    static constexpr ImageView::ObjectStyles kStyle{ImageView::ObjectStyle::Selectable, ImageView::ObjectStyle::Movable,
                                                    ImageView::ObjectStyle::Shown};

    PointMarkers(ControlPointModel* model, ImageView* view, QObject* parent = nullptr);

    // The marker of a row, -1 when there is none; the row of a marker, -1 when it is none.
    int handleOf(int row) const;
    int rowOf(int handle) const;

    // Shown markers can be selected and moved; hidden ones take no part at all.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }

    // The only selected marker becomes the row's.
    void select(int row);

    // The rows whose markers are under the pointer (viewport position), in
    // row order: the pointer on the marker's pixel, or the marker nearest to
    // it within 3 screen pixels.
    QList<int> rowsAt(QPoint screenPos) const;

private:
    void addMarkers(int first, int last);
    void removeMarkers(int first, int last);
    void rebuild();
    void update(int first, int last);

    ControlPointModel* m_model;
    ImageView* m_view;
    std::vector<int> m_handles;   // by row; made in row order, so ascending
    bool m_shown = false;
};

}  // namespace tessaryx
