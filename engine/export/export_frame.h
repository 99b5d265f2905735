#pragma once
// The part of the picture an export takes: the one place where a frame is
// laid onto a picture of a known size.
#include "engine/export/export_job.h"

#include <optional>

namespace tessaryx {

// What happens to a bound past the picture's edge.
enum class FrameOutside {
    Refuse,  // the frame is wrong: it came from somewhere that should have known the picture
    Clamp,   // the bound is pulled back onto the picture: the user drew or typed it so
};

// The frame on a width x height picture, inclusive, with -1 bounds as the
// picture's edges. Nothing when a bound lies past the picture (Refuse) or
// when no pixel of the picture is left inside it.
std::optional<PixelRect> frameOnPicture(const PixelRect& frame, int width, int height, FrameOutside outside);

}  // namespace tessaryx
