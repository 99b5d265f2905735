#pragma once
// TKVTiler: turns one picture and its control points into a tile layer.
// The implementation is split by step: kvtools.cpp (lifecycle), kvtgeometry.cpp
// (zoom levels, tile grid, Prepare), kvtwarp.cpp (Warp), kvttiles.cpp (tile
// loop and mask check), kvthtml.cpp (map page).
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

// The control points' system: Krassowsky ellipsoid, no datum shift.
inline constexpr const char* kGCPProjection = "+proj=longlat +ellps=krass +no_defs";
inline constexpr int kTileSize = 256;
inline constexpr int kMaxZoomLevel = 23;

// Errors of the tiler; the message is Russian.
class EKVTError : public std::runtime_error {
public:
    explicit EKVTError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Memory ran out while copying the picture's pixels; what() is the Russian
// message (UTF-8), and callers that catch std::bad_alloc still catch it.
class EKVTOutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Недостаточно памяти"; }
};

enum TKVTilerState { ktsClosed, ktsOpen, ktsPrepared, ktsWarped };
enum TKVTOption { ktoFastOpen = 0x1, ktoCleanUpOnCancel = 0x2 };
Q_DECLARE_FLAGS(TKVTOptions, TKVTOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKVTOptions)
enum TKVTileFormat { ktfPNG, ktfJPEG };
enum TKVTMapType { mtNone, mtMap, mtSatellite, mtHybrid };
enum TKVTMapControl {
    mcTypeControl = 0x1, mcMiniMap = 0x2, mcToolBar = 0x4, mcScaleLine = 0x8, mcScrollZoom = 0x10
};
Q_DECLARE_FLAGS(TKVTMapControls, TKVTMapControl)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKVTMapControls)

// Inclusive pixel rectangle; -1 in a bound of the frame means "the picture's edge".
struct TKVTRect {
    int Left = -1;
    int Top = -1;
    int Right = -1;
    int Bottom = -1;
    bool operator==(const TKVTRect&) const = default;
};

class TKVTiler;
using TKVTilingProgressEvent =
    std::function<void(TKVTiler* Sender, const QString& FileName, int zoom, int xTile, int yTile, bool& doCancel)>;
using TKVTWarpProgressEvent = std::function<void(TKVTiler* Sender, double Completed, bool& DoCancel)>;

class TKVTiler : public QObject {
public:
    explicit TKVTiler(QObject* AOwner = nullptr);
    ~TKVTiler() override;

    // Name used in messages (the component's name): objectName().
    QString Name() const { return objectName(); }

    virtual void Open();
    virtual void Close();
    virtual void Prepare();
    virtual bool Warp();
    virtual bool Execute();
    virtual bool CleanUp();
    void SaveHTMLToFile(const QString& fileName);

    // Properties
    bool Active() const { return false; }
    void SetActive(bool) {}
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& v) { FFileName = v; }
    int MaxZoom() const { return FMaxZoom; }
    void SetMaxZoom(int v);
    int SrcZoom() const { return FSrcZoom; }
    int ZoomCount() const { return FZoomCount; }
    void SetZoomCount(int v) { FZoomCount = v; }
    TGDTGCPList& GCPs() { return FGCPs; }
    const TKVTRect& FrameBounds() const { return FFrameBounds; }
    void SetFrameBounds(const TKVTRect& v) { FFrameBounds = v; }
    TKVTOptions Options() const { return FOptions; }
    void SetOptions(TKVTOptions v) { FOptions = v; }
    const QString& TileNameTemplate() const { return FTileNameTemplate; }
    void SetTileNameTemplate(const QString& v) { FTileNameTemplate = v; }
    TKVTileFormat TileFormat() const { return FTileFormat; }
    void SetTileFormat(TKVTileFormat v) { FTileFormat = v; }
    uint8_t TileTransparency() const { return FTileTransparency; }
    void SetTileTransparency(uint8_t v) { FTileTransparency = v; }
    uint32_t TileTransparentColor() const { return FTileTransparentColor; }  // 0x00BBGGRR
    void SetTileTransparentColor(uint32_t v) { FTileTransparentColor = v; }
    const QStringList& HTMLTemplate() const { return FHTMLTemplateList; }
    void SetHTMLTemplate(const QStringList& lines) { FHTMLTemplateList = lines; }
    const QString& HTMLAPIKey() const { return FHTMLAPIKey; }
    void SetHTMLAPIKey(const QString& v) { FHTMLAPIKey = v; }
    const QString& HTMLTitle() const { return FHTMLTitle; }
    void SetHTMLTitle(const QString& v) { FHTMLTitle = v; }
    const QString& HTMLTileNameTemplate() const { return FHTMLTileNameTemplate; }
    void SetHTMLTileNameTemplate(const QString& v) { FHTMLTileNameTemplate = v; }
    TKVTMapType HTMLBackgroundMap() const { return FHTMLBackgroundMap; }
    void SetHTMLBackgroundMap(TKVTMapType v) { FHTMLBackgroundMap = v; }
    TKVTMapControls HTMLMapControls() const { return FHTMLMapControls; }
    void SetHTMLMapControls(TKVTMapControls v) { FHTMLMapControls = v; }
    TKVTilingProgressEvent OnCreateTile;
    TKVTWarpProgressEvent OnWarpProgress;
    TKVTWarpProgressEvent OnPrepareProgress;

    GDALDatasetH SourceDatasetH() const { return FSrcDSH; }
    GDALDatasetH WarpedDatasetH() const { return FWarpedDSH; }
    TKVTilerState State() const { return FState; }
    int TileCount() const;
    QString HTML() const;
    bool IsGeoReferenced() const { return FGCPs.Count() > 0; }
    const QStringList& CreatedDirs() const { return FCreatedDirs; }
    const QStringList& CreatedFiles() const { return FCreatedFiles; }

protected:
    virtual void Unprepare();

private:
    bool HasFrame() const;
    friend int WarpBridge(double, const char*, void*);
    friend int PrepareBridge(double, const char*, void*);

    QString FFileName;
    int FSrcZoom = -1;
    int FMaxZoom = -1;
    int FZoomCount = 0;
    TGDTGCPList FGCPs;
    TKVTRect FFrameBounds;
    QString FTileNameTemplate;
    TKVTileFormat FTileFormat = ktfPNG;
    uint8_t FTileTransparency = 0;
    uint32_t FTileTransparentColor = 0xFFFFFF;
    TKVTOptions FOptions = TKVTOptions(ktoFastOpen) | ktoCleanUpOnCancel;
    GDALDatasetH FSrcDSH = nullptr;
    GDALDatasetH FWarpedDSH = nullptr;
    TKVTilerState FState = ktsClosed;
    bool FRasterDataCopied = false;
    QStringList FHTMLTemplateList;
    QString FHTMLAPIKey;
    QString FHTMLTitle;
    QString FHTMLTileNameTemplate;
    TKVTMapType FHTMLBackgroundMap = mtNone;
    TKVTMapControls FHTMLMapControls = TKVTMapControls(mcTypeControl) | mcToolBar;
    bool FCancelRequestedOnWarp = false;
    QStringList FCreatedDirs;
    QStringList FCreatedFiles;
};

// ---------------------------------------------------------------------------
// Zoom levels and tile geometry (kvtgeometry.cpp). World sizes and world
// pixels are 64-bit: at zoom 23 the world is 2^31 pixels wide.
int64_t MapSize(int zoom);
double WorldWidth(OGRSpatialReferenceH target);
int ZoomForResolution(OGRSpatialReferenceH target, double pixelSize);
double ResolutionAtZoom(int zoom, OGRSpatialReferenceH target);
void LonLatToWorldPixel(int zoom, OGRSpatialReferenceH source, double x, double y, int64_t& px, int64_t& py);
void LonLatToTile(int zoom, OGRSpatialReferenceH source, double x, double y,
                  int& xTile, int& yTile, int& xOffset, int& yOffset);
void PixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat);
void GetTileRange(GDALDatasetH raster, int srcZoom, int zoom,
                  int& xTile, int& yTile, int& xOffset, int& yOffset, int& columns, int& rows);
void FitGeoTransform(double gt[6], int& width, int& height, double ry, double rx);
bool IsEmptyGeoTransform(const double gt[6]);

// ---------------------------------------------------------------------------
// Warping helpers (kvtwarp.cpp)
void MaskOutsideFrame(GDALDatasetH raster, const TKVTRect& frame, int alphaBand);
TKVTRect GetOpaqueBounds(GDALDatasetH raster, int alphaBand);
GDALDatasetH CopyWindow(GDALDatasetH raster, const TKVTRect& rect, const QString& driverName, const QString& datasetName);
void ApplyTransparency(GDALDatasetH raster, int amount, int alphaBand);

// ---------------------------------------------------------------------------
// Tiles (kvttiles.cpp)
bool CheckTileNameMask(const QString& mask, QString& message);
bool CutTiles(GDALDatasetH raster, int srcZoom, int maxZoom, int zoomCount, const QString& nameTemplate,
              TKVTileFormat format, const TKVTilingProgressEvent& onCreateTile, TKVTiler* sender,
              bool fill, uint32_t fillColor, QStringList& createdDirs, QStringList& createdFiles);
// The window is 64-bit: at zoom 23 one tile of level 0 covers 2^31 pixels.
void WriteTile(GDALDatasetH raster, int64_t x, int64_t y, int64_t w, int64_t h, int tw, int th, const QString& driver,
               const QString& fileName, bool fill, uint32_t fillColor);
void FillTransparent(GDALDatasetH raster, uint32_t color, int alphaBand, int threshold);
GDALDatasetH CopyBands(GDALDatasetH raster, int bandCount, const QString& driverName, const QString& datasetName);

// ---------------------------------------------------------------------------
// Map page (kvthtml.cpp)
QString EscapeHTMLText(const QString& text);
QString FillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, TKVTMapType backgroundMap, TKVTMapControls controls,
                        double centerLon, double centerLat, int startZoom);
