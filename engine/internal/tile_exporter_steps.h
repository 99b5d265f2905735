#pragma once
// The exporter's steps as functions over GDAL rasters, shared by its step files
// and tested on their own; not for callers outside the engine.
#include "internal/gdal_handles.h"
#include "tile_exporter.h"

#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdint>

namespace tessaryx {

// ---------------------------------------------------------------------------
// Zoom levels and tile geometry (tile_grid.cpp). World sizes and world
// pixels are 64-bit: at zoom 23 the world is 2^31 pixels wide.
// The world's width (-180 to 180 degrees) in the target system's units.
double worldWidth(OGRSpatialReferenceH target);
// The level whose pixel size is nearest to pixelSize (target units); negative
// when there is none.
int zoomForResolution(OGRSpatialReferenceH target, double pixelSize);
double resolutionAtZoom(int zoom, OGRSpatialReferenceH target);
// A point of the source system (the control points' own when null) as a
// world pixel, and as a tile with the offset inside it.
void lonLatToWorldPixel(int zoom, OGRSpatialReferenceH source, double x, double y, int64_t& px, int64_t& py);
void lonLatToTile(int zoom, OGRSpatialReferenceH source, double x, double y,
                  int& xTile, int& yTile, int& xOffset, int& yOffset);
// The tiles a raster of level srcZoom covers at zoom: the first tile, the
// raster corner's offset in it, and how many columns and rows.
void tileRange(GDALDatasetH raster, int srcZoom, int zoom,
               int& xTile, int& yTile, int& xOffset, int& yOffset, int& columns, int& rows);
// Gives the geotransform pixels rx wide and ry high over the same area and
// the raster size to match; throws ExportError when no raster can be that size.
void fitGeoTransform(double gt[6], int& width, int& height, double ry, double rx);
bool isEmptyGeoTransform(const double gt[6]);

// ---------------------------------------------------------------------------
// Warping helpers (warp.cpp)
// Makes everything outside the frame transparent (adding the alpha band when
// the raster has none).
void maskOutsideFrame(GDALDatasetH raster, const PixelRect& frame, int alphaBand);
// The smallest rectangle around the pixels with alpha above 0 (all -1 when
// there is none; the whole raster when it has no alpha band).
PixelRect opaqueBounds(GDALDatasetH raster, int alphaBand);
// A copy of the window in a new working raster, georeferenced like the window;
// empty when the window is empty, reaches outside the raster or cannot be copied.
WorkingRaster copyWindow(GDALDatasetH raster, const PixelRect& rect);
// Lowers every alpha by amount (0..255), not below 0; a raster without an
// alpha band gets one of 255 - amount.
void applyTransparency(GDALDatasetH raster, int amount, int alphaBand);

// ---------------------------------------------------------------------------
// Tiles (tile_cutter.cpp)
// Writes the tiles of zoomCount levels from maxZoom down, named by the
// template's %z, %x and %y. createdDirs is replaced by the directories it
// makes, createdFiles gets the files it writes. False when onCreateTile asked
// to stop; failures throw ExportError, after removing what the run wrote when
// the sender's options ask for clean-up.
bool cutTiles(GDALDatasetH raster, int srcZoom, int maxZoom, int zoomCount, const QString& nameTemplate,
              TileFormat format, const TileCreatedHandler& onCreateTile, TileExporter* sender,
              bool fill, uint32_t fillColor, QStringList& createdDirs, QStringList& createdFiles);
// One tile of tw x th pixels from the raster window (x, y, w, h), filled
// (JPEG) or left transparent where the window leaves the raster. The window
// is 64-bit: at zoom 23 one tile of level 0 covers 2^31 pixels.
void writeTile(GDALDatasetH raster, int64_t x, int64_t y, int64_t w, int64_t h, int tw, int th, const QString& driver,
               const QString& fileName, bool fill, uint32_t fillColor);
// Paints the colour (0x00BBGGRR) where alpha is at most threshold.
void fillTransparent(GDALDatasetH raster, uint32_t color, int alphaBand, int threshold);
// The first bandCount bands in a new memory dataset; empty on failure.
DatasetPtr copyBands(GDALDatasetH raster, int bandCount);

}  // namespace tessaryx
