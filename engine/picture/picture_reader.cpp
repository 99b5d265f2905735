#include "engine/picture/picture_reader.h"

#include "engine/export/export_error.h"
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_handles.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/picture/picture_file.h"
#include "engine/picture/raster_utils.h"
#include "engine/text/messages.h"


#include <QFile>

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace tessaryx {

namespace {

// The view opens only what the open dialog offers; other GDAL drivers would
// happily read text files (XYZ, ASCII grids) as rasters.
const char* const kPictureDrivers[] = {"PNG", "JPEG", "GTiff", "GIF", "BIGGIF", "BMP", nullptr};

// Rows read at once: whole GDAL blocks, about 2 MiB of output, so that each
// block is converted while it is still in the cache.
int rowsPerChunk(GDALRasterBandH band, int width, int height)
{
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    by = std::max(1, by);
    const qsizetype target = std::max<qsizetype>(1, (2 << 20) / (qsizetype(width) * 4));
    qsizetype rows = std::max<qsizetype>(by, (target / by) * by);
    if (rows & 1)
        rows *= 2;   // pairs of rows stay together for the halved copy
    return static_cast<int>(std::min<qsizetype>(rows, height));
}

}  // namespace

const char* const* pictureDriverNames()
{
    return kPictureDrivers;
}

bool readPicture(const QString& fileName,
                 const std::function<uint8_t*(int width, int height, qsizetype& bytesPerLine)>& allocate,
                 const std::function<bool(int percent)>& progress, QString* error, PictureInfo* info,
                 const std::function<void(int firstRow, int rowCount)>& rowsReady)
{
    PictureInfo localInfo;
    PictureInfo& pi = info ? *info : localInfo;
    pi = PictureInfo();
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    CPLErrorReset();
    DatasetPtr ds;
    PictureFacts facts;
    try {
        ds = openPictureFile(fileName, kPictureDrivers);
        // A header claiming far more pixels than the file holds is damage, not a picture.
        facts = pictureFacts(ds.get(), fileName);
    } catch (const ExportError& e) {
        return fail(e.message());
    }
    GDALDatasetH h = ds.get();
    const int width = GDALGetRasterXSize(h);
    const int height = GDALGetRasterYSize(h);
    const int bands = GDALGetRasterCount(h);
    if (width <= 0 || height <= 0 || bands < 1)
        return fail(msg::PictureEmpty.arg(fileName));
    pi.width = width;
    pi.height = height;
    pi.bandCount = bands;
    if (GDALDriverH drv = GDALGetDatasetDriver(h))
        pi.driverName = QString::fromLatin1(GDALGetDriverShortName(drv));

    GDALRasterBandH band1 = GDALGetRasterBand(h, 1);
    // The one conversion the export's VRT uses too.
    const std::optional<RgbaConversion> found = rgbaConversion(h);
    if (!found)
        return fail(msg::CannotConvertToRGBA);
    const RgbaConversion& conversion = *found;
    pi.hasAlpha = conversion.hasAlpha();

    // The bitmap, its halved copies (a third of it more), what the decoder
    // holds and some room to spare must fit comfortably in the memory left:
    // decided from the header, before a pixel is allocated or read.
    PictureNeeds needs;
    needs.width = width;
    needs.height = height;
    needs.bytesPerPixel = 4;
    needs.heldBytes = int64_t(width) * height * 4 / 3 + facts.decoderBytes + (int64_t(32) << 20);
    const StorageChoice choice = choosePictureStorage(needs, availableMemory(), 0);
    if (choice.storage != PictureStorage::Memory) {
        pi.outOfMemory = true;
        return fail(choice.message);
    }

    // Damage does not stop the reading: what could be read is shown, and
    // the first complaint is kept for the window to warn of.
    GdalReadWatch watch(facts.largeJpeg, JpegComplaints::Warn);
    try {
        qsizetype bytesPerLine = qsizetype(width) * 4;
        uint8_t* pixels = allocate ? allocate(width, height, bytesPerLine) : nullptr;
        if (!pixels || bytesPerLine < qsizetype(width) * 4) {
            pi.outOfMemory = true;
            return fail(msg::OutOfMemory);
        }

        const int chunk = rowsPerChunk(band1, width, height);
        // 8-bit colour as it is comes out of GDAL pixel-interleaved, its quickest way.
        const bool direct = conversion.isPlain() && conversion.kind == RgbaConversion::Kind::Rgb;
        const int nb = conversion.alpha ? 4 : 3;
        const GDALDataType readType = conversion.sampleType;
        const int typeSize = std::max(1, GDALGetDataTypeSizeBytes(readType));
        const int n = int(conversion.bands.size());
        // Staging for one block: pixel-interleaved bytes on the direct path, else
        // one plane per band in the conversion's sample type.
        const size_t planeStride = size_t(width) * size_t(chunk) * size_t(typeSize);
        const size_t stagingSize = direct ? size_t(width) * size_t(chunk) * size_t(nb) : size_t(n) * planeStride;

        // Rows y .. y + rows - 1 into the staging's rows from `at` on.
        auto readBlock = [&](uint8_t* staging, int y, int rows, int at = 0) -> CPLErr {
            if (direct) {
                return GDALDatasetRasterIO(h, GF_Read, 0, y, width, rows, staging + size_t(at) * width * nb, width,
                                           rows, GDT_Byte, nb, nullptr, nb, width * nb, 1);
            }
            for (int i = 0; i < n; ++i) {
                uint8_t* plane = staging + i * planeStride + size_t(at) * width * typeSize;
                const CPLErr err = GDALRasterIO(GDALGetRasterBand(h, conversion.bands[size_t(i)]), GF_Read, 0, y,
                                                width, rows, plane, width, rows, readType, 0, 0);
                if (err != CE_None)
                    return err;
            }
            return CE_None;
        };
        // A block that failed, read again row by row: the rows before the
        // damage are kept, the rest left blank.
        auto salvageBlock = [&](uint8_t* staging, int y, int rows) {
            std::fill(staging, staging + stagingSize, uint8_t(0));
            for (int r = 0; r < rows; ++r) {
                if (readBlock(staging, y + r, 1, r) == CE_None)
                    continue;
                // The failed row's part may hold what the decoder left.
                const size_t from = direct ? size_t(r) * width * nb : 0;
                if (direct)
                    std::fill(staging + from, staging + stagingSize, uint8_t(0));
                else
                    for (int i = 0; i < n; ++i)
                        std::fill(staging + i * planeStride + size_t(r) * width * typeSize,
                                  staging + (i + 1) * planeStride, uint8_t(0));
                break;
            }
        };

        // Staging -> 32-bit pixels (and the caller's rowsReady). Touches only
        // its own rows, so it can run beside the next block's reading.
        auto composeBlock = [&](const uint8_t* staging, int y, int rows) {
            uint8_t* rowStart = pixels + qsizetype(y) * bytesPerLine;
            for (int r = 0; r < rows; ++r) {
                auto* out = reinterpret_cast<uint32_t*>(rowStart + qsizetype(r) * bytesPerLine);
                const size_t base = size_t(r) * size_t(width);
                if (direct) {
                    const uint8_t* in = staging + base * size_t(nb);
                    if (nb == 3) {
                        for (int x = 0; x < width; ++x, in += 3)
                            out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
                    } else {
                        for (int x = 0; x < width; ++x, in += 4)
                            out[x] = uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
                    }
                } else {
                    const uint8_t* planes[4];
                    for (int i = 0; i < n; ++i)
                        planes[i] = staging + i * planeStride + base * size_t(typeSize);
                    convertToArgb(conversion, planes, size_t(width), out);
                }
            }
            if (rowsReady)
                rowsReady(y, rows);
        };

        // Two staging buffers: while a worker composes one block, this thread
        // has GDAL decode the next into the other. The worker is always joined
        // before the buffers or the pixels go away.
        std::vector<uint8_t> staging[2] = {std::vector<uint8_t>(stagingSize), std::vector<uint8_t>(stagingSize)};
        std::future<void> composing;
        struct JoinOnExit {
            std::future<void>& f;
            ~JoinOnExit()
            {
                if (f.valid())
                    f.wait();
            }
        } join{composing};
        const bool pipeline = height > chunk;
        int brokenAt = -1;   // the first row of the first block that failed

        int lastPercent = -1;
        int block = 0;
        for (int y = 0; y < height; y += chunk, ++block) {
            const int rows = std::min(chunk, height - y);
            uint8_t* buf = staging[block & 1].data();
            // After a failed block of a picture decoded from its start, every
            // later block would decode it all again only to fail the same way.
            const CPLErr err = brokenAt >= 0 && facts.sequential ? CE_Failure : readBlock(buf, y, rows);
            if (composing.valid())
                composing.get();   // the previous block is in place (and rethrows its failure)
            if (err != CE_None) {
                if (watch.outOfMemory())
                    throw std::bad_alloc();
                if (brokenAt < 0) {
                    brokenAt = y;
                    salvageBlock(buf, y, rows);
                } else {
                    std::fill(staging[block & 1].begin(), staging[block & 1].end(), uint8_t(0));
                }
            }
            if (pipeline)
                composing = std::async(std::launch::async, composeBlock, buf, y, rows);
            else
                composeBlock(buf, y, rows);
            const int percent = int(qint64(y + rows) * 100 / height);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (progress && !progress(percent))
                    return fail(msg::PictureLoadStopped);
            }
        }
        if (composing.valid())
            composing.get();
        if (!watch.damage().isEmpty())
            pi.damage = watch.damage();
        else if (brokenAt >= 0)
            pi.damage = msg::UnknownError;   // the block failed without a word on this thread
    } catch (const std::bad_alloc&) {
        pi.outOfMemory = true;
        return fail(msg::OutOfMemory);
    }
    return true;
}

}  // namespace tessaryx
