#pragma once
// Raster utilities over the GDAL C API: colour models, RGBA working rasters
// and the pixel copy into them.
#include "internal/gdal_handles.h"

#include <QString>

#include <gdal.h>

#include <cstddef>
#include <cstdint>

namespace tessaryx {

enum class ColorModel { Unknown, G, GA, RGB, RGBA, CMY, CMYK, CMYA, CMYKA, Paletted };
QString colorModelName(ColorModel model);  // "Unknown", "G", "GA", ...

ColorModel colorModel(GDALDatasetH ds);
// A G, GA, RGB or RGBA raster of real samples: what convertToRgba reads.
bool isSupportedDataset(GDALDatasetH ds);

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
// Turns the samples of the given type in the buffer into bytes, in place from
// the buffer's start: integers keep their high byte (signed ones by magnitude),
// floats from 0..1 are scaled to 0..255 and wrap. Returns the buffer.
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type);

// A memory raster over the caller's bytes, which must outlive it: `bands`
// Byte bands (red, green, blue, alpha), band b starting at pixels + b - 1,
// pixelSpace bytes from pixel to pixel and lineSpace from row to row. Empty on
// failure.
DatasetPtr datasetOverPixels(const uint8_t* pixels, int width, int height, int bands, int pixelSpace,
                             size_t lineSpace);

}  // namespace tessaryx
