#include "app/map/map_point_item.h"

#include "app/view/point_marker_drawing.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace tessaryx {

namespace {

// The marker's circle (radius 7) and the 3 screen pixels of the selection distance.
constexpr double kGrab = 10.0;

}  // namespace

MapPointItem::MapPointItem(int row, int number, Handler handler)
    : m_row(row), m_number(number), m_handler(std::move(handler))
{
    // Screen pixels around the point, whatever the map's level.
    setFlag(QGraphicsItem::ItemIgnoresTransformations);
    setZValue(3);
    setCursor(Qt::SizeAllCursor);
}

void MapPointItem::setNumber(int number)
{
    if (number != m_number) {
        m_number = number;
        update();
    }
}

void MapPointItem::setChosen(bool chosen)
{
    if (chosen != m_chosen) {
        m_chosen = chosen;
        setZValue(chosen ? 4 : 3);
        update();
    }
}

QRectF MapPointItem::boundingRect() const
{
    // The circle, and the number's label up and to the right of it.
    return QRectF(-12, -20, 70, 34);
}

QPainterPath MapPointItem::shape() const
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), kGrab, kGrab);
    return path;
}

void MapPointItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    drawPointMarker(*painter, QRect(0, 0, 1, 1), 100.0, QString::number(m_number), m_chosen);
}

void MapPointItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragged = false;
    m_handler(this, Gesture::Pressed, pos());
    event->accept();
}

void MapPointItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    m_dragged = true;
    setPos(event->scenePos());
    m_handler(this, Gesture::Moved, event->scenePos());
}

void MapPointItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragged)
        m_handler(this, Gesture::Released, event->scenePos());
    m_dragged = false;
}

}  // namespace tessaryx
