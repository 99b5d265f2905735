#pragma once
// Raster utilities over the GDAL C API: colour models, sample conversion and
// memory rasters over the engine's own pixels.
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
