// The picture warped onto the reference map's screen lands where the export's
// transformation puts it.
#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/export/mercator_warp.h"
#include "engine/export/warp_preview.h"
#include "engine/points/gcp_system.h"

#include <gdal_alg.h>

#include <QPointF>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace tessaryx;
using tessaryx::test_util::makeMemDataset;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// A white picture with a red 4 x 4 mark whose centre is the picture point (mx, my).
std::vector<uint8_t> pictureWithMark(double mx, double my)
{
    // Every byte starts at 255, so the picture is opaque white. The mark keeps red and alpha at
    // 255 and zeroes green and blue. The loop covers four rows and columns, from int(my)-2 through
    // int(my)+1. For my = 101.0 that is rows 99..102, whose pixel centres average 101.0. There is
    // no bounds check, so the mark must stay at least 2 pixels inside the picture.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 255);
    for (int y = int(my) - 2; y < int(my) + 2; ++y)
        for (int x = int(mx) - 2; x < int(mx) + 2; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
            p[1] = p[2] = 0;
        }
    return rgba;
}

// Averages 2 x 2 blocks, like the view's halved copies.
std::vector<uint8_t> halved(const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out(size_t(kWidth / 2) * (kHeight / 2) * 4);
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += rgba[(size_t(2 * y + dy) * kWidth + size_t(2 * x + dx)) * 4 + size_t(c)];
                // Adding 2 before dividing rounds to the nearest value. Two white and two zeroed
                // samples give (510+2)/4 = 128. Both sizes are even, so every output pixel has a
                // full 2 x 2 block.
                out[(size_t(y) * (kWidth / 2) + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + 2) / 4);
            }
    return out;
}

std::vector<ControlPoint> somePoints()
{
    // A slightly bent placement near Moscow, so that each transformation fits its own way.
    std::vector<ControlPoint> points;
    // Six picture positions, numbered 1 to 6 by n. The u*v and u*u terms make the placement
    // non-affine, so each transformation fits it differently. For (10, 12): longitude
    // 37.50+0.004+0.00024+0.0000012 = 37.5042412, latitude 55.80-0.003+0.0001+0.0000002 =
    // 55.7971002.
    const int at[][2] = {{10, 12}, {390, 8}, {385, 290}, {15, 295}, {200, 150}, {120, 230}};
    int n = 1;
    for (const auto& a : at) {
        const double u = a[0], v = a[1];
        points.push_back({n++, a[0], a[1], 37.50 + u * 0.0004 + v * 0.00002 + u * v * 1e-8,
                          55.80 - v * 0.00025 + u * 0.00001 + u * u * 2e-9});
    }
    return points;
}

// Where GDAL's own transformer, set up as the export sets it up, takes a
// picture point: world pixels of the level.
QPointF exportPlaces(const std::vector<ControlPoint>& points, Transformation t, TileGridKind grid, int zoom,
                     double px, double py)
{
    // A MEM dataset of the picture's size exists only to carry the GCPs for GDAL's transformer.
    const DatasetPtr ds = makeMemDataset(kWidth, kHeight, GDT_Byte, {GCI_RedBand});
    const std::vector<ControlPoint> warpPoints = pointsForWarp(points, PointsCrs{});
    std::vector<GDAL_GCP> gcps = gdalGcps(warpPoints);
    EXPECT_EQ(GDALSetGCPs(ds.get(), int(gcps.size()), gcps.data(), ""), CE_None);
    const FitMethod method = fitForWarp(t, warpPoints);
    const std::string src = std::string("SRC_SRS=") + warpPointsSystem(PointsCrs{});
    const std::string dst = std::string("DST_SRS=") + gridProjection(grid);
    const std::string fit = method.spline ? "METHOD=GCP_TPS" : "METHOD=GCP_POLYNOMIAL";
    // The spline is given order 0; a polynomial gets the order fitForWarp chose for these points.
    const std::string order = "MAX_GCP_ORDER=" + std::to_string(method.spline ? 0 : method.order);
    const char* options[] = {src.c_str(), dst.c_str(), fit.c_str(), order.c_str(), nullptr};
    // With no destination dataset, the transformer's output is coordinates in DST_SRS, not
    // destination pixels.
    const TransformerPtr transformer(GDALCreateGenImgProjTransformer2(ds.get(), nullptr, const_cast<char**>(options)));
    EXPECT_TRUE(transformer);
    // Picture coordinates count from pixel corners, so 251.0 is the centre of the mark drawn by
    // pictureWithMark.
    double x = px, y = py, z = 0;
    int ok = 0;
    GDALGenImgProjTransform(transformer.get(), FALSE, 1, &x, &y, &z, &ok);
    EXPECT_TRUE(ok);
    const double r = resolutionAtZoom(zoom);
    // Projected metres become world pixels counted from the west and north edges. For example, x =
    // 0 at zoom 0 gives kWorldHalf / 156543.034 = 128.
    return {(x + kWorldHalf) / r, (kWorldHalf - y) / r};
}

// The centre of the red pixels, in world pixels of the screen's level.
std::optional<QPointF> markOn(const std::vector<uint8_t>& rgba, const PreviewScreen& screen)
{
    double sx = 0, sy = 0, weight = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4];
            // Only pixels with alpha above 128 count. Their weight is red minus green, so white
            // weighs 0 and pure red weighs 255.
            const double redness = p[3] > 128 ? std::max(0, int(p[0]) - int(p[1])) : 0;
            sx += redness * (x + 0.5);
            sy += redness * (y + 0.5);
            weight += redness;
        }
    // Less total weight than one fully red pixel is treated as no mark.
    if (weight < 255)
        return std::nullopt;
    // The centroid is in screen pixels, so adding the screen's left and top turns it into world
    // pixels.
    return QPointF(double(screen.left) + sx / weight, double(screen.top) + sy / weight);
}

TEST(WarpPreview, TheMarkLandsWhereTheExportPutsIt)
{
    const double mx = 251.0, my = 101.0;
    const std::vector<uint8_t> full = pictureWithMark(mx, my);
    const std::vector<uint8_t> half = halved(full);
    const std::vector<ControlPoint> points = somePoints();
    const struct {
        Transformation transformation;
        TileGridKind grid;
        int zoom;
        bool reduced;
    } cases[] = {
        {Transformation::Polynomial1, TileGridKind::WebMercator, 14, false},
        {Transformation::Polynomial1, TileGridKind::WebMercator, 16, false},
        {Transformation::Polynomial2, TileGridKind::WebMercator, 15, true},
        {Transformation::ThinPlateSpline, TileGridKind::WebMercator, 13, true},
        {Transformation::ThinPlateSpline, TileGridKind::WebMercator, 16, false},
        {Transformation::Automatic, TileGridKind::WorldMercator, 15, false},
    };
    for (const auto& c : cases) {
        // Each case's transformation, grid, level and halving are labelled in any failure message.
        SCOPED_TRACE(testing::Message() << int(c.transformation) << " grid " << epsgCode(c.grid) << " z" << c.zoom
                                        << (c.reduced ? " halved" : ""));
        const QPointF expected = exportPlaces(points, c.transformation, c.grid, c.zoom, mx, my);
        // The screen is 300 x 200 and starts 150 and 100 pixels before the expected point, so the
        // mark lands near its middle.
        PreviewScreen screen{c.grid, c.zoom, int64_t(expected.x()) - 150, int64_t(expected.y()) - 100, 300, 200};
        // The halved copy passes its own size and stride with 2.0 where the full copy has 1.0.
        const PreviewPicture picture = c.reduced
            ? PreviewPicture{half.data(), kWidth / 2, kHeight / 2, size_t(kWidth / 2) * 4, 2.0, false}
            : PreviewPicture{full.data(), kWidth, kHeight, size_t(kWidth) * 4, 1.0, false};
        // The fill value 7 leaves alpha at 7, below markOn's threshold of 128, so pixels the warp
        // does not write cannot count as red.
        std::vector<uint8_t> out(size_t(screen.width) * size_t(screen.height) * 4, 7);
        ASSERT_TRUE(warpPreview(picture, points, PointsCrs{}, c.transformation, PixelRect{}, screen, out.data()));
        const auto found = markOn(out, screen);
        ASSERT_TRUE(found);
        // A tolerance of one world pixel allows for resampling and the halved copy's averaging.
        EXPECT_NEAR(found->x(), expected.x(), 1.0);
        EXPECT_NEAR(found->y(), expected.y(), 1.0);
    }
}

TEST(WarpPreview, TheFrameLimitsWhatIsDrawnAndBadPointsAreRefused)
{
    const std::vector<uint8_t> full = pictureWithMark(251.0, 101.0);
    const std::vector<ControlPoint> points = somePoints();
    // The screen is centred on the mark as the export places it at level 15, so without a frame
    // the mark would fall on it.
    const QPointF mark = exportPlaces(points, Transformation::Polynomial1, TileGridKind::WebMercator, 15, 251.0, 101.0);
    const PreviewScreen screen{TileGridKind::WebMercator, 15, int64_t(mark.x()) - 150, int64_t(mark.y()) - 100, 300, 200};
    const PreviewPicture picture{full.data(), kWidth, kHeight, size_t(kWidth) * 4, 1.0, false};
    std::vector<uint8_t> out(size_t(screen.width) * size_t(screen.height) * 4);
    // A frame that leaves the mark out: no red on the screen, but the picture's white is.
    ASSERT_TRUE(warpPreview(picture, points, PointsCrs{}, Transformation::Polynomial1, PixelRect{0, 0, 240, 299},
                            screen, out.data()));
    // The frame ends at column 240, left of the mark's columns 249..252, so no red reaches the
    // screen.
    EXPECT_FALSE(markOn(out, screen));
    // Counting pixels with any alpha shows that the framed part of the picture was still drawn.
    int opaque = 0;
    for (size_t i = 3; i < out.size(); i += 4)
        opaque += out[i] > 0;
    EXPECT_GT(opaque, 0);
    // Two points cannot place a picture.
    const std::vector<ControlPoint> two(points.begin(), points.begin() + 2);
    // With only two points, the Automatic transformation is refused by throwing ExportError rather
    // than returning false.
    EXPECT_THROW(warpPreview(picture, two, PointsCrs{}, Transformation::Automatic, PixelRect{}, screen, out.data()),
                 ExportError);
    // Cancelled before it starts warping: false.
    EXPECT_FALSE(warpPreview(picture, points, PointsCrs{}, Transformation::Polynomial1, PixelRect{}, screen, out.data(),
                             [] { return true; }));
}

}  // namespace
