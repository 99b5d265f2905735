#pragma once
// RGBA pictures as PNG files: the rows filtered here and compressed whole by
// libdeflate into one IDAT chunk, faster than libpng over zlib and no larger.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tessaryx {

// The PNG row filter: one for every row, or Adaptive, each row's own pick of
// the five by the least sum of its bytes taken as signed.
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

struct PngSettings {
    PngFilter filter = PngFilter::Up;
    int level = 6;  // libdeflate's, 0..12
};

// rgba: `height` rows of `width` pixels (bytes R, G, B, A), rows `stride`
// bytes apart; an 8-bit RGBA file without interlacing comes out. Throws
// ExportError for a size below 1 or a level outside 0..12, or when libdeflate
// cannot work.
QByteArray writePng(const uint8_t* rgba, size_t stride, int width, int height, const PngSettings& settings = {});

}  // namespace tessaryx
