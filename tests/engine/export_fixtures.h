#pragma once
// Pictures and georeference for the export tests: small RGBA rasters, a
// synthetic map whose longitude and latitude grow linearly with the pixel,
// and readers for the tiles that come out.
#include "engine_test_util.h"

#include "engine/points/control_point.h"
#include "engine/io/gdal_setup.h"
#include "engine/export/export_job.h"
#include "engine/export/export_runner.h"
#include "engine/grid/tile_grid.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tessaryx::export_fixtures {


struct Rgba {
    unsigned char r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
inline void PrintTo(const Rgba& p, std::ostream* os)
{
    *os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
using PixelFunc = std::function<Rgba(int x, int y)>;

// An RGBA MEM raster filled by f.
inline DatasetPtr makeRgba(int width, int height, const PixelFunc& f)
{
    return test_util::makeMemDataset(width, height, GDT_Byte,
                                    {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                    [&](int band, int x, int y) {
                                        const Rgba p = f(x, y);
                                        return double(band == 1 ? p.r : band == 2 ? p.g : band == 3 ? p.b : p.a);
                                    });
}

inline Rgba opaque(unsigned char r, unsigned char g, unsigned char b) { return Rgba{r, g, b, 255}; }

// Writes a picture as PNG: RGB when every pixel is opaque (as most pictures
// are, and as the warp's own kernel takes them), RGBA otherwise.
inline QString savePng(const test_util::TempFolder& folder, const QString& name, int width, int height,
                       const PixelFunc& f)
{
    bool opaqueEverywhere = true;
    for (int y = 0; y < height && opaqueEverywhere; ++y)
        for (int x = 0; x < width && opaqueEverywhere; ++x)
            opaqueEverywhere = f(x, y).a == 255;
    DatasetPtr ds = makeRgba(width, height, f);
    if (opaqueEverywhere)
        ds = test_util::makeMemDataset(width, height, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                       [&](int band, int x, int y) {
                                           const Rgba p = f(x, y);
                                           return double(band == 1 ? p.r : band == 2 ? p.g : p.b);
                                       });
    const QString path = folder.path(name);
    EXPECT_TRUE(test_util::saveDataset(ds.get(), path, "PNG"));
    return path;
}

inline Rgba pixelAt(GDALDatasetH ds, int x, int y)
{
    unsigned char v[4] = {0, 0, 0, 255};
    const int bands = std::min(4, GDALGetRasterCount(ds));
    for (int b = 1; b <= bands; ++b)
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, x, y, 1, 1, &v[b - 1], 1, 1, GDT_Byte, 0, 0) != CE_None)
            ADD_FAILURE() << "cannot read pixel";
    return Rgba{v[0], v[1], v[2], v[3]};
}

inline DatasetPtr openRaster(const QString& path)
{
    return DatasetPtr(GDALOpen(gdalPath(path).constData(), GA_ReadOnly));
}

// A map whose longitude grows by lonStep a pixel to the east and whose latitude
// falls by latStep a pixel to the south, from (lon0, lat0) at the corner of pixel (0, 0).
struct LinearMap {
    double lon0 = 37.60;
    double lat0 = 55.76;
    double lonStep = 0.0001;
    double latStep = 0.0000574;  // about square pixels in the Mercator at this latitude
    int width = 200;
    int height = 150;

    double lon(double px) const { return lon0 + px * lonStep; }
    double lat(double py) const { return lat0 - py * latStep; }

    // Four corners and the centre as control points.
    std::vector<ControlPoint> controlPoints() const
    {
        const int xs[] = {0, width, 0, width, width / 2};
        const int ys[] = {0, 0, height, height, height / 2};
        std::vector<ControlPoint> points;
        for (int i = 0; i < 5; ++i)
            points.push_back({i + 1, xs[i], ys[i], lon(xs[i]), lat(ys[i])});
        return points;
    }
};

// Centre of the pixels that are clearly red (the test marks), or (-1, -1).
inline void redCentroid(GDALDatasetH ds, double& cx, double& cy)
{
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    const std::vector<unsigned char> r = test_util::readBand(ds, 1);
    const std::vector<unsigned char> g = test_util::readBand(ds, 2);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (r[i] > 160 && g[i] < 100) {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
        }
    cx = n > 0 ? sx / n : -1;
    cy = n > 0 ? sy / n : -1;
}

// Every file under root, as paths relative to it with "/" separators, sorted.
inline QStringList filesUnder(const QString& root)
{
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        const QDir d(dir);
        for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                out << QDir(root).relativeFilePath(fi.filePath());
        }
    };
    walk(root);
    out.sort();
    return out;
}

// Hears a run: the stages in order, every tile reported, and the progress.
// cancelAt > 0 cancels the run when that many tiles have been written.
class RecordingSink : public ProgressSink {
public:
    explicit RecordingSink(CancelToken* token = nullptr, int cancelAt = 0) : m_token(token), m_cancelAt(cancelAt) {}

    void stageStarted(ExportStage stage) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stages.push_back(stage);
    }
    void stageProgress(ExportStage stage, double fraction) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double& last = lastProgress[stage];
        if (fraction < last)
            falling = true;
        last = fraction;
    }
    void tileWritten(const QString& path, int zoom, int, int, int written, int total) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        paths << path;
        zooms.push_back(zoom);
        writtenCounts.push_back(written);
        totals.push_back(total);
        if (m_token && m_cancelAt > 0 && written == m_cancelAt)
            m_token->cancel();
    }

    std::vector<ExportStage> stages;
    std::map<ExportStage, double> lastProgress;
    bool falling = false;
    QStringList paths;
    std::vector<int> zooms;
    std::vector<int> writtenCounts;
    std::vector<int> totals;

private:
    std::mutex m_mutex;
    CancelToken* m_token;
    int m_cancelAt;
};

// Runs a job to its end; the run's failures pass through.
inline ExportResult runToEnd(const ExportJob& job, RecordingSink* sink = nullptr)
{
    RecordingSink own;
    CancelToken token;
    return runExport(job, sink ? *sink : own, token);
}

// The message of the ExportError a call throws; empty when it throws none.
inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ExportError& e) {
        return e.message();
    }
    return QString();
}

// The tiles of one level named "z/x/y.png" (or .jpg) put together: RGBA rows
// from tile (firstX, firstY) on, transparent where there is no tile.
struct Mosaic {
    int64_t firstX = 0;
    int64_t firstY = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    Rgba at(int x, int y) const
    {
        const unsigned char* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    }
};

inline Mosaic mosaic(const QString& root, int zoom, const char* extension = "png")
{
    Mosaic m;
    const QDir levelDir(root + QStringLiteral("/%1").arg(zoom));
    std::vector<std::pair<std::pair<int64_t, int64_t>, QString>> tiles;
    for (const QString& x : levelDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& y : QDir(levelDir.filePath(x)).entryList({QStringLiteral("*.") + extension}, QDir::Files))
            tiles.push_back({{x.toLongLong(), QFileInfo(y).completeBaseName().toLongLong()},
                             levelDir.filePath(x) + QLatin1Char('/') + y});
    if (tiles.empty())
        return m;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const auto& t : tiles) {
        x0 = std::min(x0, t.first.first);
        x1 = std::max(x1, t.first.first);
        y0 = std::min(y0, t.first.second);
        y1 = std::max(y1, t.first.second);
    }
    m.firstX = x0;
    m.firstY = y0;
    m.width = int(x1 - x0 + 1) * kTileSize;
    m.height = int(y1 - y0 + 1) * kTileSize;
    m.rgba.assign(size_t(m.width) * size_t(m.height) * 4, 0);
    for (const auto& t : tiles) {
        const DatasetPtr tile = openRaster(t.second);
        const int bands = GDALGetRasterCount(tile.get());
        const int ox = int(t.first.first - x0) * kTileSize;
        const int oy = int(t.first.second - y0) * kTileSize;
        for (int b = 1; b <= 4; ++b) {
            std::vector<unsigned char> band(size_t(kTileSize) * kTileSize, 255);
            if (b <= bands)
                band = test_util::readBand(tile.get(), b);
            for (int y = 0; y < kTileSize; ++y)
                for (int x = 0; x < kTileSize; ++x)
                    m.rgba[((size_t(oy + y)) * size_t(m.width) + size_t(ox + x)) * 4 + size_t(b - 1)] =
                        band[size_t(y) * kTileSize + size_t(x)];
        }
    }
    return m;
}

// A GeoPackage or MBTiles file opened by GDAL's own driver at one level.
inline DatasetPtr openStore(const QString& path, const char* driver, int zoom)
{
    const std::string zoomOption = "ZOOM_LEVEL=" + std::to_string(zoom);
    const char* drivers[] = {driver, nullptr};
    const char* options[] = {zoomOption.c_str(), nullptr};
    return DatasetPtr(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers,
                                 options, nullptr));
}

}  // namespace tessaryx::export_fixtures
