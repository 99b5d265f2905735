#pragma once
// PointMarkerItem: a control point's marker on a scene, on the point's pixel
// and carrying its number. It knows nothing of the picture under it, so a
// map view can show the same markers. It is hit on its pixel or within the
// selection distance of it, shows the move cursor there (not with Shift
// held, when a drag scrolls instead) and is never resized.
#include "app/view/overlay_item.h"

namespace tessaryx {

class PointMarkerItem : public OverlayItem {
public:
    PointMarkerItem();

    int number() const { return m_number; }
    void setNumber(int number);

    bool contains(const QPointF& point) const override;
    bool takesPress(Qt::KeyboardModifiers modifiers) const override { return !(modifiers & Qt::ShiftModifier); }

protected:
    void drawOverlay(QPainter& painter, const QRect& screenRect, double zoom) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    // Kept only while the pointer is over the marker: a cursor of its own
    // would cost every marker of a large point file memory.
    void showCursor(Qt::KeyboardModifiers modifiers);

    int m_number = 0;
};

}  // namespace tessaryx
