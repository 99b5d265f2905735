#pragma once
// OverlayScene: a graphics scene carrying overlay items (the export frame,
// the point markers) over a picture or a map. It keeps what the items share:
// the zoom they are drawn at, which of them are selected, the one drag in
// progress, the bounds they are kept inside and the look of the resize
// handles. The items themselves decide hit testing, selection and dragging.
#include <QGraphicsScene>
#include <QList>
#include <QPointF>
#include <QRect>

#include <vector>

#include "app/view/overlay_item.h"

namespace tessaryx {

class OverlayScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit OverlayScene(QObject* parent = nullptr);
    ~OverlayScene() override;

    // The zoom the views draw the scene at, in percent: one scene unit is
    // zoom / 100 screen pixels. Hit distances and how far the items paint
    // beyond their corners follow it.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    double pixelsPerUnit() const { return m_zoom / 100.0; }

    // How far from an item a press still reaches it, in screen pixels.
    int selectionDistance() const { return m_selectionDistance; }
    void setSelectionDistance(int screenPixels) { m_selectionDistance = screenPixels; }
    // Items cannot be moved or resized beyond these bounds (corners
    // inclusive); a null rectangle keeps them nowhere.
    QRect bounds() const { return m_bounds; }
    void setBounds(const QRect& bounds) { m_bounds = bounds; }
    bool keepsItemsInside() const { return m_keepInside; }
    void setKeepItemsInside(bool on) { m_keepInside = on; }

    // Puts an item on the scene, which takes it over, above the ones before it.
    void addOverlay(OverlayItem* item);
    // Deletes many items at once: as fast for all the markers of a point
    // file as for one. Items of the list not on this scene are left alone.
    void removeOverlays(const std::vector<OverlayItem*>& items);
    // Overlay items in the order they were put on the scene.
    const std::vector<OverlayItem*>& overlays() const { return m_overlays; }

    // Selection; programmatic changes emit chosenChanged as well.
    QList<OverlayItem*> chosenItems() const { return m_chosen; }
    void setChosen(OverlayItem* item, bool chosen);
    // The item becomes the only selected one (with extend, one more).
    void choose(OverlayItem* item, bool extend = false);
    void clearChoice();

    // The shown item nearest to a scene position, within the selection
    // distance, or null; *distance receives the distance in scene units (-1
    // without any shown item near). A selected resizable item whose handle is
    // under the position comes first; among equally near items the upper wins.
    OverlayItem* nearestAt(QPointF scenePos, Qt::KeyboardModifiers modifiers = {},
                           double* distance = nullptr) const;

    // Resize handles drawn around selected resizable items.
    Qt::PenStyle gripPenStyle() const { return m_gripPenStyle; }
    Qt::BrushStyle gripBrushStyle() const { return m_gripBrushStyle; }
    void setGripStyles(Qt::PenStyle pen, Qt::BrushStyle brush);

    // The item being dragged, null outside a drag.
    OverlayItem* draggedItem() const { return m_drag.item; }
    // Ends a drag in progress where it is, as if the button went up.
    void endDrag();

signals:
    void chosenChanged();
    // The user moved or resized an item (on every step of a drag).
    void overlayMoved(OverlayItem* item);
    // A drag that changed an item ended; before holds its corners as they were.
    void dragFinished(OverlayItem* item, QRect before);

private:
    friend class OverlayItem;
    struct Drag {
        OverlayItem* item = nullptr;
        int grip = -1;   // -1: a move
        QRect startCorners;
        QPointF startPos;
    };
    void beginDrag(OverlayItem* item, int grip, QPointF scenePos);
    void dragTo(QPointF scenePos);
    QRect keptInside(QRect r, bool moving) const;
    // An item going away, one by one.
    void forget(OverlayItem* item);

    std::vector<OverlayItem*> m_overlays;
    QList<OverlayItem*> m_chosen;
    Drag m_drag;
    double m_zoom = 100;
    int m_selectionDistance = 3;
    QRect m_bounds;
    bool m_keepInside = true;
    bool m_removingMany = false;
    Qt::PenStyle m_gripPenStyle = Qt::SolidLine;
    Qt::BrushStyle m_gripBrushStyle = Qt::SolidPattern;
};

}  // namespace tessaryx
