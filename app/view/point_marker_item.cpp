/*
 * A draggable marker for one numbered point. It draws itself through drawPointMarker with its
 * number and selection state, and counts the point's own pixel as a hit. While it is hovered, it
 * shows a move cursor when takesPress accepts the current modifiers, and no cursor of its own
 * otherwise.
 */
#include "app/view/point_marker_item.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>

#include <cmath>

#include "app/view/point_marker_drawing.h"
#include "app/view/overlay_scene.h"

namespace tessaryx {

PointMarkerItem::PointMarkerItem()
{
    setAcceptHoverEvents(true);
    // Above the frame, whichever came first.
    setZValue(1);
    setStyle({OverlayStyle::Selectable, OverlayStyle::Movable, OverlayStyle::Shown});
}

void PointMarkerItem::setNumber(int number)
{
    // An unchanged number skips the repaint.
    if (number == m_number)
        return;
    m_number = number;
    update();
}

bool PointMarkerItem::contains(const QPointF& point) const
{
    // The pointer on the point's own pixel, at any zoom, or near enough to it.
    const QRect& c = corners();
    // Flooring maps every position inside a picture pixel, such as 12.7, to that pixel, 12, so the
    // point's pixel is hit at any zoom.
    const int x = int(std::floor(point.x())), y = int(std::floor(point.y()));
    return (x >= c.left() && x <= c.right() && y >= c.top() && y <= c.bottom()) || OverlayItem::contains(point);
}

void PointMarkerItem::drawOverlay(QPainter& painter, const QRect& screenRect, double zoom)
{
    drawPointMarker(painter, screenRect, zoom, QString::number(m_number), isChosen());
}

void PointMarkerItem::showCursor(Qt::KeyboardModifiers modifiers)
{
    if (takesPress(modifiers))
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
}

void PointMarkerItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) { showCursor(event->modifiers()); }

void PointMarkerItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) { showCursor(event->modifiers()); }

void PointMarkerItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) { unsetCursor(); }

}  // namespace tessaryx
