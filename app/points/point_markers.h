#pragma once
// The markers of the control points on the picture: one PointMarkerItem on
// the view's scene per point, on the point's pixel and carrying its number,
// kept in step with the model's rows.
#include <QList>
#include <QObject>
#include <QPoint>

#include <vector>

#include "app/view/overlay_item.h"

class QModelIndex;

namespace tessaryx {

class ControlPointModel;
class ImageView;
class PointMarkerItem;

class PointMarkers : public QObject {
    Q_OBJECT
public:
    // Selectable and movable, never resizable.
    static constexpr OverlayStyles kStyle{OverlayStyle::Selectable, OverlayStyle::Movable, OverlayStyle::Shown};

    PointMarkers(ControlPointModel* model, ImageView* view, QObject* parent = nullptr);

    // The marker of a row, null when there is none; the row of an item, -1 when it is no marker.
    PointMarkerItem* markerOf(int row) const;
    int rowOf(const OverlayItem* item) const;
    int count() const { return int(m_markers.size()); }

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
    std::vector<PointMarkerItem*> m_markers;   // by row; owned by the scene
    bool m_shown = false;
};

}  // namespace tessaryx
