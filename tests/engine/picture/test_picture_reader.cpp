// Reading picture files into 32-bit ARGB pixels for the image view.
#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/picture/picture_source.h"
#include "engine/text/messages.h"
#include "engine/picture/picture_reader.h"

#include <QFileInfo>
#include <QtEndian>

#include <gdal.h>
#include <gtest/gtest.h>

#include <vector>

using namespace tessaryx;

using tessaryx::test_util::makeMemDataset;
using tessaryx::test_util::saveDataset;
using tessaryx::test_util::TempFolder;

namespace {

// The result of a read: the pixels as 0xAARRGGBB values, row after row.
struct ReadResult {
    bool ok = false;
    QString error;
    PictureInfo info;
    int allocations = 0;
    std::vector<uint32_t> pixels;
    std::vector<int> percents;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(info.width) + size_t(x)]; }
};

// Reads through a buffer with padding at the end of every row, so that a
// reader ignoring bytesPerLine would show.
ReadResult readFile(const QString& fileName, std::function<bool(int)> progress = {})
{
    ReadResult r;
    std::vector<uint8_t> memory;
    qsizetype stride = 0;
    auto allocate = [&](int w, int h, qsizetype& bytesPerLine) -> uint8_t* {
        ++r.allocations;
        stride = qsizetype(w) * 4 + 12;
        bytesPerLine = stride;
        memory.assign(size_t(stride) * size_t(h), 0xCD);
        return memory.data();
    };
    auto report = [&](int percent) {
        r.percents.push_back(percent);
        return progress ? progress(percent) : true;
    };
    r.ok = readPicture(fileName, allocate, report, &r.error, &r.info);
    if (r.ok) {
        for (int y = 0; y < r.info.height; ++y) {
            const auto* row = memory.data() + size_t(y) * size_t(stride);
            for (int x = 0; x < r.info.width; ++x) {
                const uint8_t* p = row + 4 * x;
                // Format_ARGB32 memory order on a little-endian machine: B, G, R, A.
                r.pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
        }
    }
    return r;
}

ColorTablePtr makePalette(std::initializer_list<GDALColorEntry> entries)
{
    ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
    int i = 0;
    for (const auto& e : entries)
        GDALSetColorEntry(table.get(), i++, &e);
    return table;
}

}  // namespace

// One small picture per colour layout, each checked at two pixels.
TEST(PictureRead, ExpandsEveryLayoutToArgb)
{
    TempFolder tmp;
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
        DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", 3, 2, int(c.bands.size()), c.type, nullptr));
        for (int b = 1; b <= int(c.bands.size()); ++b) {
            GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
            GDALSetRasterColorInterpretation(band, c.bands[size_t(b - 1)]);
            std::vector<double> buf;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    buf.push_back(c.value(b, x, y));
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, buf.data(), 3, 2, GDT_Float64, 0, 0), CE_None);
        }
        if (c.palette) {
            // Entry 2 is blue; in the PNG it is also fully transparent.
            const ColorTablePtr table = makePalette(
                {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, short(c.hasAlpha ? 0 : 255)}});
            GDALSetRasterColorTable(GDALGetRasterBand(ds.get(), 1), table.get());
        }
        const QString file = tmp.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(saveDataset(ds.get(), file, c.driver));

        const ReadResult r = readFile(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.info.width, 3);
        EXPECT_EQ(r.info.height, 2);
        EXPECT_EQ(r.info.hasAlpha, c.hasAlpha);
        EXPECT_EQ(r.at(0, 0), c.at00) << std::hex << r.at(0, 0);
        EXPECT_EQ(r.at(2, 1), c.at21) << std::hex << r.at(2, 1);
    }
}

TEST(PictureRead, JpegKeepsSizeAndRoughColour)
{
    TempFolder tmp;
    DatasetPtr ds = makeMemDataset(16, 8, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                 [](int b, int, int) { return b == 1 ? 200.0 : b == 2 ? 100.0 : 50.0; });
    const QString file = tmp.path("flat.jpg");
    ASSERT_TRUE(saveDataset(ds.get(), file, "JPEG"));
    const ReadResult r = readFile(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.width, 16);
    EXPECT_EQ(r.info.height, 8);
    const uint32_t p = r.at(5, 5);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 4);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 4);
    EXPECT_NEAR(int(p & 0xFF), 50, 4);
    EXPECT_EQ(p >> 24, 0xFFu);
}

// A picture read in several blocks reports rising percentages up to 100, and
// the rows of every block land in their place.
TEST(PictureRead, ReportsProgressByBlocksAndCanStop)
{
    TempFolder tmp;
    const int w = 3000, h = 2000;   // 24 MB of pixels: several 8 MiB blocks
    DatasetPtr ds = makeMemDataset(w, h, GDT_Byte, {GCI_GrayIndex}, [](int, int, int y) { return double(y % 251); });
    const QString file = tmp.path("tall.tif");
    ASSERT_TRUE(saveDataset(ds.get(), file, "GTiff"));

    const ReadResult r = readFile(file);
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.percents.size(), 3u);
    for (size_t i = 1; i < r.percents.size(); ++i)
        EXPECT_GT(r.percents[i], r.percents[i - 1]);
    EXPECT_EQ(r.percents.back(), 100);
    for (int y : {0, 700, 1399, 1999})
        EXPECT_EQ(r.at(w - 1, y) & 0xFF, uint32_t(y % 251)) << y;

    const ReadResult stopped = readFile(file, [](int) { return false; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.percents.size(), 1u);
    EXPECT_FALSE(stopped.error.isEmpty());
}

// Failures are reported as failures: a text file with a picture's extension,
// a missing file, and memory that cannot be had.
TEST(PictureRead, ReportsFailures)
{
    TempFolder tmp;
    const QString text = tmp.path("notes.png");
    ASSERT_TRUE(test_util::writeBytes(text, "x,y,z\n1,2,3\n4,5,6\n"));
    ReadResult r = readFile(text);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.allocations, 0);
    EXPECT_FALSE(r.info.outOfMemory);

    r = readFile(tmp.path("missing.png"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.allocations, 0);

    // A PNG whose compressed rows stop half way.
    DatasetPtr ds = makeMemDataset(400, 400, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                 [](int b, int x, int y) { return double((x * 7 + y * 13 + b * 31) % 256); });
    const QString full = tmp.path("full.png");
    ASSERT_TRUE(saveDataset(ds.get(), full, "PNG"));
    const QByteArray bytes = test_util::readBytes(full);

    QString error;
    PictureInfo info;
    const bool ok = readPicture(
        full, [](int, int, qsizetype&) -> uint8_t* { return nullptr; }, [](int) { return true; }, &error, &info);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(info.outOfMemory);
    EXPECT_EQ(info.width, 400);
}

// A damaged picture is read as far as it goes: the rows before the damage are
// there, the rest blank or as the decoder left them, and GDAL's reason is kept
// for the window's warning. A whole picture has no damage.
TEST(PictureRead, DamagedPictureShowsWhatCouldBeRead)
{
    TempFolder tmp;
    // Noise, so that the compressed rows fill the file and the rows before the cut can be decoded.
    const auto sample = [](int b, int x, int y) {
        const uint32_t v = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(b) * 83492791u) * 2654435761u;
        return double(v >> 24);
    };
    DatasetPtr ds = makeMemDataset(400, 400, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, sample);
    struct Case {
        const char* driver;
        const char* name;
        const char* damage;  // the start of GDAL's reason
        bool exactTop;       // lossless: the first row is the very pixels
    } cases[] = {
        {"PNG", "cut.png", "", true},
        {"JPEG", "cut.jpg", "файл обрывается раньше конца изображения", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString full = tmp.path(QStringLiteral("full-") + c.name);
        ASSERT_TRUE(saveDataset(ds.get(), full, c.driver));
        const ReadResult whole = readFile(full);
        ASSERT_TRUE(whole.ok) << qPrintable(whole.error);
        EXPECT_TRUE(whole.info.damage.isEmpty()) << qPrintable(whole.info.damage);

        const QByteArray bytes = test_util::readBytes(full);
        const QString cut = tmp.path(c.name);
        ASSERT_TRUE(test_util::writeBytes(cut, bytes.left(bytes.size() / 2)));
        const ReadResult r = readFile(cut);
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_FALSE(r.info.damage.isEmpty());
        EXPECT_TRUE(r.info.damage.startsWith(QString::fromUtf8(c.damage))) << qPrintable(r.info.damage);
        EXPECT_EQ(r.info.width, 400);
        EXPECT_EQ(r.info.height, 400);
        if (c.exactTop)
            EXPECT_EQ(r.at(10, 0), whole.at(10, 0));
        else
            EXPECT_NEAR(int((r.at(10, 0) >> 16) & 0xFF), int((whole.at(10, 0) >> 16) & 0xFF), 6);
        // No byte of the buffer is left as the allocation filled it.
        for (int y : {0, 199, 200, 399})
            EXPECT_NE(r.at(399, y), 0xCDCDCDCDu) << y;
    }
}

// A picture whose bitmap would not fit comfortably in the memory left is
// refused from its header alone: nothing is allocated, and the message names
// its size and what is missing. A lying header (more pixels than the file can
// hold) is damage, refused the same way before any allocation.
TEST(PictureRead, TooLargeOrLyingPictureIsRefusedBeforeAllocating)
{
    TempFolder tmp;
    // 200000 x 200000 pixels, 149 GiB as a bitmap, a few hundred kilobytes as a
    // tiled TIFF whose tiles were never written.
    const QString sparse = tmp.path("sparse.tif");
    {
        const char* options[] = {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "SPARSE_OK=TRUE", "BIGTIFF=YES",
                                 nullptr};
        DatasetPtr big(GDALCreate(GDALGetDriverByName("GTiff"), sparse.toUtf8().constData(), 200000, 200000, 3,
                                  GDT_Byte, const_cast<char**>(options)));
        ASSERT_TRUE(big);
    }
    ASSERT_LT(QFileInfo(sparse).size(), 4 << 20);
    ReadResult r = readFile(sparse);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.allocations, 0);
    EXPECT_TRUE(r.info.outOfMemory);
    EXPECT_EQ(r.error, QStringLiteral("Изображение слишком велико: 200000 × 200000 точек (149,0 ГБ). Недостаточно памяти."));

    // A BMP header damaged to claim 1200 x 67109664 pixels.
    DatasetPtr ds = makeMemDataset(40, 30, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand},
                                 [](int, int x, int) { return double(x); });
    const QString bmp = tmp.path("header.bmp");
    ASSERT_TRUE(saveDataset(ds.get(), bmp, "BMP"));
    QByteArray bytes = test_util::readBytes(bmp);
    qToLittleEndian<quint32>(1200, bytes.data() + 18);
    qToLittleEndian<quint32>(67109664, bytes.data() + 22);
    ASSERT_TRUE(test_util::writeBytes(bmp, bytes));
    r = readFile(bmp);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.allocations, 0);
    EXPECT_FALSE(r.info.outOfMemory);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Изображение повреждено: заголовок обещает 1200 × 67109664 точек")))
        << qPrintable(r.error);

    // Found by the picture fuzzer: 159 bytes claiming 31248 x 10 pixels in one
    // packbits strip of 65025 interleaved bands. Its few pixels are cheap, but
    // GDAL decodes the whole strip, every band, to hand over three: 22 GB once.
    const QString strip = tmp.path("bands.tif");
    ASSERT_TRUE(test_util::writeBytes(
        strip, QByteArray::fromBase64("SUkqAAgAAAAMAAABAwABAAAAEHoAAAEBAwABAAAACgAAAAIBAwABAAAACAAAAAMBAwABAAAABYAAAAYB"
                                      "AwABAAAAAwAAABEBBAABAAAAngYAABUBAwABAAAAAf7//xUBAwABAAAACgAAABcBBAABAAAAAAAB"
                                      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEDwMBBgIEBQBeAwYCBQEEAwYC")));
    r = readFile(strip);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.allocations, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

// A 1-bit scan reads as black and white, not as values 0 and 1.
namespace {

void putLe(QByteArray& b, int at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A BMP with the version 5 header as image editors write it by default: a
// 2 x 2 picture, 32 bits with an alpha mask (or `bits` without), rows bottom
// up unless topDown.
QByteArray bmpV5(int bits, bool topDown)
{
    const int rowBytes = (2 * bits + 31) / 32 * 4;
    QByteArray b(14 + 124 + rowBytes * 2, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 2, uint32_t(b.size()), 4);
    putLe(b, 10, 14 + 124, 4);
    putLe(b, 14, 124, 4);
    putLe(b, 18, 2, 4);
    putLe(b, 22, uint32_t(topDown ? -2 : 2), 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, uint32_t(bits), 2);
    putLe(b, 30, bits == 32 ? 3 : 0, 4);
    putLe(b, 54, 0x00FF0000, 4);
    putLe(b, 58, 0x0000FF00, 4);
    putLe(b, 62, 0x000000FF, 4);
    putLe(b, 66, 0xFF000000, 4);
    // The picture's top row: red opaque, green half transparent; bottom row:
    // blue opaque, white fully transparent. Pixels in the file are B, G, R, A.
    const uint8_t top[2][4] = {{0, 0, 255, 255}, {0, 255, 0, 128}};
    const uint8_t bottom[2][4] = {{255, 0, 0, 255}, {255, 255, 255, 0}};
    for (int fileRow = 0; fileRow < 2; ++fileRow) {
        const bool isTop = topDown ? fileRow == 0 : fileRow == 1;
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < bits / 8; ++c)
                b[14 + 124 + fileRow * rowBytes + x * (bits / 8) + c] = char((isTop ? top : bottom)[x][c]);
    }
    return b;
}

// A GIF of two 1 x 1 frames.
QByteArray twoFrameGif()
{
    const QByteArray frame("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    return QByteArray("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0", 19) + frame + frame + ";";
}

}  // namespace

// What the window and the export say of files they cannot take, and the BMP
// of the newer header that they now read.
TEST(PictureRead, TrueReasonsAndNewerBmpHeaders)
{
    TempFolder tmp;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString says;                 // the refusal, or empty when read
        std::vector<uint32_t> pixels;  // when read: 0xAARRGGBB of (0,0), (1,0), (0,1), (1,1)
    };
    QByteArray v5eight = bmpV5(32, false);
    putLe(v5eight, 28, 8, 2);
    const Case cases[] = {
        {"empty.bmp", QByteArray(), msg::CannotOpenFileBecause.arg("empty.bmp", msg::FileIsEmpty), {}},
        {"v5.bmp", bmpV5(32, false), QString(), {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu}},
        {"v5-top-down.bmp", bmpV5(32, true), QString(), {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu}},
        {"v5-24.bmp", bmpV5(24, false), QString(), {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
        {"v5-8.bmp", v5eight, msg::BmpLayoutUnsupported.arg("v5-8.bmp").arg(5).arg(8).arg(3), {}},
        {"v5-cut.bmp", bmpV5(32, false).left(14 + 124 + 8),
         msg::PictureDamaged.arg(msg::FileTooShortForHeader.arg(2).arg(2).arg(14 + 124 + 8)), {}},
        {"anim.gif", twoFrameGif(), msg::AnimatedGif.arg("anim.gif", "несколько кадров"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.path(c.name);
        ASSERT_TRUE(test_util::writeBytes(path, c.bytes));
        const ReadResult view = readFile(path);
        QString exportSays;
        try {
            const PictureSource source(path, PixelRect{});
            const DatasetPtr ds = source.open();
            const int bands = GDALGetRasterCount(ds.get());
            ASSERT_EQ(bands, source.hasAlpha() ? 4 : 3);
            std::vector<uint32_t> pixels;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    uint32_t v = 0;
                    for (int b = 0; b < 4; ++b) {
                        uint8_t byte = 255;
                        if (b < bands) {
                            EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), b + 1), GF_Read, x, y, 1, 1, &byte, 1, 1,
                                                   GDT_Byte, 0, 0),
                                      CE_None);
                        }
                        v |= uint32_t(byte) << (b == 3 ? 24 : 16 - 8 * b);
                    }
                    pixels.push_back(v);
                }
            if (!c.says.isEmpty())
                ADD_FAILURE() << "the export read it";
            else
                EXPECT_EQ(pixels, c.pixels);
        } catch (const ExportError& e) {
            exportSays = e.message();
        }
        EXPECT_EQ(exportSays, c.says);
        EXPECT_EQ(view.ok, c.says.isEmpty());
        if (view.ok)
            EXPECT_EQ(view.pixels, c.pixels);
        else
            EXPECT_EQ(view.error, c.says);
    }
}

TEST(GdalReadWatch, DecodersSpeakRussian)
{
    const std::pair<const char*, QString> cases[] = {
        {"libpng: Read Error", msg::DecoderFileCut},
        {"libjpeg: Premature end of JPEG file", msg::DecoderFileCut},
        {"libpng: IDAT: CRC error", msg::DecoderPngChecksum},
        {"libpng: IDAT: invalid distance too far back", msg::DecoderPngData},
        {"DGifSlurp() failed for a.gif.  Perhaps the gif file is corrupt?", msg::DecoderGifData},
        {"libjpeg: Corrupt JPEG data: 12 extraneous bytes before marker 0xd9", msg::DecoderJpegData},
        {"TIFFReadEncodedStrip:Read error at scanline 4", msg::DecoderTiffData},
        {"something else", msg::DecoderOther.arg("something else")},
    };
    for (const auto& [text, reason] : cases)
        EXPECT_EQ(decoderReason(QString::fromLatin1(text)), reason) << text;
}

TEST(PictureRead, StretchesOneBitGrey)
{
    TempFolder tmp;
    DatasetPtr ds = makeMemDataset(8, 1, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return double(x % 2); });
    const QString file = tmp.path("bits.tif");
    char opt[] = "NBITS=1";
    char* options[] = {opt, nullptr};
    DatasetPtr out(GDALCreateCopy(GDALGetDriverByName("GTiff"), gdalPath(file).constData(), ds.get(), FALSE,
                                  options, nullptr, nullptr));
    ASSERT_NE(out, nullptr);
    out.reset();
    const ReadResult r = readFile(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.at(0, 0), 0xFF000000u);
    EXPECT_EQ(r.at(1, 0), 0xFFFFFFFFu);
}

// The memory check before a bitmap is allocated must see a figure, or every
// picture would slip past it.
TEST(PictureRead, KnowsTheAvailableMemory)
{
    if (!QFile::exists("/proc/meminfo"))
        GTEST_SKIP() << "no /proc/meminfo";
    EXPECT_GT(availableMemory(), int64_t(1) << 20);
}
