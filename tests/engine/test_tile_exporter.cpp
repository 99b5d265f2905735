// The exporter's lifecycle: defaults, open, close, the execute wrapper with
// cancellation, cleanUp and the maxZoom setter.
#include "engine_test_util.h"
#include "internal/raster_utils.h"
#include "internal/tile_exporter_access.h"
#include "messages.h"
#include "tile_exporter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace tessaryx;

using namespace tessaryx::test_util;

// Lets gtest print QString values in failure messages as quoted UTF-8 text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each band's value is (band * 40 + x + y) mod 256, so band 1 at (7, 10) is 57.
std::function<double(int, int, int)> gradient()
{
    return [](int band, int x, int y) { return (band * 40 + x + y) % 256; };
}

// A 300 x 200 RGB picture on disk, its tile folder and a exporter reading it.
class ExporterTest : public ::testing::Test {
protected:
    // The Cyrillic file name exercises paths beyond ASCII. If saving fails, ASSERT ends the test
    // before setFileName runs.
    void SetUp() override
    {
        m_picture = m_dir.path("картинка.png");
        DatasetPtr rgb = makeMemDataset(300, 200, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, gradient());
        ASSERT_TRUE(saveDataset(rgb.get(), m_picture, "PNG"));
        m_exporter.setFileName(m_picture);
    }

    // Runs f and returns the ExportError message, or "<no error>" when nothing is thrown. Other
    // exceptions pass through.
    QString errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const ExportError& e) {
            return e.message();
        }
        return "<no error>";
    }

    // Every file under the tile folder, relative to it.
    QStringList tileFiles() const
    {
        QStringList out;
        QDirIterator it(m_dir.path("tiles"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(m_dir.path("tiles")).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    // Ready to cut the untouched picture at zoom 1 (2 x 2 tiles of 256).
    void setUpTiling()
    {
        // prepare runs first, so the setters below act on a prepared exporter. The template mixes
        // a backslash and a slash.
        m_exporter.prepare();
        m_exporter.setMaxZoom(1);
        m_exporter.setZoomCount(1);
        m_exporter.setTileNameTemplate(m_dir.path("tiles") + "\\%z/%x_%y");
    }

    TempFolder m_dir;
    QString m_picture;
    TileExporter m_exporter;
};

}  // namespace

// A fresh exporter is closed and holds no rasters. Both zooms are -1, the left frame bound is -1
// (unset), fill is white, and both FastOpen and CleanUpOnCancel are on.
TEST_F(ExporterTest, Defaults)
{
    TileExporter t;
    EXPECT_EQ(t.state(), TileExporter::State::Closed);
    EXPECT_EQ(t.sourceZoom(), -1);
    EXPECT_EQ(t.maxZoom(), -1);
    EXPECT_EQ(t.zoomCount(), 0);
    EXPECT_EQ(t.frameBounds(), PixelRect{});
    EXPECT_EQ(t.frameBounds().left, -1);
    EXPECT_EQ(t.tileFormat(), TileFormat::Png);
    EXPECT_EQ(t.tileTransparency(), 0);
    EXPECT_EQ(t.fillColor(), 0xFFFFFFu);
    EXPECT_EQ(t.options(), ExportOptions(ExportOption::FastOpen) | ExportOption::CleanUpOnCancel);
    EXPECT_EQ(t.backgroundMap(), MapType::None);
    EXPECT_EQ(t.mapControls(), MapControls(MapControl::TypeControl) | MapControl::ToolBar);
    EXPECT_TRUE(t.controlPoints().empty());
    EXPECT_FALSE(t.isGeoreferenced());
    EXPECT_EQ(sourceRaster(t), nullptr);
    EXPECT_EQ(warpedRaster(t), nullptr);
    EXPECT_EQ(t.tileCount(), 0);
    EXPECT_TRUE(t.pictureSize().isEmpty());
}

// With FastOpen, open makes an RGBA working raster of the picture's size whose pixels stay zero.
// It fills frame bounds with the inclusive ranges 0..299 and 0..199.
TEST_F(ExporterTest, OpenFastMakesABlankWorkingRaster)
{
    m_exporter.open();
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Open);
    GDALDatasetH src = sourceRaster(m_exporter);
    ASSERT_TRUE(src);
    EXPECT_EQ(GDALGetRasterXSize(src), 300);
    EXPECT_EQ(GDALGetRasterYSize(src), 200);
    EXPECT_EQ(colorModel(src), ColorModel::RGBA);
    EXPECT_EQ(readBand(src, 1), std::vector<unsigned char>(300 * 200, 0));  // copied later, by warp
    EXPECT_EQ(m_exporter.frameBounds(), (PixelRect{0, 0, 299, 199}));
}

// Without FastOpen the pixels are copied at open: red at (7, 10) equals gradient band 1, that is
// 57, and the added alpha band is 255 everywhere.
TEST_F(ExporterTest, OpenWithoutFastOpenCopiesThePixels)
{
    m_exporter.setOptions(ExportOption::CleanUpOnCancel);
    m_exporter.open();
    GDALDatasetH src = sourceRaster(m_exporter);
    const auto red = readBand(src, 1);
    EXPECT_EQ(red[size_t(10 * 300 + 7)], gradient()(1, 7, 10));
    EXPECT_EQ(readBand(src, 4), std::vector<unsigned char>(300 * 200, 255));
}

// Only fields left at -1 are replaced: left and top by 0, right by width - 1 = 299 and bottom by
// height - 1 = 199. Given values stay, even small ones.
TEST_F(ExporterTest, OpenFillsOnlyTheMissingFrameBounds)
{
    const struct {
        PixelRect given;
        PixelRect after;
    } cases[] = {
        {{-1, -1, -1, -1}, {0, 0, 299, 199}},
        {{10, -1, -1, 50}, {10, 0, 299, 50}},
        {{-1, 20, 100, -1}, {0, 20, 100, 199}},
        {{5, 6, 7, 8}, {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        TileExporter t;
        t.setFileName(m_picture);
        t.setFrameBounds(c.given);
        t.open();
        EXPECT_EQ(t.frameBounds(), c.after);
    }
}

// A second open throws in both the Open and Prepared states and changes neither the state nor the
// raster handle.
TEST_F(ExporterTest, SecondOpenIsRefusedAndKeepsTheRasters)
{
    m_exporter.open();
    GDALDatasetH src = sourceRaster(m_exporter);
    EXPECT_EQ(errorOf([&] { m_exporter.open(); }), QStringLiteral("Тайлер  уже открыт"));
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Open);
    EXPECT_EQ(sourceRaster(m_exporter), src);
    EXPECT_EQ(GDALGetRasterXSize(src), 300);
    EXPECT_EQ(m_exporter.pictureSize(), QSize(300, 200));

    m_exporter.prepare();
    EXPECT_EQ(errorOf([&] { m_exporter.open(); }), QStringLiteral("Тайлер  уже открыт"));
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Prepared);
}

// The message carries only the file name, never its folder, and an empty name leaves an empty gap.
// A failed open stays Closed with no raster.
TEST_F(ExporterTest, OpenFailures)
{
    const QString cannotOpen = "Не удалось открыть файл %1.\r\nФайл не существует или его формат не поддерживается";
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {m_dir.path("нет/такого.png"), cannotOpen.arg("такого.png")},
        {"C:\\карты\\план.tif", cannotOpen.arg("план.tif")},
        {"", cannotOpen.arg("")},
    };
    for (const auto& c : cases) {
        TileExporter t;
        t.setFileName(c.file);
        EXPECT_EQ(errorOf([&] { t.open(); }), c.message);
        EXPECT_EQ(t.state(), TileExporter::State::Closed);
        EXPECT_EQ(sourceRaster(t), nullptr);
    }

    // A picture that cannot become RGBA is refused at open, with or without
    // the fast option, so warp never has to report it as a cancel.
    DatasetPtr cmy = makeMemDataset(4, 4, GDT_Byte, {GCI_CyanBand, GCI_MagentaBand, GCI_YellowBand});
    ASSERT_TRUE(saveDataset(cmy.get(), m_dir.path("cmy.tif"), "GTiff"));
    // The refusal must happen both with and without FastOpen.
    for (ExportOptions options : {ExportOptions(ExportOption::FastOpen), ExportOptions()}) {
        TileExporter t;
        t.setFileName(m_dir.path("cmy.tif"));
        t.setOptions(options);
        EXPECT_EQ(errorOf([&] { t.open(); }), msg::CannotConvertToRGBA);
        EXPECT_EQ(t.state(), TileExporter::State::Closed);
    }
}

// close on a closed exporter does nothing. After an open it drops the rasters but keeps the
// control points, the format and the frame bounds filled by open, and the exporter can be opened
// again.
TEST_F(ExporterTest, CloseReleasesRastersAndKeepsSettings)
{
    m_exporter.close();  // closed already: nothing happens
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Closed);

    m_exporter.setControlPoints({{1, 1, 2, 30.0, 60.0}});
    m_exporter.setTileFormat(TileFormat::Jpeg);
    m_exporter.open();
    m_exporter.close();
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Closed);
    EXPECT_EQ(sourceRaster(m_exporter), nullptr);
    EXPECT_EQ(warpedRaster(m_exporter), nullptr);
    EXPECT_EQ(m_exporter.controlPoints().size(), 1u);
    EXPECT_EQ(m_exporter.tileFormat(), TileFormat::Jpeg);
    EXPECT_EQ(m_exporter.frameBounds(), (PixelRect{0, 0, 299, 199}));
    m_exporter.open();  // opens again after close
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Open);

    // A warped exporter closes too; the shared handle is released only once.
    m_exporter.setControlPoints({});
    m_exporter.close();
    // After the close, setUpTiling runs prepare from Closed with no control points.
    setUpTiling();
    ASSERT_TRUE(m_exporter.warp());
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Warped);
    m_exporter.close();
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Closed);
    EXPECT_EQ(warpedRaster(m_exporter), nullptr);
}

// setMaxZoom also moves sourceZoom, but only while there are no control points.
TEST_F(ExporterTest, SetMaxZoomMovesTheSourceZoomOnlyWithoutControlPoints)
{
    m_exporter.setMaxZoom(5);
    EXPECT_EQ(m_exporter.maxZoom(), 5);
    EXPECT_EQ(m_exporter.sourceZoom(), 5);
    m_exporter.setControlPoints({{1, 1, 2, 30.0, 60.0}});
    m_exporter.setMaxZoom(3);
    EXPECT_EQ(m_exporter.maxZoom(), 3);
    EXPECT_EQ(m_exporter.sourceZoom(), 5);
}

// html needs prepare; before it, the not-ready error is thrown and the tile count stays 0.
TEST_F(ExporterTest, PageBeforePrepareIsRefused)
{
    EXPECT_EQ(errorOf([&] { (void)m_exporter.html(); }), QStringLiteral("Тайлер  не готов (не выполнен Prepare)"));
    EXPECT_EQ(m_exporter.tileCount(), 0);
}

// execute from Open runs the remaining steps itself and leaves the exporter Warped. doCancel
// reaches the callback as false each time.
TEST_F(ExporterTest, ExecuteFromOpenRunsTheEarlierSteps)
{
    m_exporter.open();
    m_exporter.setMaxZoom(1);
    m_exporter.setZoomCount(1);
    m_exporter.setTileNameTemplate(m_dir.path("tiles") + "/%z/%x_%y");
    QStringList reported;
    m_exporter.onTileCreated = [&](TileExporter* sender, const QString& file, int zoom, int x, int y, bool& doCancel) {
        EXPECT_EQ(sender, &m_exporter);
        EXPECT_FALSE(doCancel);
        reported << QString("%1/%2_%3 %4").arg(zoom).arg(x).arg(y).arg(QFileInfo(file).fileName());
    };
    ASSERT_TRUE(m_exporter.execute());
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Warped);
    // 300 x 200 pixels at zoom 1: two tiles side by side.
    EXPECT_EQ(reported, (QStringList{"1/0_0 0_0.png", "1/1_0 1_0.png"}));
    EXPECT_EQ(tileFiles(), (QStringList{"1/0_0.png", "1/1_0.png"}));
    EXPECT_EQ(m_exporter.createdFiles(), (QStringList{m_dir.path("tiles/1/0_0.png"), m_dir.path("tiles/1/1_0.png")}));
    // Created folders are listed deepest first, tiles/1 before tiles.
    EXPECT_EQ(m_exporter.createdDirs(), (QStringList{m_dir.path("tiles/1"), m_dir.path("tiles")}));

    // The state stays warped: a second run with another mask starts new lists.
    m_exporter.setTileNameTemplate(m_dir.path("tiles") + "/again/%x-%y");
    ASSERT_TRUE(m_exporter.execute());
    // tiles already exists, so only the new again folder is listed. The file list is replaced, not
    // appended.
    EXPECT_EQ(m_exporter.createdDirs(), (QStringList{m_dir.path("tiles/again")}));
    EXPECT_EQ(m_exporter.createdFiles().size(), 2);
}

// Tile 1_0 covers picture columns 256..511 and rows 0..255. Its last pixel, index 255 * 256 + 255,
// is outside the 300 x 200 picture and must hold the fill. 0x0000FF is red in 0x00BBGGRR order,
// checked loosely because of JPEG loss.
TEST_F(ExporterTest, JpegTilesAreFilled)
{
    setUpTiling();
    m_exporter.setTileFormat(TileFormat::Jpeg);
    m_exporter.setFillColor(0x0000FF);  // red
    ASSERT_TRUE(m_exporter.execute());
    // The corner of the second tile lies beyond the picture: the fill colour.
    DatasetPtr tile(GDALOpen(gdalPath(m_dir.path("tiles/1/1_0.jpg")).constData(), GA_ReadOnly));
    ASSERT_TRUE(tile);
    EXPECT_GT(readBand(tile.get(), 1)[255 * 256 + 255], 240);
    EXPECT_LT(readBand(tile.get(), 2)[255 * 256 + 255], 15);
}

// Cancelling at the first tile still leaves the state Warped. Without clean-up, the tile and both
// folders stay until an explicit cleanUp removes them and returns true.
TEST_F(ExporterTest, CancelOnTheFirstTile)
{
    for (bool cleanUp : {true, false}) {
        SCOPED_TRACE(cleanUp ? "with clean-up" : "without clean-up");
        TileExporter t;
        t.setFileName(m_picture);
        t.setOptions(cleanUp ? ExportOptions(ExportOption::FastOpen) | ExportOption::CleanUpOnCancel : ExportOptions(ExportOption::FastOpen));
        t.prepare();
        t.setMaxZoom(1);
        t.setZoomCount(1);
        t.setTileNameTemplate(m_dir.path("tiles") + "/%z/%x_%y");
        t.onTileCreated = [](TileExporter*, const QString&, int, int, int, bool& doCancel) { doCancel = true; };
        EXPECT_FALSE(t.execute());
        EXPECT_EQ(t.state(), TileExporter::State::Warped);
        if (cleanUp) {
            EXPECT_TRUE(t.createdFiles().isEmpty());
            EXPECT_TRUE(t.createdDirs().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(m_dir.path("tiles")));
        } else {
            EXPECT_EQ(t.createdFiles(), QStringList{m_dir.path("tiles/1/0_0.png")});
            EXPECT_EQ(t.createdDirs().size(), 2);
            EXPECT_EQ(tileFiles(), QStringList{"1/0_0.png"});
            EXPECT_TRUE(t.cleanUp());
            EXPECT_FALSE(QFileInfo::exists(m_dir.path("tiles")));
        }
    }
}

// The first run's files must survive a later run whose pixel copy is cancelled.
TEST_F(ExporterTest, CancelledCopyWritesNoTileAndKeepsTheLists)
{
    setUpTiling();
    ASSERT_TRUE(m_exporter.execute());
    const QStringList files = m_exporter.createdFiles();

    // A new prepare; the pixel copy is cancelled at its first report.
    m_exporter.prepare();
    m_exporter.setMaxZoom(1);
    m_exporter.setTileNameTemplate(m_dir.path("tiles") + "/other/%x_%y");
    int reports = 0;
    m_exporter.onCopyProgress = [&](TileExporter*, double, bool& cancel) {
        ++reports;
        cancel = true;
    };
    m_exporter.setOptions(ExportOption::FastOpen);  // no clean-up: nothing may vanish either way
    // Closing and opening again give a blank working raster, so the next execute has to copy
    // pixels during warp, which reports progress.
    m_exporter.close();
    m_exporter.open();
    // Cancelling at the first report makes execute return false and leaves the state Prepared. No
    // tile is written, and createdFiles stays as the first run left it.
    EXPECT_FALSE(m_exporter.execute());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Prepared);
    EXPECT_EQ(m_exporter.createdFiles(), files);
    EXPECT_FALSE(QFileInfo::exists(m_dir.path("tiles/other")));

    // Cancelling the copy left nothing behind that stops a later run.
    m_exporter.onCopyProgress = nullptr;
    // Without the handler, the same exporter completes the run.
    EXPECT_TRUE(m_exporter.execute());
    EXPECT_TRUE(QFileInfo::exists(m_dir.path("tiles/other/0_0.png")));
}

TEST_F(ExporterTest, CleanUpPassesOverVanishedFiles)
{
    m_exporter.setOptions(ExportOption::FastOpen);
    setUpTiling();
    m_exporter.onTileCreated = [](TileExporter*, const QString& file, int, int, int, bool& doCancel) {
        doCancel = file.endsWith("1_0.png");
    };
    // The cancel comes on the second tile, so both tiles are written; one is then deleted outside
    // the exporter.
    ASSERT_FALSE(m_exporter.execute());
    ASSERT_EQ(m_exporter.createdFiles().size(), 2);
    const QString gone = m_exporter.createdFiles()[0];
    ASSERT_TRUE(QFile::remove(gone));  // someone else deleted it

    // cleanUp still returns true and removes the folders. The vanished file stays in createdFiles
    // while the folder list empties.
    EXPECT_TRUE(m_exporter.cleanUp());
    EXPECT_EQ(m_exporter.createdFiles(), QStringList{gone});
    EXPECT_TRUE(m_exporter.createdDirs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_dir.path("tiles")));
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Warped);  // cleanUp changes no state
}

// A file the exporter did not make keeps tiles/1 and tiles alive. cleanUp deletes its own tile,
// returns false and leaves both folders listed.
TEST_F(ExporterTest, CleanUpKeepsAFolderWithAForeignFile)
{
    m_exporter.setOptions(ExportOption::FastOpen);
    setUpTiling();
    m_exporter.onTileCreated = [](TileExporter*, const QString&, int, int, int, bool& doCancel) { doCancel = true; };
    ASSERT_FALSE(m_exporter.execute());
    ASSERT_TRUE(writeBytes(m_dir.path("tiles/1/readme.txt"), "mine"));

    EXPECT_FALSE(m_exporter.cleanUp());
    EXPECT_TRUE(m_exporter.createdFiles().isEmpty());
    EXPECT_EQ(m_exporter.createdDirs(), (QStringList{m_dir.path("tiles/1"), m_dir.path("tiles")}));
    EXPECT_EQ(tileFiles(), QStringList{"1/readme.txt"});
}

TEST_F(ExporterTest, GeoreferencedExporterReleasesBothRasters)
{
    // Four corner control points make prepare build a warped raster separate from the source.
    m_exporter.setControlPoints({{1, 0, 0, 37.0, 56.0},
                                 {2, 299, 0, 37.1, 56.0},
                                 {3, 0, 199, 37.0, 55.95},
                                 {4, 299, 199, 37.1, 55.95}});
    m_exporter.prepare();
    ASSERT_EQ(m_exporter.state(), TileExporter::State::Prepared);
    ASSERT_TRUE(warpedRaster(m_exporter));
    EXPECT_NE(warpedRaster(m_exporter), sourceRaster(m_exporter));
    EXPECT_EQ(errorOf([&] { m_exporter.open(); }), QStringLiteral("Тайлер  уже открыт"));
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Prepared);

    // prepare again from the prepared state, then close.
    m_exporter.prepare();
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Prepared);
    m_exporter.close();
    EXPECT_EQ(m_exporter.state(), TileExporter::State::Closed);
    EXPECT_EQ(warpedRaster(m_exporter), nullptr);
    EXPECT_EQ(sourceRaster(m_exporter), nullptr);
    // Control points survive the close.
    EXPECT_EQ(m_exporter.controlPoints().size(), 4u);

    // Destroying a prepared exporter releases its rasters as well.
    auto* t = new TileExporter;
    t->setFileName(m_picture);
    t->setControlPoints(m_exporter.controlPoints());
    t->prepare();
    // No check follows the delete; the test passes if destruction completes.
    delete t;
}
