// Raster utilities: colour models, sample conversion and tile directories.
#include "engine_test_util.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_handles.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/picture/raster_utils.h"

#include <QDir>
#include <QFileInfo>

#include <cpl_string.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace tessaryx;

using namespace tessaryx::test_util;

// Each row builds a 2 x 2 in-memory dataset from its band interpretations and sample type. It then
// checks the colour model and, separately, whether export support is given. The two can differ:
// Paletted is recognised but not supported, and RGB with complex CInt16 samples keeps the RGB
// model yet is refused.
TEST(ColorModel, RecognisedLayouts)
{
    // Short alias so that rows with several undefined bands stay on one line.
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
        {{GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand}, GDT_Int32, ColorModel::RGBA, true},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, U}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_CyanBand, U, U, GCI_BlackBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_CyanBand, U, U, GCI_AlphaBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_CyanBand, U, U, U, GCI_AlphaBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand, GCI_AlphaBand}, GDT_Byte, ColorModel::Unknown, false},
        {{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, GDT_CInt16, ColorModel::RGB, false},  // complex samples
    };
    // Counts the rows so that a failure message names the 0-based position of the failing case in
    // the table.
    int i = 0;
    for (const auto& c : cases) {
        DatasetPtr ds = makeMemDataset(2, 2, c.type, c.bands);
        EXPECT_EQ(colorModel(ds.get()), c.model) << "case " << i;
        EXPECT_EQ(isSupportedDataset(ds.get()), c.supported) << "case " << i;
        ++i;
    }
    // A null dataset must give Unknown and unsupported rather than being dereferenced.
    EXPECT_EQ(colorModel(nullptr), ColorModel::Unknown);
    EXPECT_FALSE(isSupportedDataset(nullptr));
    EXPECT_EQ(colorModelName(ColorModel::RGBA), "RGBA");
    EXPECT_EQ(colorModelName(ColorModel::Paletted), "Paletted");
    EXPECT_EQ(colorModelName(ColorModel::Unknown), "Unknown");
}

// A file is supported only if GDAL opens it and its colour model is one the export takes. The
// checks cover a Cyrillic file name, a readable CMY TIFF that is refused, a text file with a
// picture extension, and a file that does not exist.
TEST(ColorModel, SupportedImageFiles)
{
    TempFolder dir;
    DatasetPtr rgb = makeMemDataset(3, 2, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand});
    ASSERT_TRUE(saveDataset(rgb.get(), dir.path("Карта.png"), "PNG"));
    EXPECT_TRUE(isSupportedImageFile(dir.path("Карта.png")));
    // The same path written with backslashes must be accepted too, so separators are normalised
    // before the file is opened.
    EXPECT_TRUE(isSupportedImageFile(QDir::toNativeSeparators(dir.path("Карта.png")).replace('/', '\\')));

    DatasetPtr cmy = makeMemDataset(3, 2, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(saveDataset(cmy.get(), dir.path("cmy.tif"), "GTiff"));
    EXPECT_FALSE(isSupportedImageFile(dir.path("cmy.tif")));

    ASSERT_TRUE(writeBytes(dir.path("text.png"), "not a picture"));
    EXPECT_FALSE(isSupportedImageFile(dir.path("text.png")));
    EXPECT_FALSE(isSupportedImageFile(dir.path("missing.png")));

    // GDAL reads the CMY picture, just not in a model the export takes.
    int width = 0, height = 0;
    EXPECT_TRUE(rasterSize(dir.path("cmy.tif"), width, height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Only the false result is checked for unreadable and missing files; width and height are not
    // examined afterwards.
    EXPECT_FALSE(rasterSize(dir.path("text.png"), width, height));
    EXPECT_FALSE(rasterSize(dir.path("missing.png"), width, height));
}

// Only failures raised on the watch's own thread are recorded. Warnings do not count, and the
// first failure's text is the one kept.
TEST(GdalReadWatch, KeepsTheFirstFailureOfItsOwnThread)
{
    GdalReadWatch watch;
    // Another thread's failure (a warp thread, the window's reader) is not this operation's.
    std::thread([] { CPLError(CE_Failure, CPLE_AppDefined, "elsewhere"); }).join();
    EXPECT_FALSE(watch.failed());
    CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
    EXPECT_FALSE(watch.failed());
    // This open raises the first failure on this thread. The text checked below must name this
    // path even though another failure follows on the next line.
    ASSERT_EQ(GDALOpen("/no/such/picture.png", GA_ReadOnly), nullptr);
    CPLError(CE_Failure, CPLE_AppDefined, "second failure");
    EXPECT_NE(watch.failureText().indexOf("/no/such/picture.png"), -1) << watch.failureText().toStdString();
    // After clear() the watch reports no failure again, so one watch can serve several steps.
    watch.clear();
    EXPECT_FALSE(watch.failed());
}

// Each row stores a value as two samples of the given type, converts them in place to bytes, and
// compares the first byte.
TEST(ConvertSamplesToBytes, Table)
{
    // GDALCopyWords writes the double into the buffer in the target type twice, one sample after
    // the other. The conversion must hand back the same buffer and give equal first and second
    // bytes.
    auto convert = [](GDALDataType type, double value) {
        // 16 bytes holds two samples of the widest type used here, the 8-byte Float64.
        std::vector<unsigned char> buf(8 * 2, 0xEE);
        const int size = GDALGetDataTypeSizeBytes(type);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data(), type, size, 1);
        GDALCopyWords(&value, GDT_Float64, 0, buf.data() + size, type, size, 1);
        void* out = convertSamplesToBytes(buf.data(), size_t(size) * 2, type);
        EXPECT_EQ(out, buf.data());
        EXPECT_EQ(buf[0], buf[1]);  // both samples converted, in order
        return int(buf[0]);
    };
    // Integers keep the top byte of their magnitude, for example UInt16 0x1234 gives 0x12 and
    // Int16 -300 gives 300 >> 8 = 1. Floats are scaled by 255, rounded half to even and cut to the
    // low byte: 0.5 gives 127.5, rounded to 128; 2.0 gives 510, whose low byte is 254; 2.5/255
    // gives 2. NaN and 1e300 give 0.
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

    // Byte samples need no conversion: the same pointer comes back and the values are untouched.
    unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(convertSamplesToBytes(bytes, 3, GDT_Byte), bytes);
    EXPECT_EQ(bytes[2], 3);
}

// Folders are created from a path with mixed, doubled and trailing separators. Each new folder is
// recorded deepest first, and removeDirs removes in list order, keeping any folder it could not
// delete.
TEST(Dirs, CreateAndRemove)
{
    TempFolder dir;
    const QString root = dir.root();
    QStringList created;
    ASSERT_TRUE(createDirs(root + "/a\\b//c/", &created));
    // Deepest first means that removing in list order empties each child before its parent is
    // tried.
    EXPECT_EQ(created, (QStringList{root + "/a/b/c", root + "/a/b", root + "/a"}));
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());

    // Everything exists already: nothing recorded.
    QStringList again;
    // A path that already exists counts as success and records nothing.
    EXPECT_TRUE(createDirs(root + "/a/b/c", &again));
    EXPECT_TRUE(again.isEmpty());
    // A null list is accepted when the caller does not need the record. Folder d is not recorded
    // anywhere, so it must be removed by hand later.
    EXPECT_TRUE(createDirs(root + "/a/b/d", nullptr));

    // A file in the way fails.
    ASSERT_TRUE(writeBytes(root + "/file", "x"));
    QStringList blocked;
    // A file standing where a folder is needed makes the call fail, and nothing is recorded
    // because nothing was created.
    EXPECT_FALSE(createDirs(root + "/file/sub", &blocked));
    EXPECT_TRUE(blocked.isEmpty());
    // A blank path and the root folder are both refused.
    EXPECT_FALSE(createDirs("   ", nullptr));
    EXPECT_FALSE(createDirs("/", nullptr));

    // A folder that still holds a file stays listed, the others go.
    ASSERT_TRUE(writeBytes(root + "/a/b/c/tile.png", "x"));
    QStringList list = created;
    // False because c still holds a file, and b and a hold c. Every folder that stays keeps its
    // place in the list.
    EXPECT_FALSE(removeDirs(list));
    EXPECT_EQ(list, created);  // c is not empty, so b and a are not either
    QFile::remove(root + "/a/b/c/tile.png");
    QDir().rmdir(root + "/a/b/d");
    // Now every listed folder goes, and the list is emptied.
    EXPECT_TRUE(removeDirs(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/a"));
}

// Blanks around each path component are trimmed, so " x / y " creates x/y under the current folder
// and records absolute paths.
TEST(Dirs, RelativePathsStartAtTheCurrentFolder)
{
    TempFolder dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.root()));
    QStringList created;
    const bool ok = createDirs(" x / y ", &created);
    // The previous folder is restored before any check and before dir's destructor removes the
    // temporary folder, so the process never keeps a deleted folder as its current one.
    QDir::setCurrent(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(created, (QStringList{dir.root() + "/x/y", dir.root() + "/x"}));
}
