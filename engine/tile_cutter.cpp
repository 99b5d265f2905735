// Tile cutting, naming and writing.
#include "internal/tile_exporter_steps.h"

#include "file_system.h"
#include "gdal_setup.h"
#include "internal/gdal_handles.h"
#include "messages.h"
#include "number_format.h"
#include "tile_exporter.h"
#include "tile_names.h"

#include <cpl_error.h>
#include <gdal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace tessaryx {

namespace {

// '/' and '\\' are not listed, so a mask may name subdirectories.
bool isForbiddenMaskChar(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'*': case u':': case u'<': case u'>': case u'?': case u'|':
        return true;
    default:
        return false;
    }
}

// A raster read or write that GDAL refused ends the step with GDAL's message.
void checkIo(CPLErr err)
{
    if (err != CE_None)
        throw ExportError(QString::fromUtf8(CPLGetLastErrorMsg()));
}

}  // namespace

// A mask is accepted only when it has no forbidden character other than a drive colon and holds
// both %X and %Y, in either case. message is set only on refusal and is left untouched on success.
bool checkTileNameMask(const QString& mask, QString& message)
{
    // Upper-casing lets lower-case %x and %y pass, matching the case-insensitive replace in
    // cutTiles.
    const QString m = mask.trimmed().toUpper();
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        if (!isForbiddenMaskChar(c))
            continue;
        // A colon passes only as the second character after a letter, as in "C:\tiles\%X_%Y",
        // counted after trimming.
        const bool driveColon = c == QLatin1Char(':') && i == 1 && m[0] >= QLatin1Char('A') && m[0] <= QLatin1Char('Z');
        if (!driveColon) {
            message = msg::MaskForbiddenChars;
            return false;
        }
    }
    const bool hasX = m.contains(QLatin1String("%X"));
    const bool hasY = m.contains(QLatin1String("%Y"));
    if (!hasX && !hasY)
        message = msg::MaskNoXY;
    else if (!hasX)
        message = msg::MaskNoX;
    else if (!hasY)
        message = msg::MaskNoY;
    return hasX && hasY;
}

// Walks the levels from maxZoom downwards and the tileRange grid of each level, writing one file
// per tile named from the template. createdDirs is cleared first, while createdFiles is only
// appended to. The call returns false as soon as onCreateTile sets its cancel flag, leaving the
// files written so far for the caller.
bool cutTiles(GDALDatasetH raster, int srcZoom, int maxZoom, int zoomCount, const QString& nameTemplate,
              TileFormat format, const TileCreatedHandler& onCreateTile, TileExporter* sender,
              bool fill, uint32_t fillColor, QStringList& createdDirs, QStringList& createdFiles)
{
    // The driver name also decides in writeTile whether alpha is dropped.
    const QString driver = format == TileFormat::Jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
    createdDirs.clear();
    if (zoomCount < 1)
        return true;
    // A level above the raster's own would need windows smaller than a tile.
    if (maxZoom < 0 || maxZoom > kMaxZoomLevel)
        throw ExportError(msg::ZoomOutOfRange.arg(maxZoom));
    if (maxZoom > srcZoom)
        throw ExportError(msg::ZoomAboveSource.arg(maxZoom).arg(srcZoom));
    // Levels below 0 do not exist; the run stops at level 0.
    const int lowest = std::max(0, maxZoom - zoomCount + 1);
    // Without a sender, nothing is removed before a throw.
    const bool cleanUpOnFailure = sender && sender->options().testFlag(ExportOption::CleanUpOnCancel);

    for (int z = maxZoom; z >= lowest; --z) {
        // A tile at level z covers a square of w source pixels. Two levels below the source, w is
        // 4 × kTileSize, so one tile pixel stands for a 4×4 block.
        const int64_t w = (int64_t(1) << (srcZoom - z)) * kTileSize;
        int x0, y0, ox, oy, columns, rows;
        tileRange(raster, srcZoom, z, x0, y0, ox, oy, columns, rows);
        // ratio is 2^(srcZoom − z). The tile-pixel offsets from tileRange scale by it into source
        // pixels, so the first window starts that far left of and above the raster; writeTile
        // clips it.
        const int64_t ratio = w / kTileSize;
        const int64_t oxRaster = int64_t(ox) * ratio;
        const int64_t oyRaster = int64_t(oy) * ratio;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const int64_t wx = -oxRaster + c * w;
                const int64_t wy = -oyRaster + r * w;
                QString name = nameTemplate;
                // Tile numbers are absolute grid indices, offset by the first tile x0, y0.
                name.replace(QLatin1String("%Z"), QString::number(z), Qt::CaseInsensitive);
                name.replace(QLatin1String("%X"), QString::number(x0 + c), Qt::CaseInsensitive);
                name.replace(QLatin1String("%Y"), QString::number(y0 + r), Qt::CaseInsensitive);
                name.replace(QLatin1Char('\\'), QLatin1Char('/'));
                name = maskWithExtension(name, format);
                // A directory at the root itself ("/x.png") needs no creating.
                const qsizetype fileStart = nameStart(name);
                if (fileStart > 1) {
                    const QString dir = name.left(fileStart - 1);
                    // A failed creation counts only when the directory still does not exist.
                    if (!createDirs(dir, &createdDirs) && !QFileInfo(dir).isDir()) {
                        if (cleanUpOnFailure)
                            removeCreated(createdFiles, createdDirs);
                        throw ExportError(msg::CannotCreateDir.arg(QDir::toNativeSeparators(dir)));
                    }
                }
                try {
                    writeTile(raster, wx, wy, w, w, kTileSize, kTileSize, driver, name, fill, fillColor);
                } catch (...) {
                    // A partly written file is listed so that it can be removed.
                    if (QFileInfo(name).isFile())
                        createdFiles.append(name);
                    if (cleanUpOnFailure)
                        removeCreated(createdFiles, createdDirs);
                    throw;
                }
                // The file is listed before the handler runs, so a tile written just before a
                // cancel is also removed.
                createdFiles.append(name);
                if (onCreateTile) {
                    bool doCancel = false;
                    // Setting doCancel ends the whole run, not only this level.
                    onCreateTile(sender, name, z, x0 + c, y0 + r, doCancel);
                    if (doCancel)
                        return false;
                }
            }
        }
    }
    return true;
}

// Scales the window (x, y, w, h) of the raster into a tw×th tile. The part of the window inside
// the raster is read, downsampled, into its place in an in-memory tile with the raster's band
// count and type; the rest keeps the new dataset's initial values. Fill and band reduction follow
// before the tile is copied to fileName with the named driver.
void writeTile(GDALDatasetH raster, int64_t x, int64_t y, int64_t w, int64_t h, int tw, int th,
               const QString& driver, const QString& fileName, bool fill, uint32_t fillColor)
{
    const int64_t rw = GDALGetRasterXSize(raster);
    const int64_t rh = GDALGetRasterYSize(raster);
    const int bands = GDALGetRasterCount(raster);
    const GDALDataType type = bands > 0 ? GDALGetRasterDataType(GDALGetRasterBand(raster, 1)) : GDT_Byte;

    // right and bottom are inclusive, so cw or ch is zero or negative when the window misses the
    // raster.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + w - 1, rw - 1);
    const int64_t bottom = std::min<int64_t>(y + h - 1, rh - 1);
    const int64_t cw = right - left + 1;
    const int64_t ch = bottom - top + 1;

    DatasetPtr tile(GDALCreate(GDALGetDriverByName("MEM"), "", tw, th, bands, type, nullptr));
    if (!tile)
        throw ExportError(msg::CannotWriteTile.arg(QDir::toNativeSeparators(fileName)));

    if (cw > 0 && ch > 0 && w > 0 && h > 0) {
        // Example: tw 256, w 1024, x = −512 over a raster at least 512 wide. left is 0 and right
        // 511, so cw is 512, dx = 128 and dw = 128: the right half of the tile.
        int64_t dx = roundHalfEven(double(tw) / double(w) * double(left - x));
        int64_t dy = roundHalfEven(double(th) / double(h) * double(top - y));
        int64_t dw = roundHalfEven(double(cw) / double(w) * tw);
        int64_t dh = roundHalfEven(double(ch) / double(h) * th);
        // A sliver of the raster narrower than half a tile pixel still shows as one pixel.
        dx = std::clamp<int64_t>(dx, 0, tw - 1);
        dy = std::clamp<int64_t>(dy, 0, th - 1);
        dw = std::clamp<int64_t>(dw, 1, tw - dx);
        dh = std::clamp<int64_t>(dh, 1, th - dy);
        // Reading straight into the tile's size lets GDAL pick the nearest
        // pixels, so a low level never needs a buffer of its whole window.
        const int pixelBytes = GDALGetDataTypeSizeBytes(type);
        // One buffer in GDAL's default band-sequential layout serves both the read and the write
        // at (dx, dy).
        std::vector<unsigned char> buffer(size_t(dw) * size_t(dh) * size_t(pixelBytes) * size_t(bands));
        CPLErr err = GDALDatasetRasterIO(raster, GF_Read, int(left), int(top), int(cw), int(ch), buffer.data(), int(dw),
                                         int(dh), type, bands, nullptr, 0, 0, 0);
        if (err == CE_None)
            err = GDALDatasetRasterIO(tile.get(), GF_Write, int(dx), int(dy), int(dw), int(dh), buffer.data(), int(dw),
                                      int(dh), type, bands, nullptr, 0, 0, 0);
        if (err != CE_None)
            throw ExportError(msg::CannotWriteTile.arg(QDir::toNativeSeparators(fileName)) + QStringLiteral("\r\n") +
                            QString::fromUtf8(CPLGetLastErrorMsg()));
    }

    // Colour is replaced where band 4 is 128 or below. A tile with fewer than four bands is left
    // as it is.
    if (fill)
        fillTransparent(tile.get(), fillColor, 4, 128);
    // JPEG holds no alpha, and a filled tile is reduced to RGB in either format.
    if ((bands > 3 && driver == QLatin1String("JPEG")) || fill) {
        DatasetPtr rgb = copyBands(tile.get(), 3);
        if (!rgb)
            throw ExportError(msg::CannotWriteTile.arg(QDir::toNativeSeparators(fileName)));
        tile = std::move(rgb);
    }

    GDALDriverH drv = GDALGetDriverByName(driver.toUtf8().constData());
    // The reset makes only errors from this copy and its close count below.
    CPLErrorReset();
    DatasetPtr copy(drv ? GDALCreateCopy(drv, gdalPath(fileName).constData(), tile.get(), FALSE, nullptr,
                                         GDALDummyProgress, nullptr)
                        : nullptr);
    const bool created = copy != nullptr;
    CPLErr closeErr = CE_Failure;
    if (created) {
        copy.reset();  // closing writes what GDAL still holds
        // An error of Failure or worse fails the write even when a handle was returned.
        closeErr = CPLGetLastErrorType() >= CE_Failure ? CE_Failure : CE_None;
    }
    // A tile that did not reach the disk must not pass as written.
    if (!created || closeErr != CE_None) {
        QString message = msg::CannotWriteTile.arg(QDir::toNativeSeparators(fileName));
        const QString gdalMessage = QString::fromUtf8(CPLGetLastErrorMsg());
        if (!gdalMessage.isEmpty())
            message += QStringLiteral("\r\n") + gdalMessage;
        throw ExportError(message);
    }
}

// Overwrites bands 1–3 with the bytes of color wherever the alpha band is at or below threshold,
// working on whole bands read as Byte. A raster with fewer bands than alphaBand or 3 is left
// unchanged.
void fillTransparent(GDALDatasetH raster, uint32_t color, int alphaBand, int threshold)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    if (GDALGetRasterCount(raster) < std::max(alphaBand, 3))
        return;
    const size_t n = size_t(w) * size_t(h);
    std::vector<unsigned char> alpha(n);
    std::vector<unsigned char> band(n);
    checkIo(GDALRasterIO(GDALGetRasterBand(raster, alphaBand), GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    for (int b = 1; b <= 3; ++b) {
        // Band 1 takes the lowest byte. Example: 0x00FF8000 gives 0x00, 0x80 and 0xFF to bands 1,
        // 2 and 3.
        const unsigned char value = static_cast<unsigned char>((color >> (8 * (b - 1))) & 0xFF);
        GDALRasterBandH hb = GDALGetRasterBand(raster, b);
        checkIo(GDALRasterIO(hb, GF_Read, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0));
        for (size_t i = 0; i < n; ++i)
            if (alpha[i] <= threshold)
                band[i] = value;
        checkIo(GDALRasterIO(hb, GF_Write, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0));
    }
}

// Copies the first bandCount bands into a new in-memory dataset of the same size, using the first
// band's type and one reused buffer. The source must have that many bands; null is returned on any
// failure.
DatasetPtr copyBands(GDALDatasetH raster, int bandCount)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(raster, 1));
    GDALDriverH drv = GDALGetDriverByName("MEM");
    if (!drv)
        return nullptr;
    DatasetPtr out(GDALCreate(drv, "", w, h, bandCount, type, nullptr));
    if (!out)
        return nullptr;
    std::vector<unsigned char> buffer(size_t(w) * size_t(h) * size_t(GDALGetDataTypeSizeBytes(type)));
    for (int b = 1; b <= bandCount; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(raster, b), GF_Read, 0, 0, w, h, buffer.data(), w, h, type, 0, 0) != CE_None ||
            GDALRasterIO(GDALGetRasterBand(out.get(), b), GF_Write, 0, 0, w, h, buffer.data(), w, h, type, 0, 0) !=
                CE_None)
            return nullptr;
    }
    return out;
}

}  // namespace tessaryx
