#include "app/view/overlay_item.h"

#include <QPainter>

#include <algorithm>

#include "engine/text/number_format.h"

namespace tessaryx {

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
    m_style = style;
    setVisible(bool(style & OverlayStyle::Shown));
    update();
}

void OverlayItem::setText(const QString& text)
{
    m_text = text;
    update();
}

void OverlayItem::setPenColor(const QColor& color)
{
    m_penColor = color;
    update();
}

void OverlayItem::setPenWidth(int width)
{
    m_penWidth = std::max(0, width);
    update();
}

void OverlayItem::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

void OverlayItem::setReach(double sceneUnits)
{
    if (sceneUnits == m_reach)
        return;
    prepareGeometryChange();
    m_reach = sceneUnits;
}

QRectF OverlayItem::boundingRect() const
{
    return QRectF(QPointF(m_corners.left(), m_corners.top()), QPointF(m_corners.right(), m_corners.bottom()))
        .adjusted(-m_reach, -m_reach, m_reach, m_reach);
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

}  // namespace tessaryx
