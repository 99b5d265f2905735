// Raster utilities over the GDAL C API: colour models, sample conversion and
// memory rasters over the engine's own pixels.
#include "engine/picture/raster_utils.h"

#include "engine/io/gdal_handles.h"

#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace tessaryx {

QString colorModelName(ColorModel model)
{
    // Indexed by the enum's underlying value; an index past the list gives "Unknown".
    static const char* const names[] = {"Unknown", "G", "GA", "RGB", "RGBA", "Paletted"};
    const auto i = static_cast<size_t>(model);
    return QString::fromLatin1(i < std::size(names) ? names[i] : names[0]);
}

ColorModel colorModel(GDALDatasetH ds)
{
    if (!ds)
        return ColorModel::Unknown;
    const int n = GDALGetRasterCount(ds);
    if (n < 1)
        return ColorModel::Unknown;
    // Only the first band and, where it matters, the last are checked: four bands with red first
    // and alpha fourth are RGBA, four without alpha at band 4 are Unknown.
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
        break;
    case 4:
        if (first == GCI_RedBand && ci(4) == GCI_AlphaBand)
            return ColorModel::RGBA;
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
        // Palettes are not supported here, only the grey and colour models.
        if (m != ColorModel::G && m != ColorModel::GA && m != ColorModel::RGB && m != ColorModel::RGBA)
            return false;
        const GDALDataType t = GDALGetRasterDataType(GDALGetRasterBand(ds, 1));
        // A range of GDALDataType values from Byte up to Float64.
        return t >= GDT_Byte && t <= GDT_Float64;
    } catch (...) {
        return false;
    }
}


namespace {

unsigned char floatByte(double v)
{
    // Scales 0..1 to 0..255 with rounding to even: 0.5 becomes 127.5 and then 128. Outside that
    // range the low byte wraps: 1.5 gives 382, then 126; -0.1 gives -26, then 230.
    const double r = std::nearbyint(v * 255.0);
    double m = std::fmod(r, 256.0);  // low 8 bits, values outside 0..1 wrap
    // NaN, and infinity through fmod, give 0.
    if (std::isnan(m))
        return 0;
    if (m < 0)
        m += 256.0;
    return static_cast<unsigned char>(static_cast<int>(m));
}

// An unsigned sample of `bits` significant bits (of a type of typeBits) as a
// byte: fewer than 8 stretched to 0..255, more keep their high byte.
inline uint8_t unsignedByte(uint32_t v, int bits, int typeBits)
{
    // With no bit count, or one filling the type, the high byte is kept: 16-bit 0xABCD gives 0xAB.
    if (bits <= 0 || bits >= typeBits)
        return uint8_t(v >> (typeBits - 8));
    const uint32_t top = (uint32_t(1) << bits) - 1;
    v = std::min(v, top);
    // Fewer than 8 bits are stretched: 4 bits with value 10 gives 10 * 255 / 15 = 170. More are
    // shifted: 12 bits at 4095 gives 255. Values above the bit count's top are clamped first.
    return bits <= 8 ? uint8_t(v * 255u / top) : uint8_t(v >> (bits - 8));
}

template <typename T>
T sampleAt(const uint8_t* plane, size_t i)
{
    T v;
    // memcpy reads samples at any alignment.
    std::memcpy(&v, plane + i * sizeof(T), sizeof(T));
    return v;
}

// n samples of the plane as bytes.
void planeToBytes(const uint8_t* plane, GDALDataType type, int bits, size_t n, uint8_t* out)
{
    switch (type) {
    case GDT_Byte:
        if (bits > 0 && bits < 8) {
            // At most 256 byte values, so a table does the stretch once per call instead of per
            // sample.
            uint8_t lut[256];
            for (int v = 0; v < 256; ++v)
                lut[v] = unsignedByte(uint32_t(v), bits, 8);
            for (size_t i = 0; i < n; ++i)
                out[i] = lut[plane[i]];
        } else {
            std::memcpy(out, plane, n);
        }
        break;
    case GDT_UInt16:
        for (size_t i = 0; i < n; ++i)
            out[i] = unsignedByte(sampleAt<uint16_t>(plane, i), bits, 16);
        break;
    case GDT_UInt32:
        for (size_t i = 0; i < n; ++i)
            out[i] = unsignedByte(sampleAt<uint32_t>(plane, i), bits, 32);
        break;
    case GDT_Int16:
        for (size_t i = 0; i < n; ++i) {
            const int32_t v = sampleAt<int16_t>(plane, i);
            // Signed samples give the high byte of their magnitude: -512 gives 2.
            out[i] = uint8_t(uint32_t(v < 0 ? -v : v) >> 8);
        }
        break;
    case GDT_Int32:
        for (size_t i = 0; i < n; ++i) {
            // Widened to 64 bits so the magnitude of the most negative 32-bit value still fits.
            const int64_t v = sampleAt<int32_t>(plane, i);
            out[i] = uint8_t(uint64_t(v < 0 ? -v : v) >> 24);
        }
        break;
    case GDT_Float32:
        for (size_t i = 0; i < n; ++i)
            out[i] = floatByte(sampleAt<float>(plane, i));
        break;
    case GDT_Float64:
        for (size_t i = 0; i < n; ++i)
            out[i] = floatByte(sampleAt<double>(plane, i));
        break;
    default:
        // Types not handled give 0.
        std::memset(out, 0, n);
        break;
    }
}

// Clears keep[i] where the plane's sample is not `value`.
void keepWhereEqual(const uint8_t* plane, GDALDataType type, double value, size_t n, uint8_t* keep)
{
    // The tag's type picks the sample type; the comparison is done in double.
    auto run = [&](auto tag) {
        using T = decltype(tag);
        for (size_t i = 0; i < n; ++i)
            if (double(sampleAt<T>(plane, i)) != value)
                keep[i] = 0;
    };
    switch (type) {
    case GDT_Byte: run(uint8_t{}); break;
    case GDT_UInt16: run(uint16_t{}); break;
    case GDT_Int16: run(int16_t{}); break;
    case GDT_UInt32: run(uint32_t{}); break;
    case GDT_Int32: run(int32_t{}); break;
    case GDT_Float32: run(float{}); break;
    case GDT_Float64: run(double{}); break;
    // Unknown types clear every keep flag.
    default: std::memset(keep, 0, n); break;
    }
}

bool isReadableSampleType(GDALDataType t)
{
    switch (t) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32:
    case GDT_Float32:
    case GDT_Float64:
        return true;
    default:
        return false;
    }
}

// The value that means "transparent" in this file: PNG's tRNS and GIF's
// transparent index are what GDAL reports as nodata there. Elsewhere nodata
// belongs to measured data, not to a picture's look.
std::optional<double> transparentValue(GDALDatasetH ds, GDALRasterBandH band)
{
    GDALDriverH driver = GDALGetDatasetDriver(ds);
    const std::string name = driver ? GDALGetDriverShortName(driver) : "";
    // Other formats' nodata is not treated as transparency.
    if (name != "PNG" && name != "GIF" && name != "BIGGIF")
        return std::nullopt;
    int has = 0;
    const double v = GDALGetRasterNoDataValue(band, &has);
    // A band without nodata, or with NaN or infinity as nodata, has no transparent value.
    if (!has || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

bool RgbaConversion::hasAlpha() const
{
    // Besides an alpha band and transparent values, any palette entry whose alpha byte is below
    // 255 counts, including the transparent index cleared below.
    if (alpha || !transparent.empty())
        return true;
    return std::any_of(palette.begin(), palette.end(), [](uint32_t c) { return (c >> 24) != 255; });
}

bool RgbaConversion::isPlain() const
{
    // True when the file's bytes can serve as colour unchanged, with no pixel function: 8-bit
    // samples, no palette, no colour keyed as transparent.
    return kind != Kind::Palette && sampleType == GDT_Byte && (bits == 0 || bits == 8) && transparent.empty();
}

std::optional<RgbaConversion> rgbaConversion(GDALDatasetH ds)
{
    if (!ds)
        return std::nullopt;
    const int count = GDALGetRasterCount(ds);
    if (count < 1 || GDALGetRasterXSize(ds) < 1 || GDALGetRasterYSize(ds) < 1)
        return std::nullopt;
    auto band = [ds](int b) { return GDALGetRasterBand(ds, b); };
    auto interp = [&](int b) { return GDALGetRasterColorInterpretation(band(b)); };
    RgbaConversion c;
    const GDALDataType type = GDALGetRasterDataType(band(1));
    if (!isReadableSampleType(type))
        return std::nullopt;
    // A colour table counts only on a single-band file.
    GDALColorTableH table = count == 1 ? GDALGetRasterColorTable(band(1)) : nullptr;
    if (table) {
        c.kind = RgbaConversion::Kind::Palette;
        const int entries = GDALGetColorEntryCount(table);
        // A byte picture with up to 256 entries gets a 256-entry table; otherwise 65536 entries
        // indexed as 16-bit samples.
        c.sampleType = type == GDT_Byte && entries <= 256 ? GDT_Byte : GDT_UInt16;
        c.bands = {1};
        // Indices without an entry show opaque black.
        c.palette.assign(c.sampleType == GDT_Byte ? 256 : 65536, 0xFF000000u);
        for (int i = 0; i < std::min<int>(entries, int(c.palette.size())); ++i) {
            GDALColorEntry e{};
            if (!GDALGetColorEntryAsRGB(table, i, &e))
                continue;
            auto byte = [](short v) { return uint32_t(std::clamp<int>(v, 0, 255)); };
            // Packed as alpha, red, green, blue from the top byte down, each clamped to 0..255.
            c.palette[size_t(i)] = byte(e.c4) << 24 | byte(e.c1) << 16 | byte(e.c2) << 8 | byte(e.c3);
        }
        // Only a whole index inside the table is cleared, and only its alpha byte; the colour
        // stays.
        if (const auto t = transparentValue(ds, band(1)); t && *t >= 0 && *t < double(c.palette.size()) &&
                                                          *t == std::floor(*t))
            c.palette[size_t(*t)] &= 0x00FFFFFFu;
        return c;
    }
    if (count >= 3 && (interp(1) == GCI_CyanBand || interp(1) == GCI_MagentaBand || interp(1) == GCI_YellowBand))
        return std::nullopt;   // CMY(K): no honest RGB without a colour profile
    c.sampleType = type;
    if (count >= 3) {
        c.kind = RgbaConversion::Kind::Rgb;
        c.bands = {1, 2, 3};
        // Alpha joins bands last, because convertToArgb reads it from the plane after the colours.
        c.alpha = count >= 4 && interp(4) == GCI_AlphaBand;
        if (c.alpha)
            c.bands.push_back(4);
    } else {
        c.kind = RgbaConversion::Kind::Grey;
        c.bands = {1};
        c.alpha = count == 2 && interp(2) == GCI_AlphaBand;
        if (c.alpha)
            c.bands.push_back(2);
    }
    if (type == GDT_Byte || type == GDT_UInt16 || type == GDT_UInt32) {
        const char* nbits = GDALGetMetadataItem(band(1), "NBITS", "IMAGE_STRUCTURE");
        const int n = nbits ? std::atoi(nbits) : 0;
        // Only a bit count below the type's width is kept: NBITS 12 on UInt16 gives 12, NBITS 16
        // leaves 0.
        if (n >= 1 && n < GDALGetDataTypeSizeBits(type))
            c.bits = n;
    }
    // Transparent values are used only without an alpha band, and only when every colour band has
    // one.
    if (!c.alpha) {
        const int colours = c.kind == RgbaConversion::Kind::Rgb ? 3 : 1;
        std::vector<double> values;
        for (int b = 1; b <= colours; ++b)
            if (const auto t = transparentValue(ds, band(b)))
                values.push_back(*t);
        if (int(values.size()) == colours)
            c.transparent = std::move(values);
    }
    return c;
}

void convertToArgb(const RgbaConversion& c, const uint8_t* const* planes, size_t count, uint32_t* out)
{
    if (c.kind == RgbaConversion::Kind::Palette) {
        const uint32_t* lut = c.palette.data();
        if (c.sampleType == GDT_Byte) {
            for (size_t i = 0; i < count; ++i)
                out[i] = lut[planes[0][i]];
        } else {
            // 16-bit indices past the table's end use its last entry.
            const size_t top = c.palette.size() - 1;
            for (size_t i = 0; i < count; ++i)
                out[i] = lut[std::min<size_t>(sampleAt<uint16_t>(planes[0], i), top)];
        }
        return;
    }
    const int colours = c.kind == RgbaConversion::Kind::Rgb ? 3 : 1;
    const int typeSize = GDALGetDataTypeSizeBytes(c.sampleType);
    // In pieces, so the bytes stay in the cache between the passes.
    constexpr size_t kPiece = 4096;
    uint8_t bytes[4][kPiece];
    uint8_t clear[kPiece];
    for (size_t at = 0; at < count; at += kPiece) {
        const size_t n = std::min(kPiece, count - at);
        for (int b = 0; b < colours; ++b)
            planeToBytes(planes[b] + at * size_t(typeSize), c.sampleType, c.bits, n, bytes[b]);
        if (c.alpha)
            planeToBytes(planes[colours] + at * size_t(typeSize), c.sampleType, c.bits, n, bytes[3]);
        else
            std::memset(bytes[3], 255, n);
        if (!c.transparent.empty()) {
            // A pixel turns transparent only where every colour band equals its value: with (0, 0,
            // 0) keyed, (0, 0, 1) stays opaque.
            std::memset(clear, 1, n);
            for (int b = 0; b < colours; ++b)
                keepWhereEqual(planes[b] + at * size_t(typeSize), c.sampleType, c.transparent[size_t(b)], n, clear);
            for (size_t i = 0; i < n; ++i)
                if (clear[i])
                    bytes[3][i] = 0;
        }
        const uint8_t* r = bytes[0];
        // Grey uses its one byte plane for red, green and blue.
        const uint8_t* g = bytes[colours == 3 ? 1 : 0];
        const uint8_t* b = bytes[colours == 3 ? 2 : 0];
        const uint8_t* a = bytes[3];
        uint32_t* o = out + at;
        for (size_t i = 0; i < n; ++i)
            o[i] = uint32_t(a[i]) << 24 | uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
    }
}

std::vector<std::pair<std::string, std::string>> rgbaConversionArguments(const RgbaConversion& c)
{
    std::vector<std::pair<std::string, std::string>> args;
    // Anything not grey or RGB is written as palette, matching how the reading side maps unknown
    // kinds.
    const char* kind = c.kind == RgbaConversion::Kind::Grey ? "grey" : c.kind == RgbaConversion::Kind::Rgb ? "rgb" : "palette";
    args.emplace_back("kind", kind);
    args.emplace_back("type", GDALGetDataTypeName(c.sampleType));
    args.emplace_back("alpha", c.alpha ? "1" : "0");
    args.emplace_back("bits", std::to_string(c.bits));
    if (!c.transparent.empty()) {
        std::string t;
        for (double v : c.transparent) {
            if (!t.empty())
                t += ' ';
            // %.17g writes each double with enough digits that reading it back gives the same
            // value.
            t += CPLSPrintf("%.17g", v);
        }
        args.emplace_back("transparent", t);
    }
    if (!c.palette.empty()) {
        std::string hex;
        hex.reserve(c.palette.size() * 8);
        for (uint32_t v : c.palette)
            hex += CPLSPrintf("%08x", v);
        args.emplace_back("palette", hex);
    }
    return args;
}

bool rgbaConversionFromArguments(CSLConstList args, RgbaConversion& c, int& component)
{
    const char* kind = CSLFetchNameValue(args, "kind");
    const char* type = CSLFetchNameValue(args, "type");
    const char* comp = CSLFetchNameValue(args, "component");
    // Kind, type and component are needed; the rest have defaults.
    if (!kind || !type || !comp)
        return false;
    component = std::atoi(comp);
    if (component < 0 || component > 3)
        return false;
    const std::string k = kind;
    c.kind = k == "grey" ? RgbaConversion::Kind::Grey : k == "rgb" ? RgbaConversion::Kind::Rgb : RgbaConversion::Kind::Palette;
    c.sampleType = GDALGetDataTypeByName(type);
    if (!isReadableSampleType(c.sampleType))
        return false;
    c.alpha = CPLTestBool(CSLFetchNameValueDef(args, "alpha", "0"));
    c.bits = std::atoi(CSLFetchNameValueDef(args, "bits", "0"));
    // The bands are the pixel function's sources, numbered by their order.
    const int colours = c.kind == RgbaConversion::Kind::Rgb ? 3 : 1;
    c.bands.clear();
    // The sources are renumbered from 1: RGB with alpha gives {1, 2, 3, 4}, whatever the file's
    // band numbers were.
    for (int b = 1; b <= colours + (c.alpha ? 1 : 0); ++b)
        c.bands.push_back(b);
    c.transparent.clear();
    if (const char* t = CSLFetchNameValue(args, "transparent")) {
        const CPLStringList values(CSLTokenizeString2(t, " ", 0));
        for (int i = 0; i < values.size(); ++i)
            c.transparent.push_back(CPLAtof(values[i]));
    }
    c.palette.clear();
    if (c.kind == RgbaConversion::Kind::Palette) {
        // Parsed once per thread and palette, not once per block.
        thread_local std::string lastHex;
        thread_local std::vector<uint32_t> lastPalette;
        const char* hex = CSLFetchNameValue(args, "palette");
        if (!hex)
            return false;
        const size_t len = std::strlen(hex);
        if (len != lastHex.size() || std::memcmp(hex, lastHex.data(), len) != 0) {
            // Only tables of exactly 256 or 65536 entries are accepted.
            if (len % 8 != 0 || (len / 8 != 256 && len / 8 != 65536))
                return false;
            std::vector<uint32_t> palette(len / 8);
            for (size_t i = 0; i < palette.size(); ++i)
                palette[i] = uint32_t(std::strtoul(std::string(hex + 8 * i, 8).c_str(), nullptr, 16));
            lastHex.assign(hex, len);
            lastPalette = std::move(palette);
        }
        c.palette = lastPalette;
        // The table's size must agree with the sample type, which the palette lookup in
        // convertToArgb relies on.
        if (c.palette.size() != (c.sampleType == GDT_Byte ? 256u : 65536u))
            return false;
    }
    return true;
}

void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type)
{
    // Bytes and a null buffer come back unchanged.
    if (type == GDT_Byte || !buffer)
        return buffer;
    const int sampleSize = GDALGetDataTypeSizeBytes(type);
    if (sampleSize <= 0)
        return buffer;
    // Every sample is at least as wide as its result, so writing the results
    // over the front of the buffer never overtakes the reading.
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Bit count 0 keeps integer samples' high byte; 10 bytes of UInt16 become 5 bytes at the
    // front.
    planeToBytes(bytes, type, 0, sizeInBytes / size_t(sampleSize), bytes);
    return buffer;
}

DatasetPtr datasetOverPixels(const uint8_t* pixels, int width, int height, int bands, int pixelSpace,
                             size_t lineSpace, bool bgra)
{
    // In QImage::Format_ARGB32 on a little-endian machine the bytes are B, G, R, A, so red is at
    // offset 2 and blue at 0.
    static constexpr int kBgraOffsets[] = {2, 1, 0, 3};
    // A MEM raster with no bands of its own; each band below points at the caller's pixels, which
    // must outlive the dataset.
    DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 0, GDT_Byte, nullptr));
    if (!ds)
        return ds;
    const GDALColorInterp interps[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < bands; ++b) {
        // Past the fourth band the offset is the band's index and the interpretation stays alpha.
        const std::string pointer = CPLSPrintf("DATAPOINTER=%p", static_cast<const void*>(pixels + (bgra && b < 4 ? kBgraOffsets[b] : b)));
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
