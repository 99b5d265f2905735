// Opening a picture file and what its header claims.
#include "engine/picture/picture_file.h"

#include "engine/export/export_error.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/text/messages.h"
#include "engine/io/system_errors.h"
#include "engine/grid/tile_names.h"

#include <QFile>
#include <QFileInfo>

#include <cpl_vsi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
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

// The frames of a GIF: its image descriptors, found by walking its blocks.
// Stops counting at 2, which is enough to know it is animated; a file that
// ends early counts what it has.
int gifFrames(QFile& file)
{
    if (!file.seek(0))
        return 0;
    const QByteArray head = file.read(13);
    if (head.size() < 13 || !head.startsWith("GIF"))
        return 0;
    auto skipTable = [&file](int flags) {
        return !(flags & 0x80) || file.seek(file.pos() + 3 * (qint64(1) << ((flags & 7) + 1)));
    };
    auto skipSubBlocks = [&file] {
        for (;;) {
            char size = 0;
            if (!file.getChar(&size))
                return false;
            if (size == 0)
                return true;
            if (!file.seek(file.pos() + uint8_t(size)))
                return false;
        }
    };
    if (!skipTable(uint8_t(head[10])))
        return 0;
    int frames = 0;
    while (frames < 2) {
        char block = 0;
        if (!file.getChar(&block))
            break;
        if (uint8_t(block) == 0x3B)  // trailer
            break;
        if (uint8_t(block) == 0x21) {  // extension: its label, then sub-blocks
            if (!file.seek(file.pos() + 1) || !skipSubBlocks())
                break;
        } else if (uint8_t(block) == 0x2C) {  // an image: descriptor, table, code size, data
            ++frames;
            const QByteArray d = file.read(9);
            if (d.size() < 9 || !skipTable(uint8_t(d[8])) || !file.seek(file.pos() + 1) || !skipSubBlocks())
                break;
        } else {
            break;
        }
    }
    return frames;
}

// A BMP with the larger headers of version 4 or 5 (BITMAPV4HEADER,
// BITMAPV5HEADER), which GDAL's BMP driver does not know: 24-bit, and 32-bit
// with or without alpha as most programs write them, read through a raw VRT
// over the file's own rows. Anything else is refused, saying what it is.
DatasetPtr openLargeHeaderBmp(const QString& path)
{
    QFile file;
    if (!openForReading(file, path))
        return nullptr;
    const QByteArray h = file.read(14 + 108);
    if (h.size() < 14 + 40 || !h.startsWith("BM"))
        return nullptr;
    const uint32_t headerSize = le32(h, 14);
    if (headerSize != 108 && headerSize != 124)
        return nullptr;
    const QString name = nameFilePart(path);
    const int64_t offset = le32(h, 10);
    const int64_t width = int32_t(le32(h, 18));
    const int64_t rawHeight = int32_t(le32(h, 22));
    const int bits = int(le16(h, 28));
    const uint32_t compression = le32(h, 30);
    const int version = headerSize == 108 ? 4 : 5;
    auto refuse = [&] {
        throw ExportError(msg::BmpLayoutUnsupported.arg(name).arg(version).arg(bits).arg(compression));
    };
    // Bytes 0..3 of a pixel for red, green, blue and alpha (-1: none).
    int byteOf[4] = {2, 1, 0, -1};
    if (bits == 24 && compression == 0) {
    } else if (bits == 32 && compression == 0) {
    } else if (bits == 32 && (compression == 3 || compression == 6) && h.size() >= 14 + 56) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t mask = le32(h, 54 + 4 * k);
            byteOf[k] = -1;
            for (int b = 0; b < 4; ++b)
                if (mask == 0xFFu << (8 * b))
                    byteOf[k] = b;
            if (k < 3 && byteOf[k] < 0)
                refuse();
            if (k == 3 && mask != 0 && byteOf[k] < 0)
                refuse();
        }
    } else {
        refuse();
    }
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        throw ExportError(msg::PictureDamaged.arg(msg::DecoderOther.arg(QStringLiteral("BMP %1 × %2").arg(width).arg(rawHeight))));
    const int64_t pixelBytes = bits / 8;
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (file.size() < offset + rowBytes * height)
        throw ExportError(msg::PictureDamaged.arg(msg::FileTooShortForHeader.arg(width).arg(height).arg(file.size())));
    // Rows lie bottom up unless the height is negative.
    const bool bottomUp = rawHeight > 0;
    const int64_t first = offset + (bottomUp ? (height - 1) * rowBytes : 0);
    const int64_t lineOffset = bottomUp ? -rowBytes : rowBytes;
    const QString source = pathFromBytes(gdalPath(QFileInfo(path).absoluteFilePath())).toHtmlEscaped();
    const char* const interp[] = {"Red", "Green", "Blue", "Alpha"};
    QString xml = QStringLiteral("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%2\">\n").arg(width).arg(height);
    int band = 0;
    for (int k = 0; k < 4; ++k) {
        if (byteOf[k] < 0)
            continue;
        xml += QStringLiteral("<VRTRasterBand dataType=\"Byte\" band=\"%1\" subClass=\"VRTRawRasterBand\">"
                              "<ColorInterp>%2</ColorInterp><SourceFilename relativeToVRT=\"0\">%3</SourceFilename>"
                              "<ImageOffset>%4</ImageOffset><PixelOffset>%5</PixelOffset><LineOffset>%6</LineOffset>"
                              "</VRTRasterBand>\n")
                   .arg(++band)
                   .arg(QLatin1String(interp[k]), source)
                   .arg(first + byteOf[k])
                   .arg(pixelBytes)
                   .arg(lineOffset);
    }
    xml += QStringLiteral("</VRTDataset>\n");
    // A file in GDAL's memory, so that the export's own VRT can name it as its
    // source; the picture's name inside goes back to its own bytes.
    const QByteArray text = pathToBytes(xml);
    const std::string vsiName =
        "/vsimem/tessaryx-bmp/" + std::to_string(std::hash<std::string>{}(text.toStdString())) + ".vrt";
    VSILFILE* f = VSIFOpenL(vsiName.c_str(), "wb");
    if (!f)
        return nullptr;
    const bool written = VSIFWriteL(text.constData(), 1, size_t(text.size()), f) == size_t(text.size());
    VSIFCloseL(f);
    if (!written)
        return nullptr;
    const char* const vrt[] = {"VRT", nullptr};
    return DatasetPtr(GDALOpenEx(vsiName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, vrt, nullptr, nullptr));
}

}  // namespace

DatasetPtr openPictureFile(const QString& path, const char* const* drivers)
{
    const QString name = nameFilePart(path);
    // GDAL's own virtual files (the fuzzer's /vsimem/) have no system reason to give.
    if (!path.startsWith(QLatin1String("/vsi"))) {
        // The system's reason first: a missing or unreadable file is no damaged picture.
        const int fd = ::open(pathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw ExportError(msg::CannotOpenFileBecause.arg(name, systemErrorText(errno)));
        ::close(fd);
        if (isDirectoryAt(path))
            throw ExportError(msg::CannotOpenFileBecause.arg(name, systemErrorText(EISDIR)));
        if (fileSizeAt(path) == 0)
            throw ExportError(msg::CannotOpenFileBecause.arg(name, msg::FileIsEmpty));
    }
    GdalReadWatch watch;
    DatasetPtr ds(GDALOpenEx(gdalPath(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (ds)
        return ds;
    bool bmpAllowed = !drivers;
    for (const char* const* d = drivers; d && *d; ++d)
        bmpAllowed = bmpAllowed || QLatin1String(*d) == QLatin1String("BMP");
    if (bmpAllowed)
        if (DatasetPtr bmp = openLargeHeaderBmp(path))
            return bmp;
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
    } else if (f.driver == QLatin1String("GIF") || f.driver == QLatin1String("BIGGIF")) {
        // GDAL shows the first frame only: an animation shown as one frame would mislead.
        if (file.isOpen() && gifFrames(file) > 1)
            throw ExportError(msg::AnimatedGif.arg(nameFilePart(path), QStringLiteral("несколько кадров")));
    }
    if (f.driver == QLatin1String("GIF")) {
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
