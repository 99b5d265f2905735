#pragma once
// The warp's cubic resampling of an 8-bit colour picture, all colour bands in
// one pass: the same weights, edges and rounding as GDAL's warp kernel takes
// for a picture without masks, so the tiles stay registered to GDAL's own
// cubic warp while each target pixel costs a fraction of the time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaryx {

// A window of the picture held in memory: rows of width pixels of four bytes,
// R, G, B and the alpha, or one the kernel ignores (four bytes load as one).
struct SourceWindow {
    const uint8_t* pixels = nullptr;
    size_t stride = 0;  // bytes from one row to the next
    bool hasAlpha = false;
    int left = 0;       // the window's place in the whole picture
    int top = 0;
    int width = 0;
    int height = 0;
};

// How many target pixels one source pixel spans across and down over the
// part being warped. Below 0.95 in either direction the picture is shrunk and
// the kernel widens to take in every source pixel (GDAL's rule).
struct ResampleScale {
    double x = 1.0;
    double y = 1.0;
};

// The kernel for one window at one scale; its weights are tabulated once, and
// any number of threads may fill rows with it at the same time.
class CubicResampler {
public:
    CubicResampler(const SourceWindow& source, ResampleScale scale);
    ~CubicResampler();

    // Fills target pixels from their places in the picture: x[i], y[i] are
    // the picture coordinates of pixel i's centre (0, 0 is the picture's top
    // left corner) and ok[i] whether the transformation found one. A pixel
    // with a place on the window gets its colour and alpha (255 without an
    // alpha band; with one, nothing where only fully clear pixels are near) in
    // rgba[4 i .. 4 i + 3]; any other is left as it is.
    void resampleRow(const double* x, const double* y, const int* ok, int count, uint8_t* rgba) const;

private:
    struct Kernel;
    template <bool kAlpha>
    void resample(const double* x, const double* y, const int* ok, int count, uint8_t* rgba, float* scratch) const;

    SourceWindow m_source;
    std::shared_ptr<const Kernel> m_kernel;
};

}  // namespace tessaryx
