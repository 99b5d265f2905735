#pragma once
// The picture warped onto a web map's screen, for a look before the export:
// the same points, system and transformation the export lays the picture
// through, at the screen's detail, from a reduced copy of the picture.
#include "engine/export/export_job.h"
#include "engine/grid/tile_grid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaryx {

// A copy of the picture, possibly reduced: rgba bytes (R, G, B, A, or with
// bgra B, G, R, A as in a 32-bit QImage), rows `stride` bytes apart; one of
// its pixels covers `scale` picture pixels each way.
struct PreviewPicture {
    const uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    double scale = 1.0;
    bool hasAlpha = true;
    bool bgra = false;
};

// The screen: world pixels [left, left + width) x [top, top + height) of a
// level of a grid.
struct PreviewScreen {
    TileGridKind grid = TileGridKind::WebMercator;
    int zoom = 0;
    int64_t left = 0;
    int64_t top = 0;
    int width = 0;
    int height = 0;
};

// Warps the picture's frame (picture pixels, inclusive; -1 bounds are the
// edges) through the points (picture pixels, in pointsCrs) into rgba (R, G,
// B, A bytes, screen.width * 4 a row; transparent where the picture is not).
// Bilinear, for speed, on `threads` threads. cancelled is asked now and then;
// false when it said yes. Throws ExportError when the points give no
// transformation.
bool warpPreview(const PreviewPicture& picture, const std::vector<ControlPoint>& points, const PointsCrs& pointsCrs,
                 Transformation transformation, const PixelRect& frame, const PreviewScreen& screen, uint8_t* rgba,
                 const std::function<bool()>& cancelled = {}, int threads = 1);

}  // namespace tessaryx
