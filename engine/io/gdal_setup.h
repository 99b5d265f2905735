#pragma once
// Starting GDAL and asking it about picture files; for callers that must not
// see GDAL itself.
#include <QByteArray>
#include <QString>

namespace tessaryx {

// Registers the drivers, sets GDAL_DATA to dataDir when it is not empty, and
// keeps GDAL's messages from reaching the terminal.
void initGdal(const QString& dataDir);
// A path as GDAL wants it: "\" turned into "/", UTF-8 bytes.
QByteArray gdalPath(const QString& path);

// Whether the file is a G, GA, RGB or RGBA raster of real samples (the export
// also reads palette pictures; the window copies those as it shows them).
bool isSupportedImageFile(const QString& fileName);
// The size of a raster file in pixels; false when GDAL cannot open it, with
// *error (when given) saying why: the system's reason, no picture, or damage.
bool rasterSize(const QString& fileName, int& width, int& height, QString* error = nullptr);

}  // namespace tessaryx
