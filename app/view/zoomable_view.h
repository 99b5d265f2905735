#pragma once

namespace tessaryx {

// What the scale box needs of a view to apply its zoom rules.
class ZoomableView {
public:
    virtual ~ZoomableView() = default;
    // Current zoom in percent.
    virtual double zoom() const = 0;
    // Takes a new zoom in percent; ignores a zoom <= 0 and the current zoom.
    virtual void setZoom(double percent) = 0;
    // The zoom at which the whole picture just fits the view (small pictures are enlarged).
    virtual double fittingZoom() const = 0;
};

}  // namespace tessaryx
