#pragma once
// OverlayItem: a box laid over a picture or a map on an OverlayScene, in
// whole scene units: its corners are inclusive, and a point's coincide. It is
// drawn in device pixels, so outlines, handles and markers keep their size at
// any zoom. It takes the pointer itself: a press within reach selects it (the
// nearest item wins), a drag moves it, a drag on a handle resizes it.
#include <QFlags>
#include <QGraphicsItem>
#include <QRect>

namespace tessaryx {

class OverlayScene;

// What the user may do with an overlay item, and whether it is shown at all.
enum class OverlayStyle { Selectable = 1, Movable = 2, Resizable = 4, Shown = 8 };
Q_DECLARE_FLAGS(OverlayStyles, OverlayStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(OverlayStyles)

inline constexpr OverlayStyles kAllOverlayStyles{OverlayStyle::Selectable, OverlayStyle::Movable,
                                                 OverlayStyle::Resizable, OverlayStyle::Shown};

class OverlayItem : public QGraphicsItem {
public:
    // Every overlay item answers this type, whatever its kind.
    enum { Type = UserType + 1 };

    OverlayItem();
    ~OverlayItem() override;
    int type() const override { return Type; }

    const QRect& corners() const { return m_corners; }
    // Takes the corners in any order.
    void setCorners(const QRect& corners);
    OverlayStyles style() const { return m_style; }
    void setStyle(OverlayStyles style);
    // Selected: the scene keeps the list. A hidden item may stay selected.
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);

    OverlayScene* overlayScene() const;
    // Distance in scene units from a scene position to the item: a box is
    // measured to its outline, a point to the centre of its pixel.
    double distanceTo(QPointF scenePos) const;
    // The handle under a scene position (0..7 clockwise from the top-left
    // corner), -1 when none: only a shown, selected, resizable item has them.
    int gripAt(QPointF scenePos) const;
    // Whether a press with these modifiers may pick the item.
    virtual bool takesPress(Qt::KeyboardModifiers) const { return true; }

    // The scene's zoom changed: the reach beyond the corners follows it.
    void zoomChanged() { prepareGeometryChange(); }

    QRectF boundingRect() const override;
    // Within the selection distance of the item.
    bool contains(const QPointF& point) const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Centres of the eight handles of a box: corners and edge middles,
    // clockwise from the top-left.
    static QPoint gripCentre(const QRect& r, int i);
    // Size of a resize handle in screen pixels, and how far around it a press still grabs it.
    static constexpr int kGripSize = 7;
    static constexpr int kGripSlack = 2;

protected:
    // Draws the item with the painter in device pixels; screenRect holds its
    // corners in device pixels (left() == right() for a point), zoom is in percent.
    virtual void drawOverlay(QPainter& painter, const QRect& screenRect, double zoom) = 0;
    // Screen pixels of a scene position, the zoom's scale only.
    QPoint toPixels(QPointF scenePos) const;

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    friend class OverlayScene;
    QRect m_corners;
    OverlayStyles m_style = kAllOverlayStyles;
    bool m_chosen = false;
};

}  // namespace tessaryx
