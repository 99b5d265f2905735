// Warping: frame mask, crop, transparency and the tiler's Warp step.
#include "export_fixtures.h"
#include "tile_exporter.h"
#include "messages.h"

#include <gtest/gtest.h>

namespace {

using namespace e2;

int CountAlpha(GDALDatasetH ds, unsigned char value)
{
    int n = 0;
    for (unsigned char a : testutil::ReadBand(ds, 4))
        n += a == value;
    return n;
}

TEST(WarpHelpers, MaskOutsideFrame)
{
    const struct {
        TKVTRect frame;
        int inside;  // opaque pixels left
    } cases[] = {
        {{5, 2, 14, 7}, 10 * 6},
        {{-1, -1, -1, -1}, 20 * 10},  // -1 is the picture's edge
        {{0, 0, 0, 0}, 1},
        {{18, -1, 40, 3}, 2 * 4},     // clipped to the raster
        {{10, 5, 9, 5}, 0},           // left of its own left edge: nothing inside
    };
    for (const auto& c : cases) {
        TDataset ds = MakeRGBA(20, 10, [](int, int) { return Opaque(10, 20, 30); });
        MaskOutsideFrame(H(ds), c.frame, 4);
        EXPECT_EQ(CountAlpha(H(ds), 255), c.inside) << c.frame.Left << "," << c.frame.Top;
        EXPECT_EQ(CountAlpha(H(ds), 0), 200 - c.inside);
    }
    // Inside the frame the alpha is kept as it was.
    TDataset half = MakeRGBA(20, 10, [](int, int) { return TRGBA{1, 1, 1, 77}; });
    MaskOutsideFrame(H(half), TKVTRect{5, 2, 14, 7}, 4);
    EXPECT_EQ(PixelAt(H(half), 5, 2).a, 77);
    EXPECT_EQ(PixelAt(H(half), 14, 7).a, 77);
    EXPECT_EQ(PixelAt(H(half), 4, 2).a, 0);
    EXPECT_EQ(PixelAt(H(half), 14, 8).a, 0);
}

TEST(WarpHelpers, GetOpaqueBounds)
{
    const struct {
        std::vector<std::pair<int, int>> opaque;
        TKVTRect bounds;
    } cases[] = {
        {{}, {-1, -1, -1, -1}},
        {{{3, 4}}, {3, 4, 3, 4}},
        {{{7, 1}, {2, 8}}, {2, 1, 7, 8}},
        {{{0, 0}, {9, 9}}, {0, 0, 9, 9}},
    };
    for (const auto& c : cases) {
        TDataset ds = MakeRGBA(10, 10, [&](int x, int y) {
            for (auto [ox, oy] : c.opaque)
                if (ox == x && oy == y)
                    return TRGBA{0, 0, 0, 1};
            return TRGBA{9, 9, 9, 0};
        });
        EXPECT_EQ(GetOpaqueBounds(H(ds), 4), c.bounds) << c.opaque.size();
    }
}

TEST(WarpHelpers, CopyWindowMovesTheCorner)
{
    TDataset ds = MakeRGBA(30, 20, [](int x, int y) { return TRGBA{(unsigned char)x, (unsigned char)y, 5, 255}; });
    double gt[6] = {1000, 10, 0, 5000, 0, -10};
    GDALSetGeoTransform(H(ds), gt);
    for (const char* driver : {"GDT_TEMP", "MEM"}) {
        TDatasetPtr crop(CopyWindow(H(ds), TKVTRect{4, 3, 13, 7}, QLatin1String(driver), QString()));
        ASSERT_TRUE(crop) << driver;
        GDALDatasetH c = static_cast<GDALDatasetH>(crop.get());
        EXPECT_EQ(GDALGetRasterXSize(c), 10);
        EXPECT_EQ(GDALGetRasterYSize(c), 5);
        const TRGBA p = PixelAt(c, 0, 0);
        EXPECT_EQ(p.r, 4);
        EXPECT_EQ(p.g, 3);
        EXPECT_EQ(PixelAt(c, 9, 4).r, 13);
        double out[6];
        ASSERT_EQ(GDALGetGeoTransform(c, out), CE_None);
        EXPECT_DOUBLE_EQ(out[0], 1040);
        EXPECT_DOUBLE_EQ(out[3], 4970);
        EXPECT_DOUBLE_EQ(out[1], 10);
    }
    // An empty window, or one reaching outside the raster, gives nothing.
    EXPECT_EQ(CopyWindow(H(ds), TKVTRect{-1, -1, -1, -1}, QStringLiteral("GDT_TEMP"), QString()), nullptr);
    EXPECT_EQ(CopyWindow(H(ds), TKVTRect{25, 0, 30, 5}, QStringLiteral("MEM"), QString()), nullptr);
}

TEST(WarpHelpers, ApplyTransparency)
{
    static const unsigned char alpha[] = {255, 100, 99, 0};
    TDataset ds = MakeRGBA(4, 1, [](int x, int) { return TRGBA{0, 0, 0, alpha[x]}; });
    ApplyTransparency(H(ds), 100, 4);
    EXPECT_EQ(testutil::ReadBand(H(ds), 4), (std::vector<unsigned char>{155, 0, 0, 0}));

    // A raster without an alpha band gets one.
    TDataset rgb = testutil::MakeMemDataset(3, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    ApplyTransparency(H(rgb), 30, 4);
    ASSERT_EQ(GDALGetRasterCount(H(rgb)), 4);
    EXPECT_EQ(CountAlpha(H(rgb), 225), 6);
}

class WarpTiler : public ::testing::Test {
protected:
    testutil::TTempFolder FFolder;

    // 400 x 300: blue, with a red pixel at (100, 50) and a half-transparent column x = 0.
    QString Picture()
    {
        return SavePNG(FFolder, QStringLiteral("p.png"), 400, 300, [](int x, int y) {
            if (x == 100 && y == 50)
                return Opaque(255, 0, 0);
            if (x == 0)
                return TRGBA{0, 0, 255, 90};
            return Opaque(0, 0, 255);
        });
    }
};

TEST_F(WarpTiler, WithoutControlPointsTheFrameIsCropped)
{
    TKVTiler tiler;
    tiler.SetFileName(Picture());
    tiler.SetMaxZoom(12);
    tiler.Open();
    tiler.SetFrameBounds(TKVTRect{100, 50, 299, 149});
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(tiler.State(), ktsWarped);
    GDALDatasetH out = tiler.WarpedDatasetH();
    ASSERT_NE(out, tiler.SourceDatasetH());
    EXPECT_EQ(GDALGetRasterXSize(out), 200);
    EXPECT_EQ(GDALGetRasterYSize(out), 100);
    double gt[6] = {1, 1, 1, 1, 1, 1};
    GDALGetGeoTransform(out, gt);
    EXPECT_TRUE(IsEmptyGeoTransform(gt));
    EXPECT_EQ(PixelAt(out, 0, 0).r, 255);  // the frame's corner is the world's corner
    EXPECT_EQ(tiler.SrcZoom(), 12);
}

TEST_F(WarpTiler, WithoutFrameTheWorkingCopyIsTheOutput)
{
    TKVTiler tiler;
    tiler.SetFileName(Picture());
    tiler.SetMaxZoom(12);
    int calls = 0;
    tiler.OnWarpProgress = [&](TKVTiler*, double done, bool& cancel) {
        ++calls;
        EXPECT_EQ(done, 1.0);
        cancel = true;  // ignored: there is no warp to stop
    };
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tiler.WarpedDatasetH(), tiler.SourceDatasetH());
}

TEST_F(WarpTiler, TransparencyIsSubtractedOncePerWarp)
{
    TKVTiler tiler;
    tiler.SetFileName(Picture());
    tiler.SetMaxZoom(12);
    tiler.SetTileTransparency(100);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(tiler.Warp()) << run;
        GDALDatasetH out = tiler.WarpedDatasetH();
        EXPECT_EQ(PixelAt(out, 200, 200).a, 155) << run;
        EXPECT_EQ(PixelAt(out, 0, 10).a, 0) << run;  // 90 is below the amount
    }
}

TEST_F(WarpTiler, ASecondWarpWithALargerFrameSeesThePictureAgain)
{
    // Opened without deferring the copy, the working copy is masked by the
    // first frame; the second warp must not inherit that mask.
    TKVTiler tiler;
    tiler.SetOptions(ktoCleanUpOnCancel);
    tiler.SetFileName(Picture());
    tiler.SetMaxZoom(12);
    tiler.Open();
    tiler.SetFrameBounds(TKVTRect{200, 100, 299, 199});
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(GDALGetRasterXSize(tiler.WarpedDatasetH()), 100);
    tiler.SetFrameBounds(TKVTRect{100, 50, 399, 299});
    ASSERT_TRUE(tiler.Warp());
    GDALDatasetH out = tiler.WarpedDatasetH();
    EXPECT_EQ(GDALGetRasterXSize(out), 300);
    EXPECT_EQ(GDALGetRasterYSize(out), 250);
    EXPECT_EQ(PixelAt(out, 0, 0), (TRGBA{255, 0, 0, 255}));
}

TEST_F(WarpTiler, AFrameWithoutAnOpaquePixelIsRefused)
{
    const QString picture = SavePNG(FFolder, QStringLiteral("holes.png"), 50, 40, [](int x, int) {
        return x < 25 ? TRGBA{0, 0, 0, 0} : Opaque(1, 1, 1);
    });
    TKVTiler tiler;
    tiler.SetFileName(picture);
    tiler.SetMaxZoom(5);
    tiler.Open();
    tiler.SetFrameBounds(TKVTRect{0, 0, 20, 39});
    try {
        tiler.Warp();
        FAIL() << "no error";
    } catch (const EKVTError& e) {
        EXPECT_EQ(e.Message(), kvtstr::EmptyFrame);
    }
    EXPECT_EQ(tiler.State(), ktsPrepared);
    EXPECT_EQ(tiler.WarpedDatasetH(), nullptr);

    tiler.SetFrameBounds(TKVTRect{0, 0, 49, 39});
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(GDALGetRasterXSize(tiler.WarpedDatasetH()), 50);
}

TEST_F(WarpTiler, CancelledCopyIsMadeAgainByTheNextWarp)
{
    TKVTiler tiler;
    tiler.SetFileName(Picture());
    tiler.SetMaxZoom(12);
    int reports = 0;
    bool cancel = true;
    tiler.OnPrepareProgress = [&](TKVTiler*, double, bool& doCancel) {
        ++reports;
        doCancel = cancel;
    };
    EXPECT_FALSE(tiler.Warp());
    EXPECT_EQ(tiler.State(), ktsPrepared);
    EXPECT_EQ(reports, 1);  // the first report already stops

    cancel = false;
    reports = 0;
    ASSERT_TRUE(tiler.Warp());
    EXPECT_GT(reports, 1);
    EXPECT_EQ(PixelAt(tiler.WarpedDatasetH(), 100, 50), (TRGBA{255, 0, 0, 255}));
}

class WarpGeoreferenced : public ::testing::Test {
protected:
    testutil::TTempFolder FFolder;
    TLinearMap FMap;

    void Setup(TKVTiler& tiler)
    {
        const QString picture = SavePNG(FFolder, QStringLiteral("g.png"), FMap.Width, FMap.Height,
                                        [](int, int) { return Opaque(0, 160, 0); });
        tiler.SetFileName(picture);
        FMap.AddGCPs(tiler.GCPs());
    }
};

TEST_F(WarpGeoreferenced, WithoutFrameTheOutputKeepsThePreparedSize)
{
    TKVTiler tiler;
    Setup(tiler);
    tiler.Prepare();
    const int w = GDALGetRasterXSize(tiler.WarpedDatasetH());
    const int h = GDALGetRasterYSize(tiler.WarpedDatasetH());
    double progress = -1;
    tiler.OnWarpProgress = [&](TKVTiler*, double done, bool&) { progress = done; };
    ASSERT_TRUE(tiler.Warp());
    EXPECT_DOUBLE_EQ(progress, 1.0);
    GDALDatasetH out = tiler.WarpedDatasetH();
    EXPECT_EQ(GDALGetRasterXSize(out), w);
    EXPECT_EQ(GDALGetRasterYSize(out), h);
    const TRGBA centre = PixelAt(out, w / 2, h / 2);
    EXPECT_EQ(centre.a, 255);
    EXPECT_NEAR(centre.g, 160, 2);
}

TEST_F(WarpGeoreferenced, LeftHalfFrameIsCroppedAndMoved)
{
    TKVTiler tiler;
    Setup(tiler);
    tiler.Prepare();
    double full[6];
    GDALGetGeoTransform(tiler.WarpedDatasetH(), full);
    const int fullWidth = GDALGetRasterXSize(tiler.WarpedDatasetH());
    tiler.SetFrameBounds(TKVTRect{0, 0, FMap.Width / 2 - 1, FMap.Height - 1});
    ASSERT_TRUE(tiler.Warp());
    GDALDatasetH out = tiler.WarpedDatasetH();
    EXPECT_NEAR(GDALGetRasterXSize(out), fullWidth / 2.0, 3);
    double gt[6];
    GDALGetGeoTransform(out, gt);
    // The crop starts where the opaque part starts: at most a pixel or two in.
    EXPECT_NEAR(gt[0], full[0], 2 * full[1]);
    EXPECT_NEAR(gt[3], full[3], 2 * full[1]);
    EXPECT_DOUBLE_EQ(gt[1], full[1]);
    EXPECT_EQ(PixelAt(out, GDALGetRasterXSize(out) - 1, GDALGetRasterYSize(out) / 2).a > 0, true);
}

TEST_F(WarpGeoreferenced, CancelInTheFirstReportAndWarpAgain)
{
    TKVTiler tiler;
    Setup(tiler);
    bool cancel = true;
    int calls = 0;
    tiler.OnWarpProgress = [&](TKVTiler*, double, bool& doCancel) {
        ++calls;
        doCancel = cancel;
    };
    EXPECT_FALSE(tiler.Warp());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tiler.State(), ktsPrepared);
    cancel = false;
    EXPECT_TRUE(tiler.Warp());
    EXPECT_EQ(tiler.State(), ktsWarped);
}

TEST_F(WarpGeoreferenced, ASecondWarpKeepsTheChosenLevel)
{
    TKVTiler tiler;
    Setup(tiler);
    tiler.Prepare();
    const int source = tiler.SrcZoom();
    tiler.SetMaxZoom(source - 2);
    tiler.SetTileTransparency(50);
    ASSERT_TRUE(tiler.Warp());
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(tiler.MaxZoom(), source - 2);
    EXPECT_EQ(tiler.SrcZoom(), source);
    GDALDatasetH out = tiler.WarpedDatasetH();
    EXPECT_EQ(PixelAt(out, GDALGetRasterXSize(out) / 2, GDALGetRasterYSize(out) / 2).a, 205);
}

}  // namespace
