#pragma once
// FrameItem: the export frame over the picture, an outline of a fixed width
// in screen pixels with resize handles while it is selected. It is grabbed
// in the band around its outline only (inOutlineBand), with the arrow cursor.
#include <QColor>
#include <QRect>

#include "app/view/overlay_item.h"

namespace tessaryx {

// The band around a box outline that grabs the pointer: between the screen
// rectangle enlarged by 2 pixels on every side and that enlarged rectangle
// shrunk by penWidth + 2, edges belonging to both rectangles. With a 2-pixel
// outline it reaches from 2 pixels outside the edge to 2 pixels inside.
bool inOutlineBand(const QRect& screenRect, int penWidth, QPoint pos);

class FrameItem : public OverlayItem {
public:
    FrameItem();

    QColor penColor() const { return m_penColor; }
    void setPenColor(const QColor& color);
    // Outline width in screen pixels; not scaled by zoom.
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int width);

    bool contains(const QPointF& point) const override;
    QPainterPath shape() const override;

protected:
    void drawOverlay(QPainter& painter, const QRect& screenRect, double zoom) override;

private:
    QColor m_penColor = Qt::black;
    int m_penWidth = 1;
};

}  // namespace tessaryx
