#pragma once
// A picture file as its header describes it, before any pixel is read: opened
// with the true reason when that fails, and checked against the file's length
// so that a header claiming far more pixels than the file can hold is taken
// for what it is, a damaged file.
#include "engine/io/gdal_handles.h"

#include <QString>

#include <cstdint>

namespace tessaryx {

struct PictureFacts {
    int width = 0;
    int height = 0;
    QString driver;  // GDAL's short name
    // Decoded from its start whenever rows above the last one decoded are
    // wanted again (JPEG, PNG, GIF, RLE-compressed BMP).
    bool sequential = false;
    // Memory the decoder itself holds while the picture is read: the whole
    // picture for some formats (a GIF, an RLE BMP, a progressive JPEG's
    // coefficients), one block for a TIFF.
    int64_t decoderBytes = 0;
    // A progressive JPEG whose coefficients pass GDAL's own 100 MB limit; the
    // reading must allow them (GdalReadWatch) once the budget holds them.
    bool largeJpeg = false;
};

// Opens the picture read-only with the given drivers (nullptr: any). Throws
// ExportError: the file cannot be read (with the system's reason), no driver
// knows it (msg::CannotOpenFile), or the driver that knows it failed
// (msg::PictureDamaged with GDAL's reason).
DatasetPtr openPictureFile(const QString& path, const char* const* drivers = nullptr);

// The facts of an opened picture. Throws ExportError (msg::PictureDamaged)
// when its header claims more pixels than the file can hold.
PictureFacts pictureFacts(GDALDatasetH ds, const QString& path);

}  // namespace tessaryx
