/*
 * Reprojects the source picture into tiles of the EPSG:3395 grid. The constructor checks that PROJ
 * can build EPSG:3395, creates one general image transformer from the points' system to
 * kMercatorProjection (ground control points allowed), and asks GDAL for a suggested output, which
 * fills m_extent and the native pixel size m_pixelSize. Each warp call re-points that one shared
 * transformer at a window of tile pixels at a zoom, wraps it in an approximate transformer, and
 * warps the colour bands with cubic resampling into the caller's RGBA buffer, the coverage going
 * into alpha. Because each call changes the shared transformer, calls on one object are to be made
 * one at a time.
 */
#include "internal/mercator_warp.h"

#include "export_error.h"
#include "internal/raster_utils.h"
#include "messages.h"
#include "tile_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <string>

namespace tessaryx {

namespace {

// Band numbers in GDAL's own memory: destroying the warp options frees them.
int* bandList(int count)
{
    int* list = static_cast<int*>(CPLMalloc(sizeof(int) * size_t(count)));
    // GDAL band numbers start at 1, so a count of 3 gives {1, 2, 3}.
    for (int i = 0; i < count; ++i)
        list[i] = i + 1;
    return list;
}

// Carries the caller's callback through GDAL's void* progress argument and records whether the
// caller asked to stop, so warp can tell a cancel from a failure.
struct ProgressBridge {
    const std::function<bool(double)>* progress;
    bool stopped = false;
};

// Returning FALSE makes GDAL abort the warp. An empty std::function never stops it.
int CPL_STDCALL reportProgress(double complete, const char*, void* arg)
{
    auto* bridge = static_cast<ProgressBridge*>(arg);
    // GDAL's chunk arithmetic can overshoot 1 a little.
    if (*bridge->progress && !(*bridge->progress)(std::clamp(complete, 0.0, 1.0))) {
        bridge->stopped = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

MercatorWarp::MercatorWarp(GDALDatasetH source, bool sourceHasAlpha, const char* pointsSystem)
    : m_source(source), m_sourceHasAlpha(sourceHasAlpha)
{
    {
        // The grid is EPSG:3395; PROJ's database not answering for it means its data files are missing.
        const SpatialRefPtr epsg(OSRNewSpatialReference(nullptr));
        CPLErrorReset();
        if (!epsg || OSRImportFromEPSG(epsg.get(), 3395) != OGRERR_NONE)
            throw ExportError(msg::NoEPSGData);
    }
    // The strings stay alive in these locals while the transformer is built; the array ends with
    // nullptr as GDAL's string lists require.
    const std::string sourceSrs = std::string("SRC_SRS=") + pointsSystem;
    const std::string targetSrs = std::string("DST_SRS=") + kMercatorProjection;
    const char* options[] = {sourceSrs.c_str(), targetSrs.c_str(), "GCPS_OK=TRUE", nullptr};
    CPLErrorReset();
    // With no target dataset, the transformer maps source pixels to coordinates in the target
    // system until warp sets a destination geotransform.
    m_transformer.reset(GDALCreateGenImgProjTransformer2(source, nullptr, const_cast<char**>(options)));
    if (!m_transformer)
        throw ExportError(msg::NoTransformer);

    // GDALSuggestedWarpOutput2 fills a north-up geotransform, the output size, and m_extent as min
    // x, min y, max x, max y; gt[1] is the pixel width that keeps the source's resolution.
    double gt[6] = {0, 0, 0, 0, 0, 0};
    int width = 0;
    int height = 0;
    if (GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, m_transformer.get(), gt, &width, &height, m_extent,
                                 0) != CE_None)
        throw ExportError(msg::NoWarpOutput);
    m_pixelSize = gt[1];
}

bool MercatorWarp::warp(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
                        const std::function<bool(double)>& progress)
{
    const double r = resolutionAtZoom(zoom);
    // The window starts left*r east of the grid's west edge -kWorldHalf and top*r south of its
    // north edge kWorldHalf. The pixel height is -r because rows run southwards, so left = 0 and
    // top = 0 put pixel (0, 0) at the grid's top-left corner.
    const double gt[6] = {-kWorldHalf + double(left) * r, r, 0.0, kWorldHalf - double(top) * r, 0.0, -r};
    GDALSetGenImgProjTransformerDstGeoTransform(m_transformer.get(), gt);
    // Interpolates the exact transform along each row, allowing at most 0.125 output pixel of
    // error, which is cheaper than transforming every pixel.
    const ApproxTransformerPtr approx(GDALCreateApproxTransformer(GDALGenImgProjTransform, m_transformer.get(), 0.125));
    // Four byte bands over the caller's buffer: 4 bytes per pixel and width*4 bytes per row.
    const DatasetPtr target = datasetOverPixels(rgba, width, height, 4, 4, size_t(width) * 4);
    if (!approx || !target)
        throw ExportError(msg::WarpFailed.arg(QString::fromUtf8(CPLGetLastErrorMsg())));

    ProgressBridge bridge{&progress};
    const WarpOptionsPtr options(GDALCreateWarpOptions());
    options->hSrcDS = m_source;
    options->hDstDS = target.get();
    // Colour bands only: an RGB picture without an alpha band keeps GDAL's
    // fast cubic kernel; the coverage goes into the target's alpha.
    options->nBandCount = 3;
    options->panSrcBands = bandList(3);
    options->panDstBands = bandList(3);
    options->nSrcAlphaBand = m_sourceHasAlpha ? 4 : 0;
    options->nDstAlphaBand = 4;
    options->eResampleAlg = GRA_Cubic;
    options->eWorkingDataType = GDT_Byte;
    options->pfnTransformer = GDALApproxTransform;
    options->pTransformerArg = approx.get();
    options->pfnProgress = reportProgress;
    options->pProgressArg = &bridge;
    // INIT_DEST=0 clears the buffer first, so pixels with no source come out transparent.
    // SKIP_NOSOURCE lets GDAL skip chunks that have no source pixels. A thread count of zero or
    // less becomes 1.
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "SKIP_NOSOURCE", "YES");
    options->papszWarpOptions =
        CSLSetNameValue(options->papszWarpOptions, "NUM_THREADS", std::to_string(std::max(1, threads)).c_str());

    // Reset so that any message read after a failure comes from this warp.
    CPLErrorReset();
    CPLErr err = CE_Failure;
    {
        const WarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
        if (operation)
            err = GDALChunkAndWarpImage(operation.get(), 0, 0, width, height);
    }
    // A cancelled warp also returns an error, so the stop is checked first. False means cancelled;
    // true means the whole window was warped.
    if (bridge.stopped)
        return false;
    if (err != CE_None) {
        QString message = QString::fromUtf8(CPLGetLastErrorMsg());
        if (message.isEmpty())
            message = msg::NoWarpOutput;
        throw ExportError(msg::WarpFailed.arg(message));
    }
    return true;
}

}  // namespace tessaryx
