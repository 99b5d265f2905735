#include "engine/export/mercator_warp.h"

#include "engine/export/export_error.h"
#include "engine/picture/raster_utils.h"
#include "engine/text/messages.h"
#include "engine/grid/tile_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tessaryx {

namespace {

// Band numbers in GDAL's own memory: destroying the warp options frees them.
int* bandList(int count)
{
    int* list = static_cast<int*>(CPLMalloc(sizeof(int) * size_t(count)));
    for (int i = 0; i < count; ++i)
        list[i] = i + 1;
    return list;
}

struct ProgressBridge {
    const std::function<bool(double)>* progress;
    bool stopped = false;
};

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

const char* gridProjection(TileGridKind grid)
{
    return grid == TileGridKind::WebMercator ? kWebMercatorProjection : kMercatorProjection;
}

MercatorWarp::MercatorWarp(GDALDatasetH source, bool sourceHasAlpha, const char* pointsSystem,
                           const FitMethod& method, TileGridKind grid)
    : m_source(source), m_sourceHasAlpha(sourceHasAlpha)
{
    {
        // PROJ's database not answering for the grid means its data files are missing.
        const SpatialRefPtr epsg(OSRNewSpatialReference(nullptr));
        CPLErrorReset();
        if (!epsg || OSRImportFromEPSG(epsg.get(), epsgCode(grid)) != OGRERR_NONE)
            throw ExportError(msg::NoEPSGData);
    }
    const std::string sourceSrs = std::string("SRC_SRS=") + pointsSystem;
    const std::string targetSrs = std::string("DST_SRS=") + gridProjection(grid);
    // The transformation named, never GDAL's own choice of order: the errors
    // the window shows belong to this one.
    const std::string fit = method.spline ? std::string("METHOD=GCP_TPS") : std::string("METHOD=GCP_POLYNOMIAL");
    const std::string order = "MAX_GCP_ORDER=" + std::to_string(method.spline ? 0 : method.order);
    const char* options[] = {sourceSrs.c_str(), targetSrs.c_str(), "GCPS_OK=TRUE", fit.c_str(), order.c_str(), nullptr};
    CPLErrorReset();
    m_transformer.reset(GDALCreateGenImgProjTransformer2(source, nullptr, const_cast<char**>(options)));
    if (!m_transformer)
        throw ExportError(msg::NoTransformer);

    double gt[6] = {0, 0, 0, 0, 0, 0};
    int width = 0;
    int height = 0;
    CPLErrorReset();
    bool suggested = false;
    {
        // A picture reaching the poles makes GDAL complain about the points it
        // cannot take there; the extent inside the world answers for them.
        const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        suggested = GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, m_transformer.get(), gt, &width, &height,
                                             m_extent, 0) == CE_None;
    }
    CPLErrorReset();
    const bool insideWorld = suggested && std::isfinite(gt[1]) && gt[1] > 0 &&
                             std::all_of(std::begin(m_extent), std::end(m_extent),
                                         [](double v) { return std::isfinite(v); }) &&
                             m_extent[1] >= -kWorldHalf && m_extent[3] <= kWorldHalf;
    if (insideWorld) {
        m_pixelSize = gt[1];
        return;
    }
    // GDAL's suggestion runs to the pole (or fails there): the layer is the
    // picture's part inside the world, at that part's own detail.
    if (!clipToWorld())
        throw ExportError(msg::NoWarpOutput);
    m_clipped = true;
}

bool MercatorWarp::clipToWorld()
{
    const int width = GDALGetRasterXSize(m_source);
    const int height = GDALGetRasterYSize(m_source);
    // A dense grid over the picture, its edges included: the world's edge can
    // cross the picture anywhere, and where the transformation leaves it the
    // points fail or land beyond the world.
    constexpr int kSteps = 128;
    std::vector<double> px, py, x, y, z;
    for (int j = 0; j <= kSteps; ++j)
        for (int i = 0; i <= kSteps; ++i) {
            px.push_back(double(width) * i / kSteps);
            py.push_back(double(height) * j / kSteps);
        }
    x = px;
    y = py;
    z.assign(x.size(), 0.0);
    std::vector<int> ok(x.size(), 0);
    {
        const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        GDALGenImgProjTransform(m_transformer.get(), FALSE, int(x.size()), x.data(), y.data(), z.data(), ok.data());
    }
    CPLErrorReset();
    double extent[4] = {0, 0, 0, 0};        // of the part inside, in metres
    double pixels[4] = {0, 0, 0, 0};        // the same part in picture pixels
    bool any = false;
    for (size_t k = 0; k < x.size(); ++k) {
        if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k]) || std::fabs(y[k]) > kWorldHalf)
            continue;
        const double e[4] = {x[k], y[k], x[k], y[k]};
        const double p[4] = {px[k], py[k], px[k], py[k]};
        for (int b = 0; b < 4; ++b) {
            const bool low = b < 2;
            extent[b] = !any ? e[b] : low ? std::min(extent[b], e[b]) : std::max(extent[b], e[b]);
            pixels[b] = !any ? p[b] : low ? std::min(pixels[b], p[b]) : std::max(pixels[b], p[b]);
        }
        any = true;
    }
    if (!any)
        return false;
    // The pixel size as GDAL suggests it, over the part inside: the diagonal
    // on the map over the diagonal in the picture.
    const double mapDiagonal = std::hypot(extent[2] - extent[0], extent[3] - extent[1]);
    const double pictureDiagonal = std::hypot(pixels[2] - pixels[0], pixels[3] - pixels[1]);
    if (!(mapDiagonal > 0) || !(pictureDiagonal > 0))
        return false;
    m_pixelSize = mapDiagonal / pictureDiagonal;
    // The part beyond the world's edge still reaches up to it; failed points
    // (beyond the pole) have no place at all.
    for (size_t k = 0; k < x.size(); ++k) {
        if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k]))
            continue;
        const double cy = std::clamp(y[k], -kWorldHalf, kWorldHalf);
        extent[0] = std::min(extent[0], x[k]);
        extent[2] = std::max(extent[2], x[k]);
        extent[1] = std::min(extent[1], cy);
        extent[3] = std::max(extent[3], cy);
    }
    std::copy(std::begin(extent), std::end(extent), m_extent);
    return true;
}

void MercatorWarp::setTarget(int zoom, int64_t left, int64_t top) const
{
    const double r = resolutionAtZoom(zoom);
    const double gt[6] = {-kWorldHalf + double(left) * r, r, 0.0, kWorldHalf - double(top) * r, 0.0, -r};
    GDALSetGenImgProjTransformerDstGeoTransform(m_transformer.get(), gt);
}

bool MercatorWarp::sourceRows(int zoom, int64_t left, int64_t top, int width, int height, int& first, int& last) const
{
    setTarget(zoom, left, top);
    // A grid over the target, its border included, taken back to the source.
    constexpr int kSteps = 20;
    std::vector<double> x, y, z;
    for (int j = 0; j <= kSteps; ++j)
        for (int i = 0; i <= kSteps; ++i) {
            x.push_back(double(width) * i / kSteps);
            y.push_back(double(height) * j / kSteps);
            z.push_back(0.0);
        }
    // The scale, for the kernel's margin: GDAL widens it when it shrinks the picture.
    x.push_back(width / 2.0);
    y.push_back(height / 2.0 + 1.0);
    z.push_back(0.0);
    std::vector<int> ok(x.size(), 0);
    GDALGenImgProjTransform(m_transformer.get(), TRUE, int(x.size()), x.data(), y.data(), z.data(), ok.data());
    const size_t centre = size_t(kSteps / 2) * (kSteps + 1) + kSteps / 2;
    double lo = 0;
    double hi = -1;
    bool any = false;
    for (size_t k = 0; k + 1 < x.size(); ++k) {
        if (!ok[k] || !std::isfinite(y[k]))
            continue;
        lo = any ? std::min(lo, y[k]) : y[k];
        hi = any ? std::max(hi, y[k]) : y[k];
        any = true;
    }
    if (!any)
        return false;
    double scale = 1.0;
    if (ok[centre] && ok.back())
        scale = std::max(1.0, std::hypot(x.back() - x[centre], y.back() - y[centre]));
    const int margin = int(std::ceil(2.0 * scale)) + 1;
    const int rows = GDALGetRasterYSize(m_source);
    first = int(std::clamp(std::floor(lo) - margin, 0.0, double(rows - 1)));
    last = int(std::clamp(std::ceil(hi) + margin, 0.0, double(rows - 1)));
    return hi >= -margin && lo <= rows + margin;
}

bool MercatorWarp::warp(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
                        const std::function<bool(double)>& progress, WarpResampling resampling)
{
    setTarget(zoom, left, top);
    const ApproxTransformerPtr approx(GDALCreateApproxTransformer(GDALGenImgProjTransform, m_transformer.get(), 0.125));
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
    options->eResampleAlg = resampling == WarpResampling::Nearest    ? GRA_NearestNeighbour
                            : resampling == WarpResampling::Bilinear ? GRA_Bilinear
                                                                     : GRA_Cubic;
    options->eWorkingDataType = GDT_Byte;
    options->pfnTransformer = GDALApproxTransform;
    options->pTransformerArg = approx.get();
    options->pfnProgress = reportProgress;
    options->pProgressArg = &bridge;
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "SKIP_NOSOURCE", "YES");
    options->papszWarpOptions =
        CSLSetNameValue(options->papszWarpOptions, "NUM_THREADS", std::to_string(std::max(1, threads)).c_str());

    CPLErrorReset();
    CPLErr err = CE_Failure;
    {
        const WarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
        if (operation)
            err = GDALChunkAndWarpImage(operation.get(), 0, 0, width, height);
    }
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
