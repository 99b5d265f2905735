// Raster utilities over the GDAL C API: colour models, sample conversion and
// memory rasters over the engine's own pixels.
#include "internal/raster_utils.h"

#include "internal/gdal_handles.h"

#include <cpl_string.h>

#include <cmath>
#include <cstring>
#include <string>

namespace tessaryx {

QString colorModelName(ColorModel model)
{
    // Indexed by the enumerator's value, so this order has to match ColorModel's declaration; any
    // value outside 0 to 9 reads as Unknown instead.
    static const char* const names[] = {"Unknown", "G",     "GA",    "RGB",   "RGBA",
                                        "CMY",     "CMYK",  "CMYA",  "CMYKA", "Paletted"};
    const int i = static_cast<int>(model);
    if (i < 0 || i > 9)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[i]);
}

// Judges only by the band count and the colour interpretation of the first band and, where used,
// the second or last. Middle bands are never looked at, so four bands red, anything, anything,
// alpha read as RGBA.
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

// Accepts only grey or RGB, with or without alpha. The type test leans on GDAL's enumeration
// order: from GDT_Byte to GDT_Float64 lie Byte, the 16- and 32-bit integers and the two reals,
// which are the types convertSamplesToBytes converts.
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

// Narrows each sample to a byte in place and hands back the same buffer. Integers keep the top
// byte of their magnitude, so UInt16 0xABCD gives 0xAB and Int16 -256 gives 1; reals are taken as
// 0 to 1 and scaled by 255.
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type)
{
    if (type == GDT_Byte || !buffer)
        return buffer;
    const int sampleSize = GDALGetDataTypeSizeBytes(type);
    if (sampleSize <= 0)
        return buffer;
    // Trailing bytes short of a whole sample are ignored; the results fill the first count bytes
    // and the rest of the buffer is left as it was.
    const size_t count = sizeInBytes / size_t(sampleSize);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    // Every sample is at least as wide as its result, so writing the results
    // over the front of the buffer never overtakes the reading.
    auto floatByte = [](double v) -> unsigned char {
        // Rounds under the current rounding mode, by default to nearest even: 0.5 gives 127.5,
        // then 128. Values outside 0 to 1 wrap: 1.5 gives 382, kept as 126; -0.1 gives -26, and
        // adding 256 makes 230.
        const double r = std::nearbyint(v * 255.0);
        double m = std::fmod(r, 256.0);  // low 8 bits, values outside 0..1 wrap
        // NaN, and infinity, which fmod turns into NaN, both come out as 0.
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
            // Negating in 32 bits keeps -32768 in range: its magnitude 32768 gives byte 128.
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
            // Negating in 64 bits does the same for INT32_MIN, whose magnitude 2^31 gives 128.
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

// Wraps the caller's pixels in a MEM dataset without copying them: band b starts at pixels + b,
// with pixelSpace bytes between pixels and lineSpace bytes between rows, so interleaved RGBA takes
// pixelSpace 4. The pixels must outlive the dataset.
DatasetPtr datasetOverPixels(const uint8_t* pixels, int width, int height, int bands, int pixelSpace,
                             size_t lineSpace)
{
    DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 0, GDT_Byte, nullptr));
    if (!ds)
        return ds;
    const GDALColorInterp interps[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < bands; ++b) {
        // CPLSPrintf writes into a small ring of shared buffers, so each result is copied into a
        // string before the next call.
        const std::string pointer = CPLSPrintf("DATAPOINTER=%p", static_cast<const void*>(pixels + b));
        const std::string pixel = CPLSPrintf("PIXELOFFSET=%d", pixelSpace);
        const std::string line = CPLSPrintf("LINEOFFSET=%zu", lineSpace);
        const char* options[] = {pointer.c_str(), pixel.c_str(), line.c_str(), nullptr};
        if (GDALAddBand(ds.get(), GDT_Byte, const_cast<char**>(options)) != CE_None)
            return nullptr;
        // Bands take red, green, blue and alpha in that order; any band past the fourth is marked
        // alpha.
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds.get(), b + 1), interps[b < 4 ? b : 3]);
    }
    return ds;
}

}  // namespace tessaryx
