// Opening a picture file and what its header claims.
#include "internal/picture_file.h"

#include "export_error.h"
#include "file_system.h"
#include "gdal_setup.h"
#include "internal/gdal_read_watch.h"
#include "messages.h"
#include "system_errors.h"
#include "tile_names.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace tessaryx {

namespace {

uint32_t le16(const QByteArray& b, int at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t le32(const QByteArray& b, int at) { return le16(b, at) | le16(b, at + 2) << 16; }
uint32_t be16(const QByteArray& b, int at) { return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]); }

// What the JPEG's frame header says.
struct JpegFrame {
    bool huffman = false;
    bool progressive = false;
    int components = 0;
};

std::optional<JpegFrame> readJpegFrame(QFile& file)
{
    if (!file.seek(2))
        return std::nullopt;
    // Markers up to the frame header; each segment carries its own length.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray m = file.read(4);
        if (m.size() < 4 || uint8_t(m[0]) != 0xFF)
            return std::nullopt;
        const int marker = uint8_t(m[1]);
        if (marker == 0xFF) {  // fill byte
            if (!file.seek(file.pos() - 3))
                return std::nullopt;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const QByteArray f = file.read(6);
            if (f.size() < 6)
                return std::nullopt;
            JpegFrame j;
            j.huffman = marker <= 0xC7;
            j.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            j.components = uint8_t(f[5]);
            return j;
        }
        const qint64 length = be16(m, 2);
        if (length < 2 || !file.seek(file.pos() + length - 2))
            return std::nullopt;
    }
    return std::nullopt;
}

// The fewest bytes a file of the driver's format needs for w x h pixels, from
// the format's best compression; 0 when it cannot be told. A header claiming
// more than its file can hold is damaged, however the pixels would be read.
int64_t leastFileSize(const QString& driver, const QByteArray& head, const std::optional<JpegFrame>& jpeg, int64_t w,
                      int64_t h)
{
    if (driver == QLatin1String("BMP") && head.size() >= 34) {
        const uint32_t infoSize = le32(head, 14);
        const int64_t offset = le32(head, 10);
        const int bits = infoSize == 12 ? int(le16(head, 24)) : int(le16(head, 28));
        const uint32_t compression = infoSize == 12 ? 0 : le32(head, 30);
        // Rows of BI_RGB and BITFIELDS pictures lie in the file as they are, each padded to 4 bytes.
        if (compression == 0 || compression == 3 || compression == 6)
            return offset + (w * bits + 31) / 32 * 4 * h;
        return 0;
    }
    if (driver == QLatin1String("PNG") && head.size() >= 29) {
        static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const int type = uint8_t(head[25]);
        const int depth = uint8_t(head[24]);
        if (type > 6 || channels[type] == 0)
            return 0;
        // Deflate makes at most 1032 bytes of 1: every row has its filter byte.
        const int64_t raw = h * (1 + (w * channels[type] * depth + 7) / 8);
        return raw / 1040;
    }
    if (driver == QLatin1String("JPEG") && jpeg && jpeg->huffman) {
        // Every 8 x 8 block costs at least one bit of Huffman code.
        return (w + 7) / 8 * ((h + 7) / 8) / 8;
    }
    return 0;
}

}  // namespace

DatasetPtr openPictureFile(const QString& path, const char* const* drivers)
{
    const QString name = nameFilePart(path);
    {
        // The system's reason first: a missing or unreadable file is no damaged picture.
        const int fd = ::open(pathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw ExportError(msg::CannotOpenFileBecause.arg(name, systemErrorText(errno)));
        ::close(fd);
        if (isDirectoryAt(path))
            throw ExportError(msg::CannotOpenFileBecause.arg(name, systemErrorText(EISDIR)));
    }
    GdalReadWatch watch;
    DatasetPtr ds(GDALOpenEx(gdalPath(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (ds)
        return ds;
    // A driver that knows the file but could not open it found it damaged.
    if (GDALIdentifyDriverEx(gdalPath(path).constData(), GDAL_OF_RASTER, drivers, nullptr) && watch.failed())
        throw ExportError(msg::PictureDamaged.arg(watch.failure()));
    throw ExportError(msg::CannotOpenFile.arg(name));
}

PictureFacts pictureFacts(GDALDatasetH ds, const QString& path)
{
    PictureFacts f;
    f.width = GDALGetRasterXSize(ds);
    f.height = GDALGetRasterYSize(ds);
    if (GDALDriverH driver = GDALGetDatasetDriver(ds))
        f.driver = QString::fromLatin1(GDALGetDriverShortName(driver));
    const int64_t w = f.width;
    const int64_t h = f.height;
    const int bands = GDALGetRasterCount(ds);

    QFile file;
    QByteArray head;
    std::optional<JpegFrame> jpeg;
    if (openForReading(file, path)) {
        head = file.read(64);
        if (f.driver == QLatin1String("JPEG"))
            jpeg = readJpegFrame(file);
    }
    const int64_t least = leastFileSize(f.driver, head, jpeg, w, h);
    if (least > 0 && fileSizeAt(path) < least)
        throw ExportError(msg::PictureDamaged.arg(msg::FileTooShortForHeader.arg(w).arg(h).arg(fileSizeAt(path))));

    if (f.driver == QLatin1String("JPEG")) {
        f.sequential = true;
        if (jpeg && jpeg->progressive) {
            // GDAL's own estimate of what libjpeg keeps for a progressive JPEG.
            f.decoderBytes = w * h * std::max(1, jpeg->components) * 3;
            f.largeJpeg = f.decoderBytes > (int64_t(100) << 20);
        }
    } else if (f.driver == QLatin1String("PNG")) {
        f.sequential = true;
        // An interlaced PNG is decoded in chunks of up to 100 MB.
        if (head.size() >= 29 && head[28] != 0)
            f.decoderBytes = std::min<int64_t>(int64_t(100) << 20, w * h * bands);
    } else if (f.driver == QLatin1String("GIF")) {
        f.sequential = true;
        f.decoderBytes = w * h;  // the whole picture, read when the file is opened
    } else if (f.driver == QLatin1String("BIGGIF")) {
        f.sequential = true;
    } else if (f.driver == QLatin1String("BMP")) {
        const bool rle = head.size() >= 34 && le32(head, 14) != 12 && (le32(head, 30) == 1 || le32(head, 30) == 2);
        if (rle) {
            f.sequential = true;
            f.decoderBytes = w * h + fileSizeAt(path);
        }
    } else if (bands > 0) {
        // One block of every band in flight, and another in the cache.
        int bx = 0;
        int by = 0;
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALGetBlockSize(band, &bx, &by);
        const int64_t sample = std::max(1, GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)));
        f.decoderBytes = 2 * int64_t(bx) * by * sample * bands;
    }
    return f;
}

}  // namespace tessaryx
