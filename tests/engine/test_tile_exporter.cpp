// The tiler's lifecycle: defaults, Open, Close, the Execute wrapper with
// cancellation, CleanUp and the MaxZoom setter.
#include "engine_test_util.h"
#include "tile_exporter.h"
#include "messages.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace testutil;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

std::function<double(int, int, int)> Gradient()
{
    return [](int band, int x, int y) { return (band * 40 + x + y) % 256; };
}

// A 300 x 200 RGB picture on disk, its tile folder and a tiler reading it.
class TilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPicture = FDir.Path("картинка.png");
        TDataset rgb = MakeMemDataset(300, 200, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, Gradient());
        ASSERT_TRUE(SaveDataset(H(rgb), FPicture, "PNG"));
        FTiler.SetFileName(FPicture);
    }

    QString Error(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const EKVTError& e) {
            return e.Message();
        }
        return "<no error>";
    }

    // Every file under the tile folder, relative to it.
    QStringList TileFiles() const
    {
        QStringList out;
        QDirIterator it(FDir.Path("tiles"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(FDir.Path("tiles")).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    // Ready to cut the untouched picture at zoom 1 (2 x 2 tiles of 256).
    void SetUpTiling()
    {
        FTiler.Prepare();
        FTiler.SetMaxZoom(1);
        FTiler.SetZoomCount(1);
        FTiler.SetTileNameTemplate(FDir.Path("tiles") + "\\%z/%x_%y");
    }

    TTempFolder FDir;
    QString FPicture;
    TKVTiler FTiler;
};

}  // namespace

TEST_F(TilerTest, Defaults)
{
    TKVTiler t;
    EXPECT_EQ(t.State(), ktsClosed);
    EXPECT_EQ(t.SrcZoom(), -1);
    EXPECT_EQ(t.MaxZoom(), -1);
    EXPECT_EQ(t.ZoomCount(), 0);
    EXPECT_EQ(t.FrameBounds(), TKVTRect{});
    EXPECT_EQ(t.FrameBounds().Left, -1);
    EXPECT_EQ(t.TileFormat(), ktfPNG);
    EXPECT_EQ(t.TileTransparency(), 0);
    EXPECT_EQ(t.TileTransparentColor(), 0xFFFFFFu);
    EXPECT_EQ(t.Options(), TKVTOptions(ktoFastOpen) | ktoCleanUpOnCancel);
    EXPECT_EQ(t.HTMLBackgroundMap(), mtNone);
    EXPECT_EQ(t.HTMLMapControls(), TKVTMapControls(mcTypeControl) | mcToolBar);
    EXPECT_EQ(t.GCPs().Count(), 0);
    EXPECT_FALSE(t.IsGeoReferenced());
    EXPECT_EQ(t.SourceDatasetH(), nullptr);
    EXPECT_EQ(t.WarpedDatasetH(), nullptr);
    EXPECT_EQ(t.TileCount(), 0);
    EXPECT_TRUE(t.Name().isEmpty());

    QObject owner;
    auto* owned = new TKVTiler(&owner);
    EXPECT_EQ(owned->parent(), &owner);  // freed with its owner
}

TEST_F(TilerTest, OpenFastMakesABlankWorkingRaster)
{
    FTiler.Open();
    EXPECT_EQ(FTiler.State(), ktsOpen);
    GDALDatasetH src = FTiler.SourceDatasetH();
    ASSERT_TRUE(src);
    EXPECT_EQ(GDALGetRasterXSize(src), 300);
    EXPECT_EQ(GDALGetRasterYSize(src), 200);
    EXPECT_EQ(GetColorModel(src), gcmRGBA);
    EXPECT_EQ(ReadBand(src, 1), std::vector<unsigned char>(300 * 200, 0));  // copied later, by Warp
    EXPECT_EQ(FTiler.FrameBounds(), (TKVTRect{0, 0, 299, 199}));
}

TEST_F(TilerTest, OpenWithoutFastOpenCopiesThePixels)
{
    FTiler.SetOptions(ktoCleanUpOnCancel);
    FTiler.Open();
    GDALDatasetH src = FTiler.SourceDatasetH();
    const auto red = ReadBand(src, 1);
    EXPECT_EQ(red[size_t(10 * 300 + 7)], Gradient()(1, 7, 10));
    EXPECT_EQ(ReadBand(src, 4), std::vector<unsigned char>(300 * 200, 255));
}

TEST_F(TilerTest, OpenFillsOnlyTheMissingFrameBounds)
{
    const struct {
        TKVTRect given;
        TKVTRect after;
    } cases[] = {
        {{-1, -1, -1, -1}, {0, 0, 299, 199}},
        {{10, -1, -1, 50}, {10, 0, 299, 50}},
        {{-1, 20, 100, -1}, {0, 20, 100, 199}},
        {{5, 6, 7, 8}, {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        TKVTiler t;
        t.SetFileName(FPicture);
        t.SetFrameBounds(c.given);
        t.Open();
        EXPECT_EQ(t.FrameBounds(), c.after);
    }
}

TEST_F(TilerTest, SecondOpenNamesTheTilerAndKeepsItsRasters)
{
    FTiler.Open();
    GDALDatasetH src = FTiler.SourceDatasetH();
    EXPECT_EQ(Error([&] { FTiler.Open(); }), QStringLiteral("Тайлер  уже открыт"));
    EXPECT_EQ(FTiler.State(), ktsOpen);
    EXPECT_EQ(FTiler.SourceDatasetH(), src);
    EXPECT_EQ(GDALGetRasterXSize(src), 300);

    FTiler.setObjectName("KVTiler1");
    FTiler.Prepare();
    EXPECT_EQ(Error([&] { FTiler.Open(); }), QStringLiteral("Тайлер KVTiler1 уже открыт"));
    EXPECT_EQ(FTiler.State(), ktsPrepared);
}

TEST_F(TilerTest, OpenFailures)
{
    const QString cannotOpen = "Не удалось открыть файл %1.\r\nФайл не существует или его формат не поддерживается";
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {FDir.Path("нет/такого.png"), cannotOpen.arg("такого.png")},
        {"C:\\карты\\план.tif", cannotOpen.arg("план.tif")},
        {"", cannotOpen.arg("")},
    };
    for (const auto& c : cases) {
        TKVTiler t;
        t.SetFileName(c.file);
        EXPECT_EQ(Error([&] { t.Open(); }), c.message);
        EXPECT_EQ(t.State(), ktsClosed);
        EXPECT_EQ(t.SourceDatasetH(), nullptr);
    }

    // A picture that cannot become RGBA is refused at Open, with or without
    // the fast option, so Warp never has to report it as a cancel.
    TDataset cmy = MakeMemDataset(4, 4, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(SaveDataset(H(cmy), FDir.Path("cmy.tif"), "GTiff"));
    for (TKVTOptions options : {TKVTOptions(ktoFastOpen), TKVTOptions()}) {
        TKVTiler t;
        t.SetFileName(FDir.Path("cmy.tif"));
        t.SetOptions(options);
        EXPECT_EQ(Error([&] { t.Open(); }), kvtstr::CannotConvertToRGBA);
        EXPECT_EQ(t.State(), ktsClosed);
    }
}

TEST_F(TilerTest, CloseReleasesRastersAndKeepsSettings)
{
    FTiler.Close();  // closed already: nothing happens
    EXPECT_EQ(FTiler.State(), ktsClosed);

    FTiler.GCPs().AddXY(30, 60, 1, 2);
    FTiler.SetTileFormat(ktfJPEG);
    FTiler.Open();
    FTiler.Close();
    EXPECT_EQ(FTiler.State(), ktsClosed);
    EXPECT_EQ(FTiler.SourceDatasetH(), nullptr);
    EXPECT_EQ(FTiler.WarpedDatasetH(), nullptr);
    EXPECT_EQ(FTiler.GCPs().Count(), 1);
    EXPECT_EQ(FTiler.TileFormat(), ktfJPEG);
    EXPECT_EQ(FTiler.FrameBounds(), (TKVTRect{0, 0, 299, 199}));
    FTiler.Open();  // opens again after Close
    EXPECT_EQ(FTiler.State(), ktsOpen);

    // A warped tiler closes too; the shared handle is released only once.
    FTiler.GCPs().Clear();
    FTiler.Close();
    SetUpTiling();
    ASSERT_TRUE(FTiler.Warp());
    EXPECT_EQ(FTiler.State(), ktsWarped);
    FTiler.Close();
    EXPECT_EQ(FTiler.State(), ktsClosed);
    EXPECT_EQ(FTiler.WarpedDatasetH(), nullptr);
}

TEST_F(TilerTest, SetMaxZoomMovesTheSourceZoomOnlyWithoutControlPoints)
{
    FTiler.SetMaxZoom(5);
    EXPECT_EQ(FTiler.MaxZoom(), 5);
    EXPECT_EQ(FTiler.SrcZoom(), 5);
    FTiler.GCPs().AddXY(30, 60, 1, 2);
    FTiler.SetMaxZoom(3);
    EXPECT_EQ(FTiler.MaxZoom(), 3);
    EXPECT_EQ(FTiler.SrcZoom(), 5);
}

TEST_F(TilerTest, PageBeforePrepareNamesTheTiler)
{
    FTiler.setObjectName("T");
    EXPECT_EQ(Error([&] { (void)FTiler.HTML(); }), QStringLiteral("Тайлер T не готов (не выполнен Prepare)"));
    EXPECT_EQ(FTiler.TileCount(), 0);
}

TEST_F(TilerTest, ExecuteFromOpenRunsTheEarlierSteps)
{
    FTiler.Open();
    FTiler.SetMaxZoom(1);
    FTiler.SetZoomCount(1);
    FTiler.SetTileNameTemplate(FDir.Path("tiles") + "/%z/%x_%y");
    QStringList reported;
    FTiler.OnCreateTile = [&](TKVTiler* sender, const QString& file, int zoom, int x, int y, bool& doCancel) {
        EXPECT_EQ(sender, &FTiler);
        EXPECT_FALSE(doCancel);
        reported << QString("%1/%2_%3 %4").arg(zoom).arg(x).arg(y).arg(QFileInfo(file).fileName());
    };
    ASSERT_TRUE(FTiler.Execute());
    EXPECT_EQ(FTiler.State(), ktsWarped);
    // 300 x 200 pixels at zoom 1: two tiles side by side.
    EXPECT_EQ(reported, (QStringList{"1/0_0 0_0.png", "1/1_0 1_0.png"}));
    EXPECT_EQ(TileFiles(), (QStringList{"1/0_0.png", "1/1_0.png"}));
    EXPECT_EQ(FTiler.CreatedFiles(), (QStringList{FDir.Path("tiles/1/0_0.png"), FDir.Path("tiles/1/1_0.png")}));
    EXPECT_EQ(FTiler.CreatedDirs(), (QStringList{FDir.Path("tiles/1"), FDir.Path("tiles")}));

    // The state stays warped: a second run with another mask starts new lists.
    FTiler.SetTileNameTemplate(FDir.Path("tiles") + "/again/%x-%y");
    ASSERT_TRUE(FTiler.Execute());
    EXPECT_EQ(FTiler.CreatedDirs(), (QStringList{FDir.Path("tiles/again")}));
    EXPECT_EQ(FTiler.CreatedFiles().size(), 2);
}

TEST_F(TilerTest, JpegTilesAreFilled)
{
    SetUpTiling();
    FTiler.SetTileFormat(ktfJPEG);
    FTiler.SetTileTransparentColor(0x0000FF);  // red
    ASSERT_TRUE(FTiler.Execute());
    // The corner of the second tile lies beyond the picture: the fill colour.
    TDataset tile(GDALOpen(GDALPath(FDir.Path("tiles/1/1_0.jpg")).constData(), GA_ReadOnly));
    ASSERT_TRUE(tile);
    EXPECT_GT(ReadBand(H(tile), 1)[255 * 256 + 255], 240);
    EXPECT_LT(ReadBand(H(tile), 2)[255 * 256 + 255], 15);
}

TEST_F(TilerTest, CancelOnTheFirstTile)
{
    for (bool cleanUp : {true, false}) {
        SCOPED_TRACE(cleanUp ? "with clean-up" : "without clean-up");
        TKVTiler t;
        t.SetFileName(FPicture);
        t.SetOptions(cleanUp ? TKVTOptions(ktoFastOpen) | ktoCleanUpOnCancel : TKVTOptions(ktoFastOpen));
        t.Prepare();
        t.SetMaxZoom(1);
        t.SetZoomCount(1);
        t.SetTileNameTemplate(FDir.Path("tiles") + "/%z/%x_%y");
        t.OnCreateTile = [](TKVTiler*, const QString&, int, int, int, bool& doCancel) { doCancel = true; };
        EXPECT_FALSE(t.Execute());
        EXPECT_EQ(t.State(), ktsWarped);
        if (cleanUp) {
            EXPECT_TRUE(t.CreatedFiles().isEmpty());
            EXPECT_TRUE(t.CreatedDirs().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(FDir.Path("tiles")));
        } else {
            EXPECT_EQ(t.CreatedFiles(), QStringList{FDir.Path("tiles/1/0_0.png")});
            EXPECT_EQ(t.CreatedDirs().size(), 2);
            EXPECT_EQ(TileFiles(), QStringList{"1/0_0.png"});
            EXPECT_TRUE(t.CleanUp());
            EXPECT_FALSE(QFileInfo::exists(FDir.Path("tiles")));
        }
    }
}

TEST_F(TilerTest, CancelledCopyWritesNoTileAndKeepsTheLists)
{
    SetUpTiling();
    ASSERT_TRUE(FTiler.Execute());
    const QStringList files = FTiler.CreatedFiles();

    // A new Prepare; the pixel copy is cancelled at its first report.
    FTiler.Prepare();
    FTiler.SetMaxZoom(1);
    FTiler.SetTileNameTemplate(FDir.Path("tiles") + "/other/%x_%y");
    int reports = 0;
    FTiler.OnPrepareProgress = [&](TKVTiler*, double, bool& cancel) {
        ++reports;
        cancel = true;
    };
    FTiler.SetOptions(ktoFastOpen);  // no clean-up: nothing may vanish either way
    FTiler.Close();
    FTiler.Open();
    EXPECT_FALSE(FTiler.Execute());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(FTiler.State(), ktsPrepared);
    EXPECT_EQ(FTiler.CreatedFiles(), files);
    EXPECT_FALSE(QFileInfo::exists(FDir.Path("tiles/other")));

    // Cancelling the copy left nothing behind that stops a later run.
    FTiler.OnPrepareProgress = nullptr;
    EXPECT_TRUE(FTiler.Execute());
    EXPECT_TRUE(QFileInfo::exists(FDir.Path("tiles/other/0_0.png")));
}

TEST_F(TilerTest, CleanUpPassesOverVanishedFiles)
{
    FTiler.SetOptions(ktoFastOpen);
    SetUpTiling();
    FTiler.OnCreateTile = [](TKVTiler*, const QString& file, int, int, int, bool& doCancel) {
        doCancel = file.endsWith("1_0.png");
    };
    ASSERT_FALSE(FTiler.Execute());
    ASSERT_EQ(FTiler.CreatedFiles().size(), 2);
    const QString gone = FTiler.CreatedFiles()[0];
    ASSERT_TRUE(QFile::remove(gone));  // someone else deleted it

    EXPECT_TRUE(FTiler.CleanUp());
    EXPECT_EQ(FTiler.CreatedFiles(), QStringList{gone});
    EXPECT_TRUE(FTiler.CreatedDirs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FDir.Path("tiles")));
    EXPECT_EQ(FTiler.State(), ktsWarped);  // CleanUp changes no state
}

TEST_F(TilerTest, CleanUpKeepsAFolderWithAForeignFile)
{
    FTiler.SetOptions(ktoFastOpen);
    SetUpTiling();
    FTiler.OnCreateTile = [](TKVTiler*, const QString&, int, int, int, bool& doCancel) { doCancel = true; };
    ASSERT_FALSE(FTiler.Execute());
    ASSERT_TRUE(WriteBytes(FDir.Path("tiles/1/readme.txt"), "mine"));

    EXPECT_FALSE(FTiler.CleanUp());
    EXPECT_TRUE(FTiler.CreatedFiles().isEmpty());
    EXPECT_EQ(FTiler.CreatedDirs(), (QStringList{FDir.Path("tiles/1"), FDir.Path("tiles")}));
    EXPECT_EQ(TileFiles(), QStringList{"1/readme.txt"});
}

TEST_F(TilerTest, GeoreferencedTilerReleasesBothRasters)
{
    FTiler.GCPs().AddXY(37.0, 56.0, 0, 0);
    FTiler.GCPs().AddXY(37.1, 56.0, 299, 0);
    FTiler.GCPs().AddXY(37.0, 55.95, 0, 199);
    FTiler.GCPs().AddXY(37.1, 55.95, 299, 199);
    FTiler.Prepare();
    ASSERT_EQ(FTiler.State(), ktsPrepared);
    ASSERT_TRUE(FTiler.WarpedDatasetH());
    EXPECT_NE(FTiler.WarpedDatasetH(), FTiler.SourceDatasetH());
    EXPECT_EQ(Error([&] { FTiler.Open(); }), QStringLiteral("Тайлер  уже открыт"));
    EXPECT_EQ(FTiler.State(), ktsPrepared);

    // Prepare again from the prepared state, then close.
    FTiler.Prepare();
    EXPECT_EQ(FTiler.State(), ktsPrepared);
    FTiler.Close();
    EXPECT_EQ(FTiler.State(), ktsClosed);
    EXPECT_EQ(FTiler.WarpedDatasetH(), nullptr);
    EXPECT_EQ(FTiler.SourceDatasetH(), nullptr);
    EXPECT_EQ(FTiler.GCPs().Count(), 4);

    // Destroying a prepared tiler releases its rasters as well.
    auto* t = new TKVTiler;
    t->SetFileName(FPicture);
    t->GCPs().Assign(FTiler.GCPs());
    t->Prepare();
    delete t;
}
