#include "engine/export/png_writer.h"

#include "engine/export/export_error.h"
#include "engine/text/messages.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessaryx {

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kMaxLevel = 12;

// libdeflate's compressors keep large tables and must not be shared between
// threads: each thread keeps its own per level, freed when the thread ends.
struct Compressors {
    std::array<libdeflate_compressor*, kMaxLevel + 1> byLevel{};
    Compressors() = default;
    ~Compressors()
    {
        for (libdeflate_compressor* c : byLevel)
            if (c)
                libdeflate_free_compressor(c);
    }
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;
};

libdeflate_compressor* compressorFor(int level)
{
    thread_local Compressors compressors;
    libdeflate_compressor*& c = compressors.byLevel[size_t(level)];
    if (!c)
        c = libdeflate_alloc_compressor(level);
    return c;
}

// What one thread reuses from tile to tile instead of allocating it anew.
struct Scratch {
    std::vector<uint8_t> filtered;    // the filtered rows, each after its filter type byte
    std::vector<uint8_t> compressed;  // the zlib stream
    std::vector<uint8_t> zeros;       // the row "above" the first one
    std::array<std::vector<uint8_t>, 5> trial;  // Adaptive: the row under each filter
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

inline uint8_t paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

#ifdef __SSE2__
// Paeth eight bytes at a time: each prediction depends on the unfiltered
// row only, so whole vectors go at once (16-bit lanes, the three distances
// and the choice between them as masks). Returns how far it got.
size_t paethVector(const uint8_t* row, const uint8_t* above, size_t from, size_t n, size_t bpp, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const auto load8 = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const auto absolute = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load8(row + i - bpp);
        const __m128i b = load8(above + i);
        const __m128i c = load8(above + i - bpp);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(bc);
        const __m128i pb = absolute(ac);
        const __m128i pc = absolute(_mm_add_epi16(bc, ac));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i predicted = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        const __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
        const __m128i filtered = _mm_sub_epi8(value, _mm_packus_epi16(predicted, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), filtered);
    }
    return i;
}
#endif

// One row under one fixed filter. The loops carry nothing from one byte to
// the next but the unfiltered input, so the compiler vectorises them.
void filterRow(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out)
{
    constexpr size_t bpp = kBytesPerPixel;
    switch (filter) {
    case PngFilter::None:
        std::memcpy(out, row, n);
        return;
    case PngFilter::Sub:
        for (size_t i = 0; i < bpp; ++i)
            out[i] = row[i];
        for (size_t i = bpp; i < n; ++i)
            out[i] = uint8_t(row[i] - row[i - bpp]);
        return;
    case PngFilter::Up:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(row[i] - above[i]);
        return;
    case PngFilter::Average:
        for (size_t i = 0; i < bpp; ++i)
            out[i] = uint8_t(row[i] - (above[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            out[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + above[i]) >> 1));
        return;
    case PngFilter::Paeth: {
        for (size_t i = 0; i < bpp; ++i)
            out[i] = uint8_t(row[i] - above[i]);
        size_t start = bpp;
#ifdef __SSE2__
        start = paethVector(row, above, bpp, n, bpp, out);
#endif
        for (size_t i = start; i < n; ++i)
            out[i] = uint8_t(row[i] - paethPredictor(row[i - bpp], above[i], above[i - bpp]));
        return;
    }
    case PngFilter::Adaptive:
        break;
    }
}

// The usual measure of how well a filtered row will compress: small
// differences either way count little.
uint64_t signedSum(const uint8_t* bytes, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    return sum;
}

void putBigEndian(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Appends one chunk: length, type, data, and the CRC of type and data.
void appendChunk(QByteArray& file, const char* type, const uint8_t* data, size_t length)
{
    const qsizetype start = file.size();
    file.resize(start + 12 + qsizetype(length));
    auto* at = reinterpret_cast<uint8_t*>(file.data()) + start;
    putBigEndian(at, uint32_t(length));
    std::memcpy(at + 4, type, 4);
    if (length)
        std::memcpy(at + 8, data, length);
    putBigEndian(at + 8 + length, uint32_t(libdeflate_crc32(0, at + 4, 4 + length)));
}

[[noreturn]] void fail(const QString& why)
{
    throw ExportError(msg::CannotEncodeTile.arg(why));
}

}  // namespace

QByteArray writePng(const uint8_t* rgba, size_t stride, int width, int height, const PngSettings& settings)
{
    if (width < 1 || height < 1 || settings.level < 0 || settings.level > kMaxLevel)
        fail(QStringLiteral("PNG %1 x %2, level %3").arg(width).arg(height).arg(settings.level));
    libdeflate_compressor* compressor = compressorFor(settings.level);
    if (!compressor)
        fail(QStringLiteral("libdeflate"));

    const size_t rowBytes = size_t(width) * kBytesPerPixel;
    Scratch& s = scratch();
    s.filtered.resize((rowBytes + 1) * size_t(height));
    if (s.zeros.size() < rowBytes)
        s.zeros.assign(rowBytes, 0);
    if (settings.filter == PngFilter::Adaptive)
        for (std::vector<uint8_t>& t : s.trial)
            t.resize(rowBytes);

    uint8_t* out = s.filtered.data();
    const uint8_t* above = s.zeros.data();
    for (int y = 0; y < height; ++y, out += rowBytes + 1) {
        const uint8_t* row = rgba + size_t(y) * stride;
        if (settings.filter != PngFilter::Adaptive) {
            out[0] = uint8_t(settings.filter);  // None 0, Sub 1, Up 2, Average 3, Paeth 4
            filterRow(settings.filter, row, above, rowBytes, out + 1);
        } else {
            int best = 0;
            uint64_t bestSum = UINT64_MAX;
            for (int f = 0; f < 5; ++f) {
                filterRow(PngFilter(f), row, above, rowBytes, s.trial[size_t(f)].data());
                const uint64_t sum = signedSum(s.trial[size_t(f)].data(), rowBytes);
                if (sum < bestSum) {
                    bestSum = sum;
                    best = f;
                }
            }
            out[0] = uint8_t(best);
            std::memcpy(out + 1, s.trial[size_t(best)].data(), rowBytes);
        }
        above = row;
    }

    s.compressed.resize(libdeflate_zlib_compress_bound(compressor, s.filtered.size()));
    const size_t compressedSize = libdeflate_zlib_compress(compressor, s.filtered.data(), s.filtered.size(),
                                                           s.compressed.data(), s.compressed.size());
    if (compressedSize == 0)
        fail(QStringLiteral("libdeflate"));

    static const char signature[] = "\x89PNG\r\n\x1a\n";
    QByteArray file;
    file.reserve(8 + 25 + 12 + qsizetype(compressedSize) + 12);
    file.append(signature, 8);
    uint8_t header[13];
    putBigEndian(header, uint32_t(width));
    putBigEndian(header + 4, uint32_t(height));
    header[8] = 8;   // bits per sample
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // the five filters
    header[12] = 0;  // not interlaced
    appendChunk(file, "IHDR", header, sizeof header);
    appendChunk(file, "IDAT", s.compressed.data(), compressedSize);
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace tessaryx
