// tessaryx-tile's tile encoding, size and destination options: what reaches
// the tiles, and the refusals.
#include "cli_test_util.h"

#include "engine/io/gdal_handles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <string>

#include <signal.h>

using namespace tessaryx;
using namespace tessaryx::cli_test;

namespace {

class CliFormatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << qPrintable(cliPath());
        ASSERT_TRUE(tmp.isValid());
        initGdalOnce();
        // 600 x 300 pixels cut at level 3 from the world's corner.
        ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int x, int y, int b) {
            return static_cast<uint8_t>(b == 1 ? x % 256 : b == 2 ? y % 256 : 60);
        }));
    }
    QString path(const QString& name) const { return tmp.filePath(name); }

    QTemporaryDir tmp;
};

TEST_F(CliFormatsTest, BadOptionsExitWithTwoAndSayWhy)
{
    const QString pic = path("plain.png");
    struct Case {
        QStringList args;
        QString message;
    } cases[] = {
        {{"--quality", "0", pic, "out"}, QStringLiteral("от 1 до 100")},
        {{"--quality", "101", pic, "out"}, QStringLiteral("от 1 до 100")},
        {{"-f", "png", "--quality", "80", pic, "out"}, QStringLiteral("только для JPEG и WebP")},
        {{"-f", "webp", "--lossless", "--quality", "80", pic, "out"}, QStringLiteral("только для JPEG и WebP")},
        {{"--lossless", pic, "out"}, QStringLiteral("только для тайлов WebP")},
        {{"--tile-size", "384", pic, "out"}, QStringLiteral("256 или 512")},
        {{"--output-format", "zip", pic, "out"}, QStringLiteral("zip")},
        {{"--output-format", "gpkg", "--html", "map", pic, "out"}, QStringLiteral("только для тайлов в папке")},
    };
    for (const Case& c : cases) {
        const CliRun r = runCli(QStringList{"-z", "3"} + c.args, tmp.path());
        EXPECT_EQ(r.exitCode, 2) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
    }
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(CliFormatsTest, WebpAnd512PixelTiles)
{
    // Level 2 of 512 tiles holds the same pixels as level 3 of 256 ones: 2 x 1 tiles, then 1 below.
    const CliRun r = runCli({"-z", "2", "-n", "2", "-f", "webp", "--lossless", "--tile-size", "512",
                             path("plain.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const std::set<QString> expected = {"2/tile-0-0.webp", "2/tile-1-0.webp", "1/tile-0-0.webp"};
    EXPECT_EQ(filesBelow(path("out")), expected);
    const DatasetPtr tile(GDALOpen(gdalPath(path("out/2/tile-1-0.webp")).constData(), GA_ReadOnly));
    ASSERT_TRUE(tile);
    EXPECT_EQ(GDALGetRasterXSize(tile.get()), 512);
    // Picture pixel (599, 299) at (87, 299) of tile 1, exact: lossless.
    EXPECT_EQ(pixelOf(path("out/2/tile-1-0.webp"), 87, 299), (std::vector<int>{599 % 256, 299 % 256, 60, 255}));

    const CliRun lossy = runCli({"-z", "3", "-f", "webp", "--quality", "30", path("plain.png"), path("lossy")});
    ASSERT_EQ(lossy.exitCode, 0) << qPrintable(lossy.err);
    EXPECT_EQ(filesBelow(path("lossy")).size(), 6u);
}

TEST_F(CliFormatsTest, OneFileInsteadOfAFolder)
{
    // The second argument names the file; without an extension it gets the kind's.
    const CliRun r = runCli({"-z", "3", "-n", "2", "-f", "png", "--output-format", "gpkg", path("plain.png"),
                             path("layer")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(path("layer.gpkg"))) << qPrintable(r.out);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"layer.gpkg", "plain.png"}));
    const char* drivers[] = {"GPKG", nullptr};
    const char* options[] = {"ZOOM_LEVEL=3", nullptr};
    const DatasetPtr ds(GDALOpenEx(gdalPath(path("layer.gpkg")).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                   drivers, options, nullptr));
    ASSERT_TRUE(ds);
    EXPECT_EQ(GDALGetRasterXSize(ds.get()), 600);
    EXPECT_EQ(GDALGetRasterYSize(ds.get()), 300);

    // A second run into the file is refused unless it may replace it.
    const CliRun again = runCli({"-z", "3", "--output-format", "gpkg", path("plain.png"), path("layer.gpkg")});
    EXPECT_EQ(again.exitCode, 1) << qPrintable(again.err);
    EXPECT_TRUE(again.err.contains("--overwrite")) << qPrintable(again.err);

    // MBTiles holds the web grid only: refused on the program's own grid, nothing written.
    const CliRun mbtiles = runCli({"-z", "3", "--output-format", "mbtiles", path("plain.png"), path("layer.mbtiles")});
    EXPECT_EQ(mbtiles.exitCode, 1) << qPrintable(mbtiles.err);
    EXPECT_TRUE(mbtiles.err.contains("EPSG:3857")) << qPrintable(mbtiles.err);
    EXPECT_FALSE(QFileInfo::exists(path("layer.mbtiles")));
}

}  // namespace

namespace {

// Every file below dir, hidden ones too, with its bytes.
std::map<QString, QByteArray> contentsBelow(const QString& dir)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        files[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return files;
}

// Starts the program and kills it with SIGKILL once `tiles` tile files exist.
bool killAfter(const QStringList& args, const QString& out, size_t tiles)
{
    QProcess p;
    p.start(cliPath(), args);
    if (!p.waitForStarted(30000))
        return false;
    bool killed = false;
    QElapsedTimer clock;
    clock.start();
    while (p.state() == QProcess::Running && clock.elapsed() < 240000) {
        p.waitForFinished(5);
        size_t count = 0;
        for (const QString& name : filesBelow(out))
            count += name.endsWith(QLatin1String(".png"));
        if (count >= tiles) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            killed = true;
            break;
        }
    }
    p.waitForFinished(60000);
    return killed;
}

TEST_F(CliFormatsTest, AKilledRunResumedEndsAsAnUninterruptedOne)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 2600, 2600));
    const QStringList options = {"-z", "6", "-n", "3", "-f", "png", "--html", "map", "--threads", "2"};
    const CliRun whole = runCli(options + QStringList{path("noise.tif"), path("whole")});
    ASSERT_EQ(whole.exitCode, 0) << qPrintable(whole.err);
    const auto expected = contentsBelow(path("whole"));
    ASSERT_GT(expected.size(), 100u);

    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const size_t at = 1 + random() % (expected.size() - 20);
        const QString out = path(QStringLiteral("run-%1").arg(seed));
        ASSERT_TRUE(killAfter(options + QStringList{path("noise.tif"), out}, out, at));

        // Without --resume the tiles left are files the run would replace: refused, and --resume is named.
        const CliRun refused = runCli(options + QStringList{path("noise.tif"), out});
        EXPECT_EQ(refused.exitCode, 1) << qPrintable(refused.err);
        EXPECT_TRUE(refused.err.contains("--resume")) << qPrintable(refused.err);
        // Another job (another level count) is no resume of it: its names are taken, refused.
        const CliRun other = runCli(QStringList{"-z", "6", "-n", "2"} + options.mid(4) +
                                    QStringList{"--resume", path("noise.tif"), out});
        EXPECT_EQ(other.exitCode, 1) << qPrintable(other.err);

        const CliRun resumed = runCli(options + QStringList{"--resume", path("noise.tif"), out});
        ASSERT_EQ(resumed.exitCode, 0) << qPrintable(resumed.err);
        const auto got = contentsBelow(out);
        // The page names the folder it lies in the same way in both; nothing else differs.
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto it = got.find(name);
            ASSERT_NE(it, got.end()) << qPrintable(name);
            EXPECT_TRUE(it->second == bytes) << qPrintable(name);
        }
    }
}

}  // namespace
