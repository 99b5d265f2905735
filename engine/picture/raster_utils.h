#pragma once
// Raster utilities over the GDAL C API: colour models, sample conversion and
// memory rasters over the engine's own pixels.
#include "engine/io/gdal_handles.h"

#include <QString>

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaryx {

// CMY(K) pictures are Unknown: there is no honest RGB for them without a colour profile.
enum class ColorModel { Unknown, G, GA, RGB, RGBA, Paletted };
QString colorModelName(ColorModel model);  // "Unknown", "G", "GA", ...

ColorModel colorModel(GDALDatasetH ds);
// A G, GA, RGB or RGBA raster of real samples: what convertToRgba reads.
bool isSupportedDataset(GDALDatasetH ds);

// Turns the samples of the given type in the buffer into bytes, in place from
// the buffer's start: integers keep their high byte (signed ones by magnitude),
// floats from 0..1 are scaled to 0..255 and wrap. Returns the buffer.
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type);

// How a picture's samples become 8-bit red, green, blue and alpha: the one
// conversion behind both the window's bitmap (readPicture) and the export's
// VRT (PictureSource), so that both see the same pixels. Grey of 1 to 16 bits
// is stretched to 0..255 by its significant bits (NBITS), wider samples keep
// their high byte, palettes give their colours and alpha, and the value a
// PNG's tRNS or a GIF's transparent index names (GDAL's nodata there) is
// transparent.
struct RgbaConversion {
    enum class Kind { Grey, Palette, Rgb };
    Kind kind = Kind::Rgb;
    GDALDataType sampleType = GDT_Byte;  // the type the bands are read in (a palette's indices: Byte or UInt16)
    std::vector<int> bands;              // the file's bands in reading order: grey, index or red, green, blue; then alpha
    bool alpha = false;                  // the last of bands is alpha
    int bits = 0;                        // significant bits of unsigned integer samples; 0 = all of the type's
    std::vector<double> transparent;     // grey or red, green, blue values that are transparent; empty = none
    std::vector<uint32_t> palette;       // 0xAARRGGBB by index (a transparent index already has alpha 0)

    // Some pixel may be less than opaque.
    bool hasAlpha() const;
    // 8-bit grey or colour taken as it is: nothing to convert.
    bool isPlain() const;
};

// The conversion for a picture, or nothing when its layout has no RGBA
// reading (CMYK, complex or 64-bit samples, no band).
std::optional<RgbaConversion> rgbaConversion(GDALDatasetH ds);

// count pixels from planes (one per band of c.bands, samples of c.sampleType)
// into out as 0xAARRGGBB words.
void convertToArgb(const RgbaConversion& c, const uint8_t* const* planes, size_t count, uint32_t* out);

// The conversion as the arguments of the export's VRT pixel function, and the
// conversion and the component (0 red .. 3 alpha) read back from them.
std::vector<std::pair<std::string, std::string>> rgbaConversionArguments(const RgbaConversion& c);
bool rgbaConversionFromArguments(CSLConstList args, RgbaConversion& c, int& component);

// A memory raster over the caller's bytes, which must outlive it: `bands`
// Byte bands (red, green, blue, alpha), band b starting at pixels + b - 1
// (or, with bgra, in the order blue, green, red, alpha of a 32-bit QImage),
// pixelSpace bytes from pixel to pixel and lineSpace from row to row. Empty on
// failure.
DatasetPtr datasetOverPixels(const uint8_t* pixels, int width, int height, int bands, int pixelSpace,
                             size_t lineSpace, bool bgra = false);

}  // namespace tessaryx
