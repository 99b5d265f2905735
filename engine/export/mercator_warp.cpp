#include "engine/export/mercator_warp.h"

#include "engine/export/cubic_resampler.h"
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
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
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

// The most picture bytes our own kernel holds for one band (what the run's
// memory plan sets aside for the warp's buffers); beyond that (a picture
// turned on its side, say) GDAL's warper splits the band into chunks.
constexpr int64_t kMaxWindowBytes = int64_t(64) << 20;
// The next band's rows are read ahead only when they are no more than this:
// a very wide picture's bands are few and large, and memory counts more there.
constexpr int64_t kMaxAheadBytes = int64_t(24) << 20;

}  // namespace

// Helper threads that keep their own transformer from band to band: a GDAL
// transformer, and the PROJ objects under it, serve one thread, and fitting
// the points again for every band would cost more than it saves.
class MercatorWarp::Team {
public:
    // Returns once every helper has made its transformer: making one reads
    // the picture's dataset, which must not meet a read on another thread.
    Team(int helpers, const std::function<TransformerPtr()>& make)
    {
        for (int i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, make] { serve(make); });
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_made == helpers; });
    }
    ~Team()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    int helpers() const { return int(m_threads.size()); }

    // Hands job to every helper; wait() returns once all have finished it.
    void start(const std::function<void(void*)>& job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_job = &job;
            m_running = int(m_threads.size());
            ++m_generation;
        }
        m_wake.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    void serve(const std::function<TransformerPtr()>& make)
    {
        // A helper whose transformer cannot be made takes no rows; the others do them.
        TransformerPtr transformer;
        try {
            transformer = make();
        } catch (...) {
        }
        {
            const std::lock_guard lock(m_mutex);
            ++m_made;
        }
        m_done.notify_all();
        uint64_t seen = 0;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit)
                break;
            seen = m_generation;
            const std::function<void(void*)>* job = m_job;
            lock.unlock();
            if (transformer)
                (*job)(transformer.get());
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(void*)>* m_job = nullptr;
    uint64_t m_generation = 0;
    int m_running = 0;
    int m_made = 0;  // helpers whose transformer is made (or failed)
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

// Where a part of the level lands on the picture, in picture pixels, and the
// kernel's scale there.
struct MercatorWarp::Span {
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double shrink = 1.0;  // source pixels per target pixel at the centre, at least 1
    // Target pixels per picture pixel along the picture's rows and columns,
    // the least over the part; zero when no place of it could be measured.
    ResampleScale scale{0.0, 0.0};
};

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
    m_transformerOptions = {sourceSrs, targetSrs, "GCPS_OK=TRUE", fit, order};
    CPLErrorReset();
    m_transformer = makeTransformer();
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

MercatorWarp::~MercatorWarp() = default;

TransformerPtr MercatorWarp::makeTransformer() const
{
    std::vector<const char*> options;
    for (const std::string& o : m_transformerOptions)
        options.push_back(o.c_str());
    options.push_back(nullptr);
    return TransformerPtr(GDALCreateGenImgProjTransformer2(m_source, nullptr, const_cast<char**>(options.data())));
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

MercatorWarp::Span MercatorWarp::sourceSpan(int zoom, int64_t left, int64_t top, int width, int height) const
{
    setTarget(zoom, left, top);
    // A grid over the target, its border included, taken back to the source.
    constexpr int kSteps = 20;
    std::vector<double> x, y, z;
    for (int j = 0; j <= kSteps; ++j)
        for (int i = 0; i <= kSteps; ++i) {
            x.push_back(double(width) * i / kSteps);
            y.push_back(double(height) * j / kSteps);
        }
    const size_t gridPoints = x.size();
    // The local scale at the centre and the corners: each place with its
    // neighbours one target pixel right and one down.
    const double places[][2] = {{width / 2.0, height / 2.0}, {0.5, 0.5}, {width - 0.5, 0.5}, {0.5, height - 0.5},
                                {width - 0.5, height - 0.5}};
    for (const auto& p : places)
        for (const auto& step : {std::array<double, 2>{0, 0}, {1, 0}, {0, 1}}) {
            x.push_back(p[0] + step[0]);
            y.push_back(p[1] + step[1]);
        }
    z.assign(x.size(), 0.0);
    std::vector<int> ok(x.size(), 0);
    GDALGenImgProjTransform(m_transformer.get(), TRUE, int(x.size()), x.data(), y.data(), z.data(), ok.data());
    Span span;
    for (size_t k = 0; k < gridPoints; ++k) {
        if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k]))
            continue;
        span.minX = span.any ? std::min(span.minX, x[k]) : x[k];
        span.maxX = span.any ? std::max(span.maxX, x[k]) : x[k];
        span.minY = span.any ? std::min(span.minY, y[k]) : y[k];
        span.maxY = span.any ? std::max(span.maxY, y[k]) : y[k];
        span.any = true;
    }
    bool measured = false;
    for (size_t k = gridPoints; k + 2 < x.size(); k += 3) {
        if (!ok[k] || !ok[k + 1] || !ok[k + 2])
            continue;
        const double ux = x[k + 1] - x[k], uy = y[k + 1] - y[k];  // one target pixel right
        const double vx = x[k + 2] - x[k], vy = y[k + 2] - y[k];  // one down
        if (!std::isfinite(ux + uy + vx + vy))
            continue;
        if (k == gridPoints)
            span.shrink = std::max(1.0, std::hypot(vx, vy));
        // A picture turned on the map is not shrunk by turning: along each of
        // its axes what counts is the longest step a target pixel makes there.
        const double alongX = std::max(std::fabs(ux), std::fabs(vx));
        const double alongY = std::max(std::fabs(uy), std::fabs(vy));
        if (!(alongX > 0) || !(alongY > 0))
            continue;
        const double sx = 1.0 / alongX, sy = 1.0 / alongY;
        span.scale.x = measured ? std::min(span.scale.x, sx) : sx;
        span.scale.y = measured ? std::min(span.scale.y, sy) : sy;
        measured = true;
    }
    return span;
}

void MercatorWarp::setScale(const Span& span, char**& warpOptions) const
{
    if (!(span.scale.x > 0) || !(span.scale.y > 0))
        return;  // GDAL's own, from the chunk's bounds
    warpOptions = CSLSetNameValue(warpOptions, "XSCALE", CPLSPrintf("%.17g", span.scale.x));
    warpOptions = CSLSetNameValue(warpOptions, "YSCALE", CPLSPrintf("%.17g", span.scale.y));
}

bool MercatorWarp::sourceRows(int zoom, int64_t left, int64_t top, int width, int height, int& first, int& last) const
{
    const Span span = sourceSpan(zoom, left, top, width, height);
    if (!span.any)
        return false;
    const int margin = int(std::ceil(2.0 * span.shrink)) + 1;
    const int rows = GDALGetRasterYSize(m_source);
    first = int(std::clamp(std::floor(span.minY) - margin, 0.0, double(rows - 1)));
    last = int(std::clamp(std::ceil(span.maxY) + margin, 0.0, double(rows - 1)));
    return span.maxY >= -margin && span.minY <= rows + margin;
}

bool MercatorWarp::warp(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
                        const std::function<bool(double)>& progress, WarpResampling resampling)
{
    // GDAL's own kernel stays for the previews' quicker resamplings.
    if (resampling == WarpResampling::Cubic && GDALGetRasterCount(m_source) >= (m_sourceHasAlpha ? 4 : 3)) {
        const KernelRun run = warpCubic(zoom, left, top, width, height, rgba, threads, progress);
        if (run != KernelRun::TooLarge)
            return run == KernelRun::Done;
    }
    m_nextBand.reset();
    m_ahead.reset();
    return warpWithGdal(zoom, left, top, width, height, rgba, threads, progress, resampling);
}

MercatorWarp::WindowPlan MercatorWarp::planWindow(const Band& band) const
{
    WindowPlan plan;
    const Span span = sourceSpan(band.zoom, band.left, band.top, band.width, band.height);
    if (!span.any)
        return plan;  // nothing of the picture lands here
    if (!(span.scale.x > 0.0) || span.scale.x < 0.01 || !(span.scale.y > 0.0) || span.scale.y < 0.01) {
        plan.need = WindowNeed::TooLarge;  // a hundred picture pixels a target pixel: GDAL's chunks do better
        return plan;
    }
    const int pictureWidth = GDALGetRasterXSize(m_source);
    const int pictureHeight = GDALGetRasterYSize(m_source);
    // The picture's part under the band as GDAL's warper would take it: the
    // transformed grid's bounds, whole pixels, cut to the picture.
    const auto cut = [](double v, int size) { return std::clamp(v, 0.0, double(size)); };
    const double x0 = cut(std::floor(span.minX), pictureWidth);
    const double x1 = cut(std::ceil(span.maxX), pictureWidth);
    const double y0 = cut(std::floor(span.minY), pictureHeight);
    const double y1 = cut(std::ceil(span.maxY), pictureHeight);
    if (x1 <= x0 || y1 <= y0)
        return plan;
    plan.scale = span.scale;
    // The kernel's reach on either side, and some slack for the bend of the
    // transformation between the grid's points.
    const auto reach = [](double s) { return s < 1.0 ? int(std::ceil(2.0 / s)) : 2; };
    const int margin = std::max(reach(plan.scale.x), reach(plan.scale.y)) + 1 + 16;
    SourceWindow& window = plan.window;
    window.hasAlpha = m_sourceHasAlpha;
    window.left = int(std::max(0.0, x0 - margin));
    window.top = int(std::max(0.0, y0 - margin));
    window.width = int(std::min(double(pictureWidth), x1 + margin)) - window.left;
    window.height = int(std::min(double(pictureHeight), y1 + margin)) - window.top;
    window.stride = size_t(window.width) * 4;
    plan.need = int64_t(window.stride) * window.height > kMaxWindowBytes ? WindowNeed::TooLarge : WindowNeed::Read;
    return plan;
}

std::vector<uint8_t> MercatorWarp::readWindow(const SourceWindow& window) const
{
    std::vector<uint8_t> pixels(window.stride * size_t(window.height));
    int bands[4] = {1, 2, 3, 4};
    const int count = window.hasAlpha ? 4 : 3;
    CPLErrorReset();
    if (GDALDatasetRasterIO(m_source, GF_Read, window.left, window.top, window.width, window.height, pixels.data(),
                            window.width, window.height, GDT_Byte, count, bands, 4, GSpacing(window.stride),
                            1) != CE_None) {
        QString message = QString::fromUtf8(CPLGetLastErrorMsg());
        if (message.isEmpty())
            message = msg::NoWarpOutput;
        throw ExportError(msg::WarpFailed.arg(message));
    }
    return pixels;
}

void MercatorWarp::readAhead(int zoom, int64_t left, int64_t top, int width, int height)
{
    m_nextBand = Band{zoom, left, top, width, height};
}

MercatorWarp::KernelRun MercatorWarp::warpCubic(int zoom, int64_t left, int64_t top, int width, int height,
                                                uint8_t* rgba, int threads, const std::function<bool(double)>& progress)
{
    const Band band{zoom, left, top, width, height};
    WindowPlan plan = planWindow(band);
    if (plan.need == WindowNeed::TooLarge) {
        m_ahead.reset();
        return KernelRun::TooLarge;
    }
    if (plan.need == WindowNeed::None)
        return KernelRun::Done;  // nothing of the picture under this band
    // The rows read while the band before was resampled, or read now.
    std::vector<uint8_t> pixels;
    if (m_ahead && m_ahead->band == band && m_ahead->window.left == plan.window.left &&
        m_ahead->window.top == plan.window.top && m_ahead->window.width == plan.window.width &&
        m_ahead->window.height == plan.window.height)
        pixels = std::move(m_ahead->pixels);
    m_ahead.reset();
    if (pixels.empty())
        pixels = timed(WorkStage::Read, [&] { return readWindow(plan.window); });
    plan.window.pixels = pixels.data();

    const int helpers = std::max(1, threads) - 1;
    if (!m_team || m_team->helpers() != helpers)
        m_team = helpers > 0 ? std::make_unique<Team>(helpers, [this] { return makeTransformer(); }) : nullptr;

    const double r = resolutionAtZoom(zoom);
    const double gt[6] = {-kWorldHalf + double(left) * r, r, 0.0, kWorldHalf - double(top) * r, 0.0, -r};
    const CubicResampler resampler(plan.window, plan.scale);
    std::atomic<int> nextRow{0};
    std::atomic<int> rowsDone{0};
    std::atomic<bool> stop{false};
    // Rows one at a time from a shared counter: each thread with its own
    // approximating transformer over its own transformer.
    const auto rowsOf = [&](void* transformer, bool reporting) {
        GDALSetGenImgProjTransformerDstGeoTransform(transformer, gt);
        const ApproxTransformerPtr approx(GDALCreateApproxTransformer(GDALGenImgProjTransform, transformer, 0.125));
        if (!approx)
            return;
        const size_t n = size_t(width);
        std::vector<double> x(n), y(n), z(n);
        std::vector<int> ok(n);
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const int row = nextRow.fetch_add(1);
            if (row >= height)
                return;
            for (int i = 0; i < width; ++i) {
                x[size_t(i)] = i + 0.5;
                y[size_t(i)] = row + 0.5;
                z[size_t(i)] = 0.0;
            }
            GDALApproxTransform(approx.get(), TRUE, width, x.data(), y.data(), z.data(), ok.data());
            resampler.resampleRow(x.data(), y.data(), ok.data(), width, rgba + size_t(row) * size_t(width) * 4);
            const int done = rowsDone.fetch_add(1) + 1;
            if (reporting && progress && (done % 16 == 0 || done == height) && !progress(double(done) / height))
                stop = true;
        }
    };
    const std::function<void(void*)> helperJob = [&](void* transformer) {
        try {
            timed(WorkStage::Warp, [&] { rowsOf(transformer, false); });
        } catch (...) {
            // Only allocation can throw here; the rows left go to the others.
        }
    };
    if (m_team)
        m_team->start(helperJob);
    std::exception_ptr failure;
    try {
        // While the helpers start on this band, this thread reads the picture
        // rows of the next one (a decoder reads on the thread that watches it),
        // then joins them.
        if (m_nextBand && !(*m_nextBand == band) && m_team) {
            const Band next = *m_nextBand;
            m_nextBand.reset();
            const WindowPlan nextPlan = planWindow(next);
            if (nextPlan.need == WindowNeed::Read &&
                int64_t(nextPlan.window.stride) * nextPlan.window.height <= kMaxAheadBytes) {
                Ahead ahead{next, nextPlan.window,
                            timed(WorkStage::Read, [&] { return readWindow(nextPlan.window); })};
                m_ahead = std::move(ahead);
            }
        }
        timed(WorkStage::Warp, [&] { rowsOf(m_transformer.get(), true); });
    } catch (...) {
        stop = true;
        failure = std::current_exception();
    }
    if (m_team)
        m_team->wait();
    setTarget(zoom, left, top);
    if (failure)
        std::rethrow_exception(failure);
    if (stop)
        return KernelRun::Stopped;
    // A helper that could not take its rows leaves them to nobody: finish them here.
    if (rowsDone.load() < height) {
        nextRow = 0;
        // Rows already done are done again identically; only possible after a failed helper.
        rowsDone = 0;
        rowsOf(m_transformer.get(), true);
        if (stop)
            return KernelRun::Stopped;
    }
    return KernelRun::Done;
}

bool MercatorWarp::warpWithGdal(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba,
                                int threads, const std::function<bool(double)>& progress, WarpResampling resampling)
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
    // The kernel's scale measured where the band lies, not guessed from each
    // chunk's bounds: those make a turned picture blur in a wide, low band.
    setScale(sourceSpan(zoom, left, top, width, height), options->papszWarpOptions);
    setTarget(zoom, left, top);

    CPLErrorReset();
    CPLErr err = CE_Failure;
    {
        const WarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
        // GDAL's own threads are not counted: this thread's time only.
        if (operation)
            err = timed(WorkStage::Warp, [&] { return GDALChunkAndWarpImage(operation.get(), 0, 0, width, height); });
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
