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

// Whether the exporter reads the file: a G, GA, RGB or RGBA raster of real samples.
bool isSupportedImageFile(const QString& fileName);
// Whether GDAL opens the file as a raster at all, whatever its colour model.
bool isRasterFile(const QString& fileName);
// The size of a raster file in pixels; false when GDAL cannot open it.
bool rasterSize(const QString& fileName, int& width, int& height);
// Writes a GeoTIFF copy of a raster file with a palette expanded to RGBA, for a
// picture whose colour model the exporter does not read. False when the file
// could not be read or the copy not written.
bool writeRgbaCopy(const QString& fileName, const QString& copyFileName);

}  // namespace tessaryx
