/*
 * Encodes one kTileSize-square RGBA tile held in caller memory into PNG or JPEG bytes. The pixels
 * are wrapped in a dataset, copied to a uniquely named GDAL in-memory file, and that file's buffer
 * is taken. For JPEG the pixels are first flattened to RGB over the fill colour. hasVisiblePixel
 * tells whether any alpha byte is non-zero.
 */
#include "tile_encoder.h"

#include "export_error.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "messages.h"
#include "tile_grid.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <atomic>
#include <string>
#include <vector>

namespace tessaryx {

namespace {

std::string memoryFileName(const char* extension)
{
    // The atomic counter gives each call its own /vsimem name, so concurrent encodes never share a
    // file.
    static std::atomic<uint64_t> counter{0};
    return CPLSPrintf("/vsimem/tessaryx-tile-%llu.%s", static_cast<unsigned long long>(++counter), extension);
}

}  // namespace

// stride is the byte distance between rows; only each pixel's fourth byte is read.
bool hasVisiblePixel(const uint8_t* rgba, size_t stride)
{
    for (int y = 0; y < kTileSize; ++y) {
        const uint8_t* row = rgba + size_t(y) * stride;
        for (int x = 0; x < kTileSize; ++x)
            if (row[4 * x + 3] != 0)
                return true;
    }
    return false;
}

QByteArray encodeTile(const uint8_t* rgba, size_t stride, TileFormat format, uint32_t fillColor)
{
    std::vector<uint8_t> filled;
    DatasetPtr tile;
    const char* driverName = "PNG";
    const char* extension = "png";
    if (format == TileFormat::Jpeg) {
        driverName = "JPEG";
        extension = "jpg";
        // JPEG has no alpha: the fill colour shows where the layer is (mostly) transparent.
        const uint8_t fill[3] = {uint8_t(fillColor & 0xFF), uint8_t((fillColor >> 8) & 0xFF),
                                 uint8_t((fillColor >> 16) & 0xFF)};
        filled.resize(size_t(kTileSize) * kTileSize * 3);
        uint8_t* out = filled.data();
        for (int y = 0; y < kTileSize; ++y) {
            const uint8_t* in = rgba + size_t(y) * stride;
            for (int x = 0; x < kTileSize; ++x, in += 4, out += 3) {
                // Alpha of 128 or below takes the fill colour outright; otherwise the pixel's
                // colour is kept unblended.
                const uint8_t* from = in[3] <= 128 ? fill : in;
                out[0] = from[0];
                out[1] = from[1];
                out[2] = from[2];
            }
        }
        tile = datasetOverPixels(filled.data(), kTileSize, kTileSize, 3, 3, size_t(kTileSize) * 3);
    } else {
        tile = datasetOverPixels(rgba, kTileSize, kTileSize, 4, 4, stride);
    }
    if (!tile)
        throw ExportError(msg::CannotEncodeTile.arg(QString::fromUtf8(CPLGetLastErrorMsg())));

    const std::string name = memoryFileName(extension);
    CPLErrorReset();
    DatasetPtr copy(GDALCreateCopy(GDALGetDriverByName(driverName), name.c_str(), tile.get(), FALSE, nullptr,
                                   nullptr, nullptr));
    bool written = copy != nullptr;
    copy.reset();  // closing writes what GDAL still holds
    written = written && CPLGetLastErrorType() < CE_Failure;
    vsi_l_offset length = 0;
    // TRUE seizes the buffer and unlinks the memory file, so the buffer must be freed with
    // VSIFree.
    GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
    VSIUnlink((name + ".aux.xml").c_str());
    QByteArray result;
    if (written && bytes)
        result = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
    VSIFree(bytes);
    // A failed copy, an error during close and a missing buffer all end here.
    if (result.isEmpty())
        throw ExportError(msg::CannotEncodeTile.arg(QString::fromUtf8(CPLGetLastErrorMsg())));
    return result;
}

}  // namespace tessaryx
