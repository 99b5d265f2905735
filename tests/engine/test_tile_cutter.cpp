// Tile cutting, naming and writing.
#include "export_fixtures.h"
#include "internal/tile_exporter_access.h"
#include "internal/tile_exporter_steps.h"
#include "messages.h"
#include "tile_exporter.h"
#include "tile_names.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

using namespace tessaryx::export_fixtures;

// Each mask is checked with its message preset to a sentinel, so a mask that passes must also
// leave the message alone. The cases accept a drive letter only at the very start and refuse a
// colon elsewhere or after a digit. The empty mask must report both placeholders missing.
TEST(TileMask, Check)
{
    const struct {
        const char* mask;
        bool ok;
        QString message;
    } cases[] = {
        {"%z\\tile-%x-%y", true, {}},
        {"%Z/%X/%Y", true, {}},
        {"  %x_%y  ", true, {}},
        {"C:\\tiles\\%z\\%x-%y", true, {}},
        {"c:/tiles/%x-%y", true, {}},          // the drive letter is compared in upper case
        {"Карта/%z/%x-%y", true, {}},
        {"%z\\tile?-%x-%y", false, msg::MaskForbiddenChars},
        {"tiles\\C:\\%x-%y", false, msg::MaskForbiddenChars},
        {"1:\\%x-%y", false, msg::MaskForbiddenChars},
        {"%x-%y|", false, msg::MaskForbiddenChars},
        {"\"%x-%y\"", false, msg::MaskForbiddenChars},
        {"a*<b>%x%y", false, msg::MaskForbiddenChars},
        {"%z\\tile", false, msg::MaskNoXY},
        {"%z\\tile-%x", false, msg::MaskNoY},
        {"%z\\tile-%y", false, msg::MaskNoX},
        {"", false, msg::MaskNoXY},
    };
    for (const auto& c : cases) {
        QString message = QStringLiteral("untouched");
        EXPECT_EQ(checkTileNameMask(QString::fromUtf8(c.mask), message), c.ok) << c.mask;
        EXPECT_EQ(message, c.ok ? QStringLiteral("untouched") : c.message) << c.mask;
    }
    // The forbidden-characters message must end with the listed characters, each followed by a
    // space.
    EXPECT_TRUE(msg::MaskForbiddenChars.endsWith(QStringLiteral("\" < > | ")));
}

// One level of a 10 x 10 picture, with zoom 3 as both source and maximum, gives the single tile
// 0-0. Each case checks the returned path, the only file on disk and its band count: 3 for JPEG
// and 4 for PNG. Upper-case placeholders act like lower-case ones, and the expected names use
// forward slashes even where the template has backslashes.
TEST(TileNames, PlaceholdersAndExtensions)
{
    const struct {
        const char* mask;
        TileFormat format;
        const char* file;
    } cases[] = {
        {"%z/tile-%x-%y", TileFormat::Png, "3/tile-0-0.png"},
        {"%Z\\%X\\%Y", TileFormat::Png, "3/0/0.png"},
        {"%z/%x.%y", TileFormat::Png, "3/0.0"},        // a dot after the last separator is an extension
        {"t.d/%x-%y", TileFormat::Jpeg, "t.d/0-0.jpg"}, // a dot in a directory is not
        {"%x-%y", TileFormat::Jpeg, "0-0.jpg"},
    };
    // The colour is constant, so only names, extensions and band counts matter here.
    DatasetPtr raster = makeRgba(10, 10, [](int, int) { return opaque(1, 2, 3); });
    for (const auto& c : cases) {
        // A fresh folder per case, so filesUnder sees only this case's output.
        test_util::TempFolder folder;
        QStringList dirs, files;
        const QString nameTemplate = folder.root() + QStringLiteral("\\") + QString::fromUtf8(c.mask);
        // Source zoom 3, maximum 3, one level. Filling is on only for JPEG, with white as its
        // colour, so PNG keeps its alpha.
        ASSERT_TRUE(cutTiles(raster.get(), 3, 3, 1, nameTemplate, c.format, nullptr, nullptr, c.format == TileFormat::Jpeg, 0xFFFFFF,
                             dirs, files));
        EXPECT_EQ(files, QStringList{folder.path(QString::fromUtf8(c.file))}) << c.mask;
        EXPECT_EQ(filesUnder(folder.root()), QStringList{QString::fromUtf8(c.file)}) << c.mask;
        DatasetPtr tile = openRaster(files.value(0));
        ASSERT_TRUE(tile) << c.mask;
        EXPECT_EQ(GDALGetRasterCount(tile.get()), c.format == TileFormat::Jpeg ? 3 : 4);
    }
}

// Two 256 x 256 windows are cut from a 300 x 300 raster. The first lies wholly inside it; the
// second starts at column 256, so only its first 44 columns have pixels. PNG without fill keeps
// alpha as read and leaves the rest transparent. JPEG with fill is expected to paint alpha 128
// wholly in the fill colour, keep alpha 129 as its own red and fill the missing part too.
TEST(TileWrite, EdgesAndTransparencyInPNGAndJPEG)
{
    // Red; the left 100 columns have alpha 128, the rest 129.
    DatasetPtr raster = makeRgba(300, 300, [](int x, int) { return Rgba{200, 0, 0, (unsigned char)(x < 100 ? 128 : 129)}; });
    test_util::TempFolder folder;
    const struct {
        const char* driver;
        bool fill;
        uint32_t colour;
        Rgba left, right, outside;  // x 50, x 200 of the first tile; x 100 of the second
    } cases[] = {
        {"PNG", false, 0, {200, 0, 0, 128}, {200, 0, 0, 129}, {0, 0, 0, 0}},
        {"JPEG", true, 0xFFFFFF, opaque(255, 255, 255), opaque(200, 0, 0), opaque(255, 255, 255)},
        {"JPEG", true, 0xFF0000, opaque(0, 0, 255), opaque(200, 0, 0), opaque(0, 0, 255)},  // 0x00BBGGRR
    };
    for (const auto& c : cases) {
        // The driver doubles as the extension, so the PNG and JPEG cases write separate files in
        // the one shared folder.
        const QString first = folder.path(QStringLiteral("a.") + c.driver);
        const QString second = folder.path(QStringLiteral("b.") + c.driver);
        writeTile(raster.get(), 0, 0, 256, 256, 256, 256, QLatin1String(c.driver), first, c.fill, c.colour);
        writeTile(raster.get(), 256, 0, 256, 256, 256, 256, QLatin1String(c.driver), second, c.fill, c.colour);
        DatasetPtr a = openRaster(first);
        DatasetPtr b = openRaster(second);
        ASSERT_TRUE(a && b) << c.driver;
        // Colour channels may differ by up to 8 to absorb JPEG loss; alpha must match exactly.
        const auto near = [](const Rgba& got, const Rgba& want) {
            return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 && std::abs(got.b - want.b) <= 8 &&
                   got.a == want.a;
        };
        EXPECT_PRED2(near, pixelAt(a.get(), 50, 100), c.left) << c.driver;
        EXPECT_PRED2(near, pixelAt(a.get(), 200, 100), c.right) << c.driver;
        EXPECT_PRED2(near, pixelAt(b.get(), 20, 100), c.right) << c.driver;  // raster x 276
        // Tile x 100 is raster x 356, past the raster's 300 columns.
        EXPECT_PRED2(near, pixelAt(b.get(), 100, 100), c.outside) << c.driver;
    }
}

TEST(TileCut, LowerLevelsScaleDownTheirWindows)
{
    // Pixel (x, y) holds red x / 4 and green y / 4, so a tile of level 0 cut
    // from level 2 shows red i and green j at its pixel (i, j).
    DatasetPtr raster = makeRgba(1024, 1024, [](int x, int y) {
        return opaque((unsigned char)(x / 4), (unsigned char)(y / 4), 7);
    });
    test_util::TempFolder folder;
    QStringList dirs, files;
    // Source zoom 2, maximum 2 and three levels give levels 2, 1 and 0: 4 x 4 tiles, then 2 x 2,
    // then one, 21 files in all.
    ASSERT_TRUE(cutTiles(raster.get(), 2, 2, 3, folder.root() + QStringLiteral("/%z/%x-%y"), TileFormat::Png, nullptr, nullptr,
                         false, 0, dirs, files));
    EXPECT_EQ(files.size(), 16 + 4 + 1);
    // Level 1 halves the scale: tile 1-0 starts at level-2 pixel 512, so its pixel (100, 40) maps
    // to (512 + 200, 80). Level 0 quarters it: (100, 40) maps to (400, 160), which is red 100 and
    // green 40.
    const struct {
        const char* file;
        int x, y;
        Rgba pixel;
    } cases[] = {
        {"2/0-0.png", 0, 0, opaque(0, 0, 7)},
        {"2/3-1.png", 100, 40, opaque((768 + 100) / 4, (256 + 40) / 4, 7)},
        {"1/1-0.png", 100, 40, opaque((512 + 200) / 4, 80 / 4, 7)},
        {"0/0-0.png", 100, 40, opaque(100, 40, 7)},
        {"0/0-0.png", 255, 255, opaque(255, 255, 7)},
    };
    for (const auto& c : cases) {
        DatasetPtr tile = openRaster(folder.path(QLatin1String(c.file)));
        ASSERT_TRUE(tile) << c.file;
        EXPECT_EQ(pixelAt(tile.get(), c.x, c.y), c.pixel) << c.file;
    }
    // Directories newest first.
    EXPECT_EQ(dirs, (QStringList{folder.path(QStringLiteral("0")), folder.path(QStringLiteral("1")),
                                 folder.path(QStringLiteral("2"))}));
}

TEST(TileCut, LevelZeroFromZoom23)
{
    // One tile of level 0 covers 2^31 pixels of zoom 23: beyond 32 bits.
    DatasetPtr raster = makeRgba(10, 10, [](int, int) { return opaque(9, 8, 7); });
    test_util::TempFolder folder;
    QStringList dirs, files;
    // Source zoom 23 with maximum 1 and two levels gives levels 1 and 0, one tile each. The mask
    // has no folder part, so both files land in the root.
    ASSERT_TRUE(cutTiles(raster.get(), 23, 1, 2, folder.root() + QStringLiteral("/%z-%x-%y"), TileFormat::Png, nullptr, nullptr,
                         false, 0, dirs, files));
    EXPECT_EQ(filesUnder(folder.root()), (QStringList{QStringLiteral("0-0-0.png"), QStringLiteral("1-0-0.png")}));
    DatasetPtr tile = openRaster(folder.path(QStringLiteral("0-0-0.png")));
    ASSERT_TRUE(tile);
    // The picture shrinks to a single pixel rather than vanishing.
    EXPECT_EQ(pixelAt(tile.get(), 0, 0), opaque(9, 8, 7));
    // Pixel (1, 0) must stay transparent, since the shrunk picture covers only the first pixel.
    EXPECT_EQ(pixelAt(tile.get(), 1, 0).a, 0);
}

// Each case must throw ExportError with a message built from its numbers before any tile is
// written. ZoomAboveSource takes the maximum first, then the source. The test expects -1 and 24 to
// be out of range, while 23 is accepted as a source.
TEST(TileCut, ImpossibleLevelsAreRefused)
{
    DatasetPtr raster = makeRgba(20, 20, [](int, int) { return opaque(1, 1, 1); });
    test_util::TempFolder folder;
    const struct {
        int src, max;
        QString message;
    } cases[] = {
        {10, 11, msg::ZoomAboveSource.arg(11).arg(10)},
        {10, -1, msg::ZoomOutOfRange.arg(-1)},
        {23, 24, msg::ZoomOutOfRange.arg(24)},
    };
    for (const auto& c : cases) {
        QStringList dirs, files;
        try {
            cutTiles(raster.get(), c.src, c.max, 1, folder.root() + QStringLiteral("/%z/%x-%y"), TileFormat::Png, nullptr, nullptr,
                     false, 0, dirs, files);
            // Reached only if cutTiles returned without throwing.
            ADD_FAILURE() << c.max << ": no error";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(files.isEmpty());
    }
    // Nothing may reach the disk, not even a level folder.
    EXPECT_TRUE(filesUnder(folder.root()).isEmpty());
}

// Each test gets its own temporary folder. savePicture writes p.png there, and outDir names a
// folder "out" in it that the exporter has to create itself.
class ExportRun : public ::testing::Test {
protected:
    test_util::TempFolder m_folder;

    QString savePicture(int w, int h, const PixelFunc& f) { return savePng(m_folder, QStringLiteral("p.png"), w, h, f); }
    QString outDir() const { return m_folder.path(QStringLiteral("out")); }
};

// Zoom 10 of a 1000 x 600 picture gives 4 x 3 tiles, that is 1000 / 256 and 600 / 256 rounded up.
// Zoom 9 halves the picture to 500 x 300, or 2 x 2 tiles. That makes 16 in all, which tileCount
// reports once warp has run.
TEST_F(ExportRun, PictureWithoutControlPoints)
{
    // Red x / 2 and green y / 2 (mod 256) show where each tile pixel comes from.
    TileExporter exporter;
    exporter.setFileName(savePicture(1000, 600, [](int x, int y) {
        return opaque((unsigned char)((x / 2) % 256), (unsigned char)((y / 2) % 256), 50);
    }));
    exporter.setMaxZoom(10);
    exporter.setZoomCount(2);
    exporter.setTileNameTemplate(outDir() + QStringLiteral("\\%z/tile-%x-%y"));
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(exporter.tileCount(), 16);
    QStringList reported;
    // Installed after warp and before execute. The cancel flag is left alone, so every tile is
    // written.
    exporter.onTileCreated = [&](TileExporter* sender, const QString& file, int z, int x, int y, bool&) {
        EXPECT_EQ(sender, &exporter);
        EXPECT_TRUE(QFile::exists(file));
        reported << QStringLiteral("%1/tile-%2-%3.png").arg(z).arg(x).arg(y);
    };
    ASSERT_TRUE(exporter.execute());

    // Tiles are expected row by row and left to right, highest level first, both in the callback
    // and in createdFiles.
    QStringList expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expected << QStringLiteral("10/tile-%1-%2.png").arg(x).arg(y);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            expected << QStringLiteral("9/tile-%1-%2.png").arg(x).arg(y);
    EXPECT_EQ(reported, expected);
    QStringList listed;
    for (const QString& f : exporter.createdFiles())
        listed << QDir(outDir()).relativeFilePath(f);
    EXPECT_EQ(listed, expected);
    // The disk listing is compared with the same names in sorted order.
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(filesUnder(outDir()), sorted);

    // Level 10 tile (3, 2) starts at picture (768, 512), so its pixel (231, 87) is (999, 599): red
    // 499 % 256 = 243, green 299 % 256 = 43. Level 9 doubles the scale, so tile (1, 1) pixel (243,
    // 43) is picture (998, 598) with the same colour. One step further falls off the picture.
    const struct {
        const char* file;
        int x, y;
        Rgba pixel;
    } pixels[] = {
        {"10/tile-1-0.png", 5, 7, opaque(130, 3, 50)},       // picture (261, 7)
        {"10/tile-3-2.png", 231, 87, opaque(243, 43, 50)},   // picture (999, 599), its last pixel
        {"10/tile-3-2.png", 232, 87, Rgba{0, 0, 0, 0}},     // beyond the picture
        {"10/tile-3-2.png", 231, 88, Rgba{0, 0, 0, 0}},
        {"9/tile-0-0.png", 100, 50, opaque(100, 50, 50)},    // picture (200, 100)
        {"9/tile-1-1.png", 243, 43, opaque(243, 43, 50)},    // picture (998, 598)
        {"9/tile-1-1.png", 244, 44, Rgba{0, 0, 0, 0}},
    };
    for (const auto& p : pixels) {
        DatasetPtr tile = openRaster(QDir(outDir()).filePath(QLatin1String(p.file)));
        ASSERT_TRUE(tile) << p.file;
        EXPECT_EQ(pixelAt(tile.get(), p.x, p.y), p.pixel) << p.file << " " << p.x << "," << p.y;
    }
}

// Five levels are asked for from zoom 1, but only 1 and 0 exist. A 300 x 200 picture is 2 x 1
// tiles at zoom 1 and one tile at zoom 0, 3 in all, and no file is made for a negative level.
TEST_F(ExportRun, LevelsBelowZeroAreNotCut)
{
    TileExporter exporter;
    exporter.setFileName(savePicture(300, 200, [](int, int) { return opaque(1, 1, 1); }));
    exporter.setMaxZoom(1);
    exporter.setZoomCount(5);
    exporter.setTileNameTemplate(outDir() + QStringLiteral("/%z-%x-%y"));
    ASSERT_TRUE(exporter.warp());
    EXPECT_EQ(exporter.tileCount(), 3);
    ASSERT_TRUE(exporter.execute());
    EXPECT_EQ(filesUnder(outDir()), (QStringList{QStringLiteral("0-0-0.png"), QStringLiteral("1-0-0.png"),
                                              QStringLiteral("1-1-0.png")}));
}

// A 600 x 300 picture at zoom 5 makes 3 x 2 tiles, and the callback cancels on its third call. The
// third tile is already on disk when it is reported. Without clean-up three files stay and both
// folders are listed, the level folder before out; with clean-up, out itself is gone and both
// lists are empty.
TEST_F(ExportRun, CancelOnTheThirdTile)
{
    for (bool cleanUp : {false, true}) {
        test_util::TempFolder folder;
        const QString out = folder.path(QStringLiteral("out"));
        TileExporter exporter;
        exporter.setFileName(savePicture(600, 300, [](int, int) { return opaque(1, 1, 1); }));
        // Both runs keep FastOpen and differ only in CleanUpOnCancel.
        exporter.setOptions(cleanUp ? ExportOptions(ExportOption::FastOpen) | ExportOption::CleanUpOnCancel : ExportOptions(ExportOption::FastOpen));
        exporter.setMaxZoom(5);
        exporter.setZoomCount(1);
        exporter.setTileNameTemplate(out + QStringLiteral("/%z/%x-%y"));
        int calls = 0;
        exporter.onTileCreated = [&](TileExporter*, const QString&, int, int, int, bool& cancel) { cancel = ++calls == 3; };
        EXPECT_FALSE(exporter.execute()) << cleanUp;
        EXPECT_EQ(calls, 3);
        if (cleanUp) {
            EXPECT_FALSE(QFileInfo::exists(out));
            EXPECT_TRUE(exporter.createdFiles().isEmpty());
            EXPECT_TRUE(exporter.createdDirs().isEmpty());
        } else {
            EXPECT_EQ(filesUnder(out), (QStringList{QStringLiteral("5/0-0.png"), QStringLiteral("5/1-0.png"),
                                                    QStringLiteral("5/2-0.png")}));
            EXPECT_EQ(exporter.createdFiles().size(), 3);
            EXPECT_EQ(exporter.createdDirs(), (QStringList{out + QStringLiteral("/5"), out}));
        }
    }
}

// A write failure is thrown as ExportError rather than returned as false. With clean-up,
// everything the run made is removed, but a file the test itself put there survives.
TEST_F(ExportRun, TilesThatCannotBeWrittenAreErrors)
{
    struct Case {
        const char* what;
        bool cleanUp;
        std::function<void(const QString& out)> block;  // makes the place unusable
        std::function<QString(const QString& out)> message;
        QStringList left;  // files under out afterwards
    };
    const QString picture = savePicture(600, 300, [](int, int) { return opaque(1, 1, 1); });
    const Case cases[] = {
        {"tile file is a folder", false,
         [](const QString& out) { QDir().mkpath(out + QStringLiteral("/5/1-0.png/x")); },
         [](const QString& out) { return msg::CannotWriteTile.arg(out + QStringLiteral("/5/1-0.png")); },
         {QStringLiteral("5/0-0.png")}},
        {"tile file is a folder, clean-up", true,
         [](const QString& out) { QDir().mkpath(out + QStringLiteral("/5/1-0.png/x")); },
         [](const QString& out) { return msg::CannotWriteTile.arg(out + QStringLiteral("/5/1-0.png")); },
         {}},
        {"level folder is a file", true,
         [](const QString& out) {
             // out is made first so that a plain file 5 can sit where the level folder belongs.
             QDir().mkpath(out);
             test_util::writeBytes(out + QStringLiteral("/5"), "x");
         },
         [](const QString& out) { return msg::CannotCreateDir.arg(out + QStringLiteral("/5")); },
         {QStringLiteral("5")}},
    };
    for (const Case& c : cases) {
        test_util::TempFolder folder;
        const QString out = folder.path(QStringLiteral("out"));
        c.block(out);
        TileExporter exporter;
        exporter.setFileName(picture);
        exporter.setOptions(c.cleanUp ? ExportOptions(ExportOption::FastOpen) | ExportOption::CleanUpOnCancel : ExportOptions(ExportOption::FastOpen));
        exporter.setMaxZoom(5);
        exporter.setZoomCount(1);
        exporter.setTileNameTemplate(out + QStringLiteral("/%z/%x-%y"));
        try {
            exporter.execute();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ExportError& e) {
            // The message names the file or folder (GDAL's reason may follow).
            EXPECT_TRUE(e.message().startsWith(c.message(out))) << c.what << ": " << e.what();
        }
        // The failed tile leaves no file. What remains is either the tiles written before it or
        // the blocking file.
        EXPECT_EQ(filesUnder(out), c.left) << c.what;
    }
}

// With control points, prepare derives sourceZoom. Asking for one level above it yields a tile
// count of 0, and execute throws before out is created.
TEST_F(ExportRun, MaxZoomAboveTheSourceLevelIsRefused)
{
    LinearMap map;
    TileExporter exporter;
    exporter.setFileName(savePicture(map.width, map.height, [](int, int) { return opaque(1, 1, 1); }));
    exporter.setControlPoints(map.controlPoints());
    exporter.prepare();
    exporter.setMaxZoom(exporter.sourceZoom() + 1);
    exporter.setZoomCount(2);
    exporter.setTileNameTemplate(outDir() + QStringLiteral("/%z/%x-%y"));
    EXPECT_EQ(exporter.tileCount(), 0);
    EXPECT_THROW(exporter.execute(), ExportError);
    EXPECT_FALSE(QFileInfo::exists(outDir()));
}

// No maximum is set, yet the tile is looked for at the source zoom that prepare derived.
TEST_F(ExportRun, GeoreferencedMarkLandsWhereTheGridSays)
{
    // A 3 x 3 red mark centred on pixel (61, 41) of a linear longitude/latitude grid.
    LinearMap map;
    TileExporter exporter;
    exporter.setFileName(savePicture(map.width, map.height, [](int x, int y) {
        return (x >= 60 && x <= 62 && y >= 40 && y <= 42) ? opaque(255, 0, 0) : opaque(255, 255, 255);
    }));
    exporter.setControlPoints(map.controlPoints());
    exporter.prepare();
    const int zoom = exporter.sourceZoom();
    exporter.setZoomCount(1);
    exporter.setTileNameTemplate(outDir() + QStringLiteral("/%z/%x/%y"));
    ASSERT_TRUE(exporter.execute());
    // Every tile counted beforehand is written.
    EXPECT_EQ(exporter.createdFiles().size(), exporter.tileCount());

    int tx, ty, ox, oy;
    // Pixel centre (61.5, 41.5) goes through the grid to a tile and a pixel offset inside it. The
    // red centroid must lie within a pixel of that offset's centre.
    lonLatToTile(zoom, nullptr, map.lon(61.5), map.lat(41.5), tx, ty, ox, oy);
    DatasetPtr tile = openRaster(outDir() + QStringLiteral("/%1/%2/%3.png").arg(zoom).arg(tx).arg(ty));
    ASSERT_TRUE(tile) << tx << "/" << ty;
    double cx, cy;
    redCentroid(tile.get(), cx, cy);
    EXPECT_NEAR(cx, ox + 0.5, 1.0);
    EXPECT_NEAR(cy, oy + 0.5, 1.0);
}

}  // namespace
