#include "app/view/point_marker_item.h"

#include "app/view/point_marker_drawing.h"

namespace tessaryx {

void PointMarkerItem::drawOverlay(QPainter& painter, const QRect& screenRect, double zoom)
{
    drawPointMarker(painter, screenRect, zoom, text(), isChosen());
}

}  // namespace tessaryx
