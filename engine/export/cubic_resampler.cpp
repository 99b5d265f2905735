#include "engine/export/cubic_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessaryx {

namespace {

// Rounded to the nearest level and held to 0..255, as GDAL stores a byte.
inline uint8_t toByte(float v)
{
    if (!(v >= 0.0f))
        return 0;
    if (v > 255.0f)
        return 255;
    return uint8_t(v + 0.5f);
}

// Keys' cubic convolution (a = -0.5) at distance t, in source pixels as the
// kernel sees them (scaled down when the warp shrinks the picture).
inline double cubicKernel(double t)
{
    // Both pieces computed and one chosen: the branches would mispredict.
    const double a = std::fabs(t);
    const double t2 = t * t;
    const double inner = t2 * (1.5 * a - 2.5) + 1.0;
    const double outer = t2 * (-0.5 * a + 2.5) - 4.0 * a + 2.0;
    return a <= 1.0 ? inner : a <= 2.0 ? outer : 0.0;
}

// The three colours of a pixel as four floats (the fourth ignored): one load
// and one multiply-add a sample for all the colours at once.
#ifdef __SSE2__
using Colour = __m128;
inline Colour load(const uint8_t* p)
{
    uint32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}
inline Colour splat(float w) { return _mm_set1_ps(w); }
inline Colour zeroColour() { return _mm_setzero_ps(); }
inline Colour add(Colour a, Colour b) { return _mm_add_ps(a, b); }
inline Colour mul(Colour a, Colour b) { return _mm_mul_ps(a, b); }
inline Colour mulAdd(Colour sum, Colour v, Colour w) { return _mm_add_ps(sum, _mm_mul_ps(v, w)); }
// Rounded half up and held to 0..255 (a NaN to 0) by the conversions' own
// saturation; the fourth byte is the caller's to overwrite.
inline void store(Colour v, float scale, uint8_t* out)
{
    const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(scale)), _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &packed, 4);
}
#else
struct Colour {
    float c[3];
};
inline Colour load(const uint8_t* p) { return Colour{{float(p[0]), float(p[1]), float(p[2])}}; }
inline Colour splat(float w) { return Colour{{w, w, w}}; }
inline Colour zeroColour() { return Colour{{0, 0, 0}}; }
inline Colour add(Colour a, Colour b) { return Colour{{a.c[0] + b.c[0], a.c[1] + b.c[1], a.c[2] + b.c[2]}}; }
inline Colour mul(Colour a, Colour b) { return Colour{{a.c[0] * b.c[0], a.c[1] * b.c[1], a.c[2] * b.c[2]}}; }
inline Colour mulAdd(Colour sum, Colour v, Colour w) { return add(sum, mul(v, w)); }
inline void store(Colour v, float scale, uint8_t* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = toByte(v.c[i] * scale);
}
#endif

constexpr size_t kPixelBytes = 4;

inline const uint8_t* pixelAt(const SourceWindow& s, int x, int y)
{
    return s.pixels + size_t(y) * s.stride + size_t(x) * kPixelBytes;
}

// The bilinear blend of the (up to) four pixels around (sx, sy), window
// coordinates; GDAL's kernel falls back to it within two pixels of the edge.
void bilinear(const SourceWindow& s, double sx, double sy, uint8_t* out)
{
    const int ix = int(std::floor(sx - 0.5));
    const int iy = int(std::floor(sy - 0.5));
    const double rx = 1.5 - (sx - ix);
    const double ry = 1.5 - (sy - iy);
    double sum[3] = {0, 0, 0};
    double weight = 0;
    const auto add = [&](int x, int y, double w) {
        if (x < 0 || x >= s.width || y < 0 || y >= s.height)
            return;
        const uint8_t* p = pixelAt(s, x, y);
        weight += w;
        for (int c = 0; c < 3; ++c)
            sum[c] += p[c] * w;
    };
    add(ix, iy, rx * ry);
    add(ix + 1, iy, (1.0 - rx) * ry);
    add(ix + 1, iy + 1, (1.0 - rx) * (1.0 - ry));
    add(ix, iy + 1, rx * (1.0 - ry));
    for (int c = 0; c < 3; ++c)
        out[c] = weight == 1.0 ? toByte(float(sum[c])) : weight < 0.00001 ? 0 : toByte(float(sum[c] / weight));
}

// Sub-pixel steps of the tabulated weights: a sample's place is rounded to
// 1/1024 of a pixel, far below anything that shows.
constexpr int kPhases = 1024;

// The weighted sum of the rows x columns samples from first on, rows apart
// by stride: four rows at a time, each column's rows summed side by side
// instead of waiting on each other.
inline Colour weightedSum(const uint8_t* first, size_t stride, const float* wx, int columns, const float* wy, int rows)
{
    Colour sum = zeroColour();
    if (rows == 4) {
        const Colour w0 = splat(wy[0]), w1 = splat(wy[1]), w2 = splat(wy[2]), w3 = splat(wy[3]);
        Colour other = zeroColour();
        int i = 0;
        for (; i + 1 < columns; i += 2, first += 2 * kPixelBytes) {
            const uint8_t* q = first + kPixelBytes;
            const Colour a = add(add(mul(load(first), w0), mul(load(first + stride), w1)),
                                 add(mul(load(first + 2 * stride), w2), mul(load(first + 3 * stride), w3)));
            const Colour b = add(add(mul(load(q), w0), mul(load(q + stride), w1)),
                                 add(mul(load(q + 2 * stride), w2), mul(load(q + 3 * stride), w3)));
            sum = mulAdd(sum, a, splat(wx[i]));
            other = mulAdd(other, b, splat(wx[i + 1]));
        }
        if (i < columns)
            sum = mulAdd(sum,
                         add(add(mul(load(first), w0), mul(load(first + stride), w1)),
                             add(mul(load(first + 2 * stride), w2), mul(load(first + 3 * stride), w3))),
                         splat(wx[i]));
        return add(sum, other);
    }
    for (int j = 0; j < rows; ++j, first += stride) {
        const uint8_t* p = first;
        Colour row = zeroColour();
        for (int i = 0; i < columns; ++i, p += kPixelBytes)
            row = mulAdd(row, load(p), splat(wx[i]));
        sum = mulAdd(sum, row, splat(wy[j]));
    }
    return sum;
}

}  // namespace

#ifdef __SSE2__
// Four rows in 16-bit fixed point: the vertical weights of a phase as two
// vectors of pairs (w0 w1 w0 w1 ..., w2 w3 w2 w3 ...) summing to 1 << 14.
// Each column's four pixels are interleaved byte by byte and summed with one
// multiply-add a pair of rows, all colours at once; the columns then in
// floating point. The sum comes out 1 << 14 times too large.
constexpr int kFixedOne = 1 << 14;

struct alignas(16) FixedPairs {
    int16_t lanes[16];
};

// alphas: ANDed with every sample's four bytes, so that its top byte tells
// whether all of them were opaque.
inline Colour weightedSumFixed4(const uint8_t* first, size_t stride, const float* wx, int columns,
                                const FixedPairs& pairs, uint32_t& alphas)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(pairs.lanes)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(pairs.lanes + 8))};
    const auto column = [&](const uint8_t* p) {
        uint32_t a, b, c, d;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + stride, 4);
        std::memcpy(&c, p + 2 * stride, 4);
        std::memcpy(&d, p + 3 * stride, 4);
        alphas &= a & b & c & d;
        const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), zero);
        const __m128i bottom =
            _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), _mm_cvtsi32_si128(int(d))), zero);
        return _mm_cvtepi32_ps(_mm_add_epi32(_mm_madd_epi16(top, wy[0]), _mm_madd_epi16(bottom, wy[1])));
    };
    Colour sum = zeroColour();
    Colour other = zeroColour();
    int i = 0;
    for (; i + 1 < columns; i += 2, first += 2 * kPixelBytes) {
        sum = mulAdd(sum, column(first), splat(wx[i]));
        other = mulAdd(other, column(first + kPixelBytes), splat(wx[i + 1]));
    }
    if (i < columns)
        sum = mulAdd(sum, column(first), splat(wx[i]));
    return add(sum, other);
}
#endif

// Keys' cubic, widened when the warp shrinks the picture: radius samples each
// side, scaled, cut at the window's edges and normalised by the weights
// taken; kept or enlarged, GDAL's four samples with its bilinear edge. Away
// from the edges the weights come from tables made once per band.
struct CubicResampler::Kernel {
    double scaleX = 1;
    double scaleY = 1;
    int radiusX = 2;
    int radiusY = 2;
    bool fourSamples = false;  // GDAL's own kernel for a picture kept or enlarged
    std::vector<float> tableX;  // kPhases + 1 rows of 2 radiusX weights, summing to 1
    std::vector<float> tableY;
#ifdef __SSE2__
    std::vector<FixedPairs> fixedY;  // the four vertical weights of each phase, see weightedSumFixed4
#endif

    explicit Kernel(ResampleScale scale)
        : scaleX(std::min(scale.x, 1.0)), scaleY(std::min(scale.y, 1.0)),
          radiusX(scaleX < 1.0 ? int(std::ceil(2.0 / scaleX)) : 2),
          radiusY(scaleY < 1.0 ? int(std::ceil(2.0 / scaleY)) : 2),
          fourSamples(scale.x >= 0.95 && scale.y >= 0.95), tableX(table(radiusX, scaleX)),
          tableY(table(radiusY, scaleY))
    {
        if (fourSamples)
            scaleX = scaleY = 1.0;
#ifdef __SSE2__
        if (radiusY == 2) {
            fixedY.resize(size_t(kPhases + 1));
            for (int p = 0; p <= kPhases; ++p) {
                const float* w = tableY.data() + size_t(p) * 4;
                int16_t q[4];
                int total = 0;
                int largest = 0;
                for (int i = 0; i < 4; ++i) {
                    q[i] = int16_t(std::lround(w[i] * kFixedOne));
                    total += q[i];
                    if (std::abs(q[i]) > std::abs(q[largest]))
                        largest = i;
                }
                q[largest] = int16_t(q[largest] + (kFixedOne - total));  // exactly one in all
                for (int lane = 0; lane < 8; ++lane) {
                    fixedY[size_t(p)].lanes[lane] = q[lane % 2];
                    fixedY[size_t(p)].lanes[8 + lane] = q[2 + lane % 2];
                }
            }
        }
#endif
    }

    // Room for the weights computed at the edges.
    size_t scratchSize() const { return size_t(2 * radiusX + 1 + 2 * radiusY + 1); }

    static std::vector<float> table(int radius, double scale)
    {
        const int taps = 2 * radius;
        std::vector<float> t(size_t(kPhases + 1) * size_t(taps));
        std::vector<double> w(static_cast<size_t>(taps), 0.0);
        for (int p = 0; p <= kPhases; ++p) {
            const double d = double(p) / kPhases;
            double sum = 0;
            for (int i = 0; i < taps; ++i) {
                w[size_t(i)] = cubicKernel((1 - radius + i - d) * scale);
                sum += w[size_t(i)];
            }
            for (int i = 0; i < taps; ++i)
                t[size_t(p) * size_t(taps) + size_t(i)] = float(w[size_t(i)] / sum);
        }
        return t;
    }

    // The weights of the samples first..last around d past sample 0; their sum.
    static double weights(double d, int first, int last, double scale, float* w)
    {
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double v = cubicKernel((i - d) * scale);
            w[i - first] = float(v);
            sum += v;
        }
        return sum;
    }

    static const float* tabulated(const std::vector<float>& t, int radius, double d)
    {
        return t.data() + size_t(phaseOf(d)) * size_t(2 * radius);
    }

    static int phaseOf(double d) { return std::clamp(int(d * kPhases + 0.5), 0, kPhases); }

    // Whether every sample of the columns x first..last, rows y first..last is fully opaque.
    static bool opaqueUnder(const SourceWindow& s, int x0, int x1, int y0, int y1)
    {
        uint32_t all = 0xFFFFFFFFu;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = pixelAt(s, x0, y);
            for (int x = x0; x <= x1; ++x, p += kPixelBytes)
                all &= p[3];
        }
        return all == 255;
    }

    // Where the kernel's samples fall around a place: the pixel before it and
    // how far past, and the samples' columns and rows on the window, counted
    // from that pixel (cut at the window's edges).
    struct Footprint {
        int ix, iy;
        double dx, dy;
        int xMin, xMax, yMin, yMax;
        bool whole;  // none cut
        bool empty() const { return xMin > xMax || yMin > yMax; }
    };

    Footprint footprint(const SourceWindow& s, double sx, double sy) const
    {
        Footprint f;
        f.ix = int(std::floor(sx - 0.5));
        f.iy = int(std::floor(sy - 0.5));
        f.dx = sx - 0.5 - f.ix;
        f.dy = sy - 0.5 - f.iy;
        f.xMin = std::max(1 - radiusX, -f.ix);
        f.xMax = std::min(radiusX, s.width - 1 - f.ix);
        f.yMin = std::max(1 - radiusY, -f.iy);
        f.yMax = std::min(radiusY, s.height - 1 - f.iy);
        f.whole = f.xMin == 1 - radiusX && f.xMax == radiusX && f.yMin == 1 - radiusY && f.yMax == radiusY;
        return f;
    }

    // The weights of a cut footprint into scratch (columns first, then rows); their product's sum.
    double cutWeights(const Footprint& f, float* scratch, float*& wx, float*& wy) const
    {
        wx = scratch;
        wy = scratch + 2 * radiusX + 1;
        return weights(f.dx, f.xMin, f.xMax, scaleX, wx) * weights(f.dy, f.yMin, f.yMax, scaleY, wy);
    }

    // A picture with alpha where its samples are not all opaque, as GDAL's
    // kernel takes a source alpha: fully clear samples left out and the
    // weights of the others normalised; the colours of the partly clear ones
    // count like the rest; the alpha is the weighted alpha. False (nothing to
    // write) where no sample with alpha is near.
    bool masked(const SourceWindow& s, const Footprint& f, uint8_t* out, float* scratch) const
    {
        if (f.empty())
            return false;
        float* weightsX = nullptr;
        float* weightsY = nullptr;
        cutWeights(f, scratch, weightsX, weightsY);
        double sum[4] = {0, 0, 0, 0};
        double weight = 0;
        for (int j = f.yMin; j <= f.yMax; ++j) {
            const uint8_t* p = pixelAt(s, f.ix + f.xMin, f.iy + j);
            for (int i = f.xMin; i <= f.xMax; ++i, p += kPixelBytes) {
                if (p[3] == 0)
                    continue;
                const double w = double(weightsX[i - f.xMin]) * weightsY[j - f.yMin];
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * p[c];
                weight += w;
            }
        }
        if (weight < 0.000001 || sum[3] / weight < 0.0001 * 255)
            return false;
        for (int c = 0; c < 4; ++c) {
            const double v = sum[c] / weight;
            out[c] = v <= 0.0 ? 0 : v >= 255.0 ? 255 : uint8_t(v + 0.5);
        }
        return true;
    }

    // Fills out's colours (and its alpha, 255 for a picture without one);
    // false when the place gets nothing.
    template <bool kAlpha>
    bool sample(const SourceWindow& s, double sx, double sy, uint8_t* out, float* scratch) const
    {
        out[3] = 255;
        const Footprint f = footprint(s, sx, sy);
        const int ix = f.ix, iy = f.iy;
        // With an alpha band: opaque under the kernel (the usual case inside
        // the picture), as without one; anywhere else sample by sample. Inside,
        // the opacity is checked as the samples are summed.
        if constexpr (kAlpha) {
            if (!f.whole &&
                (f.empty() || !opaqueUnder(s, ix + f.xMin, ix + f.xMax, iy + f.yMin, iy + f.yMax)))
                return masked(s, f, out, scratch);
        }
        if (fourSamples && (ix - 1 < 0 || ix + 2 >= s.width || iy - 1 < 0 || iy + 2 >= s.height)) {
            // GDAL's four-sample kernel blends bilinearly near the edge.
            bilinear(s, sx, sy, out);
            return true;
        }
        if (ix >= s.width || iy >= s.height || radiusX > s.width || radiusY > s.height) {
            bilinear(s, sx, sy, out);
            return true;
        }
        const uint8_t* first = pixelAt(s, ix + f.xMin, iy + f.yMin);
        if (f.whole) {
            const float* wx = tabulated(tableX, radiusX, f.dx);
#ifdef __SSE2__
            if (!fixedY.empty()) {
                uint32_t alphas = 0xFFFFFFFFu;
                const Colour sum =
                    weightedSumFixed4(first, s.stride, wx, 2 * radiusX, fixedY[size_t(phaseOf(f.dy))], alphas);
                if (kAlpha && (alphas >> 24) != 0xFF)
                    return masked(s, f, out, scratch);
                store(sum, 1.0f / kFixedOne, out);
                out[3] = 255;
                return true;
            }
#endif
            if (kAlpha && !opaqueUnder(s, ix + f.xMin, ix + f.xMax, iy + f.yMin, iy + f.yMax))
                return masked(s, f, out, scratch);
            store(weightedSum(first, s.stride, wx, 2 * radiusX, tabulated(tableY, radiusY, f.dy), 2 * radiusY),
                  1.0f, out);
            out[3] = 255;
            return true;
        }
        float* weightsX = nullptr;
        float* weightsY = nullptr;
        const double weight = cutWeights(f, scratch, weightsX, weightsY);
        if (std::fabs(weight) < 1e-12) {
            out[0] = out[1] = out[2] = 0;
            return true;
        }
        store(weightedSum(first, s.stride, weightsX, f.xMax - f.xMin + 1, weightsY, f.yMax - f.yMin + 1),
              float(1.0 / weight), out);
        out[3] = 255;
        return true;
    }

};


CubicResampler::CubicResampler(const SourceWindow& source, ResampleScale scale)
    : m_source(source), m_kernel(std::make_shared<const Kernel>(scale))
{
}

CubicResampler::~CubicResampler() = default;

void CubicResampler::resampleRow(const double* x, const double* y, const int* ok, int count, uint8_t* rgba) const
{
    const SourceWindow& source = m_source;
    if (!source.pixels || source.width <= 0 || source.height <= 0)
        return;
    std::vector<float> scratch(m_kernel->scratchSize());
    if (source.hasAlpha)
        resample<true>(x, y, ok, count, rgba, scratch.data());
    else
        resample<false>(x, y, ok, count, rgba, scratch.data());
}

template <bool kAlpha>
void CubicResampler::resample(const double* x, const double* y, const int* ok, int count, uint8_t* rgba,
                              float* scratch) const
{
    const SourceWindow& source = m_source;
    for (int i = 0; i < count; ++i) {
        if (!ok[i] || std::isnan(x[i]) || std::isnan(y[i]))
            continue;
        // Whole picture coordinates first, as the transformation gives them.
        if (x[i] < source.left || y[i] < source.top)
            continue;
        if (int(x[i] + 1e-10) - source.left >= source.width || int(y[i] + 1e-10) - source.top >= source.height)
            continue;
        const double sx = x[i] - source.left;
        const double sy = y[i] - source.top;
        if constexpr (kAlpha) {
            // Where nothing is near, the target keeps what it had.
            uint8_t pixel[4];
            if (m_kernel->sample<true>(source, sx, sy, pixel, scratch))
                std::memcpy(rgba + 4 * size_t(i), pixel, 4);
        } else {
            m_kernel->sample<false>(source, sx, sy, rgba + 4 * size_t(i), scratch);
        }
    }
}

}  // namespace tessaryx
