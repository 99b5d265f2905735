#pragma once
// TileExporter: turns one picture and its control points into a tile layer.
// The implementation is split by step: tile_exporter.cpp (lifecycle),
// tile_grid.cpp (zoom levels, tile grid, prepare), warp.cpp (warp),
// tile_cutter.cpp (tile loop and mask check), map_page.cpp (map page).
#include "control_point.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaryx {

inline constexpr int kTileSize = 256;
inline constexpr int kMaxZoomLevel = 23;

// Errors of the exporter; the message is Russian.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Memory ran out while copying the picture's pixels; what() is the Russian
// message (UTF-8), and callers that catch std::bad_alloc still catch it.
class OutOfMemoryError : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Недостаточно памяти"; }
};

enum class ExportOption { FastOpen = 0x1, CleanUpOnCancel = 0x2 };
Q_DECLARE_FLAGS(ExportOptions, ExportOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ExportOptions)
enum class TileFormat { Png, Jpeg };
enum class MapType { None, Map, Satellite, Hybrid };
enum class MapControl { TypeControl = 0x1, MiniMap = 0x2, ToolBar = 0x4, ScaleLine = 0x8, ScrollZoom = 0x10 };
Q_DECLARE_FLAGS(MapControls, MapControl)
Q_DECLARE_OPERATORS_FOR_FLAGS(MapControls)

// Inclusive pixel rectangle; -1 in a bound of the frame means "the picture's edge".
struct PixelRect {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    bool operator==(const PixelRect&) const = default;
};

class TileExporter;
using TileCreatedHandler =
    std::function<void(TileExporter* sender, const QString& fileName, int zoom, int xTile, int yTile, bool& cancel)>;
using ProgressHandler = std::function<void(TileExporter* sender, double completed, bool& cancel)>;

class TileExporter : public QObject {
public:
    enum class State { Closed, Open, Prepared, Warped };

    explicit TileExporter(QObject* owner = nullptr);
    ~TileExporter() override;

    // Name used in messages (the component's name): objectName().
    QString name() const { return objectName(); }

    virtual void open();
    virtual void close();
    virtual void prepare();
    virtual bool warp();
    virtual bool execute();
    virtual bool cleanUp();
    void saveHtmlToFile(const QString& fileName);

    // Properties
    bool active() const { return false; }
    void setActive(bool) {}
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& v) { m_fileName = v; }
    int maxZoom() const { return m_maxZoom; }
    void setMaxZoom(int v);
    int sourceZoom() const { return m_sourceZoom; }
    int zoomCount() const { return m_zoomCount; }
    void setZoomCount(int v) { m_zoomCount = v; }
    // Without control points the picture is cut unchanged from the world's corner.
    const std::vector<ControlPoint>& controlPoints() const { return m_controlPoints; }
    void setControlPoints(std::vector<ControlPoint> points) { m_controlPoints = std::move(points); }
    const PixelRect& frameBounds() const { return m_frameBounds; }
    void setFrameBounds(const PixelRect& v) { m_frameBounds = v; }
    ExportOptions options() const { return m_options; }
    void setOptions(ExportOptions v) { m_options = v; }
    const QString& tileNameTemplate() const { return m_tileNameTemplate; }
    void setTileNameTemplate(const QString& v) { m_tileNameTemplate = v; }
    TileFormat tileFormat() const { return m_tileFormat; }
    void setTileFormat(TileFormat v) { m_tileFormat = v; }
    uint8_t tileTransparency() const { return m_tileTransparency; }
    void setTileTransparency(uint8_t v) { m_tileTransparency = v; }
    uint32_t fillColor() const { return m_fillColor; }  // 0x00BBGGRR
    void setFillColor(uint32_t v) { m_fillColor = v; }
    const QStringList& htmlTemplate() const { return m_htmlTemplate; }
    void setHtmlTemplate(const QStringList& lines) { m_htmlTemplate = lines; }
    const QString& apiKey() const { return m_apiKey; }
    void setApiKey(const QString& v) { m_apiKey = v; }
    const QString& pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString& v) { m_pageTitle = v; }
    const QString& pageTileNameTemplate() const { return m_pageTileNameTemplate; }
    void setPageTileNameTemplate(const QString& v) { m_pageTileNameTemplate = v; }
    MapType backgroundMap() const { return m_backgroundMap; }
    void setBackgroundMap(MapType v) { m_backgroundMap = v; }
    MapControls mapControls() const { return m_mapControls; }
    void setMapControls(MapControls v) { m_mapControls = v; }
    TileCreatedHandler onTileCreated;
    ProgressHandler onWarpProgress;
    ProgressHandler onCopyProgress;

    GDALDatasetH sourceRaster() const { return m_source.get(); }
    GDALDatasetH warpedRaster() const { return warpedHandle(); }
    State state() const { return m_state; }
    int tileCount() const;
    QString html() const;
    bool isGeoreferenced() const { return !m_controlPoints.empty(); }
    const QStringList& createdDirs() const { return m_createdDirs; }
    const QStringList& createdFiles() const { return m_createdFiles; }

protected:
    virtual void unprepare();

private:
    bool hasFrame() const;
    GDALDatasetH warpedHandle() const { return m_warpedIsSource ? m_source.get() : m_warped.get(); }
    friend int warpProgressBridge(double, const char*, void*);
    friend int copyProgressBridge(double, const char*, void*);

    QString m_fileName;
    int m_sourceZoom = -1;
    int m_maxZoom = -1;
    int m_zoomCount = 0;
    std::vector<ControlPoint> m_controlPoints;
    PixelRect m_frameBounds;
    QString m_tileNameTemplate;
    TileFormat m_tileFormat = TileFormat::Png;
    uint8_t m_tileTransparency = 0;
    uint32_t m_fillColor = 0xFFFFFF;
    ExportOptions m_options = ExportOptions(ExportOption::FastOpen) | ExportOption::CleanUpOnCancel;
    // The picture's RGBA working copy and the warp's output. Without control
    // points and without a frame the working copy itself is the output: then
    // m_warped stays empty and m_warpedIsSource is set.
    WorkingRaster m_source;
    WorkingRaster m_warped;
    bool m_warpedIsSource = false;
    State m_state = TileExporter::State::Closed;
    bool m_pixelsCopied = false;
    QStringList m_htmlTemplate;
    QString m_apiKey;
    QString m_pageTitle;
    QString m_pageTileNameTemplate;
    MapType m_backgroundMap = MapType::None;
    MapControls m_mapControls = MapControls(MapControl::TypeControl) | MapControl::ToolBar;
    bool m_warpCancelled = false;
    QStringList m_createdDirs;
    QStringList m_createdFiles;
};

// ---------------------------------------------------------------------------
// Zoom levels and tile geometry (tile_grid.cpp). World sizes and world
// pixels are 64-bit: at zoom 23 the world is 2^31 pixels wide.
int64_t mapSize(int zoom);
double worldWidth(OGRSpatialReferenceH target);
int zoomForResolution(OGRSpatialReferenceH target, double pixelSize);
double resolutionAtZoom(int zoom, OGRSpatialReferenceH target);
void lonLatToWorldPixel(int zoom, OGRSpatialReferenceH source, double x, double y, int64_t& px, int64_t& py);
void lonLatToTile(int zoom, OGRSpatialReferenceH source, double x, double y,
                  int& xTile, int& yTile, int& xOffset, int& yOffset);
void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat);
void tileRange(GDALDatasetH raster, int srcZoom, int zoom,
                  int& xTile, int& yTile, int& xOffset, int& yOffset, int& columns, int& rows);
void fitGeoTransform(double gt[6], int& width, int& height, double ry, double rx);
bool isEmptyGeoTransform(const double gt[6]);

// ---------------------------------------------------------------------------
// Warping helpers (warp.cpp)
void maskOutsideFrame(GDALDatasetH raster, const PixelRect& frame, int alphaBand);
PixelRect opaqueBounds(GDALDatasetH raster, int alphaBand);
// A copy of the window in a new working raster, georeferenced like the window;
// empty when the window is empty, reaches outside the raster or cannot be copied.
WorkingRaster copyWindow(GDALDatasetH raster, const PixelRect& rect);
void applyTransparency(GDALDatasetH raster, int amount, int alphaBand);

// ---------------------------------------------------------------------------
// Tiles (tile_cutter.cpp)
bool checkTileNameMask(const QString& mask, QString& message);
bool cutTiles(GDALDatasetH raster, int srcZoom, int maxZoom, int zoomCount, const QString& nameTemplate,
              TileFormat format, const TileCreatedHandler& onCreateTile, TileExporter* sender,
              bool fill, uint32_t fillColor, QStringList& createdDirs, QStringList& createdFiles);
// The window is 64-bit: at zoom 23 one tile of level 0 covers 2^31 pixels.
void writeTile(GDALDatasetH raster, int64_t x, int64_t y, int64_t w, int64_t h, int tw, int th, const QString& driver,
               const QString& fileName, bool fill, uint32_t fillColor);
void fillTransparent(GDALDatasetH raster, uint32_t color, int alphaBand, int threshold);
// The first bandCount bands in a new memory dataset; empty on failure.
DatasetPtr copyBands(GDALDatasetH raster, int bandCount);

// ---------------------------------------------------------------------------
// Map page (map_page.cpp)
QString escapeHtmlText(const QString& text);
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        double centerLon, double centerLat, int startZoom);

}  // namespace tessaryx
