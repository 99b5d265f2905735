// Raster utilities: colour models, sample conversion, the pixel copy with its
// progress and cancellation, working rasters and tile directories.
#include "engine_test_util.h"
#include "file_system.h"
#include "gdal_setup.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "sanitizer.h"

#include <QDir>
#include <QFileInfo>

#include <cpl_string.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

using namespace tessaryx;

using namespace tessaryx::test_util;

namespace {

// Records every progress report and answers "stop" at report number stopAt
// (0-based; -1 never).
struct ProgressLog {
    std::vector<double> fractions;
    int stopAt = -1;
    // Matches GDAL's progress callback signature and ignores the message. The last argument must
    // point to the ProgressLog that collects the reports.
    static int CPL_STDCALL callback(double fraction, const char*, void* arg)
    {
        auto* self = static_cast<ProgressLog*>(arg);
        self->fractions.push_back(fraction);
        // The fraction is pushed first, so the new report's 0-based index is size minus one. With
        // stopAt 3, the fourth report answers 0 and every other answers 1. With -1 the index never
        // matches, because it is at least 0 after the push.
        return int(self->fractions.size()) - 1 == self->stopAt ? 0 : 1;
    }
};

// Gives every band, column and row its own value, kept in 0..255 by the modulo. For example, band
// 2 at x 10, y 5 gives 80 + 30 + 5 = 115. Band 3 at (63, 63) in a 64x64 picture reaches 372 and
// wraps to 116.
std::function<double(int, int, int)> gradient()
{
    return [](int band, int x, int y) { return (band * 40 + x * 3 + y) % 256; };
}

// The sizes are compared first, so the element loop never indexes past either vector. ASSERT_EQ
// returns only from this helper, not from the calling test. The 1e-12 tolerance absorbs the
// rounding in expected values such as 1./7.
void expectFractions(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << what << " report " << i;
}

}  // namespace

// Each row pairs a band layout and sample type with the model it must report and whether the
// exporter takes it. Only G, GA, RGB and RGBA with real samples are supported, so the last row is
// RGB by layout but refused for its complex type.
TEST(ColorModel, RecognisedLayouts)
{
    const GDALColorInterp U = GCI_Undefined;
    const struct {
        std::initializer_list<GDALColorInterp> bands;
        GDALDataType type;
        ColorModel model;
        bool supported;
    } cases[] = {
        {{GCI_GrayIndex}, GDT_Byte, ColorModel::G, true},
        {{GCI_PaletteIndex}, GDT_Byte, ColorModel::Paletted, false},
        {{U}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_GrayIndex, GCI_AlphaBand}, GDT_UInt16, ColorModel::GA, true},
        {{GCI_GrayIndex, U}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, GDT_Float64, ColorModel::RGB, true},
        {{U, U, U}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand}, GDT_Byte, ColorModel::CMY, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand}, GDT_Int32, ColorModel::RGBA, true},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, U}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_CyanBand, U, U, GCI_BlackBand}, GDT_Byte, ColorModel::CMYK, false},
        {{GCI_CyanBand, U, U, GCI_AlphaBand}, GDT_Byte, ColorModel::CMYA, false},
        {{GCI_CyanBand, U, U, U, GCI_AlphaBand}, GDT_Byte, ColorModel::CMYKA, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand, GCI_AlphaBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, GDT_CInt16, ColorModel::RGB, false},  // complex samples
    };
    int i = 0;
    for (const auto& c : cases) {
        // A 2x2 in-memory dataset is enough, because only the band interpretations and the type
        // matter here.
        DatasetPtr ds = makeMemDataset(2, 2, c.type, c.bands);
        EXPECT_EQ(colorModel(ds.get()), c.model) << "case " << i;
        EXPECT_EQ(isSupportedDataset(ds.get()), c.supported) << "case " << i;
        ++i;
    }
    // A null dataset is not an error, just an unknown, unsupported model.
    EXPECT_EQ(colorModel(nullptr), ColorModel::Unknown);
    EXPECT_FALSE(isSupportedDataset(nullptr));
    EXPECT_EQ(colorModelName(ColorModel::CMYKA), "CMYKA");
    EXPECT_EQ(colorModelName(ColorModel::Paletted), "Paletted");
    EXPECT_EQ(colorModelName(ColorModel::Unknown), "Unknown");
}

TEST(ColorModel, SupportedImageFiles)
{
    TempFolder dir;
    DatasetPtr rgb = makeMemDataset(3, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    // The non-ASCII file name checks that the path survives the trip to GDAL and back.
    ASSERT_TRUE(saveDataset(rgb.get(), dir.path("Карта.png"), "PNG"));
    EXPECT_TRUE(isSupportedImageFile(dir.path("Карта.png")));
    // The same file named with backslashes in place of every slash must still be found.
    EXPECT_TRUE(isSupportedImageFile(QDir::toNativeSeparators(dir.path("Карта.png")).replace('/', '\\')));

    DatasetPtr cmy = makeMemDataset(3, 2, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(saveDataset(cmy.get(), dir.path("cmy.tif"), "GTiff"));
    // A CMY TIFF opens, but its model is one the exporter refuses.
    EXPECT_FALSE(isSupportedImageFile(dir.path("cmy.tif")));

    // The extension alone does not decide: a .png holding text is rejected.
    ASSERT_TRUE(writeBytes(dir.path("text.png"), "not a picture"));
    EXPECT_FALSE(isSupportedImageFile(dir.path("text.png")));
    EXPECT_FALSE(isSupportedImageFile(dir.path("missing.png")));

    // GDAL reads the CMY picture, just not in a model the exporter takes.
    EXPECT_TRUE(isRasterFile(dir.path("cmy.tif")));
    EXPECT_FALSE(isRasterFile(dir.path("text.png")));
    EXPECT_FALSE(isRasterFile(dir.path("missing.png")));
}

TEST(ColorModel, PaletteCopyIsReadable)
{
    TempFolder dir;
    // Each pixel holds its own column, so the three pixels use palette entries 0, 1 and 2.
    DatasetPtr indexed = makeMemDataset(3, 1, GDT_Byte, {GCI_PaletteIndex}, [](int, int x, int) { return x; });
    const ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
    // The fields are listed as red, green, blue and alpha. Band 1 of the copy should therefore
    // read the red components 200, 0 and 0.
    const GDALColorEntry entries[] = {{200, 0, 0, 255}, {0, 150, 0, 255}, {0, 0, 100, 255}};
    for (int i = 0; i < 3; ++i)
        GDALSetColorEntry(table.get(), i, &entries[i]);
    GDALSetRasterColorTable(GDALGetRasterBand(indexed.get(), 1), table.get());
    ASSERT_TRUE(saveDataset(indexed.get(), dir.path("palette.png"), "PNG"));
    // The paletted picture itself is unsupported, which is what makes the RGBA copy worth writing.
    ASSERT_FALSE(isSupportedImageFile(dir.path("palette.png")));

    ASSERT_TRUE(writeRgbaCopy(dir.path("palette.png"), dir.path("copy.tif")));
    EXPECT_TRUE(isSupportedImageFile(dir.path("copy.tif")));
    const DatasetPtr copy(GDALOpen(gdalPath(dir.path("copy.tif")).constData(), GA_ReadOnly));
    ASSERT_TRUE(copy);
    EXPECT_EQ(readBand(copy.get(), 1), (std::vector<unsigned char>{200, 0, 0}));
    EXPECT_EQ(readBand(copy.get(), 2), (std::vector<unsigned char>{0, 150, 0}));
    EXPECT_EQ(readBand(copy.get(), 3), (std::vector<unsigned char>{0, 0, 100}));

    // A source that cannot be opened yields false and leaves no output file behind.
    EXPECT_FALSE(writeRgbaCopy(dir.path("missing.png"), dir.path("none.tif")));
    EXPECT_FALSE(QFileInfo::exists(dir.path("none.tif")));
}

TEST(GdalSetup, CapturesTheLastErrorMessage)
{
    // A failure sets the captured message, while the warning below must leave it unchanged. A
    // failed GDALOpen then leaves a message that names the missing path.
    CPLError(CE_Failure, CPLE_AppDefined, "first failure");
    EXPECT_EQ(lastGdalError(), "first failure");
    CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
    EXPECT_EQ(lastGdalError(), "first failure");
    ASSERT_EQ(GDALOpen("/no/such/picture.png", GA_ReadOnly), nullptr);
    EXPECT_NE(lastGdalError().indexOf("/no/such/picture.png"), -1) << lastGdalError().toStdString();
}

TEST(ConvertSamplesToBytes, Table)
{
    // The 16-byte buffer is prefilled with 0xEE so any byte left unconverted shows. The value is
    // written twice as samples of the given type, then converted in place. The result must start
    // at the buffer, with the bytes packed to the front.
    auto convert = [](GDALDataType type, double value) {
        std::vector<unsigned char> buf(8 * 2, 0xEE);
        const int size = GDALGetDataTypeSizeBytes(type);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data(), type, size, 1);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data() + size, type, size, 1);
        // The byte count covers the two samples: for UInt32, 4 x 2 = 8.
        void* out = convertSamplesToBytes(buf.data(), size_t(size) * 2, type);
        EXPECT_EQ(out, buf.data());
        EXPECT_EQ(buf[0], buf[1]);  // both samples converted, in order
        return int(buf[0]);
    };
    // For integers the expected byte is the top byte of the magnitude: -300 has magnitude 0x012C,
    // giving 1, and 0x1234 gives 0x12. Floats are scaled by 255, rounded half to even, and keep
    // their low byte: 2.0 gives 510, which becomes 254. NaN and huge values give 0.
    const struct {
        GDALDataType type;
        double value;
        int byte;
    } cases[] = {
        {GDT_UInt16, 0x1234, 0x12},
        {GDT_UInt16, 0xFFFF, 0xFF},
        {GDT_Int16, -300, 1},
        {GDT_Int16, -32768, 0x80},
        {GDT_Int16, 0x7FFF, 0x7F},
        {GDT_UInt32, 0xABCDEF12u, 0xAB},
        {GDT_Int32, -2147483648.0, 0x80},
        {GDT_Int32, -0x01000000, 1},
        {GDT_Float32, 0.5, 128},      // 127.5 to the even neighbour
        {GDT_Float32, 2.0, 254},      // 510 wraps to its low byte
        {GDT_Float32, 1.0, 255},
        {GDT_Float64, -1.0 / 255, 255},  // -1 wraps too
        {GDT_Float64, 1.5 / 255, 2},
        {GDT_Float64, 2.5 / 255, 2},
        {GDT_Float32, std::nan(""), 0},
        {GDT_Float64, 1e300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.type, c.value), c.byte) << GDALGetDataTypeName(c.type) << " " << c.value;

    // Byte samples come back as the same pointer with their values untouched.
    unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(convertSamplesToBytes(bytes, 3, GDT_Byte), bytes);
    EXPECT_EQ(bytes[2], 3);
}

TEST(ConvertToRgba, EveryModelWithItsProgressTable)
{
    // The values stay below 256 for every case: band 4 at x 2, y 1 gives 221.
    auto v = [](int band, int x, int y) { return band * 50 + x * 10 + y; };
    const struct {
        const char* name;
        std::initializer_list<GDALColorInterp> bands;
        int r, g, b;  // source band of each output band (0 = none)
        int a;        // source band of alpha, 0 = opaque
        // The fractions are every report the conversion must make, in order, from 0 to 1. The RGB
        // and RGBA tables end with a repeated 1.
        std::vector<double> fractions;
    } cases[] = {
        {"G", {GCI_GrayIndex}, 1, 1, 1, 0, {0, 1. / 7, 2. / 7, 3. / 7, 4. / 7, 5. / 7, 6. / 7, 1}},
        {"GA", {GCI_GrayIndex, GCI_AlphaBand}, 1, 1, 1, 2,
         {0, 1. / 8, 1. / 4, 1. / 4, 1. / 7 + 1. / 4, 2. / 7 + 1. / 4, 3. / 4, 7. / 8, 1}},
        {"RGB", {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, 1, 2, 3, 0,
         {0, 1. / 15, 2. / 15, 1. / 5, 1. / 5 + 1. / 15, 1. / 5 + 2. / 15, 2. / 5, 2. / 5 + 1. / 15, 2. / 5 + 2. / 15,
          3. / 5, 1, 1}},
        {"RGBA", {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand}, 1, 2, 3, 4,
         {0, 1. / 12, 1. / 6, 1. / 4, 1. / 4 + 1. / 12, 1. / 4 + 1. / 6, 2. / 4, 2. / 4 + 1. / 12, 2. / 4 + 1. / 6,
          3. / 4, 3. / 4 + 1. / 12, 3. / 4 + 1. / 6, 1, 1}},
    };
    for (const auto& c : cases) {
        DatasetPtr src = makeMemDataset(3, 2, GDT_Byte, c.bands, v);
        ProgressLog log;
        // This form creates its own RGBA target and returns it empty on failure.
        WorkingRaster dst = convertToRgba(src.get(), ProgressLog::callback, &log);
        ASSERT_TRUE(dst) << c.name;
        GDALDatasetH d = dst.get();
        EXPECT_EQ(colorModel(d), ColorModel::RGBA);
        EXPECT_EQ(GDALGetRasterXSize(d), 3);
        // A zero entry means the output band has no source and must read 255.
        const int srcBand[4] = {c.r, c.g, c.b, c.a};
        for (int band = 1; band <= 4; ++band) {
            const auto got = readBand(d, band);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // For example, RGB band 2 at x 1, y 1 expects 100 + 10 + 1 = 111.
                    const int want = srcBand[band - 1] ? v(srcBand[band - 1], x, y) : 255;
                    EXPECT_EQ(got[size_t(y * 3 + x)], want) << c.name << " band " << band;
                }
        }
        expectFractions(log.fractions, c.fractions, c.name);
    }
}

TEST(ConvertToRgba, WideSamplesAndAScaledTarget)
{
    // UInt16 grey keeps its high byte; a 4x4 target gets the 2x2 picture enlarged.
    DatasetPtr src = makeMemDataset(2, 2, GDT_UInt16, {GCI_GrayIndex},
                                  [](int, int x, int y) { return (x + 2 * y) * 0x1000 + 0xFF; });
    WorkingRaster dst = createMemRgbaRaster(4, 4);
    GDALDatasetH d = dst.get();
    // This form writes into an existing target of a different size, with no progress callback.
    EXPECT_TRUE(convertToRgba(src.get(), d, nullptr, nullptr));
    // The target's column 3 maps to source column 1. So red[3] comes from source pixel (1,0),
    // which is 0x10FF, and keeps 0x10. red[15] comes from (1,1), which is 0x30FF, and keeps 0x30.
    const auto red = readBand(d, 1);
    EXPECT_EQ(red[0], 0x00);
    EXPECT_EQ(red[3], 0x10);
    EXPECT_EQ(red[15], 0x30);
    EXPECT_EQ(readBand(d, 4), std::vector<unsigned char>(16, 255));
}

TEST(ConvertToRgba, CancellationAndUnsupportedModels)
{
    auto v = [](int band, int x, int) { return band * 10 + x; };
    DatasetPtr src = makeMemDataset(2, 1, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, v);

    // Stop at the very first report: the target stays as it was.
    WorkingRaster dst = createMemRgbaRaster(2, 1);
    GDALDatasetH d = dst.get();
    // Prefilling every band with 7 makes any band the conversion left alone visible.
    std::vector<unsigned char> seven(2, 7);
    for (int b = 1; b <= 4; ++b)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(d, b), GF_Write, 0, 0, 2, 1, seven.data(), 2, 1, GDT_Byte, 0, 0),
                  CE_None);
    // With stopAt 0, the very first report (fraction 0) answers stop. Exactly one report is made,
    // and nothing is written.
    ProgressLog first{{}, 0};
    EXPECT_FALSE(convertToRgba(src.get(), d, ProgressLog::callback, &first));
    EXPECT_EQ(first.fractions.size(), 1u);
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(readBand(d, b), seven) << b;

    // Stop after band 1 was written: band 1 stays written, the rest untouched.
    ProgressLog later{{}, 3};
    // Index 3 is the fourth report, 1/5 in the RGB table, which comes after band 1 is complete.
    // Band 1 then holds v(1, x) = 10 and 11, while band 2 still holds the sevens.
    EXPECT_FALSE(convertToRgba(src.get(), d, ProgressLog::callback, &later));
    EXPECT_EQ(later.fractions.size(), 4u);
    EXPECT_EQ(readBand(d, 1), (std::vector<unsigned char>{10, 11}));
    EXPECT_EQ(readBand(d, 2), seven);

    // "Stop" at a final report is ignored.
    ProgressLog last{{}, 11};
    // Index 11 is the last of the twelve RGB reports. Answering stop there still returns true, and
    // alpha is filled in.
    EXPECT_TRUE(convertToRgba(src.get(), d, ProgressLog::callback, &last));
    EXPECT_EQ(readBand(d, 4), (std::vector<unsigned char>{255, 255}));

    // A paletted picture is refused before any report.
    DatasetPtr pal = makeMemDataset(2, 1, GDT_Byte, {GCI_PaletteIndex});
    ProgressLog none;
    EXPECT_FALSE(convertToRgba(pal.get(), ProgressLog::callback, &none));
    EXPECT_FALSE(convertToRgba(pal.get(), d, ProgressLog::callback, &none));
    // Neither form makes a report for a refused model.
    EXPECT_TRUE(none.fractions.empty());
}

TEST(ConvertToRgba, TruncatedFileIsNoFinishedCopy)
{
    TempFolder dir;
    const QString fn = dir.path("cut.tif");
    // The 64x64 gradient makes the file large enough for a cut at half its size to fall inside the
    // pixel data.
    DatasetPtr rgb = makeMemDataset(64, 64, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, gradient());
    ASSERT_TRUE(saveDataset(rgb.get(), fn, "GTiff"));
    QFile f(fn);
    ASSERT_TRUE(f.resize(f.size() / 2));  // a download that stopped half-way
    // The header survives the cut, so the file still opens and only reading the pixels fails. That
    // failure must give false and leave a GDAL error message.
    DatasetPtr src(GDALOpen(gdalPath(fn).constData(), GA_ReadOnly));
    ASSERT_TRUE(src);
    EXPECT_FALSE(convertToRgba(src.get(), nullptr, nullptr));
    EXPECT_FALSE(lastGdalError().isEmpty());
}

TEST(ConvertToRgba, BufferThatCannotBeAllocatedThrowsBadAlloc)
{
#if TESSARYX_ADDRESS_SANITIZER
    // Without a sanitizer, the test below turns an impossible buffer into std::bad_alloc under a
    // lowered address-space limit.
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space and ends the process on a failed "
                    "allocation instead of throwing std::bad_alloc";
#else
    // 50000 x 50000 Float64 samples: a 20 GB band buffer, more than 2^31 pixels.
    // A VRT band without sources costs nothing until it is read.
    GDALDatasetH vrt = GDALCreate(GDALGetDriverByName("VRT"), "", 50000, 50000, 1, GDT_Float64, nullptr);
    ASSERT_TRUE(vrt);
    // The handle owns the VRT dataset and closes it at the end of the test.
    DatasetPtr src(vrt);
    // Marking the band as grey makes the model G and supported, so the conversion gets as far as
    // allocating its buffer.
    GDALSetRasterColorInterpretation(GDALGetRasterBand(vrt, 1), GCI_GrayIndex);
    WorkingRaster dst = createMemRgbaRaster(2, 2);

    // Leave 1 GiB of address space above what the process uses now, so the
    // allocation fails whatever the system's overcommit policy.
    long long vmKiB = 0;
    // VmSize in /proc/self/status is the process's current virtual size in KiB. The loop scans
    // whitespace-separated tokens until that key.
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;)
        if (key == "VmSize:") {
            status >> vmKiB;
            break;
        }
    ASSERT_GT(vmKiB, 0);
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit small = old;
    // The limit is the current size plus 1 GiB. At 500000 KiB this is 512000000 + 1073741824
    // bytes, far below the 20 GB buffer.
    small.rlim_cur = rlim_t(vmKiB) * 1024 + (rlim_t(1) << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    bool threw = false;
    try {
        // The return value is ignored, because only the exception is being checked.
        convertToRgba(vrt, dst.get(), nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // The old limit is restored before the check, so the rest of the run gets its address space
    // back.
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(threw);
#endif
}

TEST(WorkingRaster, MemoryAndTemporaryGeoTIFF)
{
    // This raster lives in memory, has no temporary file, and starts with every sample at 0.
    WorkingRaster mem = createRgbaRaster(5, 3);
    ASSERT_TRUE(mem);
    EXPECT_TRUE(mem.temporaryFile().empty());
    GDALDatasetH m = mem.get();
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(m)), "MEM");
    EXPECT_EQ(colorModel(m), ColorModel::RGBA);
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(m, 1)), GDT_Byte);
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(readBand(m, b), std::vector<unsigned char>(15, 0));
    // A zero or negative size gives an empty raster.
    EXPECT_FALSE(createRgbaRaster(0, 3));
    EXPECT_FALSE(createMemRgbaRaster(3, -1));

    WorkingRaster temporary = createTempRgbaRaster(5, 3);
    ASSERT_TRUE(temporary);
    GDALDatasetH t = temporary.get();
    // The first entry of GDAL's file list is the temporary TIFF's path.
    const StringListPtr files(GDALGetFileList(t));
    ASSERT_TRUE(files && files.get()[0]);
    const QString path = QString::fromUtf8(files.get()[0]);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("GDT")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(colorModel(t), ColorModel::RGBA);
    DatasetPtr src = makeMemDataset(5, 3, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x; });
    // The grey value of each pixel is its column, so band 2 at index 4 (x 4, y 0) reads 4.
    EXPECT_TRUE(convertToRgba(src.get(), t, nullptr, nullptr));
    EXPECT_EQ(readBand(t, 2)[4], 4);
    EXPECT_EQ(QString::fromStdString(temporary.temporaryFile()), path);
    // The sidecar file checks that releasing the raster also removes it.
    ASSERT_TRUE(writeBytes(path + ".aux.xml", "<PAMDataset/>"));  // what GDAL keeps beside a TIFF

    // Handed on, the file stays with the new owner until that one lets go.
    WorkingRaster owner = std::move(temporary);
    // Resetting the moved-from raster must not touch the file, which now belongs to owner.
    temporary.reset();
    EXPECT_TRUE(QFileInfo::exists(path));
    // Assigning a new raster releases the old one, which deletes the TIFF and its sidecar.
    owner = createMemRgbaRaster(1, 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + ".aux.xml"));
}

TEST(WorkingRaster, ReleaseNeverDeletesOtherFiles)
{
    TempFolder dir;
    DatasetPtr rgb = makeMemDataset(2, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    ASSERT_TRUE(saveDataset(rgb.get(), dir.path("picture.tif"), "GTiff"));
    WorkingRaster opened(GDALOpen(gdalPath(dir.path("picture.tif")).constData(), GA_ReadOnly));
    ASSERT_TRUE(opened);
    // A raster opened from an existing file is only closed on reset, never deleted. Resetting an
    // empty raster does nothing.
    opened.reset();
    EXPECT_TRUE(QFileInfo::exists(dir.path("picture.tif")));
    WorkingRaster().reset();
}

TEST(Dirs, CreateAndRemove)
{
    TempFolder dir;
    const QString root = dir.root();
    QStringList created;
    // Backslashes, doubled slashes and a trailing slash are all accepted. The list records only
    // the folders made, deepest first.
    ASSERT_TRUE(createDirs(root + "/a\\b//c/", &created));
    EXPECT_EQ(created, (QStringList{root + "/a/b/c", root + "/a/b", root + "/a"}));
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());

    // Everything exists already: nothing recorded.
    QStringList again;
    EXPECT_TRUE(createDirs(root + "/a/b/c", &again));
    EXPECT_TRUE(again.isEmpty());
    // A null list is allowed when the caller does not need the record.
    EXPECT_TRUE(createDirs(root + "/a/b/d", nullptr));

    // A file in the way fails.
    ASSERT_TRUE(writeBytes(root + "/file", "x"));
    QStringList blocked;
    // A file in the path fails, and nothing is recorded because nothing was made.
    EXPECT_FALSE(createDirs(root + "/file/sub", &blocked));
    EXPECT_TRUE(blocked.isEmpty());
    // A blank path and the root both fail.
    EXPECT_FALSE(createDirs("   ", nullptr));
    EXPECT_FALSE(createDirs("/", nullptr));

    // A folder that still holds a file stays listed, the others go.
    ASSERT_TRUE(writeBytes(root + "/a/b/c/tile.png", "x"));
    QStringList list = created;
    EXPECT_FALSE(removeDirs(list));
    EXPECT_EQ(list, created);  // c is not empty, so b and a are not either
    QFile::remove(root + "/a/b/c/tile.png");
    // Once d goes as well, b and then a become empty after c is removed.
    QDir().rmdir(root + "/a/b/d");
    // With every folder removed, the list is emptied.
    EXPECT_TRUE(removeDirs(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/a"));
}

TEST(Dirs, RelativePathsStartAtTheCurrentFolder)
{
    TempFolder dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.root()));
    QStringList created;
    // Spaces around each segment are trimmed. The folders are made under the current folder and
    // recorded as absolute paths.
    const bool ok = createDirs(" x / y ", &created);
    // The current folder is restored before the checks, so no later test runs inside a folder
    // TempFolder will remove.
    QDir::setCurrent(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(created, (QStringList{dir.root() + "/x/y", dir.root() + "/x"}));
}
