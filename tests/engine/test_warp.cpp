// Warping: frame mask, crop, transparency and the exporter's warp step.
#include "export_fixtures.h"
#include "internal/raster_utils.h"
#include "internal/tile_exporter_access.h"
#include "internal/tile_exporter_steps.h"
#include "messages.h"
#include "tile_exporter.h"

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

using namespace tessaryx::export_fixtures;

int countAlpha(GDALDatasetH ds, unsigned char value)
{
    // Reads the whole of band 4 and counts the pixels whose alpha equals value exactly.
    int n = 0;
    for (unsigned char a : test_util::readBand(ds, 4))
        n += a == value;
    return n;
}

TEST(WarpHelpers, MaskOutsideFrame)
{
    const struct {
        PixelRect frame;
        int inside;  // opaque pixels left
    } cases[] = {
        {{5, 2, 14, 7}, 10 * 6},
        {{-1, -1, -1, -1}, 20 * 10},  // -1 is the picture's edge
        {{0, 0, 0, 0}, 1},
        {{18, -1, 40, 3}, 2 * 4},     // clipped to the raster
        {{10, 5, 9, 5}, 0},           // left of its own left edge: nothing inside
    };
    // The frame is inclusive at both ends, so {5, 2, 14, 7} keeps 10 × 6 = 60 pixels, and {18, -1,
    // 40, 3} keeps columns 18 and 19 and rows 0 to 3, 2 × 4 = 8. Every pixel outside goes to alpha
    // 0, so kept and cleared pixels add up to 20 × 10 = 200.
    for (const auto& c : cases) {
        DatasetPtr ds = makeRgba(20, 10, [](int, int) { return opaque(10, 20, 30); });
        maskOutsideFrame(ds.get(), c.frame, 4);
        EXPECT_EQ(countAlpha(ds.get(), 255), c.inside) << c.frame.left << "," << c.frame.top;
        EXPECT_EQ(countAlpha(ds.get(), 0), 200 - c.inside);
    }
    // Inside the frame the alpha is kept as it was.
    DatasetPtr half = makeRgba(20, 10, [](int, int) { return Rgba{1, 1, 1, 77}; });
    // Inside pixels keep alpha 77 at both inclusive corners, while the pixel just left of the
    // frame and the one just below it drop to 0.
    maskOutsideFrame(half.get(), PixelRect{5, 2, 14, 7}, 4);
    EXPECT_EQ(pixelAt(half.get(), 5, 2).a, 77);
    EXPECT_EQ(pixelAt(half.get(), 14, 7).a, 77);
    EXPECT_EQ(pixelAt(half.get(), 4, 2).a, 0);
    EXPECT_EQ(pixelAt(half.get(), 14, 8).a, 0);
}

TEST(WarpHelpers, OpaqueBounds)
{
    const struct {
        std::vector<std::pair<int, int>> opaque;
        PixelRect bounds;
    } cases[] = {
        {{}, {-1, -1, -1, -1}},
        {{{3, 4}}, {3, 4, 3, 4}},
        {{{7, 1}, {2, 8}}, {2, 1, 7, 8}},
        {{{0, 0}, {9, 9}}, {0, 0, 9, 9}},
    };
    // Any alpha above 0 counts as opaque, even 1. The bounds are the inclusive min and max of the
    // opaque pixels' columns and rows, and a raster with none gives all -1.
    for (const auto& c : cases) {
        DatasetPtr ds = makeRgba(10, 10, [&](int x, int y) {
            for (auto [ox, oy] : c.opaque)
                if (ox == x && oy == y)
                    return Rgba{0, 0, 0, 1};
            return Rgba{9, 9, 9, 0};
        });
        EXPECT_EQ(opaqueBounds(ds.get(), 4), c.bounds) << c.opaque.size();
    }
}

TEST(WarpHelpers, CopyWindowMovesTheCorner)
{
    // Each pixel's red holds its column and its green its row, so the copy's pixels show where
    // they came from.
    DatasetPtr ds = makeRgba(30, 20, [](int x, int y) { return Rgba{(unsigned char)x, (unsigned char)y, 5, 255}; });
    double gt[6] = {1000, 10, 0, 5000, 0, -10};
    GDALSetGeoTransform(ds.get(), gt);
    // The inclusive window {4, 3, 13, 7} is 10 × 5. The copy's origin moves by the window's corner
    // times the pixel size, 1000 + 4 × 10 = 1040 and 5000 − 3 × 10 = 4970, and the pixel size is
    // unchanged.
    const WorkingRaster crop = copyWindow(ds.get(), PixelRect{4, 3, 13, 7});
    ASSERT_TRUE(crop);
    GDALDatasetH c = crop.get();
    EXPECT_EQ(colorModel(c), ColorModel::RGBA);
    EXPECT_EQ(GDALGetRasterXSize(c), 10);
    EXPECT_EQ(GDALGetRasterYSize(c), 5);
    const Rgba p = pixelAt(c, 0, 0);
    EXPECT_EQ(p.r, 4);
    EXPECT_EQ(p.g, 3);
    EXPECT_EQ(pixelAt(c, 9, 4).r, 13);
    double out[6];
    ASSERT_EQ(GDALGetGeoTransform(c, out), CE_None);
    EXPECT_DOUBLE_EQ(out[0], 1040);
    EXPECT_DOUBLE_EQ(out[3], 4970);
    EXPECT_DOUBLE_EQ(out[1], 10);
    // An empty window, or one reaching outside the raster, gives nothing.
    EXPECT_FALSE(copyWindow(ds.get(), PixelRect{-1, -1, -1, -1}));
    // Columns 25 to 30 run one past the last column, 29, of the 30-wide raster.
    EXPECT_FALSE(copyWindow(ds.get(), PixelRect{25, 0, 30, 5}));
}

TEST(WarpHelpers, ApplyTransparency)
{
    static const unsigned char alpha[] = {255, 100, 99, 0};
    DatasetPtr ds = makeRgba(4, 1, [](int x, int) { return Rgba{0, 0, 0, alpha[x]}; });
    // The amount is subtracted from each alpha and floored at 0: 255 − 100 = 155, while 100 and 99
    // both end at 0.
    applyTransparency(ds.get(), 100, 4);
    EXPECT_EQ(test_util::readBand(ds.get(), 4), (std::vector<unsigned char>{155, 0, 0, 0}));

    // A raster without an alpha band gets one.
    DatasetPtr rgb = test_util::makeMemDataset(3, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    // The added band starts fully opaque, so all six pixels end at 255 − 30 = 225.
    applyTransparency(rgb.get(), 30, 4);
    ASSERT_EQ(GDALGetRasterCount(rgb.get()), 4);
    EXPECT_EQ(countAlpha(rgb.get(), 225), 6);
}

class WarpExport : public ::testing::Test {
protected:
    test_util::TempFolder m_folder;

    // 400 x 300: blue, with a red pixel at (100, 50) and a half-transparent column x = 0.
    QString picture()
    {
        // Every call writes the picture again to the same p.png in the fixture's folder.
        return savePng(m_folder, QStringLiteral("p.png"), 400, 300, [](int x, int y) {
            if (x == 100 && y == 50)
                return opaque(255, 0, 0);
            if (x == 0)
                return Rgba{0, 0, 255, 90};
            return opaque(0, 0, 255);
        });
    }
};

TEST_F(WarpExport, WithoutControlPointsTheFrameIsCropped)
{
    // Without control points the frame alone decides the crop. {100, 50, 299, 149} gives 200 × 100
    // in a new raster with an all-zero transform, and its corner (0, 0) is the red pixel from
    // (100, 50).
    TileExporter exporter;
    exporter.setFileName(picture());
    exporter.setMaxZoom(12);
    exporter.open();
    exporter.setFrameBounds(PixelRect{100, 50, 299, 149});
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(exporter.state(), TileExporter::State::Warped);
    GDALDatasetH out = warpedRaster(exporter);
    ASSERT_NE(out, sourceRaster(exporter));
    EXPECT_EQ(GDALGetRasterXSize(out), 200);
    EXPECT_EQ(GDALGetRasterYSize(out), 100);
    double gt[6] = {1, 1, 1, 1, 1, 1};
    GDALGetGeoTransform(out, gt);
    EXPECT_TRUE(isEmptyGeoTransform(gt));
    EXPECT_EQ(pixelAt(out, 0, 0).r, 255);  // the frame's corner is the world's corner
    // With no control points the source level is taken from setMaxZoom.
    EXPECT_EQ(exporter.sourceZoom(), 12);
}

TEST_F(WarpExport, WithoutFrameTheWorkingCopyIsTheOutput)
{
    TileExporter exporter;
    exporter.setFileName(picture());
    exporter.setMaxZoom(12);
    int calls = 0;
    // Without a frame the working copy itself becomes the output, and the warp progress is
    // reported exactly once, at 1.0.
    exporter.onWarpProgress = [&](TileExporter*, double done, bool& cancel) {
        ++calls;
        EXPECT_EQ(done, 1.0);
        cancel = true;  // ignored: there is no warp to stop
    };
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(warpedRaster(exporter), sourceRaster(exporter));
}

TEST_F(WarpExport, TransparencyIsSubtractedOncePerWarp)
{
    TileExporter exporter;
    exporter.setFileName(picture());
    exporter.setMaxZoom(12);
    exporter.setTileTransparency(100);
    // Both runs expect 155 = 255 − 100 rather than 55, so the amount is subtracted once per warp
    // and not stacked; the column at alpha 90 floors to 0 both times.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(exporter.warp()) << run;
        GDALDatasetH out = warpedRaster(exporter);
        EXPECT_EQ(pixelAt(out, 200, 200).a, 155) << run;
        EXPECT_EQ(pixelAt(out, 0, 10).a, 0) << run;  // 90 is below the amount
    }
}

TEST_F(WarpExport, ASecondWarpWithALargerFrameSeesThePictureAgain)
{
    // Opened without deferring the copy, the working copy is masked by the
    // first frame; the second warp must not inherit that mask.
    TileExporter exporter;
    exporter.setOptions(ExportOption::CleanUpOnCancel);
    exporter.setFileName(picture());
    exporter.setMaxZoom(12);
    exporter.open();
    exporter.setFrameBounds(PixelRect{200, 100, 299, 199});
    // The first frame gives 100 × 100. The second, {100, 50, 399, 299}, gives 300 × 250, and its
    // corner must be the red pixel at (100, 50), which lay outside the first frame.
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(GDALGetRasterXSize(warpedRaster(exporter)), 100);
    exporter.setFrameBounds(PixelRect{100, 50, 399, 299});
    ASSERT_TRUE(exporter.warp());
    GDALDatasetH out = warpedRaster(exporter);
    EXPECT_EQ(GDALGetRasterXSize(out), 300);
    EXPECT_EQ(GDALGetRasterYSize(out), 250);
    EXPECT_EQ(pixelAt(out, 0, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(WarpExport, AFrameWithoutAnOpaquePixelIsRefused)
{
    const QString picture = savePng(m_folder, QStringLiteral("holes.png"), 50, 40, [](int x, int) {
        return x < 25 ? Rgba{0, 0, 0, 0} : opaque(1, 1, 1);
    });
    TileExporter exporter;
    exporter.setFileName(picture);
    exporter.setMaxZoom(5);
    exporter.open();
    // Columns 0 to 20 all lie in the fully transparent left half (x below 25), so the frame has no
    // opaque pixel and msg::EmptyFrame is expected.
    exporter.setFrameBounds(PixelRect{0, 0, 20, 39});
    try {
        exporter.warp();
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_EQ(e.message(), msg::EmptyFrame);
    }
    // The refused warp drops back to Prepared with no output, and the exporter stays usable for
    // the next frame.
    EXPECT_EQ(exporter.state(), TileExporter::State::Prepared);
    EXPECT_EQ(warpedRaster(exporter), nullptr);

    exporter.setFrameBounds(PixelRect{0, 0, 49, 39});
    // With the whole width framed, the output keeps all 50 columns, the transparent half included.
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(GDALGetRasterXSize(warpedRaster(exporter)), 50);
}

TEST_F(WarpExport, CancelledCopyIsMadeAgainByTheNextWarp)
{
    TileExporter exporter;
    exporter.setFileName(picture());
    exporter.setMaxZoom(12);
    int reports = 0;
    bool cancel = true;
    exporter.onCopyProgress = [&](TileExporter*, double, bool& doCancel) {
        ++reports;
        doCancel = cancel;
    };
    // Cancelling in the first copy report makes warp return false and leaves the state at
    // Prepared.
    EXPECT_FALSE(exporter.warp());
    EXPECT_EQ(exporter.state(), TileExporter::State::Prepared);
    EXPECT_EQ(reports, 1);  // the first report already stops

    cancel = false;
    reports = 0;
    // The next warp makes the copy again, reporting more than once, and the red pixel at (100, 50)
    // must be present in the result.
    ASSERT_TRUE(exporter.warp());
    EXPECT_GT(reports, 1);
    EXPECT_EQ(pixelAt(warpedRaster(exporter), 100, 50), (Rgba{255, 0, 0, 255}));
}

class WarpGeoreferenced : public ::testing::Test {
protected:
    test_util::TempFolder m_folder;
    LinearMap m_map;

    // This is named setUp, not SetUp, so gtest never calls it; each test calls it itself to write
    // the green picture and hand the exporter the picture and the map's control points.
    void setUp(TileExporter& exporter)
    {
        const QString picture = savePng(m_folder, QStringLiteral("g.png"), m_map.width, m_map.height,
                                        [](int, int) { return opaque(0, 160, 0); });
        exporter.setFileName(picture);
        exporter.setControlPoints(m_map.controlPoints());
    }
};

TEST_F(WarpGeoreferenced, WithoutFrameTheOutputKeepsThePreparedSize)
{
    TileExporter exporter;
    setUp(exporter);
    exporter.prepare();
    // After prepare the output raster already exists, so its size can be read before the warp.
    const int w = GDALGetRasterXSize(warpedRaster(exporter));
    const int h = GDALGetRasterYSize(warpedRaster(exporter));
    double progress = -1;
    exporter.onWarpProgress = [&](TileExporter*, double done, bool&) { progress = done; };
    ASSERT_TRUE(exporter.warp());
    EXPECT_DOUBLE_EQ(progress, 1.0);
    GDALDatasetH out = warpedRaster(exporter);
    EXPECT_EQ(GDALGetRasterXSize(out), w);
    EXPECT_EQ(GDALGetRasterYSize(out), h);
    const Rgba centre = pixelAt(out, w / 2, h / 2);
    EXPECT_EQ(centre.a, 255);
    // A fully opaque centre with green within 2 of 160 leaves room for resampling to the level's
    // pixel size.
    EXPECT_NEAR(centre.g, 160, 2);
}

TEST_F(WarpGeoreferenced, LeftHalfFrameIsCroppedAndMoved)
{
    TileExporter exporter;
    setUp(exporter);
    exporter.prepare();
    double full[6];
    GDALGetGeoTransform(warpedRaster(exporter), full);
    const int fullWidth = GDALGetRasterXSize(warpedRaster(exporter));
    // The frame is the picture's left half: columns 0 to width / 2 − 1 and all rows.
    exporter.setFrameBounds(PixelRect{0, 0, m_map.width / 2 - 1, m_map.height - 1});
    ASSERT_TRUE(exporter.warp());
    GDALDatasetH out = warpedRaster(exporter);
    EXPECT_NEAR(GDALGetRasterXSize(out), fullWidth / 2.0, 3);
    double gt[6];
    GDALGetGeoTransform(out, gt);
    // The crop starts where the opaque part starts: at most a pixel or two in.
    EXPECT_NEAR(gt[0], full[0], 2 * full[1]);
    EXPECT_NEAR(gt[3], full[3], 2 * full[1]);
    // The pixel size matches the full prepared raster, and the last column at mid height must
    // still have alpha above 0.
    EXPECT_DOUBLE_EQ(gt[1], full[1]);
    EXPECT_EQ(pixelAt(out, GDALGetRasterXSize(out) - 1, GDALGetRasterYSize(out) / 2).a > 0, true);
}

TEST_F(WarpGeoreferenced, CancelInTheFirstReportAndWarpAgain)
{
    TileExporter exporter;
    setUp(exporter);
    bool cancel = true;
    int calls = 0;
    exporter.onWarpProgress = [&](TileExporter*, double, bool& doCancel) {
        ++calls;
        doCancel = cancel;
    };
    // Warp is called without prepare; cancelling in the first report returns false with the state
    // at Prepared, and a second warp reaches Warped.
    EXPECT_FALSE(exporter.warp());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(exporter.state(), TileExporter::State::Prepared);
    cancel = false;
    EXPECT_TRUE(exporter.warp());
    EXPECT_EQ(exporter.state(), TileExporter::State::Warped);
}

TEST_F(WarpGeoreferenced, ASecondWarpKeepsTheChosenLevel)
{
    TileExporter exporter;
    setUp(exporter);
    exporter.prepare();
    const int source = exporter.sourceZoom();
    // A maximum level two below the source level must survive two warps, and the source level must
    // stay the same.
    exporter.setMaxZoom(source - 2);
    exporter.setTileTransparency(50);
    ASSERT_TRUE(exporter.warp());
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(exporter.maxZoom(), source - 2);
    EXPECT_EQ(exporter.sourceZoom(), source);
    GDALDatasetH out = warpedRaster(exporter);
    // Transparency 50 gives 255 − 50 = 205 at the centre after two warps, so it is subtracted
    // once, not twice.
    EXPECT_EQ(pixelAt(out, GDALGetRasterXSize(out) / 2, GDALGetRasterYSize(out) / 2).a, 205);
}

}  // namespace
