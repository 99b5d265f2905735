// Feeds arbitrary bytes to the picture reader as a file in GDAL's memory file
// system: every picture format the program opens, from the header to the
// last row. The reader must refuse what it cannot read with a message, never
// crash, overrun or leak.
#include "engine/io/gdal_setup.h"
#include "engine/picture/picture_reader.h"

#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

using namespace tessaryx;

namespace {

// The fuzzer's own guards, not the program's budget: bigger pictures are
// refused the way a failed allocation is, and files whose decoder would hold
// more than kMaxBlockBytes at once are not tried, so that one input cannot
// take the fuzzer's memory. What the program does with such files is the
// budget's rule, tested with the engine.
constexpr qsizetype kMaxPixelBytes = 32 << 20;
constexpr int64_t kMaxBlockBytes = 256 << 20;
constexpr char kInputName[] = "/vsimem/fuzz/picture";

// One block of every band, as a TIFF decoder holds it for a pixel-interleaved
// file; the other formats decode a few rows at a time.
bool decoderFitsGuard()
{
    GDALDatasetH ds = GDALOpenEx(kInputName, GDAL_OF_RASTER | GDAL_OF_READONLY, pictureDriverNames(), nullptr, nullptr);
    if (!ds)
        return true;   // the reader's refusal is worth trying as well
    bool fits = true;
    if (const int bands = GDALGetRasterCount(ds); bands > 0) {
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        int bx = 0, by = 0;
        GDALGetBlockSize(band, &bx, &by);
        const int64_t sample = std::max(1, GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)));
        fits = int64_t(bx) * by * sample * bands <= kMaxBlockBytes;
    }
    GDALClose(ds);
    return fits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initGdal(QString());
    GDALSetCacheMax64(8 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // GDAL reads the fuzzer's buffer in place and never writes to it.
    VSILFILE* f = VSIFileFromMemBuffer(kInputName, const_cast<GByte*>(data), vsi_l_offset(size), FALSE);
    if (!f)
        std::abort();
    VSIFCloseL(f);
    if (!decoderFitsGuard()) {
        VSIUnlink(kInputName);
        return -1;   // not kept in the corpus either
    }

    std::unique_ptr<uint8_t[]> pixels;
    int allocatedWidth = 0, allocatedHeight = 0;
    auto allocate = [&](int width, int height, qsizetype& bytesPerLine) -> uint8_t* {
        if (width <= 0 || height <= 0 || pixels)
            std::abort();   // asked for nothing, or asked twice
        bytesPerLine = qsizetype(width) * 4;
        if (bytesPerLine * height > kMaxPixelBytes)
            return nullptr;
        pixels.reset(new (std::nothrow) uint8_t[size_t(bytesPerLine) * size_t(height)]);
        allocatedWidth = width;
        allocatedHeight = height;
        return pixels.get();
    };

    // Rows arrive once each, in order, in blocks of an even number of rows
    // except the last; progress only grows.
    int nextRow = 0;
    auto rowsReady = [&](int firstRow, int rowCount) {
        if (firstRow != nextRow || rowCount <= 0 || firstRow + rowCount > allocatedHeight)
            std::abort();
        nextRow = firstRow + rowCount;
        if ((rowCount & 1) && nextRow != allocatedHeight)
            std::abort();
    };
    int lastPercent = -1;
    auto progress = [&](int percent) {
        if (percent <= lastPercent || percent < 0 || percent > 100)
            std::abort();
        lastPercent = percent;
        return true;
    };

    QString error;
    PictureInfo info;
    const bool ok = readPicture(QString::fromLatin1(kInputName), allocate, progress, &error, &info, rowsReady);
    if (ok && (nextRow != allocatedHeight || info.width != allocatedWidth || info.height != allocatedHeight ||
               lastPercent != 100))
        std::abort();   // success claimed for a picture not read to its end
    if (!ok && error.isEmpty())
        std::abort();   // a refusal must say why

    VSIUnlink(kInputName);
    return 0;
}
