/*
 * Keeps a list of its overlay items beside the scene's own item list, plus the list of chosen
 * items and at most one drag in progress. Items call choose, beginDrag, dragTo and endDrag from
 * their mouse handlers. dragTo always reshapes the corners the item had when the drag began, kept
 * within the bounds by keptInside, and emits overlayMoved on each change. endDrag emits
 * dragFinished when the corners differ from the start. The removal paths keep the overlay list,
 * the chosen list and the drag consistent, and m_removingMany tells item destructors, through
 * forget, to leave the lists alone.
 */
#include "app/view/overlay_scene.h"

#include <QGraphicsItem>

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/text/number_format.h"

namespace tessaryx {

OverlayScene::OverlayScene(QObject* parent) : QGraphicsScene(parent)
{
    // Many items that move often: a linear list serves better than a tree.
    setItemIndexMethod(QGraphicsScene::NoIndex);
}

OverlayScene::~OverlayScene()
{
    // The items go with the scene; none of them need be taken off the lists one by one.
    m_removingMany = true;
    clear();
}

void OverlayScene::setZoom(double percent)
{
    // The negated test also rejects NaN. Items are told of a change because their reach beyond the
    // corners is measured in scene units that depend on the zoom.
    if (!(percent > 0) || percent == m_zoom)
        return;
    m_zoom = percent;
    for (OverlayItem* o : m_overlays)
        o->zoomChanged();
}

void OverlayScene::addOverlay(OverlayItem* item)
{
    addItem(item);
    m_overlays.push_back(item);
    // An item chosen before it was added joins the chosen list, so the list matches the items'
    // flags.
    if (item->m_chosen)
        m_chosen << item;
}

void OverlayScene::forget(OverlayItem* item)
{
    if (m_removingMany)
        return;
    // A drag whose item is going is dropped, so dragTo never touches a deleted item.
    if (m_drag.item == item)
        m_drag = Drag();
    m_overlays.erase(std::remove(m_overlays.begin(), m_overlays.end(), item), m_overlays.end());
    if (m_chosen.removeOne(item))
        emit chosenChanged();
}

void OverlayScene::removeOverlays(const std::vector<OverlayItem*>& items)
{
    // Few items are deleted one by one. Their destructors call forget, which returns because
    // m_removingMany is set. Items belonging to another scene are skipped.
    if (items.size() < 64) {
        // Off the lists first, so that the selection is told of once the
        // items are gone, never from an item's destructor.
        bool anyChosen = false;
        m_removingMany = true;
        for (OverlayItem* o : items) {
            if (o->scene() != this)
                continue;
            if (m_drag.item == o)
                m_drag = Drag();
            m_overlays.erase(std::remove(m_overlays.begin(), m_overlays.end(), o), m_overlays.end());
            anyChosen |= m_chosen.removeOne(o);
            delete o;
        }
        m_removingMany = false;
        if (anyChosen)
            emit chosenChanged();
        return;
    }
    // The scene looks each item up in its whole list when it is taken off
    // one by one; instead the items that stay are set aside and the rest
    // cleared at once.
    std::vector<OverlayItem*> gone = items;
    // Sorted, so that each overlay is looked up with a binary search instead of a scan.
    std::sort(gone.begin(), gone.end());
    std::vector<OverlayItem*> keep;
    bool anyChosen = false;
    for (OverlayItem* o : m_overlays) {
        if (std::binary_search(gone.begin(), gone.end(), o)) {
            anyChosen |= m_chosen.removeOne(o);
            if (m_drag.item == o)
                m_drag = Drag();
        } else {
            keep.push_back(o);
        }
    }
    // The items that are no overlays (the picture) stay as well.
    std::vector<QGraphicsItem*> others;
    // The non-overlay items and the kept overlays are taken off the scene without deleting them.
    // The following clear() then deletes only the removed overlays, and everything else is added
    // back.
    for (QGraphicsItem* i : QGraphicsScene::items(Qt::AscendingOrder))
        if (i->type() != OverlayItem::Type)
            others.push_back(i);
    m_removingMany = true;
    for (QGraphicsItem* i : others)
        removeItem(i);
    for (OverlayItem* o : keep)
        removeItem(o);
    clear();
    for (QGraphicsItem* i : others)
        addItem(i);
    for (OverlayItem* o : keep)
        addItem(o);
    m_removingMany = false;
    m_overlays = std::move(keep);
    if (anyChosen)
        emit chosenChanged();
}

void OverlayScene::setChosen(OverlayItem* item, bool chosen)
{
    if (!item || item->m_chosen == chosen)
        return;
    item->m_chosen = chosen;
    if (chosen)
        m_chosen << item;
    else
        m_chosen.removeOne(item);
    item->update();
    emit chosenChanged();
}

void OverlayScene::choose(OverlayItem* item, bool extend)
{
    bool changed = false;
    if (!extend) {
        // std::as_const iterates without detaching the list that is cleared next.
        for (OverlayItem* o : std::as_const(m_chosen)) {
            if (o != item) {
                o->m_chosen = false;
                o->update();
                changed = true;
            }
        }
        m_chosen.clear();
        // An item that was already chosen stays as the only choice. For example, with A and B
        // chosen, choose(A, false) unchooses B, leaves the list as just A, and emits because B
        // changed.
        if (item && item->m_chosen)
            m_chosen << item;
    }
    if (item && !item->m_chosen) {
        item->m_chosen = true;
        item->update();
        m_chosen << item;
        changed = true;
    }
    if (changed)
        emit chosenChanged();
}

// With extend false and no item, every chosen item is unchosen.
void OverlayScene::clearChoice() { choose(nullptr); }

OverlayItem* OverlayScene::nearestAt(QPointF scenePos, Qt::KeyboardModifiers modifiers, double* distance) const
{
    // Only items whose painted area holds the position can be within reach.
    const QList<QGraphicsItem*> near = items(scenePos, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    const OverlayStyles shown = OverlayStyle::Shown;
    OverlayItem* best = nullptr;
    double bestDist = std::numeric_limits<double>::infinity();
    for (QGraphicsItem* i : near) {
        if (i->type() != OverlayItem::Type)
            continue;
        auto* o = static_cast<OverlayItem*>(i);
        if (!(o->style() & shown) || !o->takesPress(modifiers))
            continue;
        // A handle under the position wins outright, even over a nearer item. Handles exist only
        // on shown, chosen, resizable items.
        if (o->gripAt(scenePos) >= 0) {
            if (distance)
                *distance = o->distanceTo(scenePos);
            return o;
        }
        const double d = o->distanceTo(scenePos);
        // The descending order puts upper items first, and the strict comparison keeps the first
        // of equal distances.
        if (d < bestDist) {   // upper items come first and win a tie
            bestDist = d;
            best = o;
        }
    }
    if (distance)
        *distance = best ? bestDist : -1;
    // The scene-unit distance times pixelsPerUnit gives screen pixels. For example, 0.5 units at 8
    // pixels per unit is 4 pixels, which a selection distance of 3 rejects.
    if (best && bestDist * pixelsPerUnit() > m_selectionDistance)
        return nullptr;
    return best;
}

void OverlayScene::setGripStyles(Qt::PenStyle pen, Qt::BrushStyle brush)
{
    if (pen == m_gripPenStyle && brush == m_gripBrushStyle)
        return;
    m_gripPenStyle = pen;
    m_gripBrushStyle = brush;
    for (OverlayItem* o : std::as_const(m_chosen))
        o->update();
}

QRect OverlayScene::keptInside(QRect r, bool moving) const
{
    // A null bounds rectangle means no limit.
    if (!m_keepInside || m_bounds.isNull())
        return r;
    const int L = m_bounds.left(), T = m_bounds.top(), R = m_bounds.right(), B = m_bounds.bottom();
    if (moving) {
        // A moved box keeps its size. For example, with bounds 0..99 and a box of width 20 moved
        // to left 90, left is clamped to 79 and right becomes 99. A box wider than the bounds
        // sticks to the left or top edge.
        const int w = r.right() - r.left(), h = r.bottom() - r.top();
        const int left = std::clamp(r.left(), L, std::max(L, R - w));
        const int top = std::clamp(r.top(), T, std::max(T, B - h));
        return QRect(QPoint(left, top), QPoint(left + w, top + h));
    }
    // In a resize, each edge is clamped on its own, so the box may shrink.
    return QRect(QPoint(std::clamp(r.left(), L, R), std::clamp(r.top(), T, B)),
                 QPoint(std::clamp(r.right(), L, R), std::clamp(r.bottom(), T, B)));
}

void OverlayScene::beginDrag(OverlayItem* item, int grip, QPointF scenePos)
{
    m_drag = Drag{item, grip, item->corners(), scenePos};
}

void OverlayScene::dragTo(QPointF scenePos)
{
    OverlayItem* o = m_drag.item;
    if (!o)
        return;
    QRect r = m_drag.startCorners;
    if (m_drag.grip < 0) {
        // The offset is always taken from the start position and start corners, so rounding never
        // accumulates over the moves.
        const int dx = int(roundHalfEven(scenePos.x() - m_drag.startPos.x()));
        const int dy = int(roundHalfEven(scenePos.y() - m_drag.startPos.y()));
        r = keptInside(r.translated(dx, dy), true);
    } else {
        const int x = int(roundHalfEven(scenePos.x())), y = int(roundHalfEven(scenePos.y()));
        const int g = m_drag.grip;
        // Handles 0, 6 and 7 hold the left edge, 2, 3 and 4 the right, 0, 1 and 2 the top, and 4,
        // 5 and 6 the bottom. min and max stop an edge at the opposite one, so dragging the left
        // handle past a right edge at 10 leaves a box one pixel wide.
        if (g == 0 || g == 6 || g == 7)
            r.setLeft(std::min(x, r.right()));
        if (g == 2 || g == 3 || g == 4)
            r.setRight(std::max(x, r.left()));
        if (g == 0 || g == 1 || g == 2)
            r.setTop(std::min(y, r.bottom()));
        if (g == 4 || g == 5 || g == 6)
            r.setBottom(std::max(y, r.top()));
        r = keptInside(r, false);
    }
    if (r != o->corners()) {
        o->setCorners(r);
        o->update();
        emit overlayMoved(o);
    }
}

void OverlayScene::endDrag()
{
    // m_drag is cleared before anything else, so calls made during the signals see no drag.
    const Drag d = std::exchange(m_drag, Drag());
    if (!d.item)
        return;
    // Releasing the grab means later pointer moves no longer reach the item's mouseMoveEvent.
    if (mouseGrabberItem() == d.item)
        d.item->ungrabMouse();
    // The start corners go with the signal, so a receiver has both the old and the new corners.
    if (d.item->corners() != d.startCorners)
        emit dragFinished(d.item, d.startCorners);
}

}  // namespace tessaryx
