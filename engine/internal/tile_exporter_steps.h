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
double worldWidth(OGRSpatialReferenceH target);
int zoomForResolution(OGRSpatialReferenceH target, double pixelSize);
double resolutionAtZoom(int zoom, OGRSpatialReferenceH target);
void lonLatToWorldPixel(int zoom, OGRSpatialReferenceH source, double x, double y, int64_t& px, int64_t& py);
void lonLatToTile(int zoom, OGRSpatialReferenceH source, double x, double y,
                  int& xTile, int& yTile, int& xOffset, int& yOffset);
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
bool cutTiles(GDALDatasetH raster, int srcZoom, int maxZoom, int zoomCount, const QString& nameTemplate,
              TileFormat format, const TileCreatedHandler& onCreateTile, TileExporter* sender,
              bool fill, uint32_t fillColor, QStringList& createdDirs, QStringList& createdFiles);
// The window is 64-bit: at zoom 23 one tile of level 0 covers 2^31 pixels.
void writeTile(GDALDatasetH raster, int64_t x, int64_t y, int64_t w, int64_t h, int tw, int th, const QString& driver,
               const QString& fileName, bool fill, uint32_t fillColor);
void fillTransparent(GDALDatasetH raster, uint32_t color, int alphaBand, int threshold);
// The first bandCount bands in a new memory dataset; empty on failure.
DatasetPtr copyBands(GDALDatasetH raster, int bandCount);

}  // namespace tessaryx
