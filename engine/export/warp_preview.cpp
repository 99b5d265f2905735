/*
 * Draws the picture, warped by its usable control points, into a screen-sized RGBA buffer. It
 * clears the buffer and crops the copy to the frame. It then wraps the crop's pixels as a GDAL
 * dataset whose GCPs are moved into the crop's own pixels. Only the part of the screen the warped
 * picture's bounds can reach is warped, then copied row by row into place. Returns false only when
 * the warp returns false; the progress callback asks it to stop once cancelled returns true.
 */
#include "engine/export/warp_preview.h"

#include "engine/export/export_error.h"
#include "engine/export/mercator_warp.h"
#include "engine/grid/layer_extent.h"
#include "engine/picture/raster_utils.h"
#include "engine/points/gcp_system.h"
#include "engine/text/messages.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tessaryx {

bool warpPreview(const PreviewPicture& picture, const std::vector<ControlPoint>& points, const PointsCrs& pointsCrs,
                 Transformation transformation, const PixelRect& frame, const PreviewScreen& screen, uint8_t* rgba,
                 const std::function<bool()>& cancelled, int threads)
{
    // Cleared first, so every early return leaves a fully transparent screen.
    std::memset(rgba, 0, size_t(screen.width) * size_t(screen.height) * 4);
    // An empty picture, a non-positive scale or an empty screen draws nothing and still counts as
    // done.
    if (!picture.rgba || picture.width <= 0 || picture.height <= 0 || !(picture.scale > 0) || screen.width <= 0 ||
        screen.height <= 0)
        return true;
    // The frame in the copy's pixels, whole pixels that hold any of it.
    const double s = picture.scale;
    // A negative frame edge means no limit on that side. Edges are divided by the scale and
    // widened to whole pixels, e.g. s = 2 and frame.right = 99 give ceil(100 / 2) - 1 = 49.
    const int left = std::clamp(frame.left < 0 ? 0 : int(std::floor(frame.left / s)), 0, picture.width - 1);
    const int top = std::clamp(frame.top < 0 ? 0 : int(std::floor(frame.top / s)), 0, picture.height - 1);
    const int right = std::clamp(frame.right < 0 ? picture.width - 1 : int(std::ceil((frame.right + 1) / s)) - 1,
                                 left, picture.width - 1);
    const int bottom = std::clamp(frame.bottom < 0 ? picture.height - 1 : int(std::ceil((frame.bottom + 1) / s)) - 1,
                                  top, picture.height - 1);

    std::vector<ControlPoint> usable;
    // Only points with both a longitude and a latitude take part in the fit.
    for (const ControlPoint& p : points)
        if (p.lon && p.lat)
            usable.push_back(p);
    const std::vector<ControlPoint> warpPoints = unwrapLongitudes(pointsForWarp(usable, pointsCrs));
    const FitMethod method = fitForWarp(transformation, warpPoints);

    const DatasetPtr source =
        datasetOverPixels(picture.rgba + size_t(top) * picture.stride + size_t(left) * 4, right - left + 1,
                          bottom - top + 1, 4, 4, picture.stride, picture.bgra);
    if (!source)
        throw ExportError(msg::NoTransformer);
    // The copy's pixel (0, 0) is the frame's corner: the points move with it
    // and shrink with the copy.
    std::vector<GDAL_GCP> gcps = gdalGcps(warpPoints);
    for (GDAL_GCP& g : gcps) {
        // E.g. a point at picture pixel 400 with s = 2 and left = 50 lands at 400 / 2 - 50 = 150
        // in the crop.
        g.dfGCPPixel = g.dfGCPPixel / s - left;
        g.dfGCPLine = g.dfGCPLine / s - top;
    }
    if (GDALSetGCPs(source.get(), int(gcps.size()), gcps.data(), "") != CE_None)
        throw ExportError(msg::NoTransformer);

    MercatorWarp warp(source.get(), picture.hasAlpha, warpPointsSystem(pointsCrs), method, screen.grid);
    // Only the part of the screen the picture can reach is worth GDAL's time.
    const double r = resolutionAtZoom(screen.zoom);
    // The warp's bounds, measured from the world's west and north edges, become screen pixels at
    // this zoom. One pixel of margin is added on each side, then the range is clipped to the
    // screen.
    const int64_t x0 = std::max<int64_t>(screen.left, int64_t(std::floor((warp.minX() + kWorldHalf) / r)) - 1);
    const int64_t x1 = std::min<int64_t>(screen.left + screen.width, int64_t(std::ceil((warp.maxX() + kWorldHalf) / r)) + 1);
    const int64_t y0 = std::max<int64_t>(screen.top, int64_t(std::floor((kWorldHalf - warp.maxY()) / r)) - 1);
    const int64_t y1 = std::min<int64_t>(screen.top + screen.height, int64_t(std::ceil((kWorldHalf - warp.minY()) / r)) + 1);
    if (x1 <= x0 || y1 <= y0)
        return true;
    const int w = int(x1 - x0);
    const int h = int(y1 - y0);
    std::vector<uint8_t> part(size_t(w) * size_t(h) * 4, 0);
    // With no cancelled function, the warp always runs to the end.
    const auto progress = [&cancelled](double) { return !cancelled || !cancelled(); };
    if (!warp.warp(screen.zoom, x0, y0, w, h, part.data(), threads, progress, WarpResampling::Bilinear))
        return false;
    // Each row of the part lands at its offset from the screen's top-left corner.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba + (size_t(y0 - screen.top + y) * size_t(screen.width) + size_t(x0 - screen.left)) * 4,
                    part.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    return true;
}

}  // namespace tessaryx
