#include "engine/export/tile_encoder.h"

#include "engine/export/export_error.h"
#include "engine/io/gdal_handles.h"
#include "engine/picture/raster_utils.h"
#include "engine/text/messages.h"
#include "engine/grid/tile_grid.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <png.h>
#include <webp/encode.h>

#include <atomic>
#include <csetjmp>
#include <string>
#include <mutex>
#include <vector>

namespace tessaryx {

namespace {

std::string memoryFileName(const char* extension)
{
    static std::atomic<uint64_t> counter{0};
    return CPLSPrintf("/vsimem/tessaryx-tile-%llu.%s", static_cast<unsigned long long>(++counter), extension);
}

// libpng reports its failures through a longjmp; the text is kept for the message.
struct PngWrite {
    QByteArray bytes;
    QString error;
};

void onPngError(png_structp png, png_const_charp text)
{
    auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
    write->error = QString::fromUtf8(text);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void onPngData(png_structp png, png_bytep data, png_size_t length)
{
    auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
    // Room was reserved for the worst case; an exception must not cross libpng's C frames.
    if (write->bytes.size() + qsizetype(length) > write->bytes.capacity())
        png_error(png, "tile larger than expected");
    write->bytes.append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void onPngFlush(png_structp) {}

// PNG through libpng directly: the same RGBA file at the same zlib level as
// GDAL's driver writes, but with the "up" filter on every row instead of
// libpng's per-row trial of all five. On map-like tiles that costs about 2 %
// in size and saves more than half of the encoding time.
QByteArray encodePng(const uint8_t* rgba, size_t stride, int size)
{
    PngWrite write;
    // Stored deflate blocks bound the worst case: the rows plus small overheads.
    write.bytes.reserve(qsizetype(size) * (size * 4 + 1) * 102 / 100 + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, onPngError, onPngWarning);
    if (!png)
        throw ExportError(msg::CannotEncodeTile.arg(QStringLiteral("libpng")));
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw ExportError(msg::CannotEncodeTile.arg(write.error));
    }
    if (!info)
        png_error(png, "out of memory");
    png_set_write_fn(png, &write, onPngData, onPngFlush);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(write.bytes);
}

bool isOpaque(const uint8_t* rgba, size_t stride, int size)
{
    for (int y = 0; y < size; ++y) {
        const uint8_t* row = rgba + size_t(y) * stride;
        for (int x = 0; x < size; ++x)
            if (row[4 * x + 3] != 255)
                return false;
    }
    return true;
}

// Owns what libwebp allocates for one tile.
struct WebpWork {
    WebPPicture picture;
    WebPMemoryWriter writer;
    WebpWork()
    {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~WebpWork()
    {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
    WebpWork(const WebpWork&) = delete;
    WebpWork& operator=(const WebpWork&) = delete;
};

QString webpErrorText(WebPEncodingError error)
{
    return QStringLiteral("libwebp %1").arg(int(error));
}

// WebP through libwebp: lossy at the quality asked for, or lossless. A fully
// opaque tile goes in without its alpha so that no alpha plane is stored;
// otherwise alpha is kept exactly (lossy too), while the colour under fully
// clear pixels may change, which the file is smaller for.
QByteArray encodeWebp(const uint8_t* rgba, size_t stride, const TileEncoding& encoding)
{
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(encoding.quality)))
        throw ExportError(msg::CannotEncodeTile.arg(QStringLiteral("libwebp")));
    if (encoding.lossless) {
        // Method and quality only trade encoding time for size here; 4 and 75
        // are libwebp's middle ground.
        config.lossless = 1;
        config.quality = float(kDefaultTileQuality);
    }
    config.method = 4;
    config.exact = 0;
    WebpWork work;
    work.picture.width = encoding.tileSize;
    work.picture.height = encoding.tileSize;
    work.picture.use_argb = encoding.lossless ? 1 : 0;
    const int rowBytes = int(stride);
    const bool imported = isOpaque(rgba, stride, encoding.tileSize)
                              ? WebPPictureImportRGBX(&work.picture, rgba, rowBytes)
                              : WebPPictureImportRGBA(&work.picture, rgba, rowBytes);
    if (!imported)
        throw ExportError(msg::CannotEncodeTile.arg(webpErrorText(work.picture.error_code)));
    work.picture.writer = WebPMemoryWrite;
    work.picture.custom_ptr = &work.writer;
    if (!WebPEncode(&config, &work.picture))
        throw ExportError(msg::CannotEncodeTile.arg(webpErrorText(work.picture.error_code)));
    return QByteArray(reinterpret_cast<const char*>(work.writer.mem), qsizetype(work.writer.size));
}

QByteArray encodeJpeg(const uint8_t* rgba, size_t stride, const TileEncoding& encoding)
{
    const int size = encoding.tileSize;
    // JPEG has no alpha: the fill colour shows where the layer is (mostly) transparent.
    const uint8_t fill[3] = {encoding.fillColor.red, encoding.fillColor.green, encoding.fillColor.blue};
    std::vector<uint8_t> filled(size_t(size) * size * 3);
    uint8_t* out = filled.data();
    for (int y = 0; y < size; ++y) {
        const uint8_t* in = rgba + size_t(y) * stride;
        for (int x = 0; x < size; ++x, in += 4, out += 3) {
            const uint8_t* from = in[3] <= 128 ? fill : in;
            out[0] = from[0];
            out[1] = from[1];
            out[2] = from[2];
        }
    }
    DatasetPtr tile = datasetOverPixels(filled.data(), size, size, 3, 3, size_t(size) * 3);
    if (!tile)
        throw ExportError(msg::CannotEncodeTile.arg(QString::fromUtf8(CPLGetLastErrorMsg())));

    const std::string name = memoryFileName("jpg");
    GDALDriverH jpeg = GDALGetDriverByName("JPEG");
    // GDAL 3.6's JPEG driver builds its list of creation options the first
    // time it is asked for it, and checking our options asks for it: two
    // encoder threads doing that at once race inside GDAL. Built once here.
    static std::once_flag optionList;
    std::call_once(optionList, [jpeg] { GDALGetMetadataItem(jpeg, GDAL_DMD_CREATIONOPTIONLIST, nullptr); });
    StringListPtr options(CSLSetNameValue(nullptr, "QUALITY", std::to_string(encoding.quality).c_str()));
    CPLErrorReset();
    DatasetPtr copy(GDALCreateCopy(jpeg, name.c_str(), tile.get(), FALSE, options.get(), nullptr, nullptr));
    bool written = copy != nullptr;
    copy.reset();  // closing writes what GDAL still holds
    written = written && CPLGetLastErrorType() < CE_Failure;
    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
    VSIUnlink((name + ".aux.xml").c_str());
    QByteArray result;
    if (written && bytes)
        result = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
    VSIFree(bytes);
    if (result.isEmpty())
        throw ExportError(msg::CannotEncodeTile.arg(QString::fromUtf8(CPLGetLastErrorMsg())));
    return result;
}

}  // namespace

bool hasVisiblePixel(const uint8_t* rgba, size_t stride, int tileSize)
{
    for (int y = 0; y < tileSize; ++y) {
        const uint8_t* row = rgba + size_t(y) * stride;
        for (int x = 0; x < tileSize; ++x)
            if (row[4 * x + 3] != 0)
                return true;
    }
    return false;
}

QByteArray encodeTile(const uint8_t* rgba, size_t stride, const TileEncoding& encoding)
{
    if (encoding.tileSize != kTileSize && encoding.tileSize != 2 * kTileSize)
        throw ExportError(msg::CannotEncodeTile.arg(msg::TileSizeInvalid.arg(encoding.tileSize)));
    if (encoding.quality < 1 || encoding.quality > 100)
        throw ExportError(msg::CannotEncodeTile.arg(msg::TileQualityInvalid.arg(encoding.quality)));
    switch (encoding.format) {
    case TileFormat::Png:
        return encodePng(rgba, stride, encoding.tileSize);
    case TileFormat::Jpeg:
        return encodeJpeg(rgba, stride, encoding);
    case TileFormat::Webp:
        return encodeWebp(rgba, stride, encoding);
    }
    throw ExportError(msg::CannotEncodeTile.arg(msg::UnknownError));
}

QByteArray encodeTile(const uint8_t* rgba, size_t stride, TileFormat format, Rgb fillColor)
{
    TileEncoding encoding;
    encoding.format = format;
    encoding.fillColor = fillColor;
    return encodeTile(rgba, stride, encoding);
}

}  // namespace tessaryx
