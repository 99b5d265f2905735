/*
 * Lays an export frame onto a picture of known size: -1 bounds become the edges, bounds are
 * optionally clamped, and no frame is returned when no pixel remains.
 */
#include "engine/export/export_frame.h"

#include <algorithm>

namespace tessaryx {

std::optional<PixelRect> frameOnPicture(const PixelRect& frame, int width, int height, FrameOutside outside)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    PixelRect r;
    // Edges are filled in before clamping, so a frame of all -1 on a 100 x 50 picture gives 0, 0
    // to 99, 49.
    r.left = frame.left == -1 ? 0 : frame.left;
    r.top = frame.top == -1 ? 0 : frame.top;
    r.right = frame.right == -1 ? width - 1 : frame.right;
    r.bottom = frame.bottom == -1 ? height - 1 : frame.bottom;
    if (outside == FrameOutside::Clamp) {
        // Only towards the picture: a frame lying wholly beside it keeps nothing.
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, width - 1);
        r.bottom = std::min(r.bottom, height - 1);
    }
    // Checked after clamping as well: with Clamp, left 120 on a 100 wide picture stays 120 while
    // right becomes 99, so nothing is returned.
    if (r.left < 0 || r.top < 0 || r.right >= width || r.bottom >= height || r.left > r.right || r.top > r.bottom)
        return std::nullopt;
    return r;
}

}  // namespace tessaryx
