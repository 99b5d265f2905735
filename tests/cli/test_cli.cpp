// tessaryx-tile run as a separate process: exit codes, messages, what lands on disk.
#include "cli_test_util.h"
#include "engine/io/file_system.h"
#include "engine/text/messages.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaryx;

using namespace tessaryx::cli_test;

namespace {

// Each test gets its own temporary folder. SetUp stops the test at once when the built program is
// not there to run, so no case runs against a stale or missing binary.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << qPrintable(cliPath());
        ASSERT_TRUE(tmp.isValid());
    }
    // Every file a test makes or expects lives below the fixture's temporary folder, which
    // QTemporaryDir removes when the test ends.
    QString path(const QString& name) const { return tmp.filePath(name); }

    // A picture of 300 x 200 pixels and a CSV point file whose last point lies at (lastX, lastY).
    void makeSmallGeoPicture(int lastX, int lastY)
    {
        // Red carries x and green carries y, both cut to 8 bits by the cast, with blue fixed at
        // 90, so a tile pixel shows where in the picture it came from.
        ASSERT_TRUE(writePicture(path("small.png"), "PNG", 300, 200,
                                 [](int x, int y, int b) { return static_cast<uint8_t>(b == 1 ? x : b == 2 ? y : 90); }));
        // The four points sit on the corners of the 300 x 200 picture and span 37 to 38 E and 55.5
        // to 56 N. The last point takes the given pixel, so a test can put it outside the picture
        // (350 lies past x 299).
        ASSERT_TRUE(writeText(path("small.csv"), QStringLiteral("0,0,37,56\r\n299,0,38,56\r\n0,199,37,55.5\r\n%1,%2,38,55.5\r\n")
                                                      .arg(lastX).arg(lastY).toUtf8()));
    }

    QTemporaryDir tmp;
};

// Every case is a command line that must be refused with exit code 2 and a stderr that holds the
// given part. The later cases parse, yet still fail with 2 once the picture's size or the points'
// source level is known.
TEST_F(CliTest, BadUsageExitsWithTwoAndSaysWhy)
{
    const QString pic = samplePicture();
    const QString pts = samplePoints();
    struct Case {
        QStringList args;
        QString message;  // part of stderr
    } cases[] = {
        {{}, QStringLiteral("два аргумента")},
        {{pic}, QStringLiteral("два аргумента")},
        {{"--frobnicate", pic, "out"}, QStringLiteral("frobnicate")},
        {{pic, "out"}, QStringLiteral("--max-zoom")},  // no points and no zoom
        {{"-z", "24", pic, "out"}, QStringLiteral("от 0 до 23")},
        {{"-z", "x", pic, "out"}, QStringLiteral("от 0 до 23")},
        {{"-z", "5", "-n", "0", pic, "out"}, QStringLiteral("число уровней")},
        {{"-z", "5", "-f", "gif", pic, "out"}, QStringLiteral("gif")},
        {{"-z", "5", "--transparency", "256", pic, "out"}, QStringLiteral("прозрачность")},
        {{"-z", "5", "--fill", "white", pic, "out"}, QStringLiteral("RRGGBB")},
        {{"-z", "5", "--frame", "1,2,3", pic, "out"}, QStringLiteral("LEFT,TOP,RIGHT,BOTTOM")},
        {{"-z", "5", "--background", "roads", pic, "out"}, QStringLiteral("roads")},
        {{"-z", "5", "--controls", "toolbar,compass", pic, "out"}, QStringLiteral("compass")},
        {{"-z", "5", "--html", " ", pic, "out"}, QStringLiteral("--html")},
        {{"-z", "5", "--resampling", "bilinear", pic, "out"}, QStringLiteral("bilinear")},
        {{"-z", "5", "--threads", "0", pic, "out"}, QStringLiteral("число потоков")},
        {{"-z", "5", "--points-crs", "pulkovo", pic, "out"}, QStringLiteral("pulkovo")},
        {{"-z", "5", "--transform", "spline", pic, "out"}, QStringLiteral("poly1, poly2, poly3, tps")},
        {{"-z", "5", "--points-crs", "EPSG:", pic, "out"}, QStringLiteral("EPSG:<код>")},
        {{"-z", "5", "-m", "%z/tile-%x", pic, "out"}, msg::MaskNoY},
        {{"-z", "5", "-m", "%z/tile", pic, "out"}, msg::MaskNoXY},
        {{"-z", "5", "-m", "%z/t?%x-%y", pic, "out"}, msg::MaskForbiddenChars.trimmed()},
        {{"-z", "5", "--grid", "900913", pic, "out"}, QStringLiteral("сетка тайлов (3395 или 3857): 900913")},
        {{"-z", "5", "--background-url", "https://t.example.org/{z}/{x}.png", pic, "out"}, msg::BackgroundUrlInvalid},
        {{"-z", "5", "--background-url", "https://t.example.org/{z}/{x}/{y}/{r}.png", pic, "out"},
         msg::BackgroundUrlInvalid},
        // checked once the picture and its points are known
        {{"-z", "1", "-n", "3", pic, "out"}, QStringLiteral("не более 2 уровней")},
        {{"-z", "5", "--frame", "1300,0,1400,10", pic, "out"}, QStringLiteral("вне изображения")},
        {{"-p", pts, "-z", "12", pic, "out"}, QStringLiteral("подробнее исходного уровня изображения 10")},
        {{"-p", pts, "--points-crs", "EPSG:3857", pic, "out"}, QStringLiteral("не географическая система координат")},
        {{"-p", pts, "--points-crs", "epsg:99999", pic, "out"}, msg::UnknownPointsCrs.arg(99999)},
    };
    // The runs start in the temporary folder, so the relative "out" resolves there and the one
    // check after the loop covers every case.
    for (const Case& c : cases) {
        const CliRun r = runCli(c.args, tmp.path());
        EXPECT_EQ(r.exitCode, 2) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
    }
    // Not one of the refused runs may have made the output folder, not even the ones refused after
    // reading the picture.
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// The points' errors on stderr; a point that stands out, or points too few to
// judge, is a warning, and an error under --strict; a transformation that
// needs more points says how many.
TEST_F(CliTest, PointErrorsAndStrict)
{
    // The loops run over y first, so the points are numbered row by row: (600, 400) is the 5th.
    // Its latitude is 56 - 320/1280 + 0.1 = 55.85 in place of 55.75, and that is why stderr names
    // point 5.
    const QString pic = samplePicture();
    // Nine points on the sample's grid, the centre's latitude a tenth of a degree off.
    QByteArray wrong;
    for (int y : {80, 400, 720})
        for (int x : {200, 600, 1000})
            wrong += QStringLiteral("%1,%2,%3,%4\r\n")
                         .arg(x)
                         .arg(y)
                         .arg(37.25 + (x - 200) / 800.0)
                         .arg(56.0 - (y - 80) / 1280.0 + (x == 600 && y == 400 ? 0.1 : 0.0))
                         .toUtf8();
    ASSERT_TRUE(writeText(path("wrong.csv"), wrong));
    // said lists the parts stderr must hold and unsaid the parts it must not, so one case can
    // check a warning and its absence under --quiet together.
    struct Case {
        QStringList args;
        int exitCode;
        QStringList said;     // parts of stderr
        QStringList unsaid;
    } cases[] = {
        {{"-p", samplePoints(), "-z", "8"}, 0, {"Полином 1-й степени", "СКО: 0.0 пикс"}, {"предупреждение"}},
        {{"-p", path("wrong.csv"), "-z", "8"}, 0, {"предупреждение: ошибка точки привязки 5 ("}, {}},
        {{"-p", path("wrong.csv"), "-z", "8", "--quiet"}, 0, {}, {"предупреждение", "СКО"}},
        {{"-p", path("wrong.csv"), "-z", "8", "--strict"}, 1, {"ошибка точки привязки 5 (", "--strict"}, {}},
        {{"-p", path("wrong.csv"), "-z", "8", "--strict", "--quiet"}, 1, {"--strict"}, {"СКО"}},
        {{"-p", samplePoints(), "-z", "8", "--transform", "tps"}, 0, {"Тонкая пластина"}, {"предупреждение"}},
        {{"-p", samplePoints(), "-z", "8", "--transform", "poly2"}, 1,
         {"Для преобразования «Полином 2-й степени» нужно не менее 6 точек привязки"}, {}},
    };
    // Each case writes to its own output folder. A folder left by an earlier success would
    // otherwise spoil the existence check at the end of the loop.
    int run = 0;
    for (const Case& c : cases) {
        const QString out = path(QStringLiteral("out%1").arg(run++));
        const CliRun r = runCli(c.args + QStringList{pic, out}, tmp.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
        for (const QString& part : c.said)
            EXPECT_TRUE(r.err.contains(part)) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
        for (const QString& part : c.unsaid)
            EXPECT_FALSE(r.err.contains(part)) << qPrintable(c.args.join(' ')) << "\n" << qPrintable(r.err);
        // The output exists exactly when the run succeeded, so a failed point check under --strict
        // or poly2 writes nothing.
        EXPECT_EQ(QFileInfo::exists(out), c.exitCode == 0) << qPrintable(c.args.join(' '));
    }
}

// The version line is built from the same compile-time numbers the program uses, and the help text
// must name every long option.
TEST_F(CliTest, HelpAndVersion)
{
    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("tessaryx-tile %1.%2.%3")
                                         .arg(TESSARYX_VERSION_MAJOR)
                                         .arg(TESSARYX_VERSION_MINOR)
                                         .arg(TESSARYX_VERSION_PATCH));
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--points", "--max-zoom", "--levels", "--mask", "--format", "--transparency", "--fill",
                               "--frame", "--html", "--title", "--api-key", "--background", "--controls",
                               "--clamp-points", "--template", "--resampling", "--overwrite", "--skip-empty",
                               "--threads", "--quiet", "--points-crs", "--grid", "--background-url"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
}

// A picture that cannot be opened is a run failure (1), not a usage error (2). The message carries
// the file's name and the system's error text.
TEST_F(CliTest, MissingPictureFailsWithTheExportersMessage)
{
    const CliRun r = runCli({"-z", "3", path("nosuch.png"), path("out")});
    EXPECT_EQ(r.exitCode, 1);
    // The system's reason, not a guess at the picture's format.
    EXPECT_TRUE(r.err.contains(msg::CannotOpenFileBecause.arg(QStringLiteral("nosuch.png"),
                                                               QStringLiteral("Нет такого файла или папки"))))
        << qPrintable(r.err);
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// Without points the picture's pixels are taken as the chosen level's pixels from the world's
// corner. At zoom 3, 600 x 300 needs 3 x 2 tiles of 256; at zoom 2 the halved 300 x 150 needs 2 x
// 1, so 8 in all.
TEST_F(CliTest, PictureWithoutPointsIsCutFromTheWorldsCorner)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int x, int, int b) {
        return static_cast<uint8_t>(b == 1 ? x % 256 : 40);
    }));
    const CliRun r = runCli({"-z", "3", "-n", "2", "-f", "png", path("plain.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // zoom 3: 600 x 300 pixels need 3 x 2 tiles; zoom 2 halves them into 2 x 1
    const std::set<QString> expected = {"3/tile-0-0.png", "3/tile-1-0.png", "3/tile-2-0.png", "3/tile-0-1.png",
                                        "3/tile-1-1.png", "3/tile-2-1.png", "2/tile-0-0.png", "2/tile-1-0.png"};
    EXPECT_EQ(filesBelow(path("out")), expected);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Создано 8 тайлов"))) << qPrintable(r.out);

    // Tile 2,1 covers pixels 512 to 767 and 256 to 511, past the picture's edge, so it is one of
    // the tiles with an outside part.
    const DatasetPtr tile(GDALOpen(gdalPath(path("out/3/tile-2-1.png")).constData(), GA_ReadOnly));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(tile.get()), 256);
    EXPECT_EQ(GDALGetRasterCount(tile.get()), 4);  // PNG keeps the alpha of the part outside the picture
}

// Each case cuts the picture again with other settings and reads one pixel of tile 2,1. The corner
// (599, 299) lands at (599 - 512, 299 - 256) = (87, 43), so (10, 10) is inside the picture and
// (200, 200) is outside it.
TEST_F(CliTest, TileSettingsReachTheTiles)
{
    // 600 x 300 at zoom 3: tile 2,1 holds the picture's corner (599, 299) at (87, 43).
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int b) {
        return static_cast<uint8_t>(b == 1 ? 20 : b == 2 ? 200 : 60);
    }));
    struct Case {
        QStringList options;
        QString tile;
        int x, y;
        std::vector<int> expected;  // samples of that tile pixel
    } cases[] = {
        {{"-f", "jpeg", "--fill", "FF0000"}, "3/tile-2-1.jpg", 200, 200, {255, 0, 0}},  // outside: fill colour
        {{"-f", "jpeg"}, "3/tile-2-1.jpg", 200, 200, {255, 255, 255}},                 // default fill: white
        {{"-f", "jpeg", "--fill", "FF0000"}, "3/tile-2-1.jpg", 10, 10, {20, 200, 60}},  // inside: the picture
        {{"-f", "png", "--transparency", "100"}, "3/tile-2-1.png", 10, 10, {20, 200, 60, 155}},
        {{"-f", "png"}, "3/tile-2-1.png", 200, 200, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // The folder is cleared first, since the previous case's tiles under the same names would
        // make the run refuse to write without --overwrite.
        QDir(path("out")).removeRecursively();
        const CliRun r = runCli(QStringList{"-z", "3"} + c.options + QStringList{path("plain.png"), path("out")});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        const std::vector<int> got = pixelOf(path("out/") + c.tile, c.x, c.y);
        // The band count is checked first so the loop below never indexes past either vector; a
        // PNG tile has four bands and a JPEG tile three.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 6) << "band " << i + 1;  // JPEG is lossy
    }
}

// The frame's edges are inclusive pixels: 300 to 599 is 300 wide and 0 to 255 is 256 tall, which
// at zoom 3 fits into 2 x 1 tiles.
TEST_F(CliTest, FrameLimitsTheExportedPart)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int) { return uint8_t(100); }));
    const CliRun r = runCli({"-z", "3", "--frame", "300,0,599,255", path("plain.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // The 300 x 256 crop is placed at the world's corner again: 2 x 1 tiles.
    EXPECT_EQ(filesBelow(path("out")), (std::set<QString>{"3/tile-0-0.jpg", "3/tile-1-0.jpg"}));
}

// Index x maps to the grey-table entry (x, 255 - x, 128). At zoom 2 the 300 x 200 picture spans 2
// x 1 tiles, and the tile pixel comes back as full RGB with an opaque alpha.
TEST_F(CliTest, PalettePictureIsExpandedAndExported)
{
    ASSERT_TRUE(writePalettePicture(path("palette.png"), 300, 200, [](int x, int) { return static_cast<uint8_t>(x); }));
    const CliRun r = runCli({"-z", "2", "-f", "png", path("palette.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(filesBelow(path("out")), (std::set<QString>{"2/tile-0-0.png", "2/tile-1-0.png"}));
    // palette entry 10 is (10, 245, 128)
    EXPECT_EQ(pixelOf(path("out/2/tile-0-0.png"), 10, 10), (std::vector<int>{10, 245, 128, 255}));
}

// A plain file stands where the output folder should go. The run must fail, name that path and
// print no success report on stdout.
TEST_F(CliTest, TilesThatCannotBeWrittenAreAFailure)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 300, 200, [](int, int, int) { return uint8_t(100); }));
    ASSERT_TRUE(writeText(path("taken"), "a file where the tile folder should be"));
    const CliRun r = runCli({"-z", "3", path("plain.png"), path("taken")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(path("taken"))) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);  // no success report
}

// Without points the page gets no background even when one is asked for, "none" turns all five
// controls off, and the title defaults to the picture's base name.
TEST_F(CliTest, PageWithoutPointsHasNoBackground)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 300, 200, [](int, int, int) { return uint8_t(100); }));
    const CliRun r = runCli({"-z", "3", "--html", "map", "--background", "satellite", "--controls", "none",
                           path("plain.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QFile page(path("out/map.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral(">NONE<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">false false false false false<")));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>plain</title>")));  // the picture's name by default
}

// The template's placeholders are filled in, the mask's backslashes become folder separators and
// the tile path is made relative to the page's own folder. The title is escaped as HTML and the
// line ending becomes CRLF.
TEST_F(CliTest, PageComesFromTheGivenTemplate)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 300, 200, [](int, int, int) { return uint8_t(100); }));
    ASSERT_TRUE(writeText(path("tiny.html"), "<p>%%START_ZOOM%% %%TILE_NAME_TEMPLATE%% %%MAP_TITLE%%</p>\n"));
    const CliRun r = runCli({"-z", "4", "-m", "t\\%z\\%x-%y", "--title", "A&B", "--template", path("tiny.html"), "--html",
                           path("pages/index"), path("plain.png"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QFile page(path("pages/index.html"));  // own folder kept, ".html" added
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The tiles as the page's own folder reaches them.
    EXPECT_EQ(page.readAll(), QByteArray("<p>4 ../out/t/%z/%x-%y.jpg A&amp;B</p>\r\n"));
    EXPECT_TRUE(filesBelow(path("out")).count("t/4/0-0.jpg"));

    // A missing template is found before any tile is cut, so the run fails with the template's
    // name and out2 is never made.
    const CliRun missing = runCli({"-z", "4", "--template", path("nosuch.html"), "--html", "map", path("plain.png"),
                                 path("out2")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("nosuch.html"))) << qPrintable(missing.err);
    EXPECT_FALSE(QFileInfo::exists(path("out2")));  // refused before any tile was cut
}

// The sample's points give source level 10, so "-n 2" cuts levels 10 and 9, and level 9, at half
// the scale, needs fewer tiles. With -q a successful run prints nothing on either stream.
TEST_F(CliTest, GeoreferencedSampleWithPageAndQuietRun)
{
    const CliRun r = runCli({"-q", "-p", samplePoints(), "-n", "2", "--html", "page", "--title", "Проба",
                           "--background", "satellite", "--api-key", "k-1", samplePicture(), "out"},
                          tmp.path());
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);

    const std::set<QString> files = filesBelow(path("out"));
    EXPECT_TRUE(files.count("page.html"));
    int level10 = 0, level9 = 0;
    for (const QString& f : files) {
        level10 += f.startsWith("10/tile-") && f.endsWith(".jpg");
        level9 += f.startsWith("9/tile-") && f.endsWith(".jpg");
    }
    EXPECT_GT(level10, 4);
    EXPECT_GT(level9, 0);
    EXPECT_LT(level9, level10);
    EXPECT_TRUE(files.count("10/tile-619-321.jpg"));  // 37.75 E, 55.75 N at zoom 10

    QFile page(path("out/page.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Проба</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral(">%z/tile-%x-%y.jpg<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">10<")));  // start zoom: the most detailed level
    EXPECT_TRUE(html.contains(QStringLiteral(">SATELLITE<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">k-1<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">true false true false false<")));  // default controls
    // Any "%%" left in the page would be a placeholder that was not filled in.
    EXPECT_FALSE(html.contains(QStringLiteral("%%")));
}

// On the EPSG:3857 grid the same sample lies a tile row further north at
// level 10, and the page says its grid and the user's background address.
TEST_F(CliTest, WebMercatorGridAndOwnBackground)
{
    // The background address carries a {key} part and an ampersand; the page must keep it as
    // given, with only the ampersand escaped as HTML.
    const CliRun r = runCli({"-q", "-p", samplePoints(), "-n", "2", "--html", "page", "--grid", "3857",
                             "--background-url", "https://t.example.org/{z}/{x}/{y}.png?k={key}&v=2", samplePicture(),
                             "out"},
                            tmp.path());
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const std::set<QString> files = filesBelow(path("out"));
    // The same point lies in row 321 on the default grid's tiles and in row 320 on the EPSG:3857
    // grid.
    EXPECT_TRUE(files.count("10/tile-619-320.jpg"));  // 37.75 E, 55.75 N at zoom 10 of EPSG:3857
    QFile page(path("out/page.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<div hidden id=\"tx-grid\">3857</div>")));
    EXPECT_TRUE(html.contains(
        QStringLiteral("<div hidden id=\"tx-background-url\">https://t.example.org/{z}/{x}/{y}.png?k={key}&amp;v=2</div>")));
    EXPECT_FALSE(html.contains(QStringLiteral("%%")));
}

// The points' system reaches the run: the sample's points read as Pulkovo 1942
// move the layer, and the page's centre with it, by the datum shift at Moscow
// (0.0019 degrees west), give or take a pixel of the source level.
TEST_F(CliTest, PointsSystemMovesTheLayer)
{
    // A template holding only the centre lets the test read the page's centre back as two numbers.
    ASSERT_TRUE(writeText(path("centre.html"), "%%CENTER_POINT_X%% %%CENTER_POINT_Y%%\n"));
    double centre[2][2] = {};
    const char* systems[2] = {"as-typed", "pulkovo1942"};
    for (int i = 0; i < 2; ++i) {
        const QString out = path(QStringLiteral("out-%1").arg(i));
        const CliRun r = runCli({"-q", "-p", samplePoints(), "--points-crs", systems[i], "--template",
                                 path("centre.html"), "--html", "map", samplePicture(), out});
        ASSERT_EQ(r.exitCode, 0) << systems[i] << qPrintable(r.err);
        QFile page(out + "/map.html");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QStringList xy = QString::fromUtf8(page.readAll()).trimmed().split(' ');
        ASSERT_EQ(xy.size(), 2);
        centre[i][0] = xy[0].toDouble();
        centre[i][1] = xy[1].toDouble();
    }
    // One pixel of level 10 is 360 / 262144, about 0.00137 degrees of longitude, which is the
    // tolerance for both shifts.
    const double pixel = 360.0 / (256 * 1024);   // a pixel of level 10 in longitude
    EXPECT_NEAR(centre[1][0] - centre[0][0], -0.0019, pixel);
    EXPECT_NEAR(centre[1][1] - centre[0][1], 0.0, pixel);
}

// At zoom 8, two levels below the source's 10, the 1200 x 800 picture shrinks to about 300 x 200
// pixels, which here falls across 2 x 2 tiles.
TEST_F(CliTest, GeoreferencedPictureCutBelowItsSourceZoom)
{
    const CliRun r = runCli({"-p", samplePoints(), "-z", "8", "--html", "map", samplePicture(), path("out")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // the sample's 1200 x 800 pixels at zoom 8 fit into 2 x 2 tiles around 37.75 E, 55.75 N
    EXPECT_EQ(filesBelow(path("out")), (std::set<QString>{"8/tile-154-79.jpg", "8/tile-155-79.jpg", "8/tile-154-80.jpg",
                                                          "8/tile-155-80.jpg", "map.html"}));
    QFile page(path("out/map.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(QStringLiteral("\"tx-zoom\">8<")));
}

// A point at x 350 lies past the 300-pixel width. Without --clamp-points the run fails, names the
// point and suggests the option; with it the same points give tiles.
TEST_F(CliTest, PointsOutsideThePictureAreRefusedUnlessClamped)
{
    makeSmallGeoPicture(350, 199);
    const CliRun refused = runCli({"-p", path("small.csv"), "-z", "9", path("small.png"), path("out")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("(350, 199)"))) << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--clamp-points"))) << qPrintable(refused.err);
    EXPECT_FALSE(QFileInfo::exists(path("out")));

    const CliRun clamped = runCli({"--clamp-points", "-p", path("small.csv"), "-z", "9", path("small.png"), path("out")});
    EXPECT_EQ(clamped.exitCode, 0) << qPrintable(clamped.err);
    EXPECT_FALSE(filesBelow(path("out")).empty());
}

// Every case here must fail with exit code 1 and name its problem or its file, and none of the
// runs may leave the output folder behind.
TEST_F(CliTest, PointFileProblemsFail)
{
    makeSmallGeoPicture(299, 199);
    ASSERT_TRUE(writeText(path("three.csv"), "0,0,37,56\r\n299,0,38,56\r\n0,199,37,55.5\r\n"));
    ASSERT_TRUE(writeText(path("broken.csv"), "0,0,37,56\r\n299,0,east,56\r\n"));
    ASSERT_TRUE(writeText(path("points.dat"), "0,0,37,56\r\n"));
    struct Case {
        QString points;
        int exitCode;
        QString message;
    } cases[] = {
        {path("three.csv"), 1, QStringLiteral("как минимум 4 точки")},
        {path("broken.csv"), 1, QStringLiteral("broken.csv")},
        {path("nosuch.csv"), 1, QStringLiteral("nosuch.csv")},
        {path("points.dat"), 1, QStringLiteral("points.dat")},
    };
    ASSERT_TRUE(writeText(path("comma.csv"), "0,0,37,56\r\n299,0,38,56\r\n0,199,37,55,5\r\n299,199,38,55,5\r\n"));
    ASSERT_TRUE(writeText(path("gap.txt"), "[GCP0]\r\nPixel=0\r\nLine=0\r\nX=37\r\nY=56\r\n"
                                           "[GCP2]\r\nPixel=9\r\nLine=9\r\nX=37\r\nY=56\r\n"));
    const Case refused[] = {
        {path("comma.csv"), 1, QStringLiteral("строка 3: 5 полей вместо 4")},
        {path("gap.txt"), 1, QStringLiteral("нет раздела [GCP1], а после него в файле есть ещё 1 точка")},
        {path("three.csv"), 1, QStringLiteral("а в файле %1 3 точки").arg(path("three.csv"))},
    };
    // The runs give no -z, so the zoom has to come from the points. That is why three.csv, which
    // has too few points, is refused with the count the file holds.
    for (const Case& c : refused) {
        const CliRun r = runCli({"-p", c.points, path("small.png"), path("out")});
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.points) << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(r.err);
    }
    for (const Case& c : cases) {
        const CliRun r = runCli({"-p", c.points, path("small.png"), path("out")});
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.points) << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(r.err);
    }
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// Starts the program, waits until ready() says so, sends the signal and returns the run.
CliRun interrupt(const QStringList& args, const std::function<bool(QProcess&, const QString& err)>& ready,
                 int signal = SIGINT)
{
    // The program runs through QProcess, not runCli, so this loop can watch its output and the
    // folder while it works.
    QProcess p;
    p.start(cliPath(), args);
    CliRun r;
    if (!p.waitForStarted(30000))
        return r;
    QString err;
    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    while (p.state() == QProcess::Running && clock.elapsed() < 240000) {
        // The short wait keeps ready() polled often. readAllStandardError drains what it reads, so
        // stderr is gathered here and joined with the rest at the end.
        p.waitForReadyRead(10);
        err += QString::fromUtf8(p.readAllStandardError());
        if (ready(p, err)) {
            ::kill(static_cast<pid_t>(p.processId()), signal);
            sent = true;
            break;
        }
    }
    // A run that ended before ready() said yes was never interrupted, so its exit code proves
    // nothing; the expectation flags that case.
    EXPECT_TRUE(sent) << "the run ended before it could be interrupted";
    // After the signal the program may still be undoing its work, so it gets a long time before it
    // is killed.
    if (!p.waitForFinished(120000))
        p.kill();
    r.exitCode = p.exitCode();
    // A run ended by a signal it does not handle, SIGKILL above all, reports a crash exit, which
    // callers check through crashed.
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.err = err + QString::fromUtf8(p.readAllStandardError());
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// 3000 x 3000 pixels of noise at levels 6 to 4 take long enough to write that the signal arrives
// mid-run. The exit code is 128 + SIGINT (2) = 130, and the tiles and every folder the run made
// must be gone.
TEST_F(CliTest, CtrlCWhileWritingTilesRemovesThem)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 3000, 3000));
    const QString out = path("out");
    const CliRun r = interrupt({"-z", "6", "-n", "3", "-f", "png", path("noise.tif"), out},
                             [&](QProcess&, const QString&) { return !filesBelow(out).empty(); });
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 130) << qPrintable(r.err);
    EXPECT_TRUE(filesBelow(out).empty());
    EXPECT_FALSE(QFileInfo::exists(out));  // the folders it made went too
}

// The signal is sent once stderr shows the warping stage has begun, before any tile exists, so
// nothing may be written.
TEST_F(CliTest, CtrlCWhileWarpingWritesNothing)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 3000, 2000));
    ASSERT_TRUE(writeText(path("noise.csv"), "0,0,37,56\r\n2999,0,38,56\r\n0,1999,37,55.5\r\n2999,1999,38,55.5\r\n"));
    const QString out = path("out");
    const CliRun r = interrupt({"-p", path("noise.csv"), "--html", "map", path("noise.tif"), out},
                             [](QProcess&, const QString& err) { return err.contains(QStringLiteral("Преобразование")); });
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 130) << qPrintable(r.err);
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Each of the million points lies inside the 600 x 300 picture. Only the appended "bad" line is
// broken, so an error about the point file would show the loading ran to the end.
TEST_F(CliTest, CtrlCWhileLoadingPointsStopsTheLoading)
{
    // A million points whose last line is bad: a loading that went on to the
    // end would fail with the file's error instead of stopping.
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int) { return uint8_t(100); }));
    ASSERT_TRUE(writeText(path("many.csv"), QByteArray("10,20,37.5,55.5\r\n").repeated(1000000) + "bad\r\n"));
    const CliRun r = interrupt({"-p", path("many.csv"), path("plain.png"), path("out")},
                               [](QProcess&, const QString& err) { return err.contains(QStringLiteral("Открытие изображения")); });
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 130) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QStringLiteral("ошибка в файле точек"))) << qPrintable(r.err);
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// A 30 MiB template makes writing the page take long enough to be interrupted. SIGINT must give
// 128 + 2 = 130 and SIGTERM 128 + 15 = 143, with no success report and no trace of the run.
TEST_F(CliTest, StopDuringThePageUndoesTheWholeRun)
{
    // A page template large enough that writing the page takes a moment.
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int) { return uint8_t(100); }));
    QByteArray big;
    const QByteArray line = QByteArray(200, 'x') + " %%START_ZOOM%%\n";
    while (big.size() < 30 * 1024 * 1024)
        big += line;
    ASSERT_TRUE(writeText(path("big.html"), big));
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        const QString out = path(QStringLiteral("out-%1").arg(c.signal));
        const CliRun r = interrupt({"-z", "3", "-n", "2", "--template", path("big.html"), "--html", "map", path("plain.png"), out},
                                   [](QProcess&, const QString& err) { return err.contains(QStringLiteral("Запись страницы карты")); },
                                   c.signal);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QStringLiteral("успешно"))) << qPrintable(r.out);
        EXPECT_FALSE(QFileInfo::exists(out));  // page, tiles and the folders the run made
    }
}

// The first run writes six tiles (3 x 2 at zoom 3) and the page. The user's file then stands under
// a tile's name, and the second run must refuse, count all seven clashes, name a tile and leave
// that file as it was.
TEST_F(CliTest, ExistingTileFilesAreReplacedOnlyWithOverwrite)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int) { return uint8_t(100); }));
    const QStringList args = {"-z", "3", "-f", "png", "--html", "map", path("plain.png"), path("out")};
    ASSERT_EQ(runCli(args).exitCode, 0);
    ASSERT_TRUE(writeText(path("out/3/tile-0-0.png"), "the user's own file"));

    const CliRun refused = runCli(args);
    EXPECT_EQ(refused.exitCode, 1);
    // Six tiles and the page already carry the run's names.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("(7)"))) << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(path("out/3/tile-"))) << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--overwrite"))) << qPrintable(refused.err);
    QFile own(path("out/3/tile-0-0.png"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("the user's own file"));
    own.close();

    // With --overwrite the user's file is replaced by a real tile: the plain grey 100 with an
    // opaque alpha.
    const CliRun replaced = runCli(QStringList{"--overwrite"} + args);
    EXPECT_EQ(replaced.exitCode, 0) << qPrintable(replaced.err);
    EXPECT_EQ(pixelOf(path("out/3/tile-0-0.png"), 5, 5), (std::vector<int>{100, 100, 100, 255}));
}

// Masks that climb out with "..", using either separator, are refused before anything is made. The
// temporary folder must hold only the picture, so even "sub" is not created.
TEST_F(CliTest, MaskLeavingTheOutputFolderIsRefused)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 300, 200, [](int, int, int) { return uint8_t(100); }));
    for (const char* mask : {"../x/%z/%x/%y", "%z/../../../%x-%y", "..\\..\\%x-%y"}) {
        const CliRun r = runCli({"-z", "3", "-m", mask, path("plain.png"), path("sub/out")});
        EXPECT_EQ(r.exitCode, 1) << mask;
        EXPECT_TRUE(r.err.contains(QStringLiteral("вне папки"))) << mask << qPrintable(r.err);
        EXPECT_EQ(filesBelow(tmp.path()), (std::set<QString>{"plain.png"})) << mask;
    }
}

// SIGKILL gives the program no chance to clean up, so this checks that every file under a tile's
// name is whole. Names starting with a dot are skipped as temporary files; each other tile must
// open and give all 256 x 256 alpha samples.
TEST_F(CliTest, KilledRunLeavesNoPartialTile)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 3000, 3000));
    const QString out = path("out");
    const QStringList args = {"-z", "6", "-n", "3", "-f", "png", path("noise.tif"), out};
    const CliRun killed = interrupt(args, [&](QProcess&, const QString&) { return filesBelow(out).size() >= 5; }, SIGKILL);
    EXPECT_TRUE(killed.crashed);
    // Whatever carries a tile's name is a whole tile; a temporary file may be left beside it.
    int tiles = 0;
    for (const QString& name : filesBelow(out)) {
        if (QFileInfo(name).fileName().startsWith('.'))
            continue;
        ++tiles;
        const DatasetPtr tile(GDALOpen(gdalPath(out + '/' + name).constData(), GA_ReadOnly));
        ASSERT_TRUE(tile) << qPrintable(name);
        std::vector<uint8_t> pixels(256 * 256);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(tile.get(), 4), GF_Read, 0, 0, 256, 256, pixels.data(), 256, 256,
                               GDT_Byte, 0, 0),
                  CE_None)
            << qPrintable(name);
    }
    EXPECT_GE(tiles, 5);
    // The next run into the folder clears what the killed one left behind.
    const CliRun again = runCli(QStringList{"--overwrite"} + args);
    EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);
    for (const QString& name : filesBelow(out))
        EXPECT_FALSE(name.contains(QStringLiteral(".tessaryx-"))) << qPrintable(name);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/.tessaryx-work")));
}

// Every file below dir, hidden ones too, with its bytes.
std::map<QString, QByteArray> contentsBelow(const QString& dir)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        files[QDir(dir).relativeFilePath(file)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
    }
    return files;
}

// A stopped run that replaced the user's files puts every one of them back.
TEST_F(CliTest, StoppedRunPutsBackWhatItReplaced)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 3000, 3000));
    const QString out = path("out");
    const QStringList args = {"--overwrite", "-z", "6", "-n", "3", "-f", "png", path("noise.tif"), out};
    ASSERT_EQ(runCli(args).exitCode, 0);
    // The user's own files under every tile name.
    int n = 0;
    for (const QString& name : filesBelow(out))
        ASSERT_TRUE(writeText(out + '/' + name, "user's " + QByteArray::number(++n)));
    const std::map<QString, QByteArray> before = contentsBelow(out);
    ASSERT_GT(before.size(), 20u);
    for (const int signal : {SIGINT, SIGTERM}) {
        const CliRun r = interrupt(
            args,
            [&](QProcess&, const QString&) {
                // k5 in the work folder appears once five of the user's files have been set aside,
                // so the run is stopped midway through replacing them.
                return QFileInfo::exists(out + QStringLiteral("/.tessaryx-work/k5"));  // five kept aside
            },
            signal);
        EXPECT_FALSE(r.crashed);
        // Both signals end the run with 128 plus the signal's number, 130 for SIGINT and 143 for
        // SIGTERM.
        EXPECT_EQ(r.exitCode, 128 + signal) << qPrintable(r.err);
        EXPECT_EQ(contentsBelow(out), before);
    }
}

// The second run is started from inside ready() while the first is writing, and runCli blocks
// until it ends. It uses --overwrite and its own mask, so only the folder being busy can refuse
// it.
TEST_F(CliTest, SecondRunIntoABusyFolderIsRefusedAtOnce)
{
    ASSERT_TRUE(writeNoisePicture(path("noise.tif"), 3000, 3000));
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 300, 200, [](int, int, int) { return uint8_t(100); }));
    const QString out = path("out");
    CliRun second;
    const CliRun first = interrupt({"-z", "6", "-n", "3", "-f", "png", path("noise.tif"), out},
                                   [&](QProcess&, const QString&) {
                                       if (filesBelow(out).empty())
                                           return false;
                                       second = runCli({"--overwrite", "-z", "3", "-m", "%z/b-%x-%y", path("plain.png"), out});
                                       return true;
                                   });
    EXPECT_EQ(first.exitCode, 130) << qPrintable(first.err);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(msg::FolderInUse.arg(out))) << qPrintable(second.err);
    // After the first run is stopped and undoes its work, the folder is gone; had the second run
    // written anything, the folder would still exist.
    EXPECT_FALSE(QFileInfo::exists(out));  // the first run's folder, undone; nothing of the second's
}

// Each case is refused before anything is written: an empty output, level 3 and level 2 tiles that
// share a name because the mask has no %z, a page path equal to a tile, and an output that is an
// existing file.
TEST_F(CliTest, OddOutputsAreRefused)
{
    ASSERT_TRUE(writePicture(path("plain.png"), "PNG", 600, 300, [](int, int, int) { return uint8_t(100); }));
    const struct {
        QStringList args;
        int exitCode;
        QString message;
    } cases[] = {
        {{"-z", "3", path("plain.png"), ""}, 2, msg::NoOutputFolder},
        {{"-z", "3", "-n", "2", "-m", "%x-%y", path("plain.png"), path("out")}, 1,
         msg::TileNamesCollide.arg("0-0.jpg", "2", "0", "0", "3", "0", "0")},
        {{"-z", "3", "--html", path("out/3/tile-0-0.jpg"), path("plain.png"), path("out")}, 1,
         msg::PageIsTile.arg(path("out/3/tile-0-0.jpg")).arg(3).arg(0).arg(0)},
        {{"-z", "3", path("plain.png"), path("plain.png")}, 1,
         msg::CannotCreateDir.arg(path("plain.png")) + "\n" + msg::PathIsAFile},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args, tmp.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(' '));
        // The message texts may hold CRLF line breaks, while stderr is compared with plain "\n".
        EXPECT_TRUE(r.err.contains(QString(c.message).replace("\r\n", "\n"))) << qPrintable(r.err);
        EXPECT_EQ(filesBelow(tmp.path()), (std::set<QString>{"plain.png"}));
    }
}

// Runs the program with arguments given as bytes, the way a shell passes them.
int runCliBytes(const std::vector<QByteArray>& args, const QByteArray& workDir)
{
    // fork and execv pass each argument's bytes unchanged, with no conversion through QString as
    // QProcess would make.
    const QByteArray program = QFile::encodeName(cliPath());
    const pid_t child = fork();
    if (child == 0) {
        // In the child, 126 means the folder could not be entered and 127 means the program could
        // not be run, so the test can tell these apart from the program's own codes.
        if (::chdir(workDir.constData()) != 0)
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(program.constData(), argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A run ended by a signal returns -1, which never equals an exit code the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in bytes that are no UTF-8 (cp1251, or any): the files given are read
// and the tiles land in the folder of exactly those bytes.
TEST_F(CliTest, FileNamesAreKeptAsTheirBytes)
{
    const QByteArray picture = "\xea\xe0\xf0\xf2\xe0.png";  // "карта" in cp1251
    const QByteArray points = "\xf2\xee\xf7\xea\xe8.csv";   // "точки"
    // The output folder's name is given as raw bytes, and the run must create exactly those bytes
    // on disk.
    const QByteArray out = "out\xff\xfe";
    const QByteArray root = QFile::encodeName(tmp.path());
    ASSERT_TRUE(writePicture(pathFromBytes(root + '/' + picture), "PNG", 300, 200,
                             [](int x, int y, int b) { return static_cast<uint8_t>(b == 1 ? x : b == 2 ? y : 90); }));
    {
        // The point file is written through open() with the raw bytes, since writeText takes a
        // QString path.
        const int fd = ::open((root + '/' + points).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray text = "0,0,37,56\r\n299,0,38,56\r\n0,199,37,55.5\r\n299,199,38,55.5\r\n";
        ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
    }
    EXPECT_EQ(runCliBytes({"-p", points, "-z", "8", "--html", "map", picture, out}, root), 0);
    struct stat st {};
    // stat on the exact bytes shows the page landed in that folder.
    EXPECT_EQ(::stat((root + '/' + out + "/map.html").constData(), &st), 0);
    const QByteArray levelFolder = root + '/' + out + "/8";
    DIR* d = ::opendir(levelFolder.constData());
    ASSERT_NE(d, nullptr);
    int tiles = 0;
    // readdir returns names as bytes, so tile files are counted without converting any path.
    while (const dirent* e = ::readdir(d))
        tiles += QByteArray(e->d_name).startsWith("tile-") ? 1 : 0;
    ::closedir(d);
    EXPECT_GT(tiles, 0);
    // Qt's own clean-up would look for these under other names.
    for (const QByteArray& name : {out, picture, points})
        std::filesystem::remove_all(std::filesystem::path((root + '/' + name).toStdString()));
}

}  // namespace
