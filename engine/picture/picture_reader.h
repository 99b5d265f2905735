#pragma once
// Reads a picture file through GDAL, block of rows by block of rows, into
// 32-bit pixels laid out like QImage::Format_ARGB32 (bytes B, G, R, A on a
// little-endian machine). The image view and the exporter thus see the same
// pixel grid: no EXIF rotation or colour management on one side only.
#include "engine/picture/picture_budget.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace tessaryx {

struct PictureInfo {
    int width = 0;
    int height = 0;
    int bandCount = 0;
    bool hasAlpha = false;       // the file carries an alpha band or a palette with transparency
    bool outOfMemory = false;    // allocate returned no memory
    QString driverName;          // GDAL's short name of the format
    // GDAL's reason when the picture was read although damaged: rows it could
    // not decode are blank (or grey, as the decoder left them). Empty when whole.
    QString damage;
};

// The picture formats the view opens (GDAL driver short names).
const char* const* pictureDriverNames();

// Reads fileName. allocate receives the picture's size and returns memory for
// height rows of bytesPerLine bytes (at least width * 4), or nullptr when it
// cannot (the out-of-memory case). progress gets 0..100 as rows arrive and
// returns false to stop. The samples become pixels by rgbaConversion, the
// conversion the export reads through too (grey of fewer bits stretched,
// palettes, alpha, PNG's tRNS and GIF's transparent index; wider samples keep
// their high byte). Returns false with *error set when the file is not a readable
// picture, its header claims more than the file holds, the picture does not
// fit comfortably in the memory left (decided from its header before anything
// is allocated: choosePictureStorage, the bitmap and its halved copies; then
// info->outOfMemory is set too), memory ran out or progress asked to stop.
// A picture damaged further in is read as far as it goes, with info->damage
// saying why the rest is missing.
// rowsReady, when given, hears of every block of rows as soon as it is
// complete (rows firstRow .. firstRow + rowCount - 1), while it is still in
// the cache; blocks hold an even number of rows except the last one. Blocks
// are converted on a helper thread while GDAL decodes the next one, so
// rowsReady may run there: it must touch only those rows. allocate and
// progress run on the calling thread, and every helper has finished when
// readPicture returns.
bool readPicture(const QString& fileName,
                 const std::function<uint8_t*(int width, int height, qsizetype& bytesPerLine)>& allocate,
                 const std::function<bool(int percent)>& progress, QString* error, PictureInfo* info = nullptr,
                 const std::function<void(int firstRow, int rowCount)>& rowsReady = {});

}  // namespace tessaryx
