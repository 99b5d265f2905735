// Warping into the map projection.
#include "internal/tile_exporter_steps.h"

#include "gdal_setup.h"
#include "internal/gcp_system.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "internal/tile_exporter_access.h"
#include "messages.h"
#include "tile_exporter.h"
#include "tile_names.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>


#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tessaryx {

// GDAL progress callbacks whose argument is the TileExporter; returning 0 asks GDAL to stop.
int warpProgressBridge(double complete, const char* message, void* arg);
int copyProgressBridge(double complete, const char* message, void* arg);

namespace {

// Band numbers in GDAL's own memory: destroying the warp options frees them.
int* makeBandList(const std::vector<int>& bands)
{
    int* list = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    std::copy(bands.begin(), bands.end(), list);
    return list;
}

// The frame with "the picture's edge" bounds filled in and clipped to the raster.
PixelRect effectiveFrame(const PixelRect& frame, int width, int height)
{
    PixelRect r;
    // A bound of -1 stands for the picture's edge, and other bounds are clipped. For {-1, 10, 500,
    // -1} on a 300 x 200 raster the result is {0, 10, 299, 199}. A frame lying wholly outside the
    // raster gives left > right or top > bottom.
    r.left = frame.left == -1 ? 0 : std::max(frame.left, 0);
    r.top = frame.top == -1 ? 0 : std::max(frame.top, 0);
    r.right = frame.right == -1 ? width - 1 : std::min(frame.right, width - 1);
    r.bottom = frame.bottom == -1 ? height - 1 : std::min(frame.bottom, height - 1);
    return r;
}

// A raster read or write that GDAL refused ends the step with GDAL's message.
void checkIo(CPLErr err)
{
    if (err != CE_None)
        throw ExportError(msg::WarpFailed.arg(QString::fromUtf8(CPLGetLastErrorMsg())));
}

void writeConstant(GDALRasterBandH band, int x, int y, int w, int h, unsigned char value)
{
    // Strips of zero width occur when the frame touches a raster edge; they are skipped rather
    // than passed to GDAL.
    if (w <= 0 || h <= 0)
        return;
    // GDAL stretches the small constant buffer over a window of any size.
    unsigned char buffer[100];
    std::fill(std::begin(buffer), std::end(buffer), value);
    // The buffer is 10 x 10 bytes, matching the buffer size passed, and GDAL scales it to w x h.
    checkIo(GDALRasterIO(band, GF_Write, x, y, w, h, buffer, 10, 10, GDT_Byte, 0, 0));
}

}  // namespace

// Besides telling GDAL to stop, a cancel is recorded in m_warpCancelled so that warp() can tell it
// from a failure. With no exporter or no handler the work simply goes on.
int warpProgressBridge(double complete, const char*, void* arg)
{
    auto* exporter = static_cast<TileExporter*>(arg);
    if (!exporter || !exporter->onWarpProgress)
        return 1;
    bool cancel = false;
    // GDAL's chunk arithmetic can overshoot 1 a little; handlers expect 0 to 1.
    exporter->onWarpProgress(exporter, std::clamp(complete, 0.0, 1.0), cancel);
    if (cancel) {
        exporter->m_warpCancelled = true;
        return 0;
    }
    return 1;
}

// Works like the warp bridge but records nothing; the cancel reaches the caller only through GDAL
// stopping the copy.
int copyProgressBridge(double complete, const char*, void* arg)
{
    auto* exporter = static_cast<TileExporter*>(arg);
    if (!exporter || !exporter->onCopyProgress)
        return 1;
    bool cancel = false;
    exporter->onCopyProgress(exporter, std::clamp(complete, 0.0, 1.0), cancel);
    return cancel ? 0 : 1;
}

void maskOutsideFrame(GDALDatasetH raster, const PixelRect& frame, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    // Without an alpha band, one is appended and made fully opaque, so only the strips written
    // below become transparent.
    if (GDALGetRasterCount(raster) < alphaBand) {
        GDALAddBand(raster, GDT_Byte, nullptr);
        // GDALAddBand appends, so the alpha band is whatever number the new band got, not
        // necessarily the one asked for.
        alphaBand = GDALGetRasterCount(raster);
        writeConstant(GDALGetRasterBand(raster, alphaBand), 0, 0, w, h, 255);
    }
    GDALRasterBandH alpha = GDALGetRasterBand(raster, alphaBand);
    const PixelRect f = effectiveFrame(frame, w, h);
    if (f.left > f.right || f.top > f.bottom) {
        // Nothing of the picture lies inside the frame.
        writeConstant(alpha, 0, 0, w, h, 0);
        return;
    }
    // The four strips overlap at the corners. For 100 x 80 and frame {10, 5, 89, 69}, columns 0-9,
    // rows 0-4, columns 90-99 and rows 70-79 get alpha 0.
    writeConstant(alpha, 0, 0, f.left, h, 0);
    writeConstant(alpha, 0, 0, w, f.top, 0);
    writeConstant(alpha, f.right + 1, 0, w - f.right - 1, h, 0);
    writeConstant(alpha, 0, f.bottom + 1, w, h - f.bottom - 1, 0);
}

PixelRect opaqueBounds(GDALDatasetH raster, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    // Without an alpha band every pixel counts as opaque.
    if (GDALGetRasterCount(raster) < alphaBand)
        return PixelRect{0, 0, w - 1, h - 1};
    // Holds the whole alpha band at once, w x h bytes.
    std::vector<unsigned char> alpha(size_t(w) * size_t(h));
    checkIo(GDALRasterIO(GDALGetRasterBand(raster, alphaBand), GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    PixelRect r;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (row[x] == 0)
                continue;
            // Rows are scanned top down, so top is set by the first opaque pixel and bottom by the
            // last, while left and right widen over all rows. When nothing is opaque, r keeps the
            // bounds it was constructed with, and warp() treats a negative left as an empty frame.
            if (r.left == -1 || x < r.left)
                r.left = x;
            if (r.right == -1 || x > r.right)
                r.right = x;
            if (r.top == -1)
                r.top = y;
            r.bottom = y;
        }
    }
    return r;
}

WorkingRaster copyWindow(GDALDatasetH raster, const PixelRect& rect)
{
    const int w = rect.right - rect.left + 1;
    const int h = rect.bottom - rect.top + 1;
    // An empty window or one outside the raster has nothing to copy.
    if (w < 1 || h < 1 || rect.left < 0 || rect.top < 0 || rect.right >= GDALGetRasterXSize(raster) ||
        rect.bottom >= GDALGetRasterYSize(raster))
        return {};
    const int bands = GDALGetRasterCount(raster);
    const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(raster, 1));
    WorkingRaster out = createRgbaRaster(w, h);
    if (!out)
        return {};
    // Source bands beyond what the new raster has are dropped; with fewer source bands, the
    // remaining bands of the new raster are left as created.
    const int bandsToCopy = std::min(bands, GDALGetRasterCount(out.get()));
    // One buffer, sized for the source data type, is reused for every band.
    std::vector<unsigned char> buffer(size_t(w) * size_t(h) * size_t(GDALGetDataTypeSizeBytes(type)));
    for (int b = 1; b <= bandsToCopy; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(raster, b), GF_Read, rect.left, rect.top, w, h, buffer.data(), w, h, type, 0,
                         0) != CE_None ||
            GDALRasterIO(GDALGetRasterBand(out.get(), b), GF_Write, 0, 0, w, h, buffer.data(), w, h, type, 0, 0) !=
                CE_None)
            return {};
    }
    GDALSetProjection(out.get(), GDALGetProjectionRef(raster));
    double gt[6] = {0, 0, 0, 0, 0, 0};
    // A raster without a geotransform gets an all-zero one, so the copy's origin is 0 as well.
    if (GDALGetGeoTransform(raster, gt) != CE_None)
        std::fill(std::begin(gt), std::end(gt), 0.0);
    // The window's top-left pixel becomes the new origin while pixel sizes and rotation are kept.
    // With gt {1000, 2, 0, 5000, 0, -2}, left 10 and top 20, the origin moves to (1020, 4960).
    const double x0 = gt[0] + rect.left * gt[1] + rect.top * gt[2];
    const double y0 = gt[3] + rect.left * gt[4] + rect.top * gt[5];
    gt[0] = x0;
    gt[3] = y0;
    GDALSetGeoTransform(out.get(), gt);
    return out;
}

void applyTransparency(GDALDatasetH raster, int amount, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    // The amount is how much alpha to remove, clamped to 0-255.
    amount = std::clamp(amount, 0, 255);
    if (GDALGetRasterCount(raster) < alphaBand) {
        GDALAddBand(raster, GDT_Byte, nullptr);
        // A new alpha band is filled with 255 - amount, as if every pixel had been opaque before.
        writeConstant(GDALGetRasterBand(raster, GDALGetRasterCount(raster)), 0, 0, w, h,
                      static_cast<unsigned char>(255 - amount));
        return;
    }
    std::vector<unsigned char> alpha(size_t(w) * size_t(h));
    GDALRasterBandH band = GDALGetRasterBand(raster, alphaBand);
    checkIo(GDALRasterIO(band, GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    for (unsigned char& v : alpha)
        v = v < amount ? 0 : static_cast<unsigned char>(v - amount);
    checkIo(GDALRasterIO(band, GF_Write, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
}

bool TileExporter::hasFrame() const
{
    // All four bounds at -1 means no frame was set.
    if (m_frameBounds.left == -1 && m_frameBounds.top == -1 && m_frameBounds.right == -1 && m_frameBounds.bottom == -1)
        return false;
    if (!m_rasters->source)
        return false;
    const PixelRect whole{0, 0, GDALGetRasterXSize(m_rasters->source.get()) - 1, GDALGetRasterYSize(m_rasters->source.get()) - 1};
    // A frame that still covers the whole picture after clipping counts as none. {-1, -1, 5000,
    // 5000} on a 1200 x 800 picture clips to {0, 0, 1199, 799}, so nothing is masked or cropped.
    return effectiveFrame(m_frameBounds, whole.right + 1, whole.bottom + 1) != whole;
}

bool TileExporter::warp()
{
    // A second warp starts from a fresh output raster, so the frame and the
    // transparency are never applied twice.
    if (m_state == State::Warped) {
        // prepare() resets the level of a georeferenced picture; the caller's choice stays.
        const int maxZoom = m_maxZoom;
        prepare();
        m_maxZoom = maxZoom;
    } else if (m_state < State::Prepared) {
        prepare();
    }

    // The file is read into the source raster only when that copy is not already valid from an
    // earlier warp; masking and transparency clear m_pixelsCopied when they alter it.
    if (!m_pixelsCopied) {
        DatasetPtr image(GDALOpen(gdalPath(m_fileName).constData(), GA_ReadOnly));
        if (!image)
            throw ExportError(msg::CannotOpenFile.arg(nameFilePart(m_fileName)));
        bool copied = false;
        try {
            copied = convertToRgba(image.get(), m_rasters->source.get(), copyProgressBridge, this);
        } catch (const std::bad_alloc&) {
            // Memory exhaustion while converting is reported as the exporter's own error type.
            throw OutOfMemoryError();
        }
        // A copy that did not finish returns false without marking the exporter warped.
        if (!copied)
            return false;
    }

    const bool frame = hasFrame();
    if (frame) {
        // Band 4 is the alpha band of the RGBA working copy.
        maskOutsideFrame(m_rasters->source.get(), m_frameBounds, 4);
        // The working copy now lacks the pixels outside the frame; a later
        // warp with another frame must copy them afresh.
        m_pixelsCopied = false;
    }

    bool result = true;
    if (isGeoreferenced()) {
        SpatialRefPtr source = newGcpSystem();
        if (!source)
            throw ExportError(QString::fromUtf8(CPLGetLastErrorMsg()));
        CplString sourceWKT = exportWkt(source.get());

        // TRUE lets GDAL use the picture's control points, and order 0 leaves the polynomial order
        // to GDAL, which picks it from the number of points.
        TransformerPtr transformer(GDALCreateGenImgProjTransformer(m_rasters->source.get(), sourceWKT.get(), m_rasters->warped.get(),
                                                                   GDALGetProjectionRef(m_rasters->warped.get()), TRUE, 0, 0));
        if (!transformer)
            throw ExportError(msg::NoTransformer);

        WarpOptionsPtr options(GDALCreateWarpOptions());
        options->hSrcDS = m_rasters->source.get();
        options->hDstDS = m_rasters->warped.get();
        // A fourth source band, such as the alpha written by the frame mask, is warped along.
        // nDstAlphaBand makes output band 4 receive the warper's coverage alpha.
        const int bandCount = GDALGetRasterCount(m_rasters->source.get()) > 3 ? 4 : 3;
        std::vector<int> bands(bandCount);
        for (int i = 0; i < bandCount; ++i)
            bands[i] = i + 1;
        options->nBandCount = bandCount;
        options->panSrcBands = makeBandList(bands);
        options->panDstBands = makeBandList(bands);
        options->nDstAlphaBand = 4;
        options->eResampleAlg = GRA_Cubic;
        options->pfnProgress = warpProgressBridge;
        options->pProgressArg = this;
        options->pfnTransformer = GDALGenImgProjTransform;
        options->pTransformerArg = transformer.get();
        // A warp after a cancelled one must not see the old partial result.
        options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");

        // Cleared before the run so that only a cancel during this warp counts; CPLErrorReset
        // likewise makes the message read below come from this warp.
        m_warpCancelled = false;
        CPLErrorReset();
        CPLErr err = CE_Failure;
        {
            // The operation is destroyed at the end of this block, before the outcome is examined,
            // while the options and transformer it uses are still alive.
            WarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
            if (operation)
                err = GDALChunkAndWarpImage(operation.get(), 0, 0, GDALGetRasterXSize(m_rasters->warped.get()),
                                            GDALGetRasterYSize(m_rasters->warped.get()));
        }
        // A cancel is checked first because a stopped warp also returns an error.
        if (m_warpCancelled) {
            m_warpCancelled = false;
            result = false;
        } else if (err != CE_None) {
            // A half-warped layer must not be cut as if it were complete.
            QString message = QString::fromUtf8(CPLGetLastErrorMsg());
            if (message.isEmpty())
                message = msg::NoWarpOutput;
            throw ExportError(msg::WarpFailed.arg(message));
        }
    } else {
        // Without control points the working copy is cut as it is.
        m_rasters->warpedIsSource = true;
        // An empty projection and an all-zero geotransform leave the raster as plain pixels, and
        // the source level is set to the chosen maximum level.
        GDALSetProjection(m_rasters->source.get(), "");
        double gt[6] = {0, 0, 0, 0, 0, 0};
        GDALSetGeoTransform(m_rasters->source.get(), gt);
        m_sourceZoom = m_maxZoom;
        // Handlers still see one report of completion.
        if (onWarpProgress) {
            bool ignored = false;
            onWarpProgress(this, 1.0, ignored);
        }
    }

    // A cancelled warp returns here without marking the exporter warped.
    if (!result)
        return false;

    if (frame) {
        // The output is cropped to the box of pixels with non-zero alpha, so the masked
        // surroundings of the frame produce no tiles.
        const PixelRect bounds = opaqueBounds(m_rasters->output(), 4);
        WorkingRaster crop = bounds.left < 0 ? WorkingRaster() : copyWindow(m_rasters->output(), bounds);
        if (!crop) {
            // Back to the prepared state: without control points there is no output raster yet.
            m_rasters->warpedIsSource = false;
            // A negative left means no pixel was opaque, so the frame lay outside the warped
            // picture.
            if (bounds.left < 0)
                throw ExportError(msg::EmptyFrame);
            throw ExportError(msg::CannotCreateRaster.arg(bounds.right - bounds.left + 1).arg(bounds.bottom - bounds.top + 1));
        }
        // The crop replaces the warped raster and is used from here on, also when the source had
        // been standing in for it.
        m_rasters->warped = std::move(crop);
        m_rasters->warpedIsSource = false;
    }

    if (m_tileTransparency > 0) {
        applyTransparency(m_rasters->output(), m_tileTransparency, 4);
        // When the output is the working copy itself, its alpha has just changed, so the next warp
        // must read the file again.
        if (m_rasters->warpedIsSource)
            m_pixelsCopied = false;
    }
    // Only a completed warp reaches this state, and the next call then starts again with
    // prepare().
    m_state = State::Warped;
    return true;
}

}  // namespace tessaryx
