#pragma once
// Raster utilities over the GDAL C API.
#include <QString>
#include <QStringList>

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
// it in memory when width*height*5 + 10 MiB fits in MemAvailable, otherwise in
// a temporary GeoTIFF "GDT…" that releaseDataset deletes. nullptr on failure.
GDALDatasetH createRgbaRaster(int width, int height);
GDALDatasetH createMemRgbaRaster(int width, int height);
// The same raster always in a new temporary GeoTIFF "GDT…".
GDALDatasetH createTempRgbaRaster(int width, int height);
// Releases a dataset; a temporary GeoTIFF made by the functions above is
// deleted with it. Files of other datasets are never deleted.
void releaseDataset(GDALDatasetH ds);

// Owns a dataset and releases it with releaseDataset.
struct TDatasetReleaser {
    void operator()(void* ds) const { releaseDataset(static_cast<GDALDatasetH>(ds)); }
};
using TDatasetPtr = std::unique_ptr<void, TDatasetReleaser>;

// Copies any G/GA/RGB/RGBA picture into an RGBA working raster (dst, or a new
// memory raster when dst is null). Returns dst, or nullptr when the colour
// model is not supported, a progress report answered "stop" or GDAL failed to
// read or write a band (lastGdalError tells why); a raster it made
// itself is then released. Throws std::bad_alloc when the band buffer cannot
// be allocated.
GDALDatasetH convertToRgba(GDALDatasetH src, GDALDatasetH dst, GDALProgressFunc progress, void* progressArg);
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type);

// Creates every missing directory of path ("/" and "\" both separate; a
// relative path is taken from the current directory). New directories are
// put at the front of *created (innermost first).
bool createDirs(const QString& path, QStringList* created);
// Removes the (empty) directories in list order; removed ones leave the list.
bool removeDirs(QStringList& dirs);

}  // namespace tessaryx
