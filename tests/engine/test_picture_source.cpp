// The picture as the export reads it: every colour model it takes as 8-bit
// RGB(A), the frame as its window, and the pictures it refuses.
#include "engine_test_util.h"
#include "export_error.h"
#include "internal/picture_source.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessaryx;
using namespace tessaryx::test_util;

namespace {

QString refusal(const QString& path, const PixelRect& frame = {})
{
    try {
        PictureSource source(path, frame);
    } catch (const ExportError& e) {
        return e.message();
    }
    return QString();
}

// Samples of the opened window, band by band.
std::vector<std::vector<unsigned char>> bandsOf(const PictureSource& source)
{
    const DatasetPtr ds = source.open();
    std::vector<std::vector<unsigned char>> bands;
    for (int b = 1; b <= GDALGetRasterCount(ds.get()); ++b)
        bands.push_back(readBand(ds.get(), b));
    return bands;
}

TEST(PictureSource, EveryColourModelBecomesBytes)
{
    TempFolder dir;
    using Bands = std::vector<std::vector<unsigned char>>;
    struct Case {
        const char* name;
        DatasetPtr picture;
        Bands expected;
    };
    // Two pixels each; wider samples keep their high byte, floats 0..1 are scaled.
    std::vector<Case> cases;
    cases.push_back({"grey.tif", makeMemDataset(2, 1, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return 10 + x; }),
                     Bands{{10, 11}, {10, 11}, {10, 11}}});
    cases.push_back({"grey-alpha.tif",
                     makeMemDataset(2, 1, GDT_UInt16, {GCI_GrayIndex, GCI_AlphaBand},
                                    [](int b, int x, int) { return b == 1 ? 0x1234 + x * 0x100 : 0xFF00 * x; }),
                     Bands{{0x12, 0x13}, {0x12, 0x13}, {0x12, 0x13}, {0, 0xFF}}});
    cases.push_back({"rgb.tif",
                     makeMemDataset(2, 1, GDT_Int16, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                    [](int b, int x, int) { return x == 0 ? b * 0x100 : -0x7F00; }),
                     Bands{{1, 0x7F}, {2, 0x7F}, {3, 0x7F}}});
    cases.push_back({"rgba.tif",
                     makeMemDataset(2, 1, GDT_Float32, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                    [](int b, int x, int) { return x == 0 ? 0.5 : b / 4.0; }),
                     Bands{{128, 64}, {128, 128}, {128, 191}, {128, 255}}});
    {
        DatasetPtr indexed = makeMemDataset(2, 1, GDT_Byte, {GCI_PaletteIndex}, [](int, int x, int) { return x; });
        const ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
        const GDALColorEntry entries[] = {{200, 0, 0, 255}, {0, 150, 0, 0}};
        for (int i = 0; i < 2; ++i)
            GDALSetColorEntry(table.get(), i, &entries[i]);
        GDALSetRasterColorTable(GDALGetRasterBand(indexed.get(), 1), table.get());
        cases.push_back({"palette.png", std::move(indexed), Bands{{200, 0}, {0, 150}, {0, 0}, {255, 0}}});
    }
    for (Case& c : cases) {
        // TIFF keeps no alpha in a palette; PNG does.
        const bool png = QString::fromUtf8(c.name).endsWith(QStringLiteral(".png"));
        ASSERT_TRUE(saveDataset(c.picture.get(), dir.path(c.name), png ? "PNG" : "GTiff")) << c.name;
        const PictureSource source(dir.path(c.name), PixelRect{});
        EXPECT_EQ(source.hasAlpha(), c.expected.size() == 4) << c.name;
        EXPECT_EQ(bandsOf(source), c.expected) << c.name;
    }
}

TEST(PictureSource, TheFrameIsTheWindowAndCutsToWhatCanBeSeen)
{
    TempFolder dir;
    // 6 x 4, opaque only in columns 1..3 of rows 1..2.
    DatasetPtr rgba = makeMemDataset(6, 4, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                     [](int b, int x, int y) {
                                         if (b == 4)
                                             return x >= 1 && x <= 3 && y >= 1 && y <= 2 ? 255.0 : 0.0;
                                         return double(10 * x + y);
                                     });
    ASSERT_TRUE(saveDataset(rgba.get(), dir.path("rgba.tif"), "GTiff"));
    DatasetPtr rgb = makeMemDataset(6, 4, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                    [](int, int x, int y) { return double(10 * x + y); });
    ASSERT_TRUE(saveDataset(rgb.get(), dir.path("rgb.tif"), "GTiff"));
    const struct {
        const char* file;
        PixelRect frame;
        PixelRect window;
    } cases[] = {
        {"rgba.tif", {-1, -1, -1, -1}, {0, 0, 5, 3}},  // no frame: the whole picture, transparent parts too
        {"rgba.tif", {0, 0, 5, 3}, {0, 0, 5, 3}},      // a frame of the whole picture is no frame
        {"rgba.tif", {2, 0, 5, 3}, {2, 1, 3, 2}},      // cut to the visible pixels inside the frame
        {"rgb.tif", {2, 1, -1, 2}, {2, 1, 5, 2}},      // without alpha everything is visible
        {"rgb.tif", {4, 2, 99, 99}, {4, 2, 5, 3}},     // bounds past the picture stop at its edge
    };
    for (const auto& c : cases) {
        const PictureSource source(dir.path(c.file), c.frame);
        EXPECT_EQ(source.window(), c.window) << c.file << " " << c.frame.left << "," << c.frame.top;
        const DatasetPtr ds = source.open({{1, c.window.left + 1, c.window.top, 37.0, 55.0}});
        EXPECT_EQ(GDALGetRasterXSize(ds.get()), c.window.right - c.window.left + 1);
        // The window's first pixel is the picture's pixel at the window's corner,
        EXPECT_EQ(readBand(ds.get(), 1)[0], 10 * c.window.left + c.window.top);
        // and the control points move with it.
        ASSERT_EQ(GDALGetGCPCount(ds.get()), 1);
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPPixel, 1.0);
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPLine, 0.0);
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPX, 37.0);
    }
    EXPECT_EQ(refusal(dir.path("rgba.tif"), PixelRect{4, 0, 5, 3}), msg::EmptyFrame);
    EXPECT_EQ(refusal(dir.path("rgb.tif"), PixelRect{7, 0, 9, 3}), msg::EmptyFrame);
}

TEST(PictureSource, PicturesItCannotRead)
{
    TempFolder dir;
    DatasetPtr cmy = makeMemDataset(3, 2, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(saveDataset(cmy.get(), dir.path("cmy.tif"), "GTiff"));
    ASSERT_TRUE(writeBytes(dir.path("text.png"), "not a picture"));
    EXPECT_EQ(refusal(dir.path("cmy.tif")), msg::CannotConvertToRGBA);
    EXPECT_EQ(refusal(dir.path("text.png")), msg::CannotOpenFile.arg(QStringLiteral("text.png")));
    EXPECT_EQ(refusal(dir.path("Нет такого.png")),
              msg::CannotOpenFileBecause.arg(QStringLiteral("Нет такого.png"), QStringLiteral("Нет такого файла или папки")));
}

}  // namespace
