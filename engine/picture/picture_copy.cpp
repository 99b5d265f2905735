// Decoding the exported part of a picture once.
#include "engine/picture/picture_copy.h"

#include "engine/export/export_error.h"
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/text/messages.h"
#include "engine/io/system_errors.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include <unistd.h>

namespace tessaryx {

namespace {

// A unique temporary file the system creates, its name starting "GDT".
QString makeTemporaryFile()
{
    // mkstemp replaces the trailing XXXXXX in the buffer itself, so name holds the real path
    // afterwards.
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/GDTXXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw ExportError(msg::CannotWriteTemporary.arg(QDir::toNativeSeparators(QFile::decodeName(name)),
                                                        systemErrorText(errno)));
    ::close(fd);
    return QFile::decodeName(name);
}

}  // namespace

PictureCopy::PictureCopy(GDALDatasetH source, PictureStorage storage, const std::function<bool(double)>& progress)
{
    const int width = GDALGetRasterXSize(source);
    const int height = GDALGetRasterYSize(source);
    const int bands = GDALGetRasterCount(source);
    // Collects what GDAL reports during the copy, for the failure messages below.
    GdalReadWatch watch;
    // A failed write names the temporary file and what the system said.
    const auto writeFailed = [&](int error) {
        // The system's text is used when errno has one, or when GDAL gave no failure of its own;
        // otherwise GDAL's failure text.
        const QString reason =
            hasSystemErrorText(error) || !watch.failed() ? systemErrorText(error) : watch.failureText();
        throw ExportError(msg::CannotWriteTemporary.arg(QDir::toNativeSeparators(m_fileName), reason));
    };
    try {
        if (storage == PictureStorage::Memory) {
            m_copy.reset(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, bands, GDT_Byte, nullptr));
            if (!m_copy)
                throw std::bad_alloc();
        } else {
            // The name is set before creation, so a failure message can name the file and the
            // cleanup can remove it.
            m_fileName = makeTemporaryFile();
            // The file has 256 × 256 tiles and interleaved pixels, and becomes BigTIFF when a
            // classic TIFF might not hold it.
            const char* options[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "INTERLEAVE=PIXEL",
                                     "BIGTIFF=IF_SAFER", nullptr};
            // errno is cleared so that a stale value is not reported as the reason.
            errno = 0;
            m_copy.reset(GDALCreate(GDALGetDriverByName("GTiff"), gdalPath(m_fileName).constData(), width, height,
                                    bands, GDT_Byte, const_cast<char**>(options)));
            if (!m_copy)
                writeFailed(errno);
        }
        for (int b = 1; b <= bands; ++b)
            GDALSetRasterColorInterpretation(GDALGetRasterBand(m_copy.get(), b),
                                             GDALGetRasterColorInterpretation(GDALGetRasterBand(source, b)));

        // Strips of whole tile rows, about 16 MiB each, read in order: each
        // picture row is decoded once.
        const int rows = std::clamp(int((size_t(16) << 20) / (size_t(width) * size_t(bands)) / 256 * 256), 256, height);
        // For example, a width of 10000 with 3 bands gives 16 MiB / 30000 = 559 rows, cut to 512,
        // so the strip takes 15,360,000 bytes.
        std::vector<uint8_t> strip(size_t(width) * size_t(rows) * size_t(bands));
        for (int y = 0; y < height; y += rows) {
            const int n = std::min(rows, height - y);
            // The watch is cleared so that each failure belongs to this strip alone.
            watch.clear();
            // Reads pixel-interleaved: a pixel spacing of bands bytes, a line spacing of width ×
            // bands, and a band spacing of 1.
            if (GDALDatasetRasterIO(source, GF_Read, 0, y, width, n, strip.data(), width, n, GDT_Byte, bands, nullptr,
                                    bands, GSpacing(width) * bands, 1) != CE_None) {
                // Memory running out is reported as such rather than as a damaged picture.
                if (watch.outOfMemory())
                    throw std::bad_alloc();
                throw ExportError(damagedPictureMessage(watch.failure()));
            }
            errno = 0;
            if (GDALDatasetRasterIO(m_copy.get(), GF_Write, 0, y, width, n, strip.data(), width, n, GDT_Byte, bands,
                                    nullptr, bands, GSpacing(width) * bands, 1) != CE_None)
                writeFailed(errno);
            // Progress is the share of rows done, so a height of 1000 read 512 rows at a time
            // reports 0.512 and then 1.
            if (progress && !progress(double(y + n) / double(height))) {
                m_cancelled = true;
                // The cache is not flushed and the points are not copied; the destructor still
                // removes the file.
                return;
            }
        }
        errno = 0;
        watch.clear();
        // The flush writes the GeoTIFF blocks still in GDAL's cache; a failure shows only through
        // the watch.
        GDALFlushCache(m_copy.get());
        if (watch.failed())
            writeFailed(errno);
        // The points go with the pixels: the warp reads the copy instead of the source.
        if (const int count = GDALGetGCPCount(source); count > 0)
            GDALSetGCPs(m_copy.get(), count, GDALGetGCPs(source), "");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the raster is closed and the file
        // removed here before the exception goes on.
        m_copy.reset();
        removeFile();
        throw;
    }
}

PictureCopy::~PictureCopy()
{
    // The raster is closed first, so that GDAL has let go of the file before it is removed.
    m_copy.reset();
    removeFile();
}

void PictureCopy::removeFile()
{
    // The name is empty for a copy in memory, so there is nothing to remove.
    if (!m_fileName.isEmpty())
        QFile::remove(m_fileName);
}

}  // namespace tessaryx
