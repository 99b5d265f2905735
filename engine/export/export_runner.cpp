// The export run: the plan, the checks made before anything is written, the
// banded warp feeding the tile pyramid, the tiles encoded and written on all
// cores, the page, and undoing what the run created when it stops early.
#include "engine/export/export_runner.h"

#include "engine/io/gdal_setup.h"

#include "engine/points/gcp_system.h"
#include "engine/io/gdal_handles.h"
#include "engine/export/mercator_warp.h"
#include "engine/picture/picture_source.h"
#include "engine/grid/layer_extent.h"
#include "engine/page/map_page.h"
#include "engine/text/messages.h"
#include "engine/text/russian_text.h"
#include "engine/export/output_folder.h"
#include "engine/text/number_format.h"
#include "engine/picture/picture_budget.h"
#include "engine/points/point_checks.h"
#include "engine/picture/picture_copy.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/io/text_files.h"
#include "engine/export/tile_encoder.h"
#include "engine/grid/tile_grid.h"
#include "engine/grid/tile_names.h"
#include "engine/export/tile_pyramid.h"
#include "engine/export/tile_store.h"
#include "engine/export/resume_record.h"
#include "engine/export/worker_pool.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>

#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tessaryx {

namespace {

// Beyond this a layer is no longer a sensible export (and its count would not
// fit the progress reports).
constexpr int64_t kMaxTileFiles = 20'000'000;
// About this many bytes of warped pixels make one band.
constexpr size_t kBandBytes = size_t(12) << 20;
constexpr int kMaxRowsPerBand = 16;

int threadCount(int requested)
{
    if (requested > 0)
        return requested;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// What a run may hold at once: half of the memory the system can still give.
int64_t memoryBudget()
{
    const int64_t available = availableMemory();
    if (available <= 0)
        return int64_t(2) << 30;
    return std::clamp(available / 2, int64_t(256) << 20, int64_t(8) << 30);
}

// GDAL's block cache during a run: enough for the picture rows that
// neighbouring bands share, not the whole picture.
int64_t runCacheBytes()
{
    return std::clamp<int64_t>(memoryBudget() / 64, int64_t(32) << 20, int64_t(64) << 20);
}

// Tile rows of the source level warped at once: about kBandBytes of pixels.
int64_t bandRows(size_t tileRowBytes)
{
    return std::clamp<int64_t>(int64_t(kBandBytes / tileRowBytes), 1, kMaxRowsPerBand);
}

QString slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// GDAL's block cache, set for the run and given back afterwards.
class CacheLimit {
public:
    explicit CacheLimit(int64_t bytes) : m_old(GDALGetCacheMax64()) { GDALSetCacheMax64(bytes); }
    ~CacheLimit() { GDALSetCacheMax64(m_old); }
    CacheLimit(const CacheLimit&) = delete;
    CacheLimit& operator=(const CacheLimit&) = delete;

private:
    int64_t m_old;
};

// The tile file names: the mask with the numbers put in and its extension,
// inside the output folder.
class TileNames {
public:
    TileNames(const OutputFolder& folder, const QString& mask, TileFormat format)
        : m_folder(folder), m_mask(mask.trimmed()), m_format(format)
    {
    }

    QString path(int zoom, int64_t x, int64_t y) const
    {
        QString name = m_mask;
        name.replace(QLatin1String("%Z"), QString::number(zoom), Qt::CaseInsensitive);
        name.replace(QLatin1String("%X"), QString::number(x), Qt::CaseInsensitive);
        name.replace(QLatin1String("%Y"), QString::number(y), Qt::CaseInsensitive);
        return m_folder.fileInside(maskWithExtension(slashes(name), m_format));
    }

private:
    const OutputFolder& m_folder;
    QString m_mask;
    TileFormat m_format;
};

// The layer as a run sees it before it starts.
struct Layer {
    std::unique_ptr<PictureSource> picture;
    DatasetPtr window;                   // the picture's part, with its control points
    std::unique_ptr<PictureCopy> copied; // the window decoded once, when the run made a copy
    std::unique_ptr<MercatorWarp> warp;  // none without control points
    LayerExtent extent;
    int maxZoom = -1;
    int lowestZoom = 0;
    int levelCount = 0;
    int64_t tileFiles = 0;
    // Where the picture is decoded once before the warp; none: read as it goes.
    std::optional<PictureStorage> copy;
    const char* pointsSystem = nullptr;  // the PROJ system of the warp's points
    FitMethod method;                    // the transformation laid through them
    // 512-pixel tiles: a tile of level z covers what a 256 one of level z
    // does, so its pixels are those of the extent's level z + 1. maxZoom and
    // lowestZoom count tile levels, extent.sourceZoom pixel levels.
    int tileSize = kTileSize;
    int shift = 0;
    int topZoom() const { return extent.sourceZoom - shift; }
};


// Points the grid cannot hold are refused, each named, rather than cut.
void checkLatitudes(const std::vector<ControlPoint>& points, TileGridKind grid)
{
    // The grid's square world ends at about 85.084 degrees (EPSG:3395) or
    // 85.051 (EPSG:3857), north and south.
    const double limit = maxLatitude(grid);
    QStringList beyond;
    for (const ControlPoint& p : points)
        if (p.lat && !(std::fabs(*p.lat) <= limit))
            beyond << msg::PointAndLatitude.arg(p.number).arg(formatGeneral(*p.lat));
    if (!beyond.isEmpty())
        throw ExportError(msg::LatitudeBeyondGrid.arg(beyond.join(QStringLiteral(", ")), QString::number(epsgCode(grid)),
                                                      QString::number(std::floor(limit * 1000) / 1000, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(','))));
}

// Whether warping the bands in order would need picture rows again that the
// cache no longer holds: a JPEG or PNG then decodes from its first row each
// time (a picture turned on its side does so for every band).
bool readsRowsAgain(const Layer& layer, int64_t rowsPerBand, int64_t cacheBytes)
{
    const LayerExtent& e = layer.extent;
    const TileSpan source = e.tiles(layer.topZoom());
    const int size = layer.tileSize;
    const int64_t height = layer.picture->height();
    const int64_t rowBytes = int64_t(layer.picture->width()) * 4;
    const int64_t cacheRows = std::max<int64_t>(1, cacheBytes / rowBytes);
    const int width = int(source.columns() * size);
    int64_t lastDecoded = -1;
    int64_t decoded = 0;
    for (int64_t top = source.firstY; top <= source.lastY; top += rowsPerBand) {
        const int64_t rows = std::min(rowsPerBand, source.lastY - top + 1);
        int first = 0;
        int last = 0;
        if (!layer.warp->sourceRows(e.sourceZoom, source.firstX * size, top * size, width, int(rows * size), first,
                                    last))
            continue;
        // GDAL's warper splits a band whose rows pass the cache, and its parts
        // go back up the picture.
        if (int64_t(last - first + 1) > cacheRows)
            return true;
        if (first <= lastDecoded - cacheRows) {
            decoded += last + 1;  // from the first row again
            lastDecoded = last;
        } else if (last > lastDecoded) {
            decoded += last - lastDecoded;
            lastDecoded = last;
        }
        if (decoded > height + height / 4)
            return true;
    }
    return false;
}

// What a job says for itself, before the picture is opened: the front ends
// check early for quick feedback, but a job that reaches the runner wrong is
// refused here with its reason rather than run with a guess.
void checkJobSettings(const ExportJob& job)
{
    if (job.maxZoom < -1 || job.maxZoom > kMaxZoomLevel)
        throw ExportError(msg::ZoomOutOfRange.arg(job.maxZoom));
    if (job.levelCount < 1)
        throw ExportError(msg::LevelCountOutOfRange.arg(job.levelCount));
    if (job.transparency < 0 || job.transparency > 255)
        throw ExportError(msg::TransparencyOutOfRange.arg(job.transparency));
    if (job.threads < 0 || job.threads > 256)
        throw ExportError(msg::ThreadCountOutOfRange.arg(job.threads));
    if (job.quality < 1 || job.quality > 100)
        throw ExportError(msg::QualityOutOfRange.arg(job.quality));
    if (job.lossless && job.format != TileFormat::Webp)
        throw ExportError(msg::LosslessNeedsWebp);
    if (job.tileSize != 256 && job.tileSize != 512)
        throw ExportError(msg::TileSizeOutOfRange.arg(job.tileSize));
    if (job.output != TileOutput::Folder && job.page)
        throw ExportError(msg::NoPageForOneFile);
    if (job.output == TileOutput::MbTiles && job.grid != TileGridKind::WebMercator)
        throw ExportError(msg::TileStoreLayoutInvalid.arg(msg::MbTilesNeedsWebGrid));
    if (job.resume && job.output != TileOutput::Folder)
        throw ExportError(msg::ResumeNeedsFolder);
    if (job.page) {
        if (job.page->path.isEmpty())
            throw ExportError(msg::NoPageFile);
        if (job.page->templatePath.isEmpty())
            throw ExportError(msg::NoPageTemplate);
    }
}

Layer planLayer(const ExportJob& job)
{
    checkJobSettings(job);
    QString maskMessage;
    if (!checkTileNameMask(job.nameMask, maskMessage))
        throw ExportError(maskMessage);
    if (job.page && !isValidApiKey(job.page->apiKey))
        throw ExportError(msg::ApiKeyForbiddenChars);
    if (job.page && !isValidBackgroundUrl(job.page->backgroundUrl))
        throw ExportError(msg::BackgroundUrlInvalid);
    checkLatitudes(job.points, job.grid);
    checkControlPoints(job.points);

    Layer layer;
    layer.tileSize = job.tileSize;
    layer.shift = job.tileSize > kTileSize ? 1 : 0;
    layer.picture = std::make_unique<PictureSource>(job.picturePath, job.frame);
    const PictureSource& picture = *layer.picture;
    LayerExtent& e = layer.extent;
    if (!job.points.empty()) {
        const std::vector<ControlPoint> warpPoints = unwrapLongitudes(pointsForWarp(job.points, job.pointsCrs));
        layer.method = fitForWarp(job.transformation, warpPoints);
        layer.window = picture.open(warpPoints);
        layer.pointsSystem = warpPointsSystem(job.pointsCrs);
        layer.warp = std::make_unique<MercatorWarp>(layer.window.get(), picture.hasAlpha(), layer.pointsSystem,
                                                    layer.method, job.grid);
        int zoom = zoomForResolution(layer.warp->pixelSize());
        if (zoom < 0)
            throw ExportError(msg::NoSourceZoom);
        zoom = std::min(zoom, kMaxZoomLevel);
        // A 512-pixel tile's pixels belong to the level above its own.
        zoom = std::max(zoom, layer.shift);
        // Whole pixels of the level's grid around what the picture covers; the
        // slack keeps a bound that lands on a pixel edge from taking one more.
        const double r = resolutionAtZoom(zoom);
        constexpr double kSlack = 1e-6;
        const double bounds[4] = {std::floor((layer.warp->minX() + kWorldHalf) / r + kSlack),
                                  std::floor((kWorldHalf - layer.warp->maxY()) / r + kSlack),
                                  std::ceil((layer.warp->maxX() + kWorldHalf) / r - kSlack),
                                  std::ceil((kWorldHalf - layer.warp->minY()) / r - kSlack)};
        for (double b : bounds)
            if (!std::isfinite(b) || std::fabs(b) > 4.0e15)
                throw ExportError(msg::NoScale);
        e.sourceZoom = zoom;
        e.left = int64_t(bounds[0]);
        e.top = std::max<int64_t>(int64_t(bounds[1]), 0);
        e.right = int64_t(bounds[2]);
        e.bottom = std::min<int64_t>(int64_t(bounds[3]), mapSize(zoom));
        e.onWorld = true;
        // A picture wider than the world (a whole-world map a little over 360
        // degrees) covers itself: one world around its middle is the layer.
        const int64_t world = mapSize(zoom);
        if (e.right - e.left > world) {
            const int64_t middle = e.left + (e.right - e.left) / 2;
            e.left = middle - world / 2;
            e.right = e.left + world;
        }
        if (e.right <= e.left || e.bottom <= e.top)
            throw ExportError(msg::NoScale);
        layer.maxZoom = job.maxZoom < 0 ? zoom - layer.shift : job.maxZoom;
    } else {
        layer.window = picture.open();
        layer.maxZoom = job.maxZoom;
        e.sourceZoom = job.maxZoom + layer.shift;
        e.right = picture.width();
        e.bottom = picture.height();
        e.onWorld = false;
    }
    if (layer.maxZoom < 0 || layer.maxZoom > kMaxZoomLevel - layer.shift)
        throw ExportError(msg::ZoomOutOfRange.arg(layer.maxZoom));
    if (!e.onWorld) {
        // Cut from the world's corner, a picture larger than the level's world
        // would run into tiles the level does not have.
        const int64_t side = std::max(e.right, e.bottom);
        if (side > mapSize(e.sourceZoom)) {
            int fits = layer.maxZoom;
            while (fits < kMaxZoomLevel - layer.shift && mapSize(fits + layer.shift) < side)
                ++fits;
            throw ExportError(msg::PictureLargerThanWorld.arg(e.right).arg(e.bottom).arg(layer.maxZoom)
                                  .arg(mapSize(e.sourceZoom)).arg(fits));
        }
    }
    if (layer.maxZoom > layer.topZoom())
        throw ExportError(msg::ZoomAboveSource.arg(layer.maxZoom).arg(layer.topZoom()));
    layer.lowestZoom = std::max(0, layer.maxZoom - job.levelCount + 1);
    layer.levelCount = layer.maxZoom - layer.lowestZoom + 1;

    // Refused before anything is allocated, each for its own reason: more
    // tiles than make sense, or rows of tiles that do not fit the memory.
    const int64_t width = e.right - e.left;
    const int64_t height = e.bottom - e.top;
    layer.tileFiles = layer.levelCount > 0 ? e.tileFiles(layer.maxZoom, layer.lowestZoom) : 0;
    if (layer.tileFiles > kMaxTileFiles)
        throw ExportError(msg::TooManyTiles.arg(width).arg(height).arg(e.sourceZoom)
                              .arg(tileCountText(layer.tileFiles)).arg(kMaxTileFiles));
    const int64_t rowBytes = e.tiles(layer.topZoom()).columns() * layer.tileSize * layer.tileSize * 4;
    if (rowBytes > memoryBudget() / 4)
        throw ExportError(msg::TileRowTooWide.arg(pixelCountText(width)).arg(e.sourceZoom)
                              .arg(rowBytes >> 20).arg((memoryBudget() / 4) >> 20));

    // What reading the picture will hold, decided before any pixel is read.
    const PictureFacts& facts = picture.facts();
    const int64_t cacheBytes = runCacheBytes();
    const int64_t tileRowBytes = rowBytes;
    PictureNeeds needs;
    needs.width = picture.width();
    needs.height = picture.height();
    needs.bytesPerPixel = picture.hasAlpha() ? 4 : 3;
    // A warp that would make a JPEG or PNG decode its rows again (a large
    // GIF keep them in a file of GDAL's own) reads a copy decoded once.
    needs.copy = facts.sequential && layer.warp && layer.levelCount > 0 &&
                 (facts.driver == QLatin1String("BIGGIF") ||
                  readsRowsAgain(layer, bandRows(size_t(tileRowBytes)), cacheBytes));
    // The decoder's own, the cache, the bands being warped and those whose
    // tiles wait, and GDAL's warp buffers.
    needs.heldBytes = facts.decoderBytes + cacheBytes + 4 * tileRowBytes * bandRows(size_t(tileRowBytes)) +
                      (int64_t(64) << 20);
    needs.diskAllowed = true;
    const StorageChoice choice = choosePictureStorage(needs, availableMemory(), needs.copy ? freeTemporarySpace() : 0);
    if (choice.storage == PictureStorage::Refused)
        throw ExportError(choice.message);
    if (needs.copy)
        layer.copy = choice.storage;
    return layer;
}

// Every tile file of the layer's levels, with the tile columns it is made of
// (two at the lowest levels of a layer across the 180th meridian). On the
// world the columns repeat every 2^zoom, so a file's columns are its first
// one and every period after it; in the order the files first appear.
template <typename Visit>
void forEachTileFile(const LayerExtent& extent, int zoom, Visit visit)
{
    const TileSpan span = extent.tiles(zoom);
    if (span.columns() <= 0)
        return;
    const int64_t period = extent.onWorld ? std::min(int64_t(1) << zoom, span.columns()) : span.columns();
    std::vector<int64_t> columns;
    for (int64_t first = span.firstX; first < span.firstX + period; ++first) {
        columns.clear();
        for (int64_t x = first; x <= span.lastX; x += period)
            columns.push_back(x);
        visit(extent.wrapX(zoom, first), columns);
    }
}

// The page goes where its name says: a name with a folder of its own may lie
// outside the tile folder (the user chose that folder), the tiles never do.
QString pageFilePath(const ExportJob& job)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(slashes(job.page->path)));
}

// The tile names as the page asks for them: relative to the page's own
// folder, so that the page shows the tiles wherever it was written.
QString tileAddresses(const QString& pagePath, const OutputFolder& folder, const QString& mask)
{
    const QString pageFolder = QFileInfo(pagePath).absolutePath();
    if (QDir::cleanPath(pageFolder) == folder.path())
        return mask;
    return QDir(pageFolder).relativeFilePath(folder.path()) + QLatin1Char('/') + slashes(mask);
}

// Two tiles that the mask gives one name: refused with both named.
[[noreturn]] void throwCollision(const OutputFolder& folder, const QString& path, int z1, int64_t x1, int64_t y1, int z2,
                                 int64_t x2, int64_t y2)
{
    const QString name = QDir::toNativeSeparators(path.mid(folder.path().size() + 1));
    throw ExportError(msg::TileNamesCollide.arg(name, QString::number(z1), QString::number(x1), QString::number(y1),
                                                QString::number(z2), QString::number(x2), QString::number(y2)));
}

// Checks every name the run writes (inside the folder, no symbolic link on
// the way, one name for one tile, the page apart from the tiles) and returns
// those that exist already.
QStringList checkNames(const ExportJob& job, const Layer& layer, OutputFolder& folder)
{
    const TileNames names(folder, job.nameMask, job.format);
    const QString page = job.page ? pageFilePath(job) : QString();
    // A mask that plainly keeps the numbers apart needs no comparing; any
    // other has its names compared through their hashes.
    const bool compare = !maskKeepsTilesApart(job.nameMask, layer.levelCount > 1);
    struct Named {
        size_t hash;
        int z;
        int64_t x;
        int64_t y;
    };
    std::vector<Named> named;
    QStringList existing;
    for (int z = layer.maxZoom; z >= layer.lowestZoom && layer.levelCount > 0; --z) {
        const TileSpan span = layer.extent.tiles(z);
        for (int64_t y = span.firstY; y <= span.lastY; ++y)
            forEachTileFile(layer.extent, z, [&](int64_t x, const std::vector<int64_t>&) {
                const QString path = names.path(z, x, y);
                if (path == page)
                    throw ExportError(msg::PageIsTile.arg(QDir::toNativeSeparators(page)).arg(z).arg(x).arg(y));
                if (compare)
                    named.push_back({qHash(path), z, x, y});
                if (folder.checkTarget(path))
                    existing << path;
            });
    }
    if (compare) {
        std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
            return std::tie(a.hash, a.z, a.x, a.y) < std::tie(b.hash, b.z, b.x, b.y);
        });
        // The first pair in the tiles' order is named, whatever the hashes.
        const auto key = [](const Named& n) { return std::make_tuple(n.z, n.x, n.y); };
        std::optional<std::pair<Named, Named>> first;
        for (size_t i = 0; i + 1 < named.size(); ++i)
            for (size_t j = i + 1; j < named.size() && named[j].hash == named[i].hash; ++j) {
                if (first && key(named[i]) >= key(first->first))
                    break;
                if (names.path(named[i].z, named[i].x, named[i].y) == names.path(named[j].z, named[j].x, named[j].y)) {
                    first = std::make_pair(named[i], named[j]);
                    break;
                }
            }
        if (first) {
            const auto& [a, b] = *first;
            throwCollision(folder, names.path(a.z, a.x, a.y), a.z, a.x, a.y, b.z, b.x, b.y);
        }
    }
    if (job.page && folder.checkTarget(page))
        existing << page;
    existing.removeDuplicates();
    return existing;
}

// The page's centre: the middle pixel of the layer at its source level, read
// back on the same grid (a longitude past 180 degrees folded back).
void layerCentre(const LayerExtent& e, TileGridKind grid, double& lon, double& lat)
{
    pixelToLonLat(e.left + (e.right - e.left) / 2, e.top + (e.bottom - e.top) / 2, e.sourceZoom, lon, lat, grid);
    if (e.onWorld) {
        lon = std::fmod(lon + 180.0, 360.0);
        lon = (lon < 0 ? lon + 360.0 : lon) - 180.0;
    }
}

// The sink called one call at a time, progress never falling within a stage,
// and the run's counters and first failure.
class RunState {
public:
    RunState(ProgressSink& sink, CancelToken& cancel) : m_sink(sink), m_cancel(cancel) {}

    void stageStarted(ExportStage stage)
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        m_sink.stageStarted(stage);
    }

    void stageProgress(ExportStage stage, double fraction)
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        double& last = m_last[int(stage)];
        if (fraction < last)
            return;
        last = fraction;
        m_sink.stageProgress(stage, fraction);
    }

    void setTotal(int total) { m_total = total; }

    // A tile is done: written as path, or left out when path is empty.
    void tileDone(const QString& path, int zoom, int64_t x, int64_t y)
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        ++m_done;
        if (!path.isEmpty()) {
            ++m_written;
            m_sink.tileWritten(path, zoom, int(x), int(y), m_written, m_total);
        }
        const double fraction = m_total > 0 ? double(m_done) / m_total : 1.0;
        double& last = m_last[int(ExportStage::Tiles)];
        if (fraction >= last) {
            last = fraction;
            m_sink.stageProgress(ExportStage::Tiles, fraction);
        }
    }

    int written() const
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        return m_written;
    }

    void fail(std::exception_ptr error)
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (!m_failure)
            m_failure = std::move(error);
        m_stop.store(true);
    }
    void stop() { m_stop.store(true); }
    // True when the work is to end: a failure, a stop, or a cancel (after a pause).
    bool stopping() { return m_stop.load() || m_cancel.checkpoint(); }
    void rethrowFailure()
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    ProgressSink& m_sink;
    CancelToken& m_cancel;
    mutable std::mutex m_sinkMutex;
    double m_last[4] = {0, 0, 0, 0};
    int m_total = 0;
    int m_done = 0;
    int m_written = 0;
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stop{false};
};

// Stops the tile jobs when the run leaves its pipeline early, before the pool waits for them.
class StopOnExit {
public:
    explicit StopOnExit(RunState& state) : m_state(state) {}
    ~StopOnExit() { m_state.stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

private:
    RunState& m_state;
};

void applyTransparency(std::vector<uint8_t>& rgba, int amount)
{
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = rgba[i] < amount ? 0 : uint8_t(rgba[i] - amount);
}

// A failed reading of the picture: the damage GDAL found first, or the memory
// it ran out of; another failure as it came.
[[noreturn]] void throwReadingFailure(const GdalReadWatch& watch, const ExportError& failure)
{
    if (watch.outOfMemory())
        throw OutOfMemoryError();
    if (watch.failed())
        throw ExportError(damagedPictureMessage(watch.failure()));
    throw failure;
}

// Rows of a picture cut without control points, straight from the picture.
void readRows(const Layer& layer, int64_t firstRow, int64_t rows, size_t stride, uint8_t* rgba,
              const GdalReadWatch& watch)
{
    const int width = layer.picture->width();
    const int64_t height = layer.picture->height();
    const int count = int(std::min(rows, height - firstRow));
    if (count <= 0)
        return;
    const int bands = layer.picture->hasAlpha() ? 4 : 3;
    if (GDALDatasetRasterIO(layer.window.get(), GF_Read, 0, int(firstRow), width, count, rgba, width, count, GDT_Byte,
                            bands, nullptr, 4, GSpacing(stride), 1) != CE_None)
        throwReadingFailure(watch, ExportError(msg::PictureReadFailed.arg(
                                   nameFilePart(layer.picture->path()),
                                   watch.failureText().isEmpty() ? msg::UnknownError : watch.failureText())));
    if (bands == 3)
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < width; ++x)
                rgba[size_t(y) * stride + size_t(x) * 4 + 3] = 255;
}

// A single file of tiles: outputDir names it.
QString storeFilePath(const ExportJob& job)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(slashes(job.outputDir)));
}

TileStoreKind storeKind(const ExportJob& job)
{
    return job.output == TileOutput::MbTiles ? TileStoreKind::MbTiles : TileStoreKind::GeoPackage;
}

// What the file says about the layer: its levels as tile ranges (a level that
// wraps round the world holds its whole width) and its bounds in degrees.
TileStoreLayout storeLayout(const ExportJob& job, const Layer& layer)
{
    TileStoreLayout layout;
    layout.grid = job.grid;
    layout.tileSize = layer.tileSize;
    layout.format = job.format;
    const LayerExtent& e = layer.extent;
    bool wraps = false;
    for (int z = layer.lowestZoom; z <= layer.maxZoom && layer.levelCount > 0; ++z) {
        const TileSpan span = e.tiles(z);
        TileStoreLevel level{z, span.firstX, span.firstY, span.lastX, span.lastY};
        const int64_t world = int64_t(1) << z;
        if (e.onWorld && (span.firstX < 0 || span.lastX >= world)) {
            level.firstX = 0;
            level.lastX = world - 1;
            wraps = true;
        }
        layout.levels.push_back(level);
    }
    // The bounds on whole pixels of the least detailed level, so that they
    // fall on a pixel edge of every level: GDAL's raster of a level starts at
    // them and would resample a level whose pixels they cut.
    const int64_t step = int64_t(1) << std::max(0, e.sourceZoom - layer.lowestZoom - layer.shift);
    const auto down = [step](int64_t v) { return (v >= 0 ? v : v - step + 1) / step * step; };
    const auto up = [&](int64_t v) { return down(v + step - 1); };
    pixelToLonLat(down(e.left), down(e.top), e.sourceZoom, layout.west, layout.north, job.grid);
    pixelToLonLat(up(e.right), up(e.bottom), e.sourceZoom, layout.east, layout.south, job.grid);
    if (wraps || layout.east - layout.west > 360.0) {
        layout.west = -180.0;
        layout.east = 180.0;
    }
    layout.name = QFileInfo(storeFilePath(job)).completeBaseName();
    return layout;
}

}  // namespace

ExportPlan planExport(const ExportJob& job)
{
    const Layer layer = planLayer(job);
    ExportPlan plan;
    plan.sourceZoom = layer.topZoom();
    plan.maxZoom = layer.maxZoom;
    plan.levelCount = layer.levelCount;
    plan.tileCount = int(layer.tileFiles);
    plan.pictureWidth = layer.picture->pictureWidth();
    plan.pictureHeight = layer.picture->pictureHeight();
    return plan;
}

QStringList existingTileFiles(const ExportJob& job)
{
    const Layer layer = planLayer(job);
    if (job.output != TileOutput::Folder) {
        const QString file = storeFilePath(job);
        OutputFolder folder(QFileInfo(file).absolutePath());
        folder.lockExisting();
        return OutputFolder::exists(file) ? QStringList{file} : QStringList{};
    }
    OutputFolder folder(job.outputDir);
    // Another run's folder is refused at once, and what a killed run left
    // replaced is put back before anything is counted as existing.
    folder.lockExisting();
    return checkNames(job, layer, folder);
}

bool hasUnfinishedRun(const ExportJob& job)
{
    if (job.output != TileOutput::Folder || job.outputDir.trimmed().isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(slashes(job.outputDir)));
    return ResumeRecord::read(folder, jobFingerprint(job)).has_value();
}

ExportResult runExport(const ExportJob& job, ProgressSink& sink, CancelToken& cancel)
{
    RunState state(sink, cancel);
    state.stageStarted(ExportStage::Reading);
    state.stageProgress(ExportStage::Reading, 0.0);

    // Everything that can be refused is refused before the first file is written.
    // Checking and fitting many points takes a while: a cancel stops it too.
    std::optional<Layer> planned;
    try {
        const CancelWatch watch(cancel);
        planned.emplace(planLayer(job));
    } catch (const Cancelled&) {
        ExportResult stopped;
        stopped.cancelled = true;
        return stopped;
    }
    Layer layer = std::move(*planned);
    // One file instead of a folder: its folder is locked for the run like a
    // tile folder, so two runs never write the same file.
    const bool toStore = job.output != TileOutput::Folder;
    const QString storePath = toStore ? storeFilePath(job) : QString();
    OutputFolder folder(toStore ? QFileInfo(storePath).absolutePath() : job.outputDir);
    folder.lockExisting();
    std::optional<TileStoreLayout> layout;
    if (toStore) {
        layout = storeLayout(job, layer);
        checkTileStoreLayout(storeKind(job), *layout);
    }
    QStringList existing =
        toStore ? (OutputFolder::exists(storePath) ? QStringList{storePath} : QStringList{}) : checkNames(job, layer, folder);
    // Resuming: the tiles a killed run of this job listed and completed stay
    // as they are and are not written again; every other name is as for a
    // new run. (The folder is locked and what the killed run replaced is
    // back in place by now.)
    const QByteArray fingerprint = toStore ? QByteArray() : jobFingerprint(job);
    QSet<QString> completed;
    if (job.resume && !toStore) {
        if (const auto listed = ResumeRecord::read(folder.path(), fingerprint))
            for (const QString& name : *listed) {
                const QString path = folder.fileInside(name);
                if (OutputFolder::exists(path))
                    completed.insert(path);
            }
        existing.erase(std::remove_if(existing.begin(), existing.end(),
                                      [&](const QString& path) { return completed.contains(path); }),
                       existing.end());
    }
    bool overwrite = job.overwrite;
    if (!existing.isEmpty() && !overwrite) {
        // The folder stays locked while the sink asks: nothing changes its names meanwhile.
        overwrite = sink.replaceExisting(existing);
        if (!overwrite && cancel.isCancelled())
            return ExportResult{true, 0, QString(), StageTimes{}};  // nothing was written
        if (!overwrite)
            throw ExportError(
                msg::ExistingTileFiles.arg(existing.size()).arg(QDir::toNativeSeparators(existing.first())));
    }
    QStringList pageTemplate;
    QString pagePath;
    if (job.page) {
        pagePath = pageFilePath(job);
        try {
            pageTemplate = readTextFileLines(job.page->templatePath);
        } catch (const FileError& e) {
            throw ExportError(msg::CannotReadTemplate.arg(QDir::toNativeSeparators(job.page->templatePath)) +
                              QStringLiteral("\r\n") + e.reason());
        }
    }
    state.setTotal(int(layer.tileFiles));
    // From here the folder is the run's alone; the files it replaces are kept
    // aside until it ends. A single file replaces its old self only at commit.
    folder.open(overwrite, toStore ? QStringList{} : existing);
    // The record of the run's names, so that a killed run can be resumed;
    // it keeps the names carried over from the run this one resumes.
    ResumeRecord record;
    QSet<QString> replacing;
    if (!toStore) {
        QSet<QString> carried;
        for (const QString& path : completed)
            carried.insert(path.mid(folder.path().size() + 1));
        try {
            record.start(folder.path(), fingerprint, carried);
        } catch (...) {
            folder.undo();
            throw;
        }
        for (const QString& path : existing)
            replacing.insert(path);
    }
    // A run that stops early takes its record along, unless it resumed one:
    // the tiles that run completed stay, and so does the way to go on.
    const auto dropRecord = [&] {
        if (completed.isEmpty())
            record.finish();
    };
    std::unique_ptr<TileStore> store;
    if (toStore) {
        try {
            store = createTileStore(storeKind(job), storePath, *layout, overwrite);
        } catch (...) {
            folder.undo();
            throw;
        }
    }

    const CacheLimit cache(runCacheBytes());
    StageClock clock;
    // Reading the picture: JPEG's complaints stop it, and the first failure
    // GDAL reports names the damage.
    GdalReadWatch watch(layer.picture->facts().largeJpeg);
    if (layer.copy) {
        const StageClock::Scope reading(clock, WorkStage::Read);
        layer.copied = std::make_unique<PictureCopy>(layer.window.get(), *layer.copy, [&](double f) {
            state.stageProgress(ExportStage::Reading, f);
            return !state.stopping();
        });
        if (layer.copied->cancelled()) {
            dropRecord();
            folder.undo();  // nothing was written yet but the folder
            return ExportResult{true, 0, QString(), StageTimes{}};
        }
        layer.warp =
            std::make_unique<MercatorWarp>(layer.copied->dataset(), layer.picture->hasAlpha(), layer.pointsSystem,
                                           layer.method, job.grid);
    }
    state.stageProgress(ExportStage::Reading, 1.0);

    ExportResult result;
    const int threads = threadCount(job.threads);
    try {
        const TileNames names(folder, job.nameMask, job.format);
        TileEncoding encoding;
        encoding.format = job.format;
        encoding.quality = job.quality;
        encoding.lossless = job.lossless;
        encoding.fillColor = job.fillColor;
        encoding.tileSize = job.tileSize;
        WorkerPool pool(threads);
        const StopOnExit stopOnExit(state);

        const auto submitRow = [&](const TileRow& row) {
            if (row.zoom > layer.maxZoom || row.zoom < layer.lowestZoom || layer.levelCount == 0)
                return;
            forEachTileFile(layer.extent, row.zoom, [&](int64_t x, const std::vector<int64_t>& columns) {
                const QString path = store ? store->path() : names.path(row.zoom, x, row.y);
                pool.submit([&, row, x, columns, path] {
                    if (state.stopping())
                        return;
                    try {
                        const uint8_t* pixels = row.tile(columns.front());
                        size_t stride = row.stride;
                        std::vector<uint8_t> merged;
                        const int size = layer.tileSize;
                        for (size_t i = 1; i < columns.size(); ++i) {
                            const StageClock::Scope merging(clock, WorkStage::Pyramid);
                            merged.resize(size_t(size) * size_t(size) * 4);
                            mergeTiles(pixels, stride, row.tile(columns[i]), row.stride, merged.data(), size);
                            pixels = merged.data();
                            stride = size_t(size) * 4;
                        }
                        if (completed.contains(path)) {
                            state.tileDone(path, row.zoom, x, row.y);
                            return;
                        }
                        if (job.skipEmpty && !hasVisiblePixel(pixels, stride, size)) {
                            state.tileDone(QString(), row.zoom, x, row.y);
                            return;
                        }
                        QByteArray bytes;
                        {
                            const StageClock::Scope encodingTime(clock, WorkStage::Encode);
                            bytes = encodeTile(pixels, stride, encoding);
                        }
                        const StageClock::Scope writing(clock, WorkStage::Write);
                        if (store) {
                            store->put(row.zoom, x, row.y, bytes);
                        } else {
                            // A name the run creates is listed before its file
                            // appears; one it replaces is not (the old file comes
                            // back if the run is killed).
                            if (!replacing.contains(path))
                                record.add(path.mid(folder.path().size() + 1));
                            folder.makeFolderOf(path);
                            folder.writeFile(path, bytes);
                        }
                        state.tileDone(path, row.zoom, x, row.y);
                    } catch (...) {
                        state.fail(std::current_exception());
                    }
                });
            });
        };

        const LayerExtent& e = layer.extent;
        const int size = layer.tileSize;
        const TileSpan source = e.tiles(layer.topZoom());
        const int64_t columns = source.columns();
        const size_t stride = size_t(columns) * size_t(size) * 4;
        const size_t rowBytes = stride * size_t(size);
        const int64_t rowsPerBand = bandRows(rowBytes);
        const int64_t bandCount = layer.levelCount > 0 ? (source.rows() + rowsPerBand - 1) / rowsPerBand : 0;
        // Formats with an alpha band take the layer's transparency; JPEG has none.
        const int transparency = job.format != TileFormat::Jpeg ? std::clamp(job.transparency, 0, 255) : 0;
        TilePyramid pyramid(e, layer.lowestZoom, job.resampling, submitRow, size);

        state.stageStarted(ExportStage::Warping);
        const int64_t tilePhaseWall = wallNanoseconds();
        const int64_t tilePhaseCpu = processCpuNanoseconds();
        if (layer.warp)
            layer.warp->setStageClock(&clock);
        if (!layer.warp) {
            // Without control points there is nothing to warp: the picture is cut as it is.
            state.stageProgress(ExportStage::Warping, 1.0);
            state.stageStarted(ExportStage::Tiles);
        }
        bool complete = true;
        for (int64_t band = 0; band < bandCount; ++band) {
            if (state.stopping()) {
                complete = false;
                break;
            }
            const int64_t firstRow = source.firstY + band * rowsPerBand;
            const int64_t rows = std::min(rowsPerBand, source.lastY - firstRow + 1);
            auto memory = std::make_shared<std::vector<uint8_t>>(rowBytes * size_t(rows), uint8_t(0));
            if (layer.warp) {
                // Counted in tile rows: the last band may be lower than the others.
                const auto progress = [&](double f) {
                    state.stageProgress(ExportStage::Warping,
                                        (double(firstRow - source.firstY) + f * double(rows)) / double(source.rows()));
                    return !state.stopping();
                };
                bool warped = false;
                try {
                    if (band + 1 < bandCount) {
                        const int64_t nextRow = firstRow + rows;
                        const int64_t nextRows = std::min(rowsPerBand, source.lastY - nextRow + 1);
                        layer.warp->readAhead(e.sourceZoom, source.firstX * size, nextRow * size, int(columns * size),
                                              int(nextRows * size));
                    }
                    warped = layer.warp->warp(e.sourceZoom, source.firstX * size, firstRow * size, int(columns * size),
                                              int(rows * size), memory->data(), threads, progress);
                } catch (const ExportError& failure) {
                    throwReadingFailure(watch, failure);
                }
                if (!warped) {
                    complete = false;
                    break;
                }
                state.stageProgress(ExportStage::Warping, double(firstRow - source.firstY + rows) / double(source.rows()));
            } else {
                const StageClock::Scope reading(clock, WorkStage::Read);
                readRows(layer, firstRow * size, rows * size, stride, memory->data(), watch);
            }
            if (transparency > 0)
                applyTransparency(*memory, transparency);
            for (int64_t r = 0; r < rows; ++r) {
                TileRow row;
                row.zoom = layer.topZoom();
                row.tileSize = size;
                row.y = firstRow + r;
                row.firstX = source.firstX;
                row.columns = columns;
                row.stride = stride;
                row.pixels = memory->data() + size_t(r) * rowBytes;
                row.memory = memory;
                const StageClock::Scope levels(clock, WorkStage::Pyramid);
                pyramid.addSourceRow(row);
            }
            memory.reset();
            // Up to two bands' tiles may wait while the next band is warped:
            // enough to keep every core busy, still a bounded amount of memory.
            pool.waitUntilPendingAtMost(size_t(columns * rowsPerBand * 2));
        }
        if (complete && !state.stopping()) {
            if (layer.warp) {
                state.stageProgress(ExportStage::Warping, 1.0);
                state.stageStarted(ExportStage::Tiles);
            }
            const StageClock::Scope levels(clock, WorkStage::Pyramid);
            pyramid.finish();
        }
        pool.waitAll();
        result.times.tilePhaseWallSeconds = double(wallNanoseconds() - tilePhaseWall) * 1e-9;
        result.times.tilePhaseCpuSeconds = double(processCpuNanoseconds() - tilePhaseCpu) * 1e-9;
        if (layer.warp)
            layer.warp->setStageClock(nullptr);
        for (const WorkStage stage :
             {WorkStage::Read, WorkStage::Warp, WorkStage::Pyramid, WorkStage::Encode, WorkStage::Write})
            result.times.cpuSeconds[size_t(stage)] = clock.seconds(stage);
        state.rethrowFailure();
        result.tilesWritten = state.written();

        if (!cancel.isCancelled() && job.page) {
            cancel.checkpoint();
            if (!cancel.isCancelled()) {
                state.stageStarted(ExportStage::Page);
                QString text;
                for (const QString& line : pageTemplate)
                    text += line + QStringLiteral("\r\n");
                PageLayer shown;
                layerCentre(layer.extent, job.grid, shown.centerLon, shown.centerLat);
                shown.grid = job.grid;
                // The page counts the map's levels: a 512 tile of level z shows at map level z + 1.
                shown.startZoom = layer.maxZoom + layer.shift;
                shown.lowestZoom = layer.lowestZoom + layer.shift;
                shown.tileSize = layer.tileSize;
                const TileSpan top = layer.extent.tiles(layer.maxZoom);
                shown.firstX = top.firstX;
                shown.firstY = top.firstY;
                shown.lastX = top.lastX;
                shown.lastY = top.lastY;
                const PageSettings& page = *job.page;
                const QString filled = fillMapTemplate(
                    text, page.apiKey, page.title,
                    tileAddresses(pagePath, folder, maskWithExtension(job.nameMask, job.format)),
                    layer.warp ? page.background : MapType::None, page.controls, shown,
                    layer.warp ? page.backgroundUrl : QString());
                folder.writeFile(pagePath, textFileBytes(splitLines(filled)), OutputFolder::Kind::Page);
                result.pagePath = pagePath;
                state.stageProgress(ExportStage::Page, 1.0);
            }
        }
        // A stop asked for while the page was written still undoes the run;
        // past this point a pause is refused, so a stop confirmed later never
        // meets a run that already counts as done.
        if (!cancel.finish()) {
            if (store)
                store->undo();
            dropRecord();
            folder.undo();
            return ExportResult{true, 0, QString(), StageTimes{}};
        }
        if (store)
            store->commit();
    } catch (...) {
        if (store)
            store->undo();
        dropRecord();
        folder.undo();
        throw;
    }
    folder.commit();
    record.finish();
    return result;
}

}  // namespace tessaryx
