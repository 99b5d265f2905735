/*
 * Paints a bitmap from a pyramid of halved copies. setBitmap keeps the bitmap, appends the halved
 * copy and smaller levels it is given, and makes any further levels down to kSmallestLevel. paint
 * maps the exposed area to device pixels, picks a level with levelForZoom and draws only that
 * part, unscaled when the level's size matches the target exactly.
 */
#include "app/view/picture_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

#include "engine/text/number_format.h"
#include "app/view/picture_bitmap.h"

namespace tessaryx {

PictureItem::PictureItem()
{
    // Painting needs the exposed part only: a 400-megapixel picture is never drawn whole.
    setFlag(ItemUsesExtendedStyleOption);
}

void PictureItem::setBitmap(QImage bitmap, QImage half, std::vector<QImage> smaller)
{
    prepareGeometryChange();
    m_bitmap = std::move(bitmap);
    // A null half drops smaller as well; every level is then made from the bitmap below.
    m_pyramid.clear();
    if (!half.isNull()) {
        m_pyramid.push_back(std::move(half));
        for (QImage& l : smaller)
            m_pyramid.push_back(std::move(l));
    }
    // Whatever the reader left out is made here.
    std::vector<QImage> more = halvedLevels(m_pyramid.empty() ? m_bitmap : m_pyramid.back());
    for (QImage& l : more)
        m_pyramid.push_back(std::move(l));
    update();
}

const QImage& PictureItem::level(int index) const
{
    // Index 0, a negative index or one past the last level all give the full bitmap.
    if (index <= 0 || index > int(m_pyramid.size()))
        return m_bitmap;
    return m_pyramid[size_t(index - 1)];
}

int PictureItem::levelForZoom(double zoom) const
{
    int l = 0;
    // Level l+1 is taken while 100 / 2^(l+1) >= zoom: at 30 % zoom level 1 (50) qualifies but
    // level 2 (25) does not, so level 1 is used; at 25 % it is level 2, when that many levels
    // exist.
    while (l + 1 < levelCount() && 100.0 / double(1 << (l + 1)) >= zoom)
        ++l;
    return l;
}

QRectF PictureItem::boundingRect() const { return QRectF(0, 0, m_bitmap.width(), m_bitmap.height()); }

void PictureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (m_bitmap.isNull())
        return;
    // Drawn in device pixels, like a plain blit: the view only scales and
    // shifts, and a level that matches the zoom exactly is copied unscaled.
    const QTransform t = painter->worldTransform();
    const double scale = t.m11();
    // A zero, negative or NaN scale paints nothing.
    if (!(scale > 0))
        return;
    const double zoom = scale * 100.0;
    // The target is the whole bitmap in device pixels, rounded and never less than one pixel
    // across.
    const QRect target(int(roundHalfEven(t.dx())), int(roundHalfEven(t.dy())),
                       int(std::max<int64_t>(1, roundHalfEven(m_bitmap.width() * scale))),
                       int(std::max<int64_t>(1, roundHalfEven(m_bitmap.height() * scale))));
    const QRect exposed = t.mapRect(option->exposedRect).toAlignedRect();
    const QRect draw = exposed & target;
    if (draw.isEmpty())
        return;
    const QImage& img = level(levelForZoom(zoom));
    // Source pixels of the chosen level per device pixel, used to map the drawn part back into the
    // level.
    const double sx = double(img.width()) / target.width();
    const double sy = double(img.height()) / target.height();
    const QRectF source((draw.x() - target.x()) * sx, (draw.y() - target.y()) * sy, draw.width() * sx,
                        draw.height() * sy);
    const bool scaled = img.width() != target.width() || img.height() != target.height();
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, scaled);
    if (scaled)
        painter->drawImage(QRectF(draw), img, source);
    else
        painter->drawImage(draw.topLeft(), img, source.toRect());
    painter->restore();
}

}  // namespace tessaryx
