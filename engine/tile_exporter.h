#pragma once
// TileExporter: turns one picture and its control points into a tile layer.
// The implementation is split by step: tile_exporter.cpp (lifecycle),
// tile_grid.cpp (zoom levels, tile grid, prepare), warp.cpp (warp),
// tile_cutter.cpp (tile loop and mask check), map_page.cpp (map page).
#include "control_point.h"
#include "export_error.h"
#include "tile_grid.h"

#include <QFlags>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tessaryx {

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

class TileExporter {
public:
    enum class State { Closed, Open, Prepared, Warped };

    TileExporter();
    ~TileExporter();
    TileExporter(const TileExporter&) = delete;
    TileExporter& operator=(const TileExporter&) = delete;

    // The steps, each running the earlier ones it needs. Failures throw
    // ExportError (OutOfMemoryError when the pixels do not fit); false means
    // a handler asked to stop.
    //   open: reads the picture into an RGBA working copy (with FastOpen a
    //         blank one, the pixels are copied by warp).
    //   prepare: with control points, the source level and the output raster.
    //   warp: the picture into the map's Mercator, the frame cut out, the
    //         transparency applied.
    //   execute: the tiles; on a stop the files written are removed again when
    //         CleanUpOnCancel is set.
    //   cleanUp: removes what the last execute wrote; false when something stayed.
    void open();
    void close();
    void prepare();
    bool warp();
    bool execute();
    bool cleanUp();
    // The map page (html()) written to a file, UTF-8 with CR LF lines.
    void saveHtmlToFile(const QString& fileName);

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

    // The picture's size in pixels once open; empty while closed.
    QSize pictureSize() const;
    State state() const { return m_state; }
    int tileCount() const;
    // The page template filled in for this layer; throws ExportError before prepare().
    QString html() const;
    bool isGeoreferenced() const { return !m_controlPoints.empty(); }
    const QStringList& createdDirs() const { return m_createdDirs; }
    const QStringList& createdFiles() const { return m_createdFiles; }

private:
    // The working rasters, in GDAL's types (internal/tile_exporter_access.h).
    struct Rasters;

    void unprepare();
    bool hasFrame() const;
    friend int warpProgressBridge(double, const char*, void*);
    friend int copyProgressBridge(double, const char*, void*);
    friend class TileExporterAccess;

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
    std::unique_ptr<Rasters> m_rasters;
    State m_state = State::Closed;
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

}  // namespace tessaryx
