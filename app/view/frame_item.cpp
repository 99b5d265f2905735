/*
 * Draws and hit-tests the export frame in screen pixels. corners() are mapped by toPixels to a
 * screen rectangle; inOutlineBand decides whether a pointer position grabs the frame, and shape()
 * builds the same band as a scene path for Qt's item lookup. drawOverlay fills four edge bars of
 * the pen width, then the eight grips when the item is chosen, resizable and the scene's grip
 * style draws something. Without an overlay scene, contains is false and the shape is empty.
 */
#include "app/view/frame_item.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/view/overlay_scene.h"

namespace tessaryx {

bool inOutlineBand(const QRect& screenRect, int penWidth, QPoint pos)
{
    const QRect outer = screenRect.normalized().adjusted(-2, -2, 2, 2);
    // Example: a 2-pixel pen gives in = 4; outer starts 2 pixels outside the edge, so the inner
    // rectangle starts 2 pixels inside it.
    const int in = penWidth + 2;
    const bool inOuter = pos.x() >= outer.left() && pos.x() <= outer.right() && pos.y() >= outer.top() &&
                         pos.y() <= outer.bottom();
    const int il = outer.left() + in, ir = outer.right() - in, it = outer.top() + in, ib = outer.bottom() - in;
    // A frame too small for an inner rectangle grabs over the whole enlarged rectangle.
    const bool inInner = il <= ir && it <= ib && pos.x() >= il && pos.x() <= ir && pos.y() >= it && pos.y() <= ib;
    return inOuter && !inInner;
}

FrameItem::FrameItem()
{
    // Over the band the arrow, whatever the view shows elsewhere.
    setCursor(Qt::ArrowCursor);
}

void FrameItem::setPenColor(const QColor& color)
{
    m_penColor = color;
    update();
}

void FrameItem::setPenWidth(int width)
{
    // Negative widths become 0, which draws no outline; the band then covers only the 2 pixels
    // just outside the edge.
    m_penWidth = std::max(0, width);
    update();
}

bool FrameItem::contains(const QPointF& point) const
{
    if (!overlayScene())
        return false;
    const QRect& c = corners();
    const QRect sr(toPixels(c.topLeft()), toPixels(QPointF(c.right(), c.bottom())));
    return inOutlineBand(sr, m_penWidth, toPixels(point));
}

QPainterPath FrameItem::shape() const
{
    // The band in screen pixels as inOutlineBand draws it, each pixel shrunk
    // to its middle, so that the view's one-pixel square at the pointer meets
    // it exactly where contains() holds.
    QPainterPath path;
    const OverlayScene* s = overlayScene();
    if (!s)
        return path;
    // unit converts screen pixels back into scene units.
    const double unit = 1.0 / s->pixelsPerUnit();
    const QRect& c = corners();
    const QRect outer = QRect(toPixels(c.topLeft()), toPixels(QPointF(c.right(), c.bottom()))).adjusted(-2, -2, 2, 2);
    const int in = m_penWidth + 2;
    const auto scene = [unit](double l, double t, double r, double b) {
        return QRectF(QPointF(l * unit, t * unit), QPointF(r * unit, b * unit));
    };
    // The outer edges move a quarter pixel inward, so each band pixel counts only near its middle.
    path.addRect(scene(outer.left() + 0.25, outer.top() + 0.25, outer.right() + 0.75, outer.bottom() + 0.75));
    const int il = outer.left() + in, ir = outer.right() - in, it = outer.top() + in, ib = outer.bottom() - in;
    if (il <= ir && it <= ib) {
        QPainterPath hole;
        // The hole reaches a quarter pixel into the band pixels beside it; right and bottom get
        // +1.25 because QRect's right and bottom are inclusive.
        hole.addRect(scene(il - 0.25, it - 0.25, ir + 1.25, ib + 1.25));
        path = path.subtracted(hole);
    }
    return path;
}

void FrameItem::drawOverlay(QPainter& p, const QRect& sr, double)
{
    // The outline lies inside the box's edges and keeps its width at any zoom.
    const int w = std::max(1, m_penWidth);
    // The box is at least the pen width each way, so a collapsed frame still shows a w by w block.
    const int bw = std::max(w, sr.right() - sr.left());
    const int bh = std::max(w, sr.bottom() - sr.top());
    const QRect box(sr.left(), sr.top(), bw, bh);
    if (m_penWidth > 0) {
        // The four bars (top, bottom, left, right) are all drawn inside the box, so the outline
        // never spills outward.
        p.fillRect(QRect(box.left(), box.top(), bw, w), m_penColor);
        p.fillRect(QRect(box.left(), box.top() + bh - w, bw, w), m_penColor);
        p.fillRect(QRect(box.left(), box.top(), w, bh), m_penColor);
        p.fillRect(QRect(box.left() + bw - w, box.top(), w, bh), m_penColor);
    }
    const OverlayScene* s = overlayScene();
    if (!isChosen() || !s || (s->gripPenStyle() == Qt::NoPen && s->gripBrushStyle() == Qt::NoBrush) ||
        !(style() & OverlayStyle::Resizable))
        return;
    p.setPen(QPen(QColor(Qt::black), 1, s->gripPenStyle()));
    p.setBrush(QBrush(QColor(Qt::white), s->gripBrushStyle()));
    for (int i = 0; i < 8; ++i) {
        const QPoint c = gripCentre(sr, i);
        // One pixel is taken off each side because drawRect with a 1-pixel pen adds a pixel,
        // keeping each grip kGripSize wide around gripCentre.
        p.drawRect(QRect(c.x() - kGripSize / 2, c.y() - kGripSize / 2, kGripSize - 1, kGripSize - 1));
    }
}

}  // namespace tessaryx
