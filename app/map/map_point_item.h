#pragma once
// MapPointItem: a control point's marker on the reference map, drawn like the
// picture's (same circle, cross and number, at the same size whatever the
// map's level), chosen with the point, and dragged to move the point's
// longitude and latitude; what a press and a drag mean is the owner's call.
#include <QGraphicsItem>

#include <functional>

namespace tessaryx {

class MapPointItem : public QGraphicsItem {
public:
    enum class Gesture { Pressed, Moved, Released };
    // scenePos: where the pointer put the marker.
    using Handler = std::function<void(MapPointItem* item, Gesture gesture, QPointF scenePos)>;

    MapPointItem(int row, int number, Handler handler);
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    int number() const { return m_number; }
    void setNumber(int number);
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    int m_row;
    int m_number;
    bool m_chosen = false;
    bool m_dragged = false;
    Handler m_handler;
};

}  // namespace tessaryx
