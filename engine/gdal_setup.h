#pragma once
// Starting GDAL and asking it about picture files; for callers that must not
// see GDAL itself.
#include <QByteArray>
#include <QString>

namespace tessaryx {

// Registers the drivers, sets GDAL_DATA to dataDir when it is not empty, and
// captures GDAL's messages instead of letting them reach the terminal.
void initGdal(const QString& dataDir);
// GDAL's last captured error message (failures only; empty when none).
QString lastGdalError();
// A path as GDAL wants it: "\" turned into "/", UTF-8 bytes.
QByteArray gdalPath(const QString& path);

// Whether the file is a G, GA, RGB or RGBA raster of real samples (the export
// also reads palette pictures; the window copies those as it shows them).
bool isSupportedImageFile(const QString& fileName);
// The size of a raster file in pixels; false when GDAL cannot open it.
bool rasterSize(const QString& fileName, int& width, int& height);

}  // namespace tessaryx
