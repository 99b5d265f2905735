// Reading picture files into 32-bit ARGB pixels for the image view.
#include "engine_test_util.h"
#include "picture_reader.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <vector>

using testutil::H;
using testutil::MakeMemDataset;
using testutil::SaveDataset;
using testutil::TDataset;
using testutil::TTempFolder;

namespace {

// The result of a read: the pixels as 0xAARRGGBB values, row after row.
struct TRead {
    // True only when ReadPicture succeeded, and pixels is filled only then.
    bool ok = false;
    QString error;
    TPictureInfo info;
    // Counts calls to the allocator, so a test can tell that a failure came before any bitmap was
    // requested.
    int allocations = 0;
    std::vector<uint32_t> pixels;
    // Every percentage passed to the progress callback, in call order.
    std::vector<int> percents;
    // The index is row-major, y * Width + x, computed in size_t so that large pictures do not
    // overflow int.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(info.Width) + size_t(x)]; }
};

// Reads through a buffer with padding at the end of every row, so that a
// reader ignoring bytesPerLine would show.
TRead Read(const QString& fileName, std::function<bool(int)> progress = {})
{
    TRead r;
    std::vector<uint8_t> memory;
    qsizetype stride = 0;
    // The allocator gets the picture's size, returns the buffer and sets bytesPerLine. Here each
    // row is 12 bytes wider than w * 4, and every byte starts as 0xCD, so a reader that steps rows
    // w * 4 apart or skips pixels leaves visible marks. For w = 3 the stride is 24 bytes and the
    // buffer is 24 * h bytes.
    auto allocate = [&](int w, int h, qsizetype& bytesPerLine) -> uint8_t* {
        ++r.allocations;
        stride = qsizetype(w) * 4 + 12;
        bytesPerLine = stride;
        memory.assign(size_t(stride) * size_t(h), 0xCD);
        return memory.data();
    };
    // Records the percentage, then defers to the test's callback if one is given. Returning false
    // asks the reader to stop, and without a callback the read always continues.
    auto report = [&](int percent) {
        r.percents.push_back(percent);
        return progress ? progress(percent) : true;
    };
    r.ok = ReadPicture(fileName, allocate, report, &r.error, &r.info);
    // The buffer is decoded only on success, since after a failure it may never have been
    // allocated.
    if (r.ok) {
        for (int y = 0; y < r.info.Height; ++y) {
            // Rows are stepped by the stride the allocator chose, which skips the 12 padding bytes
            // at each row's end.
            const auto* row = memory.data() + size_t(y) * size_t(stride);
            for (int x = 0; x < r.info.Width; ++x) {
                const uint8_t* p = row + 4 * x;
                // Format_ARGB32 memory order on a little-endian machine: B, G, R, A.
                r.pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
        }
    }
    return r;
}

// Builds an RGB colour table whose entries take indexes 0, 1, 2 in the order given, and the caller
// destroys it.
GDALColorTableH MakePalette(std::initializer_list<GDALColorEntry> entries)
{
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    int i = 0;
    for (const auto& e : entries)
        GDALSetColorEntry(table, i++, &e);
    return table;
}

}  // namespace

// One small picture per colour layout, each checked at two pixels.
TEST(PictureRead, ExpandsEveryLayoutToArgb)
{
    TTempFolder tmp;
    struct Case {
        const char* name;
        const char* driver;
        GDALDataType type;
        std::vector<GDALColorInterp> bands;
        std::function<double(int, int, int)> value;
        bool palette;
        bool hasAlpha;
        uint32_t at00, at21;   // expected pixels (0, 0) and (2, 1)
    };
    // Expected values traced through the generators: rgb.png at (2, 1) has R = 10 + 2 + 3 = 15, G
    // = 25 and B = 35, giving 0xFF0F1923. rgba.png at (0, 0) has alpha 0 yet keeps its colour
    // 0x326496, so the result is not premultiplied. rgb16.tif keeps the high byte of each sample,
    // so 0x1234 gives 0x12. The palette index at (2, 1) is (4 + 1) % 3 = 2, which is blue and
    // transparent only in the PNG.
    const std::vector<Case> cases = {
        {"rgb.png", "PNG", GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
         [](int b, int x, int y) { return double(b * 10 + x + 3 * y); }, false, false, 0xFF0A141E, 0xFF0F1923},
        {"rgba.png", "PNG", GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
         [](int b, int x, int) { return b == 4 ? double(x * 100) : double(b * 50); }, false, true, 0x00326496,
         0xC8326496},
        {"grey.png", "PNG", GDT_Byte, {GCI_GrayIndex},
         [](int, int x, int y) { return double(40 * x + y); }, false, false, 0xFF000000, 0xFF515151},
        {"greyalpha.png", "PNG", GDT_Byte, {GCI_GrayIndex, GCI_AlphaBand},
         [](int b, int x, int) { return b == 1 ? 77.0 : double(x * 60); }, false, true, 0x004D4D4D, 0x784D4D4D},
        {"palette.gif", "GIF", GDT_Byte, {GCI_PaletteIndex},
         [](int, int x, int y) { return double((2 * x + y) % 3); }, true, false, 0xFFFF0000, 0xFF0000FF},
        {"palette.png", "PNG", GDT_Byte, {GCI_PaletteIndex},
         [](int, int x, int y) { return double((2 * x + y) % 3); }, true, true, 0xFFFF0000, 0x000000FF},
        {"rgb16.tif", "GTiff", GDT_UInt16, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
         [](int b, int, int) { return double(b == 1 ? 0x1234 : b == 2 ? 0xFF00 : 0x00FF); }, false, false,
         0xFF12FF00, 0xFF12FF00},
        {"rgb.bmp", "BMP", GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
         [](int b, int x, int) { return double(b == 1 ? 200 : b == 2 ? x : 9); }, false, false, 0xFFC80009,
         0xFFC80209},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as a 3 x 2 in-memory dataset with one band per entry in bands. Samples
        // are written as doubles, then the dataset is saved in the case's format.
        TDataset ds(GDALCreate(GDALGetDriverByName("MEM"), "", 3, 2, int(c.bands.size()), c.type, nullptr));
        for (int b = 1; b <= int(c.bands.size()); ++b) {
            GDALRasterBandH band = GDALGetRasterBand(H(ds), b);
            GDALSetRasterColorInterpretation(band, c.bands[size_t(b - 1)]);
            std::vector<double> buf;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    buf.push_back(c.value(b, x, y));
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, buf.data(), 3, 2, GDT_Float64, 0, 0), CE_None);
        }
        if (c.palette) {
            // Entry 2 is blue; in the PNG it is also fully transparent.
            GDALColorTableH table = MakePalette(
                {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, short(c.hasAlpha ? 0 : 255)}});
            GDALSetRasterColorTable(GDALGetRasterBand(H(ds), 1), table);
            GDALDestroyColorTable(table);
        }
        const QString file = tmp.Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(SaveDataset(H(ds), file, c.driver));

        const TRead r = Read(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.info.Width, 3);
        EXPECT_EQ(r.info.Height, 2);
        // HasAlpha is expected for the PNGs with an alpha band and for the PNG palette. It is not
        // expected for the GIF palette, whose entries are all opaque.
        EXPECT_EQ(r.info.HasAlpha, c.hasAlpha);
        EXPECT_EQ(r.At(0, 0), c.at00) << std::hex << r.At(0, 0);
        EXPECT_EQ(r.At(2, 1), c.at21) << std::hex << r.At(2, 1);
    }
}

TEST(PictureRead, JpegKeepsSizeAndRoughColour)
{
    TTempFolder tmp;
    // JPEG is lossy, so only the size and each channel within 4 of the flat colour are checked,
    // while alpha must still come back as 0xFF.
    TDataset ds = MakeMemDataset(16, 8, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                 [](int b, int, int) { return b == 1 ? 200.0 : b == 2 ? 100.0 : 50.0; });
    const QString file = tmp.Path("flat.jpg");
    ASSERT_TRUE(SaveDataset(H(ds), file, "JPEG"));
    const TRead r = Read(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.Width, 16);
    EXPECT_EQ(r.info.Height, 8);
    const uint32_t p = r.At(5, 5);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 4);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 4);
    EXPECT_NEAR(int(p & 0xFF), 50, 4);
    EXPECT_EQ(p >> 24, 0xFFu);
}

// A picture read in several blocks reports rising percentages up to 100, and
// the rows of every block land in their place.
TEST(PictureRead, ReportsProgressByBlocksAndCanStop)
{
    TTempFolder tmp;
    // 3000 x 2000 pixels at 4 bytes each are 24,000,000 bytes, enough for the read to report in at
    // least three blocks.
    const int w = 3000, h = 2000;   // 24 MB of pixels: several 8 MiB blocks
    TDataset ds = MakeMemDataset(w, h, GDT_Byte, {GCI_GrayIndex}, [](int, int, int y) { return double(y % 251); });
    const QString file = tmp.Path("tall.tif");
    ASSERT_TRUE(SaveDataset(H(ds), file, "GTiff"));

    const TRead r = Read(file);
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.percents.size(), 3u);
    for (size_t i = 1; i < r.percents.size(); ++i)
        EXPECT_GT(r.percents[i], r.percents[i - 1]);
    EXPECT_EQ(r.percents.back(), 100);
    // The rows are sampled at the right-most column. The grey value is y % 251, so row 1999 must
    // read 242 in the blue byte.
    for (int y : {0, 700, 1399, 1999})
        EXPECT_EQ(r.At(w - 1, y) & 0xFF, uint32_t(y % 251)) << y;

    // A callback that refuses at once ends the read after its first report. The read fails with a
    // message, and exactly one percentage was recorded.
    const TRead stopped = Read(file, [](int) { return false; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.percents.size(), 1u);
    EXPECT_FALSE(stopped.error.isEmpty());
}

// Failures are reported as failures: a text file with a picture's extension,
// a missing file, a picture cut short, and memory that cannot be had.
TEST(PictureRead, ReportsFailures)
{
    TTempFolder tmp;
    const QString text = tmp.Path("notes.png");
    ASSERT_TRUE(testutil::WriteBytes(text, "x,y,z\n1,2,3\n4,5,6\n"));
    // A text file with a .png name fails before any allocation and is not reported as out of
    // memory.
    TRead r = Read(text);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.allocations, 0);
    EXPECT_FALSE(r.info.OutOfMemory);

    r = Read(tmp.Path("missing.png"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.allocations, 0);

    // A PNG whose compressed rows stop half way.
    TDataset ds = MakeMemDataset(400, 400, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                 [](int b, int x, int y) { return double((x * 7 + y * 13 + b * 31) % 256); });
    const QString full = tmp.Path("full.png");
    ASSERT_TRUE(SaveDataset(H(ds), full, "PNG"));
    const QByteArray bytes = testutil::ReadBytes(full);
    const QString cut = tmp.Path("cut.png");
    // Keeping only the first half of the bytes leaves a file that opens but whose rows run out.
    ASSERT_TRUE(testutil::WriteBytes(cut, bytes.left(bytes.size() / 2)));
    r = Read(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.info.OutOfMemory);

    QString error;
    TPictureInfo info;
    // When the allocator returns null, the read fails with OutOfMemory set. Width is already 400
    // by then, so the size is known before the bitmap is asked for.
    const bool ok = ReadPicture(
        full, [](int, int, qsizetype&) -> uint8_t* { return nullptr; }, [](int) { return true; }, &error, &info);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(info.OutOfMemory);
    EXPECT_EQ(info.Width, 400);
}

// A 1-bit scan reads as black and white, not as values 0 and 1.
TEST(PictureRead, StretchesOneBitGrey)
{
    TTempFolder tmp;
    // Alternating 0 and 1 values saved with NBITS=1 make a 1-bit TIFF. Pixel 0 must read black and
    // pixel 1 full white, not the near-black value 1.
    TDataset ds = MakeMemDataset(8, 1, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return double(x % 2); });
    const QString file = tmp.Path("bits.tif");
    char opt[] = "NBITS=1";
    char* options[] = {opt, nullptr};
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("GTiff"), GDALPath(file).constData(), H(ds), FALSE,
                                      options, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    const TRead r = Read(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.At(0, 0), 0xFF000000u);
    EXPECT_EQ(r.At(1, 0), 0xFFFFFFFFu);
}

// The memory check before a bitmap is allocated must see a figure, or every
// picture would slip past it.
TEST(PictureRead, KnowsTheAvailableMemory)
{
    // Skipped where /proc/meminfo is absent; elsewhere more than 1 MiB (2^20 bytes) must be
    // reported.
    if (!QFile::exists("/proc/meminfo"))
        GTEST_SKIP() << "no /proc/meminfo";
    EXPECT_GT(AvailableMemory(), int64_t(1) << 20);
}
