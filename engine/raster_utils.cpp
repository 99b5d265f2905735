// Raster utilities over the GDAL C API: colour models, RGBA working rasters
// and the pixel copy into them.
#include "internal/raster_utils.h"

#include "gdal_setup.h"
#include "internal/gdal_handles.h"
#include "picture_reader.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace tessaryx {

namespace {

bool fitsInMemory(int width, int height)
{
    const int64_t need = int64_t(width) * int64_t(height) * 5 + 10485760;
    const int64_t avail = availableMemory();
    if (avail >= 0)
        return need <= avail;
    // Without /proc fall back to a trial allocation.
    void* p = std::malloc(static_cast<size_t>(need));
    if (!p)
        return false;
    std::free(p);
    return true;
}

void setRgbaInterpretation(GDALDatasetH ds)
{
    const GDALColorInterp ci[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int i = 0; i < 4; ++i)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds, i + 1), ci[i]);
}

struct CopyCancelled {};

}  // namespace

QString colorModelName(ColorModel model)
{
    static const char* const names[] = {"Unknown", "G",     "GA",    "RGB",   "RGBA",
                                        "CMY",     "CMYK",  "CMYA",  "CMYKA", "Paletted"};
    const int i = static_cast<int>(model);
    if (i < 0 || i > 9)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[i]);
}

ColorModel colorModel(GDALDatasetH ds)
{
    if (!ds)
        return ColorModel::Unknown;
    const int n = GDALGetRasterCount(ds);
    if (n < 1)
        return ColorModel::Unknown;
    auto ci = [ds](int band) { return GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, band)); };
    const GDALColorInterp first = ci(1);
    switch (n) {
    case 1:
        if (first == GCI_GrayIndex)
            return ColorModel::G;
        if (first == GCI_PaletteIndex)
            return ColorModel::Paletted;
        break;
    case 2:
        if (first == GCI_GrayIndex && ci(2) == GCI_AlphaBand)
            return ColorModel::GA;
        break;
    case 3:
        if (first == GCI_RedBand)
            return ColorModel::RGB;
        if (first == GCI_CyanBand)
            return ColorModel::CMY;
        break;
    case 4: {
        const GDALColorInterp last = ci(4);
        if (first == GCI_RedBand && last == GCI_AlphaBand)
            return ColorModel::RGBA;
        if (first == GCI_CyanBand && last == GCI_BlackBand)
            return ColorModel::CMYK;
        if (first == GCI_CyanBand && last == GCI_AlphaBand)
            return ColorModel::CMYA;
        break;
    }
    case 5:
        if (first == GCI_CyanBand && ci(5) == GCI_AlphaBand)
            return ColorModel::CMYKA;
        break;
    default:
        break;
    }
    return ColorModel::Unknown;
}

bool isSupportedDataset(GDALDatasetH ds)
{
    if (!ds)
        return false;
    try {
        const ColorModel m = colorModel(ds);
        if (m != ColorModel::G && m != ColorModel::GA && m != ColorModel::RGB && m != ColorModel::RGBA)
            return false;
        const GDALDataType t = GDALGetRasterDataType(GDALGetRasterBand(ds, 1));
        return t >= GDT_Byte && t <= GDT_Float64;
    } catch (...) {
        return false;
    }
}

WorkingRaster createMemRgbaRaster(int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    GDALDriverH drv = GDALGetDriverByName("MEM");
    if (!drv)
        return {};
    WorkingRaster raster(GDALCreate(drv, "", width, height, 4, GDT_Byte, nullptr));
    if (raster)
        setRgbaInterpretation(raster.get());
    return raster;
}

WorkingRaster createRgbaRaster(int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    if (fitsInMemory(width, height))
        return createMemRgbaRaster(width, height);
    return createTempRgbaRaster(width, height);
}

WorkingRaster createTempRgbaRaster(int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    if (!drv)
        return {};
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/GDTXXXXXX"));
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    std::string name = pattern.constData();
    GDALDatasetH ds = GDALCreate(drv, name.c_str(), width, height, 4, GDT_Byte, nullptr);
    if (!ds) {
        std::remove(name.c_str());
        return {};
    }
    WorkingRaster raster(ds, std::move(name));
    setRgbaInterpretation(raster.get());
    return raster;
}

void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type)
{
    if (type == GDT_Byte || !buffer)
        return buffer;
    const int sampleSize = GDALGetDataTypeSizeBytes(type);
    if (sampleSize <= 0)
        return buffer;
    const size_t count = sizeInBytes / size_t(sampleSize);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    // Every sample is at least as wide as its result, so writing the results
    // over the front of the buffer never overtakes the reading.
    auto floatByte = [](double v) -> unsigned char {
        const double r = std::nearbyint(v * 255.0);
        double m = std::fmod(r, 256.0);  // low 8 bits, values outside 0..1 wrap
        if (std::isnan(m))
            return 0;
        if (m < 0)
            m += 256.0;
        return static_cast<unsigned char>(static_cast<int>(m));
    };
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* p = in + k * size_t(sampleSize);
        unsigned char b = 0;
        switch (type) {
        case GDT_UInt16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            b = static_cast<unsigned char>(v >> 8);
            break;
        }
        case GDT_Int16: {
            int16_t v;
            std::memcpy(&v, p, 2);
            const uint32_t mag = v < 0 ? uint32_t(-int32_t(v)) : uint32_t(v);
            b = static_cast<unsigned char>(mag >> 8);
            break;
        }
        case GDT_UInt32: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            b = static_cast<unsigned char>(v >> 24);
            break;
        }
        case GDT_Int32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            const uint32_t mag = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
            b = static_cast<unsigned char>(mag >> 24);
            break;
        }
        case GDT_Float32: {
            float v;
            std::memcpy(&v, p, 4);
            b = floatByte(v);
            break;
        }
        case GDT_Float64: {
            double v;
            std::memcpy(&v, p, 8);
            b = floatByte(v);
            break;
        }
        default:
            b = 0;
            break;
        }
        out[k] = b;
    }
    return buffer;
}

namespace {

// The pixel copy behind both convertToRgba. Without dst it makes a memory
// raster of the picture's size into *made, after the band buffer was allocated
// and the picture found convertible; a copy that fails leaves *made empty.
bool copyToRgba(GDALDatasetH src, GDALDatasetH dst, WorkingRaster* made, GDALProgressFunc progress,
                void* progressArg)
{
    const ColorModel model = colorModel(src);
    if (model != ColorModel::G && model != ColorModel::GA && model != ColorModel::RGB && model != ColorModel::RGBA)
        return false;

    const int w = GDALGetRasterXSize(src);
    const int h = GDALGetRasterYSize(src);
    const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(src, 1));
    const int sampleSize = GDALGetDataTypeSizeBytes(type);
    if (w < 1 || h < 1 || sampleSize < 1)
        return false;
    // 64-bit: a large picture's band easily passes 2^31 bytes.
    const size_t bufSize = size_t(w) * size_t(h) * size_t(sampleSize);
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufSize);  // throws std::bad_alloc

    if (!dst) {
        *made = createMemRgbaRaster(w, h);
        if (!*made)
            return false;
        dst = made->get();
    }

    const int dw = GDALGetRasterXSize(dst);
    const int dh = GDALGetRasterYSize(dst);

    auto report = [&](double fraction, bool final = false) {
        if (!progress)
            return;
        const int goOn = progress(fraction, nullptr, progressArg);
        if (!goOn && !final)
            throw CopyCancelled();
    };
    // A failed read or write must not pass for a finished copy.
    auto check = [](CPLErr err) {
        if (err != CE_None && err != CE_Warning)
            throw std::runtime_error("raster i/o");
    };
    auto read = [&](int band) {
        // Read in band 1's type so the buffer always matches its size.
        check(GDALRasterIO(GDALGetRasterBand(src, band), GF_Read, 0, 0, w, h, buffer.get(), w, h, type, 0, 0));
    };
    auto convert = [&]() { convertSamplesToBytes(buffer.get(), bufSize, type); };
    auto write = [&](int band) {
        check(GDALRasterIO(GDALGetRasterBand(dst, band), GF_Write, 0, 0, dw, dh, buffer.get(), w, h, GDT_Byte, 0, 0));
    };
    auto fill = [&]() { std::memset(buffer.get(), 255, size_t(w) * size_t(h)); };

    try {
        report(0);
        switch (model) {
        case ColorModel::G:
            read(1);
            report(1.0 / 7);
            convert();
            report(2.0 / 7);
            for (int i = 1; i <= 3; ++i) {
                write(i);
                report(i / 7.0 + 2.0 / 7);
            }
            fill();
            report(6.0 / 7);
            write(4);
            report(1, true);
            break;
        case ColorModel::GA:
            read(1);
            report(1.0 / 8);
            convert();
            report(1.0 / 4);
            for (int i = 1; i <= 3; ++i) {
                write(i);
                report((i - 1) / 7.0 + 1.0 / 4);
            }
            read(2);
            report(3.0 / 4);
            convert();
            report(7.0 / 8);
            write(4);
            report(1, true);
            break;
        case ColorModel::RGB:
            for (int i = 1; i <= 3; ++i) {
                read(i);
                report((i - 1) / 5.0 + 1.0 / 15);
                convert();
                report((i - 1) / 5.0 + 2.0 / 15);
                write(i);
                report((i - 1) / 5.0 + 1.0 / 5);
            }
            fill();
            report(1);
            write(4);
            report(1, true);
            break;
        default:  // ColorModel::RGBA
            for (int i = 1; i <= 4; ++i) {
                read(i);
                report((i - 1) / 4.0 + 1.0 / 12);
                convert();
                report((i - 1) / 4.0 + 1.0 / 6);
                write(i);
                report((i - 1) / 4.0 + 1.0 / 4, i == 4);
            }
            report(1, true);
            break;
        }
    } catch (const CopyCancelled&) {
        if (made)
            made->reset();
        return false;
    } catch (const std::runtime_error&) {
        if (made)
            made->reset();
        return false;
    }
    return true;
}

}  // namespace

bool convertToRgba(GDALDatasetH src, GDALDatasetH dst, GDALProgressFunc progress, void* progressArg)
{
    return dst && copyToRgba(src, dst, nullptr, progress, progressArg);
}

WorkingRaster convertToRgba(GDALDatasetH src, GDALProgressFunc progress, void* progressArg)
{
    WorkingRaster made;
    copyToRgba(src, nullptr, &made, progress, progressArg);
    return made;
}

DatasetPtr datasetOverPixels(const uint8_t* pixels, int width, int height, int bands, int pixelSpace,
                             size_t lineSpace)
{
    DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 0, GDT_Byte, nullptr));
    if (!ds)
        return ds;
    const GDALColorInterp interps[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < bands; ++b) {
        const std::string pointer = CPLSPrintf("DATAPOINTER=%p", static_cast<const void*>(pixels + b));
        const std::string pixel = CPLSPrintf("PIXELOFFSET=%d", pixelSpace);
        const std::string line = CPLSPrintf("LINEOFFSET=%zu", lineSpace);
        const char* options[] = {pointer.c_str(), pixel.c_str(), line.c_str(), nullptr};
        if (GDALAddBand(ds.get(), GDT_Byte, const_cast<char**>(options)) != CE_None)
            return nullptr;
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds.get(), b + 1), interps[b < 4 ? b : 3]);
    }
    return ds;
}

}  // namespace tessaryx
