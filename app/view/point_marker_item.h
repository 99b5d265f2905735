#pragma once
// PointMarkerItem: a control point's marker on a scene, on the point's pixel
// and carrying its number. It knows nothing of the picture under it, so a
// map view can show the same markers.
#include "app/view/overlay_item.h"

namespace tessaryx {

class PointMarkerItem : public OverlayItem {
protected:
    void drawOverlay(QPainter& painter, const QRect& screenRect, double zoom) override;
};

}  // namespace tessaryx
