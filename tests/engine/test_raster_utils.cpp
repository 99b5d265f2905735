// Raster utilities: colour models, sample conversion, the pixel copy with its
// progress and cancellation, working rasters and tile directories.
#include "engine_test_util.h"
#include "internal/raster_utils.h"

#include <QDir>
#include <QFileInfo>

#include <cpl_string.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace testutil;

namespace {

// Records every progress report and answers "stop" at report number stopAt
// (0-based; -1 never).
struct TProgressLog {
    std::vector<double> fractions;
    int stopAt = -1;
    static int CPL_STDCALL Callback(double fraction, const char*, void* arg)
    {
        auto* self = static_cast<TProgressLog*>(arg);
        self->fractions.push_back(fraction);
        return int(self->fractions.size()) - 1 == self->stopAt ? 0 : 1;
    }
};

std::function<double(int, int, int)> Gradient()
{
    return [](int band, int x, int y) { return (band * 40 + x * 3 + y) % 256; };
}

void ExpectFractions(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << what << " report " << i;
}

}  // namespace

TEST(ColorModel, RecognisedLayouts)
{
    const GDALColorInterp U = GCI_Undefined;
    const struct {
        std::initializer_list<GDALColorInterp> bands;
        GDALDataType type;
        TGDTColorModel model;
        bool supported;
    } cases[] = {
        {{GCI_GrayIndex}, GDT_Byte, gcmG, true},
        {{GCI_PaletteIndex}, GDT_Byte, gcmPaletted, false},
        {{U}, GDT_Byte, gcmUnknown, false},
        {{GCI_GrayIndex, GCI_AlphaBand}, GDT_UInt16, gcmGA, true},
        {{GCI_GrayIndex, U}, GDT_Byte, gcmUnknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, GDT_Float64, gcmRGB, true},
        {{U, U, U}, GDT_Byte, gcmUnknown, false},
        {{GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand}, GDT_Byte, gcmCMY, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand}, GDT_Int32, gcmRGBA, true},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, U}, GDT_Byte, gcmUnknown, false},
        {{GCI_CyanBand, U, U, GCI_BlackBand}, GDT_Byte, gcmCMYK, false},
        {{GCI_CyanBand, U, U, GCI_AlphaBand}, GDT_Byte, gcmCMYA, false},
        {{GCI_CyanBand, U, U, U, GCI_AlphaBand}, GDT_Byte, gcmCMYKA, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand, GCI_AlphaBand}, GDT_Byte, gcmUnknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, GDT_CInt16, gcmRGB, false},  // complex samples
    };
    int i = 0;
    for (const auto& c : cases) {
        TDataset ds = MakeMemDataset(2, 2, c.type, c.bands);
        EXPECT_EQ(GetColorModel(H(ds)), c.model) << "case " << i;
        EXPECT_EQ(IsSupportedDataset(H(ds)), c.supported) << "case " << i;
        ++i;
    }
    EXPECT_EQ(GetColorModel(nullptr), gcmUnknown);
    EXPECT_FALSE(IsSupportedDataset(nullptr));
    EXPECT_EQ(ColorModelName(gcmCMYKA), "CMYKA");
    EXPECT_EQ(ColorModelName(gcmPaletted), "Paletted");
    EXPECT_EQ(ColorModelName(gcmUnknown), "Unknown");
}

TEST(ColorModel, SupportedImageFiles)
{
    TTempFolder dir;
    TDataset rgb = MakeMemDataset(3, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    ASSERT_TRUE(SaveDataset(H(rgb), dir.Path("Карта.png"), "PNG"));
    EXPECT_TRUE(IsSupportedImageFile(dir.Path("Карта.png")));
    EXPECT_TRUE(IsSupportedImageFile(QDir::toNativeSeparators(dir.Path("Карта.png")).replace('/', '\\')));

    TDataset cmy = MakeMemDataset(3, 2, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(SaveDataset(H(cmy), dir.Path("cmy.tif"), "GTiff"));
    EXPECT_FALSE(IsSupportedImageFile(dir.Path("cmy.tif")));

    ASSERT_TRUE(WriteBytes(dir.Path("text.png"), "not a picture"));
    EXPECT_FALSE(IsSupportedImageFile(dir.Path("text.png")));
    EXPECT_FALSE(IsSupportedImageFile(dir.Path("missing.png")));
}

TEST(InitGDAL, CapturesTheLastErrorMessage)
{
    CPLError(CE_Failure, CPLE_AppDefined, "first failure");
    EXPECT_EQ(LastGDALErrorMessage(), "first failure");
    CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
    EXPECT_EQ(LastGDALErrorMessage(), "first failure");
    ASSERT_EQ(GDALOpen("/no/such/picture.png", GA_ReadOnly), nullptr);
    EXPECT_NE(LastGDALErrorMessage().indexOf("/no/such/picture.png"), -1) << LastGDALErrorMessage().toStdString();
}

TEST(ConvertSamplesToBytes, Table)
{
    auto convert = [](GDALDataType type, double value) {
        std::vector<unsigned char> buf(8 * 2, 0xEE);
        const int size = GDALGetDataTypeSizeBytes(type);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data(), type, size, 1);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data() + size, type, size, 1);
        void* out = ConvertSamplesToBytes(buf.data(), size_t(size) * 2, type);
        EXPECT_EQ(out, buf.data());
        EXPECT_EQ(buf[0], buf[1]);  // both samples converted, in order
        return int(buf[0]);
    };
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

    unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(ConvertSamplesToBytes(bytes, 3, GDT_Byte), bytes);
    EXPECT_EQ(bytes[2], 3);
}

TEST(ConvertToRGBA, EveryModelWithItsProgressTable)
{
    auto v = [](int band, int x, int y) { return band * 50 + x * 10 + y; };
    const struct {
        const char* name;
        std::initializer_list<GDALColorInterp> bands;
        int r, g, b;  // source band of each output band (0 = none)
        int a;        // source band of alpha, 0 = opaque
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
        TDataset src = MakeMemDataset(3, 2, GDT_Byte, c.bands, v);
        TProgressLog log;
        TDatasetPtr dst(ConvertToRGBA(H(src), nullptr, TProgressLog::Callback, &log));
        ASSERT_TRUE(dst) << c.name;
        GDALDatasetH d = static_cast<GDALDatasetH>(dst.get());
        EXPECT_EQ(GetColorModel(d), gcmRGBA);
        EXPECT_EQ(GDALGetRasterXSize(d), 3);
        const int srcBand[4] = {c.r, c.g, c.b, c.a};
        for (int band = 1; band <= 4; ++band) {
            const auto got = ReadBand(d, band);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    const int want = srcBand[band - 1] ? v(srcBand[band - 1], x, y) : 255;
                    EXPECT_EQ(got[size_t(y * 3 + x)], want) << c.name << " band " << band;
                }
        }
        ExpectFractions(log.fractions, c.fractions, c.name);
    }
}

TEST(ConvertToRGBA, WideSamplesAndAScaledTarget)
{
    // UInt16 grey keeps its high byte; a 4x4 target gets the 2x2 picture enlarged.
    TDataset src = MakeMemDataset(2, 2, GDT_UInt16, {GCI_GrayIndex},
                                  [](int, int x, int y) { return (x + 2 * y) * 0x1000 + 0xFF; });
    TDatasetPtr dst(CreateMemRGBADataset(4, 4));
    GDALDatasetH d = static_cast<GDALDatasetH>(dst.get());
    EXPECT_EQ(ConvertToRGBA(H(src), d, nullptr, nullptr), d);
    const auto red = ReadBand(d, 1);
    EXPECT_EQ(red[0], 0x00);
    EXPECT_EQ(red[3], 0x10);
    EXPECT_EQ(red[15], 0x30);
    EXPECT_EQ(ReadBand(d, 4), std::vector<unsigned char>(16, 255));
}

TEST(ConvertToRGBA, CancellationAndUnsupportedModels)
{
    auto v = [](int band, int x, int) { return band * 10 + x; };
    TDataset src = MakeMemDataset(2, 1, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, v);

    // Stop at the very first report: the target stays as it was.
    TDatasetPtr dst(CreateMemRGBADataset(2, 1));
    GDALDatasetH d = static_cast<GDALDatasetH>(dst.get());
    std::vector<unsigned char> seven(2, 7);
    for (int b = 1; b <= 4; ++b)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(d, b), GF_Write, 0, 0, 2, 1, seven.data(), 2, 1, GDT_Byte, 0, 0),
                  CE_None);
    TProgressLog first{{}, 0};
    EXPECT_EQ(ConvertToRGBA(H(src), d, TProgressLog::Callback, &first), nullptr);
    EXPECT_EQ(first.fractions.size(), 1u);
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(ReadBand(d, b), seven) << b;

    // Stop after band 1 was written: band 1 stays written, the rest untouched.
    TProgressLog later{{}, 3};
    EXPECT_EQ(ConvertToRGBA(H(src), d, TProgressLog::Callback, &later), nullptr);
    EXPECT_EQ(later.fractions.size(), 4u);
    EXPECT_EQ(ReadBand(d, 1), (std::vector<unsigned char>{10, 11}));
    EXPECT_EQ(ReadBand(d, 2), seven);

    // "Stop" at a final report is ignored.
    TProgressLog last{{}, 11};
    EXPECT_EQ(ConvertToRGBA(H(src), d, TProgressLog::Callback, &last), d);
    EXPECT_EQ(ReadBand(d, 4), (std::vector<unsigned char>{255, 255}));

    // A paletted picture is refused before any report.
    TDataset pal = MakeMemDataset(2, 1, GDT_Byte, {GCI_PaletteIndex});
    TProgressLog none;
    EXPECT_EQ(ConvertToRGBA(H(pal), nullptr, TProgressLog::Callback, &none), nullptr);
    EXPECT_TRUE(none.fractions.empty());
}

TEST(ConvertToRGBA, TruncatedFileIsNoFinishedCopy)
{
    TTempFolder dir;
    const QString fn = dir.Path("cut.tif");
    TDataset rgb = MakeMemDataset(64, 64, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, Gradient());
    ASSERT_TRUE(SaveDataset(H(rgb), fn, "GTiff"));
    QFile f(fn);
    ASSERT_TRUE(f.resize(f.size() / 2));  // a download that stopped half-way
    TDataset src(GDALOpen(GDALPath(fn).constData(), GA_ReadOnly));
    ASSERT_TRUE(src);
    EXPECT_EQ(ConvertToRGBA(H(src), nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(LastGDALErrorMessage().isEmpty());
}

TEST(ConvertToRGBA, BufferThatCannotBeAllocatedThrowsBadAlloc)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    // 50000 x 50000 Float64 samples: a 20 GB band buffer, more than 2^31 pixels.
    // A VRT band without sources costs nothing until it is read.
    GDALDatasetH vrt = GDALCreate(GDALGetDriverByName("VRT"), "", 50000, 50000, 1, GDT_Float64, nullptr);
    ASSERT_TRUE(vrt);
    TDataset src(vrt);
    GDALSetRasterColorInterpretation(GDALGetRasterBand(vrt, 1), GCI_GrayIndex);
    TDatasetPtr dst(CreateMemRGBADataset(2, 2));

    // Leave 1 GiB of address space above what the process uses now, so the
    // allocation fails whatever the system's overcommit policy.
    long long vmKiB = 0;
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
    small.rlim_cur = rlim_t(vmKiB) * 1024 + (rlim_t(1) << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    bool threw = false;
    try {
        ConvertToRGBA(vrt, static_cast<GDALDatasetH>(dst.get()), nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(threw);
#endif
}

TEST(WorkingRaster, MemoryAndTemporaryGeoTIFF)
{
    TDatasetPtr mem(CreateRGBADataset(5, 3));
    ASSERT_TRUE(mem);
    GDALDatasetH m = static_cast<GDALDatasetH>(mem.get());
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(m)), "MEM");
    EXPECT_EQ(GetColorModel(m), gcmRGBA);
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(m, 1)), GDT_Byte);
    for (int b = 1; b <= 4; ++b)
        EXPECT_EQ(ReadBand(m, b), std::vector<unsigned char>(15, 0));
    EXPECT_EQ(CreateRGBADataset(0, 3), nullptr);
    EXPECT_EQ(CreateMemRGBADataset(3, -1), nullptr);

    GDALDatasetH t = CreateTempRGBADataset(5, 3);
    ASSERT_TRUE(t);
    char** files = GDALGetFileList(t);
    ASSERT_TRUE(files && files[0]);
    const QString path = QString::fromUtf8(files[0]);
    CSLDestroy(files);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("GDT")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(GetColorModel(t), gcmRGBA);
    TDataset src = MakeMemDataset(5, 3, GDT_Byte, {GCI_GrayIndex}, [](int, int x, int) { return x; });
    EXPECT_EQ(ConvertToRGBA(H(src), t, nullptr, nullptr), t);
    EXPECT_EQ(ReadBand(t, 2)[4], 4);
    ASSERT_TRUE(WriteBytes(path + ".aux.xml", "<PAMDataset/>"));  // what GDAL keeps beside a TIFF
    ReleaseDataset(t);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + ".aux.xml"));
}

TEST(WorkingRaster, ReleaseNeverDeletesOtherFiles)
{
    TTempFolder dir;
    TDataset rgb = MakeMemDataset(2, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    ASSERT_TRUE(SaveDataset(H(rgb), dir.Path("picture.tif"), "GTiff"));
    GDALDatasetH opened = GDALOpen(GDALPath(dir.Path("picture.tif")).constData(), GA_ReadOnly);
    ASSERT_TRUE(opened);
    ReleaseDataset(opened);
    EXPECT_TRUE(QFileInfo::exists(dir.Path("picture.tif")));
    ReleaseDataset(nullptr);
}

TEST(Dirs, CreateAndRemove)
{
    TTempFolder dir;
    const QString root = dir.Root();
    QStringList created;
    ASSERT_TRUE(CreateDirs(root + "/a\\b//c/", &created));
    EXPECT_EQ(created, (QStringList{root + "/a/b/c", root + "/a/b", root + "/a"}));
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());

    // Everything exists already: nothing recorded.
    QStringList again;
    EXPECT_TRUE(CreateDirs(root + "/a/b/c", &again));
    EXPECT_TRUE(again.isEmpty());
    EXPECT_TRUE(CreateDirs(root + "/a/b/d", nullptr));

    // A file in the way fails.
    ASSERT_TRUE(WriteBytes(root + "/file", "x"));
    QStringList blocked;
    EXPECT_FALSE(CreateDirs(root + "/file/sub", &blocked));
    EXPECT_TRUE(blocked.isEmpty());
    EXPECT_FALSE(CreateDirs("   ", nullptr));
    EXPECT_FALSE(CreateDirs("/", nullptr));

    // A folder that still holds a file stays listed, the others go.
    ASSERT_TRUE(WriteBytes(root + "/a/b/c/tile.png", "x"));
    QStringList list = created;
    EXPECT_FALSE(RemoveDirs(list));
    EXPECT_EQ(list, created);  // c is not empty, so b and a are not either
    QFile::remove(root + "/a/b/c/tile.png");
    QDir().rmdir(root + "/a/b/d");
    EXPECT_TRUE(RemoveDirs(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/a"));
}

TEST(Dirs, RelativePathsStartAtTheCurrentFolder)
{
    TTempFolder dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Root()));
    QStringList created;
    const bool ok = CreateDirs(" x / y ", &created);
    QDir::setCurrent(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(created, (QStringList{dir.Root() + "/x/y", dir.Root() + "/x"}));
}
