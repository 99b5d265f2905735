// The exporter's lifecycle: construction, open, close, unprepare, the execute
// wrapper, cleanUp and the maxZoom setter.
#include "tile_exporter.h"

#include "file_system.h"
#include "gdal_setup.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "internal/tile_exporter_access.h"
#include "internal/tile_exporter_steps.h"
#include "messages.h"
#include "tile_names.h"

#include <memory>
#include <utility>

namespace tessaryx {

// Rasters are allocated once here, and the other methods use m_rasters without a null check.
TileExporter::TileExporter() : m_rasters(std::make_unique<Rasters>()) {}

TileExporter::~TileExporter()
{
    // Rasters and their temporary files must not outlive the exporter.
    try {
        close();
    } catch (...) {
    }
}

void TileExporter::open()
{
    // Opening twice is refused; close() must come first.
    if (m_state != State::Closed)
        throw ExportError(msg::AlreadyOpen.arg(QString()));

    DatasetPtr image(
        GDALOpenEx(gdalPath(m_fileName).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!image)
        throw ExportError(msg::CannotOpenFile.arg(nameFilePart(m_fileName)));
    GDALDatasetH img = image.get();

    WorkingRaster raster;
    bool copied = false;
    if (m_options.testFlag(ExportOption::FastOpen)) {
        // The copy is made later by warp(); a picture it could not convert is
        // refused now, so that warp()'s false never hides this error.
        if (isSupportedDataset(img))
            raster = createRgbaRaster(GDALGetRasterXSize(img), GDALGetRasterYSize(img));
    } else {
        raster = convertToRgba(img, nullptr, nullptr);
        copied = true;
    }
    if (!raster)
        throw ExportError(msg::CannotConvertToRGBA);

    m_rasters->source = std::move(raster);
    m_pixelsCopied = copied;
    // Bounds left at −1 take the working raster's edges, and bounds set by the caller are kept.
    if (m_frameBounds.left == -1)
        m_frameBounds.left = 0;
    if (m_frameBounds.top == -1)
        m_frameBounds.top = 0;
    if (m_frameBounds.right == -1)
        m_frameBounds.right = GDALGetRasterXSize(m_rasters->source.get()) - 1;
    if (m_frameBounds.bottom == -1)
        m_frameBounds.bottom = GDALGetRasterYSize(m_rasters->source.get()) - 1;
    m_state = State::Open;
}

QSize TileExporter::pictureSize() const
{
    GDALDatasetH source = m_rasters->source.get();
    return source ? QSize(GDALGetRasterXSize(source), GDALGetRasterYSize(source)) : QSize();
}

// Drops the warped raster and returns to Open, keeping the opened source.
void TileExporter::unprepare()
{
    m_rasters->warped.reset();
    m_rasters->warpedIsSource = false;
    m_state = State::Open;
}

void TileExporter::close()
{
    // close works from any state and always ends Closed with no rasters.
    if (m_state == State::Closed)
        return;
    if (m_state >= State::Prepared)
        unprepare();
    // A warped raster left behind by a failed step goes too.
    m_rasters->warped.reset();
    m_rasters->warpedIsSource = false;
    m_rasters->source.reset();
    m_pixelsCopied = false;
    m_state = State::Closed;
}

bool TileExporter::execute()
{
    // execute brings the exporter up to Warped itself. A false from warp() means a handler asked
    // to stop, so no tile is cut.
    if (m_state < State::Warped && !warp())
        return false;
    // The lists describe only this run, so a later cleanUp removes only this run's output.
    m_createdDirs.clear();
    m_createdFiles.clear();
    // Tiles are filled exactly when the format is JPEG.
    const bool done = cutTiles(m_rasters->output(), m_sourceZoom, m_maxZoom, m_zoomCount, m_tileNameTemplate, m_tileFormat,
                               onTileCreated, this, m_tileFormat == TileFormat::Jpeg, m_fillColor, m_createdDirs,
                               m_createdFiles);
    if (!done && m_options.testFlag(ExportOption::CleanUpOnCancel))
        cleanUp();
    return done;
}

bool TileExporter::cleanUp()
{
    return removeCreated(m_createdFiles, m_createdDirs);
}

// Without control points the source level follows the requested maximum, as prepare() also does.
void TileExporter::setMaxZoom(int v)
{
    m_maxZoom = v;
    if (m_controlPoints.empty())
        m_sourceZoom = v;
}

}  // namespace tessaryx
