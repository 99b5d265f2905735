#pragma once
// Raster utilities over the GDAL C API.
#include <QString>
#include <QStringList>

#include "internal/gdal_handles.h"

#include <gdal.h>

#include <memory>
#include <vector>

namespace tessaryx {

// ---------------------------------------------------------------------------
// Raster utilities

enum class ColorModel { Unknown, G, GA, RGB, RGBA, CMY, CMYK, CMYA, CMYKA, Paletted };
QString colorModelName(ColorModel model);  // "Unknown", "G", "GA", ...

// Registers the drivers, sets GDAL_DATA to dataDir when it is not empty, and
// captures GDAL's messages instead of letting them reach the terminal.
void initGdal(const QString& dataDir);
// GDAL's last captured error message (failures only; empty when none).
QString lastGdalError();
// A path as GDAL wants it: "\" turned into "/", UTF-8 bytes.
QByteArray gdalPath(const QString& path);

ColorModel colorModel(GDALDatasetH ds);
bool isSupportedDataset(GDALDatasetH ds);
bool isSupportedImageFile(const QString& fileName);

// Working rasters: 4 Byte bands R, G, B, A, all zero. createRgbaRaster keeps
// it in memory when width*height*5 + 10 MiB fits in the memory available,
// otherwise in a temporary GeoTIFF "GDT…" deleted with the raster. Empty on
// failure.
WorkingRaster createRgbaRaster(int width, int height);
WorkingRaster createMemRgbaRaster(int width, int height);
// The same raster always in a new temporary GeoTIFF "GDT…".
WorkingRaster createTempRgbaRaster(int width, int height);

// Copies any G/GA/RGB/RGBA picture into the RGBA raster dst (scaled to its
// size). False when the colour model is not supported, a progress report
// answered "stop" or GDAL failed to read or write a band (lastGdalError tells
// why). Throws std::bad_alloc when the band buffer cannot be allocated.
bool convertToRgba(GDALDatasetH src, GDALDatasetH dst, GDALProgressFunc progress, void* progressArg);
// The same into a new memory raster of the picture's size; empty when the copy
// failed as above.
WorkingRaster convertToRgba(GDALDatasetH src, GDALProgressFunc progress, void* progressArg);
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type);

// Creates every missing directory of path ("/" and "\" both separate; a
// relative path is taken from the current directory). New directories are
// put at the front of *created (innermost first).
bool createDirs(const QString& path, QStringList* created);
// Removes the (empty) directories in list order; removed ones leave the list.
bool removeDirs(QStringList& dirs);

}  // namespace tessaryx
