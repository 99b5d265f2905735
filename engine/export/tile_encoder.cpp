#include "engine/export/tile_encoder.h"

#include "engine/export/export_error.h"
#include "engine/export/png_writer.h"
#include "engine/text/messages.h"
#include "engine/grid/tile_grid.h"

#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tessaryx {

namespace {

// The PNG settings tiles are written with. Against libpng's zlib level 6 with
// the "up" filter on every row, used before: on map-like tiles some 14 % fewer
// bytes in half the time, on photo-like ones 1 % more bytes in a fifth of the
// time, on grey ones 7 % more in less than half (bench_tile_encoding --png).
constexpr PngSettings kTilePng{PngFilter::Paeth, 6};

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

// libjpeg reports a failure by calling error_exit, which must not return:
// it jumps back into compressJpeg with the text kept, and no exception ever
// crosses libjpeg's C frames.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->text);
    std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// What one JPEG takes from libjpeg, owned outside the function that calls
// setjmp so that nothing it changes is lost by the jump back.
struct JpegWork {
    jpeg_compress_struct info;
    JpegErrors errors;
    bool created = false;
    unsigned char* buffer = nullptr;  // the file, allocated by libjpeg
    unsigned long length = 0;
    JpegWork() = default;
    ~JpegWork()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    JpegWork(const JpegWork&) = delete;
    JpegWork& operator=(const JpegWork&) = delete;
};

// False with work.errors.text on a failure. Nothing here owns a resource or
// has a destructor, so the jump back skips no clean-up.
bool compressJpeg(JpegWork& work, const uint8_t* rgba, size_t stride, const TileEncoding& encoding, uint8_t* rgb)
{
    jpeg_compress_struct& info = work.info;
    info.err = jpeg_std_error(&work.errors.manager);
    work.errors.manager.error_exit = onJpegError;
    work.errors.manager.output_message = onJpegMessage;
    work.errors.text[0] = 0;
    if (setjmp(work.errors.jump))
        return false;
    jpeg_create_compress(&info);
    work.created = true;
    jpeg_mem_dest(&info, &work.buffer, &work.length);
    const int size = encoding.tileSize;
    info.image_width = JDIMENSION(size);
    info.image_height = JDIMENSION(size);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    // Huffman tables made for the tile, as GDAL's driver does: some 8 % fewer bytes.
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    // JPEG has no alpha: the fill colour shows where the layer is (mostly) transparent.
    const uint8_t fill[3] = {encoding.fillColor.red, encoding.fillColor.green, encoding.fillColor.blue};
    JSAMPROW rows[1] = {rgb};
    for (int y = 0; y < size; ++y) {
        const uint8_t* in = rgba + size_t(y) * stride;
        uint8_t* out = rgb;
        for (int x = 0; x < size; ++x, in += 4, out += 3) {
            const uint8_t* from = in[3] <= 128 ? fill : in;
            out[0] = from[0];
            out[1] = from[1];
            out[2] = from[2];
        }
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// JPEG through libjpeg-turbo: the file GDAL's JPEG driver writes with only a
// QUALITY, byte for byte — baseline JFIF, YCbCr 4:2:0, Huffman tables made
// for the tile — without its dataset and in-memory file.
QByteArray encodeJpeg(const uint8_t* rgba, size_t stride, const TileEncoding& encoding)
{
    std::vector<uint8_t> rgb(size_t(encoding.tileSize) * 3);
    JpegWork work;
    if (!compressJpeg(work, rgba, stride, encoding, rgb.data()))
        throw ExportError(msg::CannotEncodeTile.arg(QString::fromLocal8Bit(work.errors.text)));
    return QByteArray(reinterpret_cast<const char*>(work.buffer), qsizetype(work.length));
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
        return writePng(rgba, stride, encoding.tileSize, encoding.tileSize, kTilePng);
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
