// Tile cutting, naming and writing.
#include "export_fixtures.h"
#include "tile_exporter.h"
#include "messages.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace e2;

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
        {"%z\\tile?-%x-%y", false, kvtstr::MaskForbiddenChars},
        {"tiles\\C:\\%x-%y", false, kvtstr::MaskForbiddenChars},
        {"1:\\%x-%y", false, kvtstr::MaskForbiddenChars},
        {"%x-%y|", false, kvtstr::MaskForbiddenChars},
        {"\"%x-%y\"", false, kvtstr::MaskForbiddenChars},
        {"a*<b>%x%y", false, kvtstr::MaskForbiddenChars},
        {"%z\\tile", false, kvtstr::MaskNoXY},
        {"%z\\tile-%x", false, kvtstr::MaskNoY},
        {"%z\\tile-%y", false, kvtstr::MaskNoX},
        {"", false, kvtstr::MaskNoXY},
    };
    for (const auto& c : cases) {
        QString message = QStringLiteral("untouched");
        EXPECT_EQ(CheckTileNameMask(QString::fromUtf8(c.mask), message), c.ok) << c.mask;
        EXPECT_EQ(message, c.ok ? QStringLiteral("untouched") : c.message) << c.mask;
    }
    EXPECT_TRUE(kvtstr::MaskForbiddenChars.endsWith(QStringLiteral("\" < > | ")));
}

TEST(TileNames, PlaceholdersAndExtensions)
{
    const struct {
        const char* mask;
        TKVTileFormat format;
        const char* file;
    } cases[] = {
        {"%z/tile-%x-%y", ktfPNG, "3/tile-0-0.png"},
        {"%Z\\%X\\%Y", ktfPNG, "3/0/0.png"},
        {"%z/%x.%y", ktfPNG, "3/0.0"},        // a dot after the last separator is an extension
        {"t.d/%x-%y", ktfJPEG, "t.d/0-0.jpg"}, // a dot in a directory is not
        {"%x-%y", ktfJPEG, "0-0.jpg"},
    };
    TDataset raster = MakeRGBA(10, 10, [](int, int) { return Opaque(1, 2, 3); });
    for (const auto& c : cases) {
        testutil::TTempFolder folder;
        QStringList dirs, files;
        const QString nameTemplate = folder.Root() + QStringLiteral("\\") + QString::fromUtf8(c.mask);
        ASSERT_TRUE(CutTiles(H(raster), 3, 3, 1, nameTemplate, c.format, nullptr, nullptr, c.format == ktfJPEG, 0xFFFFFF,
                             dirs, files));
        EXPECT_EQ(files, QStringList{folder.Path(QString::fromUtf8(c.file))}) << c.mask;
        EXPECT_EQ(FilesUnder(folder.Root()), QStringList{QString::fromUtf8(c.file)}) << c.mask;
        TDataset tile = OpenRaster(files.value(0));
        ASSERT_TRUE(tile) << c.mask;
        EXPECT_EQ(GDALGetRasterCount(H(tile)), c.format == ktfJPEG ? 3 : 4);
    }
}

TEST(TileWrite, EdgesAndTransparencyInPNGAndJPEG)
{
    // Red; the left 100 columns have alpha 128, the rest 129.
    TDataset raster = MakeRGBA(300, 300, [](int x, int) { return TRGBA{200, 0, 0, (unsigned char)(x < 100 ? 128 : 129)}; });
    testutil::TTempFolder folder;
    const struct {
        const char* driver;
        bool fill;
        uint32_t colour;
        TRGBA left, right, outside;  // x 50, x 200 of the first tile; x 100 of the second
    } cases[] = {
        {"PNG", false, 0, {200, 0, 0, 128}, {200, 0, 0, 129}, {0, 0, 0, 0}},
        {"JPEG", true, 0xFFFFFF, Opaque(255, 255, 255), Opaque(200, 0, 0), Opaque(255, 255, 255)},
        {"JPEG", true, 0xFF0000, Opaque(0, 0, 255), Opaque(200, 0, 0), Opaque(0, 0, 255)},  // 0x00BBGGRR
    };
    for (const auto& c : cases) {
        const QString first = folder.Path(QStringLiteral("a.") + c.driver);
        const QString second = folder.Path(QStringLiteral("b.") + c.driver);
        WriteTile(H(raster), 0, 0, 256, 256, 256, 256, QLatin1String(c.driver), first, c.fill, c.colour);
        WriteTile(H(raster), 256, 0, 256, 256, 256, 256, QLatin1String(c.driver), second, c.fill, c.colour);
        TDataset a = OpenRaster(first);
        TDataset b = OpenRaster(second);
        ASSERT_TRUE(a && b) << c.driver;
        const auto near = [](const TRGBA& got, const TRGBA& want) {
            return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 && std::abs(got.b - want.b) <= 8 &&
                   got.a == want.a;
        };
        EXPECT_PRED2(near, PixelAt(H(a), 50, 100), c.left) << c.driver;
        EXPECT_PRED2(near, PixelAt(H(a), 200, 100), c.right) << c.driver;
        EXPECT_PRED2(near, PixelAt(H(b), 20, 100), c.right) << c.driver;  // raster x 276
        EXPECT_PRED2(near, PixelAt(H(b), 100, 100), c.outside) << c.driver;
    }
}

TEST(TileCut, LowerLevelsScaleDownTheirWindows)
{
    // Pixel (x, y) holds red x / 4 and green y / 4, so a tile of level 0 cut
    // from level 2 shows red i and green j at its pixel (i, j).
    TDataset raster = MakeRGBA(1024, 1024, [](int x, int y) {
        return Opaque((unsigned char)(x / 4), (unsigned char)(y / 4), 7);
    });
    testutil::TTempFolder folder;
    QStringList dirs, files;
    ASSERT_TRUE(CutTiles(H(raster), 2, 2, 3, folder.Root() + QStringLiteral("/%z/%x-%y"), ktfPNG, nullptr, nullptr,
                         false, 0, dirs, files));
    EXPECT_EQ(files.size(), 16 + 4 + 1);
    const struct {
        const char* file;
        int x, y;
        TRGBA pixel;
    } cases[] = {
        {"2/0-0.png", 0, 0, Opaque(0, 0, 7)},
        {"2/3-1.png", 100, 40, Opaque((768 + 100) / 4, (256 + 40) / 4, 7)},
        {"1/1-0.png", 100, 40, Opaque((512 + 200) / 4, 80 / 4, 7)},
        {"0/0-0.png", 100, 40, Opaque(100, 40, 7)},
        {"0/0-0.png", 255, 255, Opaque(255, 255, 7)},
    };
    for (const auto& c : cases) {
        TDataset tile = OpenRaster(folder.Path(QLatin1String(c.file)));
        ASSERT_TRUE(tile) << c.file;
        EXPECT_EQ(PixelAt(H(tile), c.x, c.y), c.pixel) << c.file;
    }
    // Directories newest first.
    EXPECT_EQ(dirs, (QStringList{folder.Path(QStringLiteral("0")), folder.Path(QStringLiteral("1")),
                                 folder.Path(QStringLiteral("2"))}));
}

TEST(TileCut, LevelZeroFromZoom23)
{
    // One tile of level 0 covers 2^31 pixels of zoom 23: beyond 32 bits.
    TDataset raster = MakeRGBA(10, 10, [](int, int) { return Opaque(9, 8, 7); });
    testutil::TTempFolder folder;
    QStringList dirs, files;
    ASSERT_TRUE(CutTiles(H(raster), 23, 1, 2, folder.Root() + QStringLiteral("/%z-%x-%y"), ktfPNG, nullptr, nullptr,
                         false, 0, dirs, files));
    EXPECT_EQ(FilesUnder(folder.Root()), (QStringList{QStringLiteral("0-0-0.png"), QStringLiteral("1-0-0.png")}));
    TDataset tile = OpenRaster(folder.Path(QStringLiteral("0-0-0.png")));
    ASSERT_TRUE(tile);
    // The picture shrinks to a single pixel rather than vanishing.
    EXPECT_EQ(PixelAt(H(tile), 0, 0), Opaque(9, 8, 7));
    EXPECT_EQ(PixelAt(H(tile), 1, 0).a, 0);
}

TEST(TileCut, ImpossibleLevelsAreRefused)
{
    TDataset raster = MakeRGBA(20, 20, [](int, int) { return Opaque(1, 1, 1); });
    testutil::TTempFolder folder;
    const struct {
        int src, max;
        QString message;
    } cases[] = {
        {10, 11, kvtstr::ZoomAboveSource.arg(11).arg(10)},
        {10, -1, kvtstr::ZoomOutOfRange.arg(-1)},
        {23, 24, kvtstr::ZoomOutOfRange.arg(24)},
    };
    for (const auto& c : cases) {
        QStringList dirs, files;
        try {
            CutTiles(H(raster), c.src, c.max, 1, folder.Root() + QStringLiteral("/%z/%x-%y"), ktfPNG, nullptr, nullptr,
                     false, 0, dirs, files);
            ADD_FAILURE() << c.max << ": no error";
        } catch (const EKVTError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_TRUE(files.isEmpty());
    }
    EXPECT_TRUE(FilesUnder(folder.Root()).isEmpty());
}

class TilerRun : public ::testing::Test {
protected:
    testutil::TTempFolder FFolder;

    QString Picture(int w, int h, const TPixelFunc& f) { return SavePNG(FFolder, QStringLiteral("p.png"), w, h, f); }
    QString Out() const { return FFolder.Path(QStringLiteral("out")); }
};

TEST_F(TilerRun, PictureWithoutControlPoints)
{
    // Red x / 2 and green y / 2 (mod 256) show where each tile pixel comes from.
    TKVTiler tiler;
    tiler.SetFileName(Picture(1000, 600, [](int x, int y) {
        return Opaque((unsigned char)((x / 2) % 256), (unsigned char)((y / 2) % 256), 50);
    }));
    tiler.SetMaxZoom(10);
    tiler.SetZoomCount(2);
    tiler.SetTileNameTemplate(Out() + QStringLiteral("\\%z/tile-%x-%y"));
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(tiler.TileCount(), 16);
    QStringList reported;
    tiler.OnCreateTile = [&](TKVTiler* sender, const QString& file, int z, int x, int y, bool&) {
        EXPECT_EQ(sender, &tiler);
        EXPECT_TRUE(QFile::exists(file));
        reported << QStringLiteral("%1/tile-%2-%3.png").arg(z).arg(x).arg(y);
    };
    ASSERT_TRUE(tiler.Execute());

    QStringList expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expected << QStringLiteral("10/tile-%1-%2.png").arg(x).arg(y);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            expected << QStringLiteral("9/tile-%1-%2.png").arg(x).arg(y);
    EXPECT_EQ(reported, expected);
    QStringList listed;
    for (const QString& f : tiler.CreatedFiles())
        listed << QDir(Out()).relativeFilePath(f);
    EXPECT_EQ(listed, expected);
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(FilesUnder(Out()), sorted);

    const struct {
        const char* file;
        int x, y;
        TRGBA pixel;
    } pixels[] = {
        {"10/tile-1-0.png", 5, 7, Opaque(130, 3, 50)},       // picture (261, 7)
        {"10/tile-3-2.png", 231, 87, Opaque(243, 43, 50)},   // picture (999, 599), its last pixel
        {"10/tile-3-2.png", 232, 87, TRGBA{0, 0, 0, 0}},     // beyond the picture
        {"10/tile-3-2.png", 231, 88, TRGBA{0, 0, 0, 0}},
        {"9/tile-0-0.png", 100, 50, Opaque(100, 50, 50)},    // picture (200, 100)
        {"9/tile-1-1.png", 243, 43, Opaque(243, 43, 50)},    // picture (998, 598)
        {"9/tile-1-1.png", 244, 44, TRGBA{0, 0, 0, 0}},
    };
    for (const auto& p : pixels) {
        TDataset tile = OpenRaster(QDir(Out()).filePath(QLatin1String(p.file)));
        ASSERT_TRUE(tile) << p.file;
        EXPECT_EQ(PixelAt(H(tile), p.x, p.y), p.pixel) << p.file << " " << p.x << "," << p.y;
    }
}

TEST_F(TilerRun, LevelsBelowZeroAreNotCut)
{
    TKVTiler tiler;
    tiler.SetFileName(Picture(300, 200, [](int, int) { return Opaque(1, 1, 1); }));
    tiler.SetMaxZoom(1);
    tiler.SetZoomCount(5);
    tiler.SetTileNameTemplate(Out() + QStringLiteral("/%z-%x-%y"));
    ASSERT_TRUE(tiler.Warp());
    EXPECT_EQ(tiler.TileCount(), 3);
    ASSERT_TRUE(tiler.Execute());
    EXPECT_EQ(FilesUnder(Out()), (QStringList{QStringLiteral("0-0-0.png"), QStringLiteral("1-0-0.png"),
                                              QStringLiteral("1-1-0.png")}));
}

TEST_F(TilerRun, CancelOnTheThirdTile)
{
    for (bool cleanUp : {false, true}) {
        testutil::TTempFolder folder;
        const QString out = folder.Path(QStringLiteral("out"));
        TKVTiler tiler;
        tiler.SetFileName(Picture(600, 300, [](int, int) { return Opaque(1, 1, 1); }));
        tiler.SetOptions(cleanUp ? TKVTOptions(ktoFastOpen) | ktoCleanUpOnCancel : TKVTOptions(ktoFastOpen));
        tiler.SetMaxZoom(5);
        tiler.SetZoomCount(1);
        tiler.SetTileNameTemplate(out + QStringLiteral("/%z/%x-%y"));
        int calls = 0;
        tiler.OnCreateTile = [&](TKVTiler*, const QString&, int, int, int, bool& cancel) { cancel = ++calls == 3; };
        EXPECT_FALSE(tiler.Execute()) << cleanUp;
        EXPECT_EQ(calls, 3);
        if (cleanUp) {
            EXPECT_FALSE(QFileInfo::exists(out));
            EXPECT_TRUE(tiler.CreatedFiles().isEmpty());
            EXPECT_TRUE(tiler.CreatedDirs().isEmpty());
        } else {
            EXPECT_EQ(FilesUnder(out), (QStringList{QStringLiteral("5/0-0.png"), QStringLiteral("5/1-0.png"),
                                                    QStringLiteral("5/2-0.png")}));
            EXPECT_EQ(tiler.CreatedFiles().size(), 3);
            EXPECT_EQ(tiler.CreatedDirs(), (QStringList{out + QStringLiteral("/5"), out}));
        }
    }
}

TEST_F(TilerRun, TilesThatCannotBeWrittenAreErrors)
{
    struct TCase {
        const char* what;
        bool cleanUp;
        std::function<void(const QString& out)> block;  // makes the place unusable
        std::function<QString(const QString& out)> message;
        QStringList left;  // files under out afterwards
    };
    const QString picture = Picture(600, 300, [](int, int) { return Opaque(1, 1, 1); });
    const TCase cases[] = {
        {"tile file is a folder", false,
         [](const QString& out) { QDir().mkpath(out + QStringLiteral("/5/1-0.png/x")); },
         [](const QString& out) { return kvtstr::CannotWriteTile.arg(out + QStringLiteral("/5/1-0.png")); },
         {QStringLiteral("5/0-0.png")}},
        {"tile file is a folder, clean-up", true,
         [](const QString& out) { QDir().mkpath(out + QStringLiteral("/5/1-0.png/x")); },
         [](const QString& out) { return kvtstr::CannotWriteTile.arg(out + QStringLiteral("/5/1-0.png")); },
         {}},
        {"level folder is a file", true,
         [](const QString& out) {
             QDir().mkpath(out);
             testutil::WriteBytes(out + QStringLiteral("/5"), "x");
         },
         [](const QString& out) { return kvtstr::CannotCreateDir.arg(out + QStringLiteral("/5")); },
         {QStringLiteral("5")}},
    };
    for (const TCase& c : cases) {
        testutil::TTempFolder folder;
        const QString out = folder.Path(QStringLiteral("out"));
        c.block(out);
        TKVTiler tiler;
        tiler.SetFileName(picture);
        tiler.SetOptions(c.cleanUp ? TKVTOptions(ktoFastOpen) | ktoCleanUpOnCancel : TKVTOptions(ktoFastOpen));
        tiler.SetMaxZoom(5);
        tiler.SetZoomCount(1);
        tiler.SetTileNameTemplate(out + QStringLiteral("/%z/%x-%y"));
        try {
            tiler.Execute();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EKVTError& e) {
            // The message names the file or folder (GDAL's reason may follow).
            EXPECT_TRUE(e.Message().startsWith(c.message(out))) << c.what << ": " << e.what();
        }
        EXPECT_EQ(FilesUnder(out), c.left) << c.what;
    }
}

TEST_F(TilerRun, MaxZoomAboveTheSourceLevelIsRefused)
{
    TLinearMap map;
    TKVTiler tiler;
    tiler.SetFileName(Picture(map.Width, map.Height, [](int, int) { return Opaque(1, 1, 1); }));
    map.AddGCPs(tiler.GCPs());
    tiler.Prepare();
    tiler.SetMaxZoom(tiler.SrcZoom() + 1);
    tiler.SetZoomCount(2);
    tiler.SetTileNameTemplate(Out() + QStringLiteral("/%z/%x-%y"));
    EXPECT_EQ(tiler.TileCount(), 0);
    EXPECT_THROW(tiler.Execute(), EKVTError);
    EXPECT_FALSE(QFileInfo::exists(Out()));
}

TEST_F(TilerRun, GeoreferencedMarkLandsWhereTheGridSays)
{
    // A 3 x 3 red mark centred on pixel (61, 41) of a linear longitude/latitude grid.
    TLinearMap map;
    TKVTiler tiler;
    tiler.SetFileName(Picture(map.Width, map.Height, [](int x, int y) {
        return (x >= 60 && x <= 62 && y >= 40 && y <= 42) ? Opaque(255, 0, 0) : Opaque(255, 255, 255);
    }));
    map.AddGCPs(tiler.GCPs());
    tiler.Prepare();
    const int zoom = tiler.SrcZoom();
    tiler.SetZoomCount(1);
    tiler.SetTileNameTemplate(Out() + QStringLiteral("/%z/%x/%y"));
    ASSERT_TRUE(tiler.Execute());
    EXPECT_EQ(tiler.CreatedFiles().size(), tiler.TileCount());

    int tx, ty, ox, oy;
    LonLatToTile(zoom, nullptr, map.Lon(61.5), map.Lat(41.5), tx, ty, ox, oy);
    TDataset tile = OpenRaster(Out() + QStringLiteral("/%1/%2/%3.png").arg(zoom).arg(tx).arg(ty));
    ASSERT_TRUE(tile) << tx << "/" << ty;
    double cx, cy;
    RedCentroid(H(tile), cx, cy);
    EXPECT_NEAR(cx, ox + 0.5, 1.0);
    EXPECT_NEAR(cy, oy + 0.5, 1.0);
}

}  // namespace
