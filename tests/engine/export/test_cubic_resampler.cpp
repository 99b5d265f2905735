// The warp's own cubic kernel against GDAL's warp kernel on the same places:
// the same coverage, the same colours to within rounding, enlarged, shrunk,
// turned and at the picture's edges.
#include "engine_test_util.h"
#include "engine/export/cubic_resampler.h"
#include "engine/export/mercator_warp.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/points/gcp_system.h"

#include <gdal_alg.h>
#include <gdalwarper.h>
#include <cpl_string.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace tessaryx;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Squares of three colours with sharp edges over a gradient, and a line of
// single pixels: the hardest content for rounding and for a shifted sample.
uint8_t pictureValue(int band, int x, int y)
{
    if (band == 4)  // alpha: clear on the left, then half clear, with a clear hole
        return x < 30 || (std::abs(x - 110) < 6 && std::abs(y - 40) < 6) ? 0 : x < 50 ? 128 : 255;
    if (y == 60 || x == 81)
        return band == 1 ? 250 : 5;
    const int square = ((x / 7) + (y / 5)) % 3;
    return uint8_t((square * 90 + band * 37 + x + 2 * y) % 256);
}

// Target pixel (i, j) takes the picture's place a0 + a1 (i + 0.5) + a2 (j + 0.5),
// b0 + b1 (i + 0.5) + b2 (j + 0.5).
struct Placement {
    const char* what;
    double a[3];
    double b[3];
    int width;
    int height;
};

struct Warped {
    std::vector<uint8_t> rgba;  // width x height pixels of four bytes
};

// The scale the warp measures: target pixels per picture pixel along the
// picture's rows and columns, from the longest step a target pixel makes.
ResampleScale scaleOf(const Placement& p)
{
    return ResampleScale{1.0 / std::max(std::fabs(p.a[1]), std::fabs(p.a[2])),
                         1.0 / std::max(std::fabs(p.b[1]), std::fabs(p.b[2]))};
}

Warped gdalWarp(const Placement& p, ResampleScale scale, bool withAlpha = false)
{
    const DatasetPtr source =
        withAlpha ? test_util::makeMemDataset(kWidth, kHeight, GDT_Byte,
                                              {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                              [](int band, int x, int y) { return double(pictureValue(band, x, y)); })
                  : test_util::makeMemDataset(kWidth, kHeight, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                              [](int band, int x, int y) { return double(pictureValue(band, x, y)); });
    const double identity[6] = {0, 1, 0, 0, 0, 1};
    GDALSetGeoTransform(source.get(), const_cast<double*>(identity));
    const DatasetPtr target = test_util::makeMemDataset(
        p.width, p.height, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand});
    // The target's geotransform maps its pixel corners straight onto picture pixels.
    double gt[6] = {p.a[0], p.a[1], p.a[2], p.b[0], p.b[1], p.b[2]};
    GDALSetGeoTransform(target.get(), gt);
    const TransformerPtr transformer(GDALCreateGenImgProjTransformer2(source.get(), target.get(), nullptr));
    EXPECT_TRUE(transformer);
    const WarpOptionsPtr options(GDALCreateWarpOptions());
    options->hSrcDS = source.get();
    options->hDstDS = target.get();
    options->nBandCount = 3;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    for (int i = 0; i < 3; ++i)
        options->panSrcBands[i] = options->panDstBands[i] = i + 1;
    options->nDstAlphaBand = 4;
    options->nSrcAlphaBand = withAlpha ? 4 : 0;
    options->eResampleAlg = GRA_Cubic;
    options->eWorkingDataType = GDT_Byte;
    options->pfnTransformer = GDALGenImgProjTransform;
    options->pTransformerArg = transformer.get();
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
    // The same scale for GDAL's kernel, which would otherwise take one from its chunks' bounds.
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "XSCALE", CPLSPrintf("%.17g", scale.x));
    options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "YSCALE", CPLSPrintf("%.17g", scale.y));
    {
        const WarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
        EXPECT_TRUE(operation);
        EXPECT_EQ(GDALChunkAndWarpImage(operation.get(), 0, 0, p.width, p.height), CE_None);
    }
    Warped w;
    w.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    EXPECT_EQ(GDALDatasetRasterIO(target.get(), GF_Read, 0, 0, p.width, p.height, w.rgba.data(), p.width, p.height,
                                  GDT_Byte, 4, nullptr, 4, GSpacing(p.width) * 4, 1),
              CE_None);
    return w;
}

Warped ourWarp(const Placement& p, ResampleScale scale, bool withAlpha = false)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int band = 1; band <= (withAlpha ? 4 : 3); ++band)
                pixels[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(band - 1)] = pictureValue(band, x, y);
    SourceWindow window;
    window.hasAlpha = withAlpha;
    window.pixels = pixels.data();
    window.stride = size_t(kWidth) * 4;
    window.width = kWidth;
    window.height = kHeight;
    const CubicResampler resampler(window, scale);
    Warped w;
    w.rgba.assign(size_t(p.width) * size_t(p.height) * 4, 0);
    std::vector<double> x(size_t(p.width)), y(size_t(p.width));
    std::vector<int> ok(size_t(p.width), 1);
    for (int j = 0; j < p.height; ++j) {
        for (int i = 0; i < p.width; ++i) {
            x[size_t(i)] = p.a[0] + p.a[1] * (i + 0.5) + p.a[2] * (j + 0.5);
            y[size_t(i)] = p.b[0] + p.b[1] * (i + 0.5) + p.b[2] * (j + 0.5);
        }
        resampler.resampleRow(x.data(), y.data(), ok.data(), p.width, w.rgba.data() + size_t(j) * p.width * 4);
    }
    return w;
}

TEST(CubicResampler, MatchesGdalsWarpKernel)
{
    const double c = std::cos(0.5), s = std::sin(0.5);
    const Placement cases[] = {
        // Four samples a pixel: the picture kept or enlarged.
        {"same scale, shifted", {0.3, 1, 0}, {-0.2, 0, 1}, kWidth, kHeight},
        {"enlarged 1.6 times", {0, 1 / 1.6, 0}, {0, 0, 1 / 1.6}, 256, 192},
        // The widened kernel: shrunk across, and shrunk both ways.
        {"shrunk across to 0.7", {0, kWidth / 112.0, 0}, {0, 0, 1}, 112, kHeight},
        {"shrunk to 0.45", {0, kWidth / 72.0, 0}, {0, 0, kHeight / 54.0}, 72, 54},
        // Turned by half a radian about the middle: rows cross the picture's rows,
        // and a good part of the target lies beside the picture.
        {"turned", {80 - 80 * c + 60 * s, c, -s}, {60 - 80 * s - 60 * c, s, c}, kWidth, kHeight},
        {"turned band", {80 - 80 * c + 60 * s, c, -s}, {60 - 80 * s - 60 * c, s, c}, kWidth, 16},
        {"turned and shrunk", {80 - 1.5 * (80 * c - 60 * s), 1.5 * c, -1.5 * s},
         {60 - 1.5 * (80 * s + 60 * c), 1.5 * s, 1.5 * c}, kWidth, kHeight},
    };
    for (const Placement& p : cases) {
        SCOPED_TRACE(p.what);
        const Warped theirs = gdalWarp(p, scaleOf(p));
        const Warped ours = ourWarp(p, scaleOf(p));
        int covered = 0, uncovered = 0, coverageDiffers = 0, worst = 0;
        double sum = 0;
        for (size_t k = 0; k < ours.rgba.size(); k += 4) {
            if (theirs.rgba[k + 3] != ours.rgba[k + 3]) {
                ++coverageDiffers;
                continue;
            }
            if (ours.rgba[k + 3] == 0) {
                EXPECT_EQ(ours.rgba[k] + ours.rgba[k + 1] + ours.rgba[k + 2], 0);
                ++uncovered;
                continue;
            }
            ++covered;
            for (size_t b = 0; b < 3; ++b) {
                const int d = std::abs(int(ours.rgba[k + b]) - int(theirs.rgba[k + b]));
                worst = std::max(worst, d);
                sum += d;
            }
        }
        EXPECT_EQ(coverageDiffers, 0);
        ASSERT_GT(covered, p.width * p.height / 3);
        // Weights in single precision (and tabulated to 1/1024 of a pixel
        // when shrinking) against GDAL's doubles: a level here and there.
        EXPECT_LE(worst, 2);
        EXPECT_LT(sum / (3.0 * covered), 0.05);
        if (std::string(p.what).rfind("turned", 0) == 0) {
            EXPECT_GT(uncovered, p.width * p.height / 20);
        }
    }
}

// With an alpha band: where the picture is opaque under the kernel the same
// as without one; near clear and half-clear parts clear samples are left out
// as GDAL's kernel leaves them out, so coverage and alpha follow it there too
// (GDAL blends bilinearly where we keep the cubic weights: a little apart).
TEST(CubicResampler, PictureWithAlphaMatchesGdalsWarpKernel)
{
    const double c = std::cos(0.5), s = std::sin(0.5);
    const Placement cases[] = {
        {"enlarged 1.6 times", {0, 1 / 1.6, 0}, {0, 0, 1 / 1.6}, 256, 192},
        {"shrunk across to 0.7", {0, kWidth / 112.0, 0}, {0, 0, 1}, 112, kHeight},
        {"turned", {80 - 80 * c + 60 * s, c, -s}, {60 - 80 * s - 60 * c, s, c}, kWidth, kHeight},
    };
    for (const Placement& p : cases) {
        SCOPED_TRACE(p.what);
        const Warped theirs = gdalWarp(p, scaleOf(p), true);
        const Warped ours = ourWarp(p, scaleOf(p), true);
        int pixels = 0, coverageDiffers = 0, both = 0;
        double colour = 0, alpha = 0;
        for (size_t k = 0; k < ours.rgba.size(); k += 4) {
            ++pixels;
            if ((ours.rgba[k + 3] > 0) != (theirs.rgba[k + 3] > 0)) {
                ++coverageDiffers;
                continue;
            }
            if (ours.rgba[k + 3] == 0)
                continue;
            ++both;
            for (size_t b = 0; b < 3; ++b)
                colour += std::abs(int(ours.rgba[k + b]) - int(theirs.rgba[k + b]));
            alpha += std::abs(int(ours.rgba[k + 3]) - int(theirs.rgba[k + 3]));
        }
        ASSERT_GT(both, pixels / 4);
        EXPECT_LT(coverageDiffers, pixels / 100);
        EXPECT_LT(colour / (3.0 * both), 1.0);
        EXPECT_LT(alpha / both, 1.0);
        // The clear hole stays clear: the target pixel over its middle.
        const double hx = 110, hy = 40;  // picture place; the target pixel over it, by the placement's inverse
        const double det = p.a[1] * p.b[2] - p.a[2] * p.b[1];
        const double u = ((hx - p.a[0]) * p.b[2] - (hy - p.b[0]) * p.a[2]) / det;
        const double v = ((hy - p.b[0]) * p.a[1] - (hx - p.a[0]) * p.b[1]) / det;
        EXPECT_EQ(ours.rgba[(size_t(v) * size_t(p.width) + size_t(u)) * 4 + 3], 0);
    }
}

// Places the transformation did not find, or found off the window, leave the
// target as it was; a window that is part of the picture reads the picture
// pixels at their own places.
TEST(CubicResampler, LeavesPixelsWithoutAPlaceAndHonoursTheWindowsPlace)
{
    std::vector<uint8_t> pixels(size_t(20) * 10 * 4);
    for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = uint8_t(40 + (k / 4) % 7 * 20);
    SourceWindow window;
    window.pixels = pixels.data();
    window.stride = 20 * 4;
    window.left = 100;  // picture columns 100..119, rows 50..59
    window.top = 50;
    window.width = 20;
    window.height = 10;
    const CubicResampler resampler(window, ResampleScale{});
    const double nan = std::nan("");
    const double x[] = {110.5, 110.5, nan, 99.9, 120.0, 110.5, 105.5};
    const double y[] = {55.5, 55.5, 55.5, 55.5, 55.5, 60.0, 55.5};
    const int ok[] = {1, 0, 1, 1, 1, 1, 1};
    std::vector<uint8_t> out(7 * 4, 7);
    resampler.resampleRow(x, y, ok, 7, out.data());
    // A pixel centre exactly on a picture pixel's centre takes that pixel.
    const uint8_t* at = &pixels[(size_t(5) * 20 + 10) * 4];
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), (std::vector<int>{at[0], at[1], at[2], 255}));
    for (int i : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ((std::vector<int>{out[4 * i], out[4 * i + 3]}), (std::vector<int>{7, 7}));
    }
    const uint8_t* at2 = &pixels[(size_t(5) * 20 + 5) * 4];
    EXPECT_EQ((std::vector<int>{out[24], out[25], out[26], out[27]}), (std::vector<int>{at2[0], at2[1], at2[2], 255}));
}

// The contrast (standard deviation of the green level) of the opaque pixels.
double contrast(const std::vector<uint8_t>& rgba)
{
    double sum = 0, sum2 = 0;
    int n = 0;
    for (size_t k = 0; k < rgba.size(); k += 4)
        if (rgba[k + 3] == 255) {
            sum += rgba[k + 1];
            sum2 += double(rgba[k + 1]) * rgba[k + 1];
            ++n;
        }
    return n < 1000 ? 0.0 : std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
}

// A band of the level through the middle of a picture of 4-pixel squares
// placed near Moscow, turned by `turn` about its centre.
std::vector<uint8_t> warpedBand(double turn, bool withAlpha)
{
    constexpr int kSide = 600;
    std::initializer_list<GDALColorInterp> colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    std::initializer_list<GDALColorInterp> withAlphaBand = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    const DatasetPtr picture = test_util::makeMemDataset(
        kSide, kSide, GDT_Byte, withAlpha ? withAlphaBand : colours,
        [](int band, int x, int y) { return band == 4 ? 255.0 : ((x / 4) + (y / 4)) % 2 ? 30.0 : 225.0; });
    std::vector<ControlPoint> points;
    const int at[][2] = {{0, 0}, {kSide, 0}, {0, kSide}, {kSide, kSide}};
    for (const auto& p : at) {
        const double dx = p[0] - kSide / 2.0, dy = p[1] - kSide / 2.0;
        const double tx = dx * std::cos(turn) - dy * std::sin(turn), ty = dx * std::sin(turn) + dy * std::cos(turn);
        points.push_back({int(points.size()) + 1, p[0], p[1], 37.6 + tx * 0.0001, 55.75 - ty * 0.0000574});
    }
    const std::vector<ControlPoint> warpPoints = pointsForWarp(points, PointsCrs{});
    std::vector<GDAL_GCP> gcps = gdalGcps(warpPoints);
    EXPECT_EQ(GDALSetGCPs(picture.get(), int(gcps.size()), gcps.data(), ""), CE_None);
    MercatorWarp warp(picture.get(), withAlpha, warpPointsSystem(PointsCrs{}),
                      fitForWarp(Transformation::Polynomial1, warpPoints));
    constexpr int kZoom = 15;
    const double r = resolutionAtZoom(kZoom);
    const int64_t cx = int64_t(((warp.minX() + warp.maxX()) / 2 + kWorldHalf) / r);
    const int64_t cy = int64_t((kWorldHalf - (warp.minY() + warp.maxY()) / 2) / r);
    // Far wider than high, as the export's bands are.
    constexpr int kBandWidth = 1000, kBandHeight = 24;
    std::vector<uint8_t> rgba(size_t(kBandWidth) * kBandHeight * 4, 0);
    EXPECT_TRUE(warp.warp(kZoom, cx - kBandWidth / 2, cy - kBandHeight / 2, kBandWidth, kBandHeight, rgba.data(), 2,
                          nullptr));
    return rgba;
}

// Turning does not shrink a picture: the band's kernel is as narrow as for
// the picture upright, with an alpha band or without one.
TEST(MercatorWarp, TurnedPictureKeepsItsDetailInAWideLowBand)
{
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "colour bands");
        const double upright = contrast(warpedBand(0.0, withAlpha));
        const double turned = contrast(warpedBand(M_PI / 4, withAlpha));
        ASSERT_GT(upright, 60) << "the squares show upright";
        EXPECT_GT(turned, 0.8 * upright) << upright;
    }
}

}  // namespace
