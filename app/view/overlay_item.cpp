#include "app/view/overlay_item.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/view/overlay_scene.h"
#include "engine/text/number_format.h"

namespace tessaryx {

namespace {

// How far beyond its corners an item may paint, in screen pixels: handles,
// a marker's circle and its number.
constexpr int kReach = 64;

}  // namespace

OverlayItem::OverlayItem()
{
    // Presses are for the left button only; the others go to the view.
    setAcceptedMouseButtons(Qt::LeftButton);
}

OverlayItem::~OverlayItem()
{
    if (OverlayScene* s = overlayScene())
        s->forget(this);
}

OverlayScene* OverlayItem::overlayScene() const { return qobject_cast<OverlayScene*>(scene()); }

void OverlayItem::setCorners(const QRect& r)
{
    const QRect ordered(QPoint(std::min(r.left(), r.right()), std::min(r.top(), r.bottom())),
                        QPoint(std::max(r.left(), r.right()), std::max(r.top(), r.bottom())));
    if (ordered == m_corners)
        return;
    prepareGeometryChange();
    m_corners = ordered;
}

void OverlayItem::setStyle(OverlayStyles style)
{
    if (style == m_style)
        return;
    m_style = style;
    setVisible(bool(style & OverlayStyle::Shown));
    update();
}

void OverlayItem::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    if (OverlayScene* s = overlayScene()) {
        s->setChosen(this, chosen);   // comes back here with the list kept
        return;
    }
    m_chosen = chosen;
}

QPoint OverlayItem::gripCentre(const QRect& r, int i)
{
    const int xs[3] = {r.left(), (r.left() + r.right()) / 2, r.right()};
    const int ys[3] = {r.top(), (r.top() + r.bottom()) / 2, r.bottom()};
    static const int gx[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int gy[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return QPoint(xs[gx[i]], ys[gy[i]]);
}

QPoint OverlayItem::toPixels(QPointF p) const
{
    const double s = overlayScene() ? overlayScene()->pixelsPerUnit() : 1.0;
    return QPoint(int(roundHalfEven(p.x() * s)), int(roundHalfEven(p.y() * s)));
}

double OverlayItem::distanceTo(QPointF p) const
{
    const QRect& r = m_corners;
    if (r.left() == r.right() && r.top() == r.bottom())
        return std::hypot(p.x() - (r.left() + 0.5), p.y() - (r.top() + 0.5));
    const bool inside = p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
    if (inside)
        return std::min({p.x() - r.left(), r.right() - p.x(), p.y() - r.top(), r.bottom() - p.y()});
    return std::hypot(std::max({r.left() - p.x(), 0.0, p.x() - r.right()}),
                      std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()}));
}

int OverlayItem::gripAt(QPointF scenePos) const
{
    const OverlayStyles resizable = {OverlayStyle::Shown, OverlayStyle::Resizable};
    if (!m_chosen || (m_style & resizable) != resizable)
        return -1;
    const QRect sr(toPixels(m_corners.topLeft()), toPixels(QPointF(m_corners.right(), m_corners.bottom())));
    const QPoint pos = toPixels(scenePos);
    for (int i = 0; i < 8; ++i) {
        const QPoint c = gripCentre(sr, i);
        const int half = kGripSize / 2 + kGripSlack;
        if (std::abs(pos.x() - c.x()) <= half && std::abs(pos.y() - c.y()) <= half)
            return i;
    }
    return -1;
}

QRectF OverlayItem::boundingRect() const
{
    const OverlayScene* s = overlayScene();
    const double reach = kReach / (s ? s->pixelsPerUnit() : 1.0);
    return QRectF(QPointF(m_corners.left(), m_corners.top()), QPointF(m_corners.right(), m_corners.bottom()))
        .adjusted(-reach, -reach, reach, reach);
}

bool OverlayItem::contains(const QPointF& point) const
{
    const OverlayScene* s = overlayScene();
    if (!s)
        return false;
    return distanceTo(point) * s->pixelsPerUnit() <= s->selectionDistance() || gripAt(point) >= 0;
}

QPainterPath OverlayItem::shape() const
{
    // The view looks items up with a one-pixel square at the pointer: the
    // circle within the selection distance of the point's centre, moved by
    // half a pixel and shrunk by one, meets the square where contains() holds.
    const OverlayScene* s = overlayScene();
    const double unit = s ? 1.0 / s->pixelsPerUnit() : 1.0;
    const double d = (s ? s->selectionDistance() : 3) * unit;
    const QRect& c = m_corners;
    QPainterPath path;
    if (c.left() == c.right() && c.top() == c.bottom()) {
        path.addEllipse(QPointF(c.left() + 0.5 + unit / 2, c.top() + 0.5 + unit / 2), d - unit / 2, d - unit / 2);
        if (unit < 1)   // a picture pixel larger than a screen pixel
            path.addRect(QRectF(c.left(), c.top(), 1 - unit, 1 - unit));
        return path;
    }
    path.addRect(QRectF(QPointF(c.left(), c.top()), QPointF(c.right(), c.bottom())).adjusted(-d, -d, d, d));
    return path;
}

void OverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The view only scales and shifts by whole pixels; the corners are
    // rounded the way the view rounds picture positions to the screen.
    const QTransform t = painter->worldTransform();
    const int dx = int(roundHalfEven(t.dx())), dy = int(roundHalfEven(t.dy()));
    const auto device = [&](int x, int y) {
        return QPoint(int(roundHalfEven(x * t.m11())) + dx, int(roundHalfEven(y * t.m22())) + dy);
    };
    const QRect sr(device(m_corners.left(), m_corners.top()), device(m_corners.right(), m_corners.bottom()));
    painter->save();
    painter->resetTransform();
    drawOverlay(*painter, sr, t.m11() * 100.0);
    painter->restore();
}

void OverlayItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    OverlayScene* s = overlayScene();
    const OverlayStyles selectable = {OverlayStyle::Shown, OverlayStyle::Selectable};
    // Several items may reach the pointer: the nearest takes the press, the
    // others pass it on (the scene offers it to the items below).
    if (!s || event->button() != Qt::LeftButton || (m_style & selectable) != selectable ||
        s->nearestAt(event->scenePos(), event->modifiers()) != this) {
        event->ignore();
        return;
    }
    const int grip = gripAt(event->scenePos());
    if (grip < 0 && !m_chosen)
        s->choose(this, event->modifiers() & Qt::ShiftModifier);
    if (grip >= 0 || (m_style & OverlayStyle::Movable))
        s->beginDrag(this, grip, event->scenePos());
    // Taken also when it cannot move: a press on an item does not scroll.
    event->accept();
}

void OverlayItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    OverlayScene* s = overlayScene();
    if (s && s->draggedItem() == this)
        s->dragTo(event->scenePos());
}

void OverlayItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    OverlayScene* s = overlayScene();
    if (s && s->draggedItem() == this)
        s->endDrag();
}

}  // namespace tessaryx
