#include "app/view/residual_arrows.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace tessaryx {

namespace {

constexpr double kLongest = 40.0;  // screen pixels

}  // namespace

ResidualArrows::ResidualArrows(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setZValue(2);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    // The exposed part, not the whole scene, in paint()'s option.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

void ResidualArrows::setArrows(const QList<Arrow>& arrows)
{
    prepareGeometryChange();
    m_arrows = arrows;
    // An enlarged arrow reaches beyond its scene line: the scene's whole
    // rectangle (drawing clips to what is exposed).
    m_bounds = scene() ? scene()->sceneRect() : QRectF();
    for (const Arrow& a : m_arrows)
        m_bounds |= QRectF(a.line.p1(), a.line.p2()).normalized();
    update();
}

QList<QLineF> ResidualArrows::screenLines(const QList<Arrow>& arrows, const QTransform& sceneToDevice)
{
    double longest = 0;
    QList<QLineF> lines;
    for (const Arrow& a : arrows) {
        lines << sceneToDevice.map(a.line);
        longest = std::max(longest, lines.back().length());
    }
    const double enlarge = longest > 0 && longest < kLongest ? kLongest / longest : 1.0;
    for (QLineF& l : lines)
        l.setLength(l.length() * enlarge);
    return lines;
}

QRectF ResidualArrows::boundingRect() const
{
    return m_bounds;
}

void ResidualArrows::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (m_arrows.isEmpty())
        return;
    const QList<QLineF> lines = screenLines(m_arrows, painter->worldTransform());
    // Only arrows that can reach the part being painted: a repaint of a few
    // pixels with a point file of thousands draws a few lines, not all.
    const QRectF exposed = painter->worldTransform().mapRect(option->exposedRect);
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QLineF& l = lines[i];
        // The head and the pen reach 8 pixels beyond the line's own box.
        if (l.length() < 0.5 || !QRectF(l.p1(), l.p2()).normalized().adjusted(-8, -8, 8, 8).intersects(exposed))
            continue;
        const QColor colour = m_arrows[i].standsOut ? QColor(0xd0, 0x10, 0x10) : QColor(0xe0, 0x80, 0x00);
        painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(l);
        // The head: two strokes back from the tip.
        const double angle = std::atan2(l.dy(), l.dx());
        for (const double turn : {2.6, -2.6}) {
            const QPointF back(l.p2().x() + 7 * std::cos(angle + turn), l.p2().y() + 7 * std::sin(angle + turn));
            painter->drawLine(l.p2(), back);
        }
    }
    painter->restore();
}

}  // namespace tessaryx
