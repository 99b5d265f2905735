#pragma once
// One 256 x 256 tile turned into the bytes of its file.
#include "engine/export/export_job.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tessaryx {

// rgba: 256 rows of 256 pixels (bytes R, G, B, A), rows `stride` bytes apart.
// PNG keeps the four bands; JPEG has three, with fillColor where
// alpha is 128 or less, with GDAL's default quality. Throws ExportError.
QByteArray encodeTile(const uint8_t* rgba, size_t stride, TileFormat format, Rgb fillColor);

// Whether any pixel has alpha above 0.
bool hasVisiblePixel(const uint8_t* rgba, size_t stride);

}  // namespace tessaryx
