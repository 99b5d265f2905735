// The picture as the export reads it: every colour model it takes as 8-bit
// RGB(A), the frame as its window, and the pictures it refuses.
#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/picture/picture_source.h"
#include "engine/text/messages.h"
#include "engine/picture/picture_reader.h"

#include <cpl_string.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
    // Each case keeps its source raster alive in memory until it is written to disk inside the
    // loop, so the file the test reads back is the only copy the reader sees.
    TempFolder dir;
    using Bands = std::vector<std::vector<unsigned char>>;
    struct Case {
        const char* name;
        DatasetPtr picture;
        Bands expected;
    };
    // Two pixels each; wider samples keep their high byte, floats 0..1 are scaled.
    std::vector<Case> cases;
    // One grey band comes back as three equal colour bands and no alpha band, so the values 10 and
    // 11 appear in each of R, G and B.
    cases.push_back({"grey.tif", makeMemDataset(2, 1, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return 10 + x; }),
                     Bands{{10, 11}, {10, 11}, {10, 11}}});
    // The 16-bit grey samples 0x1234 and 0x1334 reduce to their high bytes 0x12 and 0x13, and the
    // alpha samples 0 and 0xFF00 reduce to 0 and 0xFF.
    cases.push_back({"grey-alpha.tif",
                     makeMemDataset(2, 1, GDT_UInt16, {GCI_GrayIndex, GCI_AlphaBand},
                                    [](int b, int x, int) { return b == 1 ? 0x1234 + x * 0x100 : 0xFF00 * x; }),
                     Bands{{0x12, 0x13}, {0x12, 0x13}, {0x12, 0x13}, {0, 0xFF}}});
    cases.push_back({"rgb.tif",
                     makeMemDataset(2, 1, GDT_Int16, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                    [](int b, int x, int) { return x == 0 ? b * 0x100 : -0x7F00; }),
                     Bands{{1, 0x7F}, {2, 0x7F}, {3, 0x7F}}});
    // Float samples scale by 255 and round to nearest: 0.5 gives 127.5, then 128; 0.25 gives 64;
    // 0.75 gives 191; 1.0 gives 255.
    cases.push_back({"rgba.tif",
                     makeMemDataset(2, 1, GDT_Float32, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                    [](int b, int x, int) { return x == 0 ? 0.5 : b / 4.0; }),
                     Bands{{128, 64}, {128, 128}, {128, 191}, {128, 255}}});
    {
        // Pixel x takes palette entry x, so the two entries below fill the two pixels in order.
        DatasetPtr indexed = makeMemDataset(2, 1, GDT_Byte, {GCI_PaletteIndex}, [](int, int x, int) { return x; });
        const ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
        // The fourth member of each entry is the alpha. The second entry is fully transparent,
        // which is why the expected alpha band is {255, 0}.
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
        // The export has an alpha band exactly when the case expects four bands.
        EXPECT_EQ(source.hasAlpha(), c.expected.size() == 4) << c.name;
        EXPECT_EQ(bandsOf(source), c.expected) << c.name;
    }
}

// The window's bitmap and the export's source must show every kind of
// picture alike, and rightly: low-bit grey stretched, tRNS and palette alpha
// kept. Each case: how the file is made, and its pixels as 0xAARRGGBB.
TEST(PictureSource, ViewAndExportSeeTheSamePixels)
{
    TempFolder dir;
    // Sixteen pixels give the 4-bit cases every value from 0 to 15 exactly once.
    constexpr int kW = 8, kH = 2;
    struct Case {
        const char* name;
        const char* driver;
        std::vector<const char*> options;
        DatasetPtr picture;
        std::function<uint32_t(int x, int y)> expected;
    };
    // Packs an opaque or given alpha over three equal channels, e.g. grey(85) is 0xFF555555.
    auto grey = [](uint32_t g, uint32_t a = 255) { return a << 24 | g << 16 | g << 8 | g; };
    auto greyOf = [](GDALDataType type, std::initializer_list<GDALColorInterp> bands, std::function<double(int, int, int)> v) {
        return makeMemDataset(kW, kH, type, bands, std::move(v));
    };
    // Nodata values go to bands 1, 2, 3 in the order listed, one value per band.
    auto withNodata = [](DatasetPtr ds, std::initializer_list<double> values) {
        int b = 1;
        for (double v : values)
            GDALSetRasterNoDataValue(GDALGetRasterBand(ds.get(), b++), v);
        return ds;
    };
    auto indexed = [](std::initializer_list<GDALColorEntry> entries) {
        // Indices cycle 0, 1, 2 across each row, so column x shows entry x % 3.
        DatasetPtr ds = makeMemDataset(kW, kH, GDT_Byte, {GCI_PaletteIndex}, [](int, int x, int) { return x % 3; });
        const ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
        int i = 0;
        for (const GDALColorEntry& e : entries)
            GDALSetColorEntry(table.get(), i++, &e);
        GDALSetRasterColorTable(GDALGetRasterBand(ds.get(), 1), table.get());
        return ds;
    };
    auto g = [](int, int x, int y) { return double(x + kW * y); };   // 0..15
    std::vector<Case> cases;
    // A 1-bit grey is stretched to the full byte range, so sample 1 must read as 255, not 1.
    cases.push_back({"grey1.png", "PNG", {"NBITS=1"}, greyOf(GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x % 2; }),
                     [&](int x, int) { return grey(x % 2 ? 255 : 0); }});
    // 2-bit samples 0..3 stretch by 85 to 0, 85, 170 and 255.
    cases.push_back({"grey2.png", "PNG", {"NBITS=2"}, greyOf(GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x % 4; }),
                     [&](int x, int) { return grey(uint32_t(x % 4) * 85); }});
    // 4-bit samples 0..15 stretch by 17, so the top value 15 becomes 255.
    cases.push_back({"grey4.png", "PNG", {"NBITS=4"}, greyOf(GDT_Byte, {GCI_GrayIndex}, g),
                     [&](int x, int y) { return grey(uint32_t(x + kW * y) * 17); }});
    cases.push_back({"grey2.tif", "GTiff", {"NBITS=2"}, greyOf(GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x % 4; }),
                     [&](int x, int) { return grey(uint32_t(x % 4) * 85); }});
    cases.push_back({"grey4.tif", "GTiff", {"NBITS=4"}, greyOf(GDT_Byte, {GCI_GrayIndex}, g),
                     [&](int x, int y) { return grey(uint32_t(x + kW * y) * 17); }});
    // Samples run up to 15 * 273 = 4095, the 12-bit maximum. They are expected shifted down by 4,
    // e.g. 273 becomes 17 and 4095 becomes 255.
    cases.push_back({"grey12.tif", "GTiff", {"NBITS=12"},
                     greyOf(GDT_UInt16, {GCI_GrayIndex}, [](int, int x, int y) { return (x + kW * y) * 273; }),
                     [&](int x, int y) { return grey(uint32_t((x + kW * y) * 273) >> 4); }});
    // 16-bit samples keep their high byte, e.g. 60000 becomes 234.
    cases.push_back({"grey16.png", "PNG", {},
                     greyOf(GDT_UInt16, {GCI_GrayIndex}, [](int, int x, int y) { return (x + kW * y) * 4000; }),
                     [&](int x, int y) { return grey(uint32_t((x + kW * y) * 4000) >> 8); }});
    // tRNS: the value GDAL reports as nodata is transparent, in every bit depth.
    cases.push_back({"grey-trns.png", "PNG", {}, withNodata(greyOf(GDT_Byte, {GCI_GrayIndex}, g), {3}),
                     [&](int x, int y) { return grey(uint32_t(x + kW * y), x + kW * y == 3 ? 0 : 255); }});
    // The 2-bit value 1 is the transparent one, so column 1 must read 0x00555555: its stretched
    // grey stays, with zero alpha.
    cases.push_back({"grey2-trns.png", "PNG", {"NBITS=2"},
                     withNodata(greyOf(GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x % 4; }), {1}),
                     [&](int x, int) { return grey(uint32_t(x % 4) * 85, x % 4 == 1 ? 0 : 255); }});
    // Every pixel matches the nodata triple 10, 20, 30 except column 3, whose blue is 31. Only
    // that column stays opaque; the others keep their colour under zero alpha.
    cases.push_back({"rgb-trns.png", "PNG", {},
                     withNodata(makeMemDataset(kW, kH, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                               [](int b, int x, int) { return b == 3 && x == 3 ? 31.0 : 10.0 * b; }),
                                {10, 20, 30}),
                     [&](int x, int) { return x == 3 ? 0xFF0A141Fu : 0x000A141Eu; }});
    // Grey x * 0x1000 keeps its high byte x * 0x10, and alpha 0 or 0xFFFF becomes 0 or 255.
    cases.push_back({"grey-alpha16.png", "PNG", {},
                     greyOf(GDT_UInt16, {GCI_GrayIndex, GCI_AlphaBand},
                            [](int b, int x, int) { return b == 1 ? x * 0x1000 : (x % 2) * 0xFFFF; }),
                     [&](int x, int) { return grey(uint32_t(x * 0x10), x % 2 ? 255 : 0); }});
    // Palette alpha 255, 0 and 128 must survive as the top byte of each expected pixel.
    cases.push_back({"palette-alpha.png", "PNG", {}, indexed({{200, 0, 0, 255}, {0, 150, 0, 0}, {0, 0, 90, 128}}),
                     [&](int x, int) {
                         const uint32_t colours[] = {0xFFC80000u, 0x00009600u, 0x8000005Au};
                         return colours[x % 3];
                     }});
    // All GIF entries are opaque; marking index 1 as nodata makes only the green entry
    // transparent.
    cases.push_back({"palette-trns.gif", "GIF", {}, withNodata(indexed({{200, 0, 0, 255}, {0, 150, 0, 255}, {0, 0, 90, 255}}), {1}),
                     [&](int x, int) {
                         const uint32_t colours[] = {0xFFC80000u, 0x00009600u, 0xFF00005Au};
                         return colours[x % 3];
                     }});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path(c.name);
        // GDAL reads creation options as a null-terminated list, so the terminator goes on before
        // data() is passed.
        c.options.push_back(nullptr);
        // Writing through the named driver lets each case pass creation options such as NBITS.
        DatasetPtr written(GDALCreateCopy(GDALGetDriverByName(c.driver), gdalPath(path).constData(), c.picture.get(),
                                                FALSE, const_cast<char**>(c.options.data()), nullptr, nullptr));
        ASSERT_TRUE(written);
        // Closing the written dataset flushes it, so both readers below see the finished file.
        written.reset();

        std::vector<uint32_t> view;
        QString error;
        PictureInfo info;
        // The callback receives the picture's size and returns the buffer to fill. With four bytes
        // per pixel and no padding, view[i] holds pixel i as one 32-bit value to compare against
        // 0xAARRGGBB.
        ASSERT_TRUE(readPicture(
            path,
            [&view](int w, int h, qsizetype& bytesPerLine) {
                // The view starts zero-filled, so any pixel the reader leaves unwritten shows up
                // as transparent black in the comparison.
                view.assign(size_t(w) * size_t(h), 0);
                bytesPerLine = qsizetype(w) * 4;
                return reinterpret_cast<uint8_t*>(view.data());
            },
            {}, &error, &info))
            << qPrintable(error);

        const PictureSource source(path, PixelRect{});
        const auto bands = bandsOf(source);
        EXPECT_EQ(source.hasAlpha(), info.hasAlpha);
        ASSERT_EQ(bands.size(), info.hasAlpha ? 4u : 3u);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + size_t(x);
                const uint32_t want = c.expected(x, y);
                EXPECT_EQ(view[i], want) << "view at " << x << "," << y;
                // Without an alpha band the export counts every pixel as opaque, matching the 255
                // the expected values use.
                const uint32_t a = bands.size() == 4 ? bands[3][i] : 255u;
                // The exported bands are repacked into the same 0xAARRGGBB form as the view, so
                // one expected value checks both readers.
                const uint32_t exported = a << 24 | uint32_t(bands[0][i]) << 16 | uint32_t(bands[1][i]) << 8 | bands[2][i];
                EXPECT_EQ(exported, want) << "export at " << x << "," << y;
            }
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
                                         // Each colour sample encodes its position, e.g. pixel (2,
                                         // 1) holds 21, so the first sample of a window shows
                                         // where the window starts.
                                         return double(10 * x + y);
                                     });
    ASSERT_TRUE(saveDataset(rgba.get(), dir.path("rgba.tif"), "GTiff"));
    DatasetPtr rgb = makeMemDataset(6, 4, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                    [](int, int x, int y) { return double(10 * x + y); });
    ASSERT_TRUE(saveDataset(rgb.get(), dir.path("rgb.tif"), "GTiff"));
    // Rectangles are inclusive, left, top, right, bottom, so {0, 0, 5, 3} is the whole 6 x 4
    // picture. A -1 field is filled in to the picture's edge, as the {2, 1, -1, 2} case shows.
    const struct {
        const char* file;
        PixelRect frame;
        PixelRect window;
    } cases[] = {
        {"rgba.tif", {-1, -1, -1, -1}, {0, 0, 5, 3}},  // no frame: the whole picture, transparent parts too
        {"rgba.tif", {0, 0, 5, 3}, {0, 0, 5, 3}},      // a frame of the whole picture is no frame
        {"rgba.tif", {2, 0, 5, 3}, {2, 1, 3, 2}},      // cut to the visible pixels inside the frame
        {"rgb.tif", {2, 1, -1, 2}, {2, 1, 5, 2}},      // without alpha everything is visible
        {"rgb.tif", {4, 2, 5, 3}, {4, 2, 5, 3}},       // up to the picture's edge
    };
    for (const auto& c : cases) {
        const PictureSource source(dir.path(c.file), c.frame);
        EXPECT_EQ(source.window(), c.window) << c.file << " " << c.frame.left << "," << c.frame.top;
        // The control point is given in picture coordinates, one pixel right of the window's
        // corner.
        const DatasetPtr ds = source.open({{1, c.window.left + 1, c.window.top, 37.0, 55.0}});
        // Inclusive bounds: the window {2, 1, 3, 2} is two pixels wide.
        EXPECT_EQ(GDALGetRasterXSize(ds.get()), c.window.right - c.window.left + 1);
        // The window's first pixel is the picture's pixel at the window's corner,
        EXPECT_EQ(readBand(ds.get(), 1)[0], 10 * c.window.left + c.window.top);
        // and the control points move with it.
        ASSERT_EQ(GDALGetGCPCount(ds.get()), 1);
        // For the window {2, 1, 3, 2}, the point at picture pixel (3, 1) must come out at (1, 0)
        // in the window.
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPPixel, 1.0);
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPLine, 0.0);
        EXPECT_DOUBLE_EQ(GDALGetGCPs(ds.get())[0].dfGCPX, 37.0);
    }
    // Columns 4 and 5 hold no opaque pixel, so this frame cuts down to nothing and is refused.
    EXPECT_EQ(refusal(dir.path("rgba.tif"), PixelRect{4, 0, 5, 3}), msg::EmptyFrame);
    // A frame reaching out of the picture is refused, not clipped: the front
    // ends clip what the user drew, so such a frame is a caller's mistake.
    const struct {
        // The cases cover left past the width, right and bottom far out, right one past the last
        // column, negative values other than -1, and left above right or top above bottom.
        PixelRect frame;
    } outside[] = {{{7, 0, 9, 3}}, {{4, 2, 99, 99}}, {{4, 2, 6, -1}}, {{-2, 0, 3, 3}}, {{0, -5, 3, 3}},
                   {{3, 0, 2, 3}}, {{0, 3, -1, 1}}};
    // The message repeats the frame as given, then the picture's width 6 and height 4.
    for (const auto& c : outside)
        EXPECT_EQ(refusal(dir.path("rgb.tif"), c.frame),
                  msg::FrameOutsidePicture.arg(c.frame.left).arg(c.frame.top).arg(c.frame.right).arg(c.frame.bottom)
                      .arg(6).arg(4))
            << c.frame.left << "," << c.frame.top << "," << c.frame.right << "," << c.frame.bottom;
}

TEST(PictureSource, PicturesItCannotRead)
{
    TempFolder dir;
    // A cyan, magenta and yellow picture opens as a raster but has no RGB reading, so the refusal
    // is about conversion, not opening.
    DatasetPtr cmy = makeMemDataset(3, 2, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(saveDataset(cmy.get(), dir.path("cmy.tif"), "GTiff"));
    // The file has a picture's extension but holds text, so opening it fails.
    ASSERT_TRUE(writeBytes(dir.path("text.png"), "not a picture"));
    EXPECT_EQ(refusal(dir.path("cmy.tif")), msg::CannotConvertToRGBA);
    // The message names the file by its name alone, without the folder.
    EXPECT_EQ(refusal(dir.path("text.png")), msg::CannotOpenFile.arg(QStringLiteral("text.png")));
    // For a missing file, the message carries the file name and a reason text alongside it.
    EXPECT_EQ(refusal(dir.path("Нет такого.png")),
              msg::CannotOpenFileBecause.arg(QStringLiteral("Нет такого.png"), QStringLiteral("Нет такого файла или папки")));
}

}  // namespace
