#pragma once
// OverlayItem: a box laid over a picture or a map on a graphics scene, in
// whole scene units: its corners are inclusive, and a point's coincide. It is
// drawn in device pixels, so outlines, handles and markers keep their size at
// any zoom. The view that carries it decides selection and dragging; the item
// only says how it looks.
#include <QColor>
#include <QFlags>
#include <QGraphicsItem>
#include <QRect>
#include <QString>

namespace tessaryx {

// What the user may do with an overlay item, and whether it is shown at all.
enum class OverlayStyle { Selectable = 1, Movable = 2, Resizable = 4, Shown = 8 };
Q_DECLARE_FLAGS(OverlayStyles, OverlayStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(OverlayStyles)

class OverlayItem : public QGraphicsItem {
public:
    OverlayItem() = default;

    // Given by the view that carries the item; -1 before.
    int handle() const { return m_handle; }
    void setHandle(int handle) { m_handle = handle; }

    const QRect& corners() const { return m_corners; }
    // Takes the corners in order.
    void setCorners(const QRect& corners);
    OverlayStyles style() const { return m_style; }
    void setStyle(OverlayStyles style);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor penColor() const { return m_penColor; }
    void setPenColor(const QColor& color);
    // Outline width in screen pixels; not scaled by zoom.
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int width);
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    // How far beyond its corners the item may paint, in scene units; the
    // view sets it from a reach in screen pixels whenever the zoom changes.
    void setReach(double sceneUnits);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // Draws the item with the painter in device pixels; screenRect holds its
    // corners in device pixels (left() == right() for a point), zoom is in percent.
    virtual void drawOverlay(QPainter& painter, const QRect& screenRect, double zoom) = 0;

private:
    int m_handle = -1;
    QRect m_corners;
    OverlayStyles m_style{OverlayStyle::Selectable, OverlayStyle::Movable, OverlayStyle::Resizable, OverlayStyle::Shown};
    QString m_text;
    QColor m_penColor = Qt::black;
    int m_penWidth = 1;
    // Not QGraphicsItem's selection: the view keeps its own rules (a hidden
    // item can stay chosen, a press picks the nearest item within reach).
    bool m_chosen = false;
    double m_reach = 64;
};

}  // namespace tessaryx
