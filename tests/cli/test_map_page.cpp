// The exported map page opened from disk in a real browser: the layer's tiles
// must actually load, from the files the export wrote.
#include "cli_test_util.h"
#include "map_page_check.h"

#include <QTemporaryDir>

#include <algorithm>

using namespace tessaryx;

using namespace tessaryx::cli_test;

namespace {

TEST(MapPage, TilesOfTheStartLevelLoadInTheBrowser)
{
    if (!QFileInfo(kChromium).isExecutable())
        GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium): the page is not checked in a browser";

    // The second case has a space, "#" and Cyrillic in the folder name (the page must
    // still ask for exactly the files that were written) and markup in the title (shown
    // as text, not taken as markup). The third writes the page into a folder of its own
    // beside the tile folder, whose name would end the page's settings and open a
    // comment if it were not escaped: the tiles are asked for from the page's folder.
    struct Case {
        QString mask;
        QString title;
        QString titleInDom;
        QString outName;   // the tile folder, in the temporary folder
        QString pageName;  // --html: a plain name goes into the tile folder
        QString tilesFromPage;
    } cases[] = {
        {QStringLiteral("%z/tile-%x-%y"), QStringLiteral("Проба"), QStringLiteral("<title>Проба</title>"),
         QStringLiteral("out"), QStringLiteral("map.html"), QString()},
        {QStringLiteral("слой #1/%Z/%x_%y"), QStringLiteral("<i>Проба</i>"),
         QStringLiteral("<title>&lt;i&gt;Проба&lt;/i&gt;</title>"), QStringLiteral("out"), QStringLiteral("map.html"),
         QString()},
        {QStringLiteral("%z/tile-%x-%y"), QStringLiteral("</title><!--"), QStringLiteral("<title>&lt;/title&gt;&lt;!--</title>"),
         QStringLiteral("t</div></script><!--"), QStringLiteral("pages/map.html"),
         QStringLiteral("../t</div></script><!--/")},
    };
    for (const Case& c : cases) {
        const QString& mask = c.mask;
        SCOPED_TRACE(mask.toStdString());
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString out = tmp.filePath(c.outName);
        const QString pageArg = c.tilesFromPage.isEmpty() ? c.pageName : tmp.filePath(c.pageName);
        const CliRun r = runCli({"-p", samplePoints(), "-n", "2", "-m", mask, "--html", pageArg, "--title", c.title,
                               "--controls", "typecontrol,minimap,toolbar,scaleline,scrollzoom", samplePicture(), out});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        const QString pageFile = c.tilesFromPage.isEmpty() ? out + QLatin1Char('/') + c.pageName : pageArg;

        std::set<QString> startLevel, lowerLevel;
        for (const QString& f : filesBelow(out)) {
            if (f.endsWith(QStringLiteral(".html")))
                continue;
            (f.startsWith(QStringLiteral("10/")) || f.contains(QStringLiteral("/10/")) ? startLevel : lowerLevel)
                .insert(c.tilesFromPage + f);
        }
        ASSERT_FALSE(startLevel.empty());
        ASSERT_FALSE(lowerLevel.empty());

        QString err;
        const QString dom = dumpDom(pageFile, &err);
        ASSERT_FALSE(dom.isEmpty()) << qPrintable(err);
        EXPECT_TRUE(dom.contains(c.titleInDom)) << qPrintable(dom.left(400));
        EXPECT_FALSE(dom.contains(QStringLiteral("<i>Проба</i>")));
        EXPECT_TRUE(dom.contains(QStringLiteral("leaflet-container")));  // the map was built
        EXPECT_TRUE(dom.contains(QStringLiteral("tx-minimap")));
        EXPECT_TRUE(dom.contains(QStringLiteral("leaflet-control-scale")));

        // Every tile of the start level, and nothing else, reached the page;
        // the overview map drew the level below; nothing else was asked for
        // (the window is larger than the layer, and the world around it has
        // no tiles).
        const std::set<QString> loaded = listedIn(dom, QStringLiteral("tx-loaded-tiles"));
        EXPECT_EQ(loaded, startLevel);
        std::set<QString> written = startLevel;
        written.insert(lowerLevel.begin(), lowerLevel.end());
        const std::set<QString> requested = listedIn(dom, QStringLiteral("tx-requested-tiles"));
        EXPECT_TRUE(std::includes(requested.begin(), requested.end(), startLevel.begin(), startLevel.end()));
        EXPECT_TRUE(std::any_of(requested.begin(), requested.end(), [&](const QString& t) { return lowerLevel.count(t); }));
        EXPECT_EQ(joined(requestedButNotWritten(dom, written)), "");
        EXPECT_EQ(joined(listedIn(dom, QStringLiteral("tx-failed-tiles"))), "");
    }
}

TEST(MapPage, OnlyTheTilesWrittenAreAskedFor)
{
    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium): the page is not checked in a browser";
    // A layer across the 180th meridian (its tile columns at both ends of the
    // world, wrapped) and a world map (every tile of its level, the world
    // repeated beside itself in the window), each over three levels.
    struct Case {
        const char* what;
        int width;
        int height;
        QByteArray points;
        int startZoom;
        bool wholeLevelShown;  // the window holds the whole start level
    } cases[] = {
        {"across 180", 300, 200, "0,0,179.8,10.1\n296,0,180.19466666666667,10.1\n0,196,179.8,9.904\n296,196,180.19466666666667,9.904\n", 10, true},
        {"world", 2048, 1024, "0,200,-180,54.84375\n2040,200,178.59375,54.84375\n0,800,-180,-50.625\n2040,800,178.59375,-50.625\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString picture = tmp.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(writePicture(picture, "PNG", c.width, c.height, [](int x, int y, int b) {
            return uint8_t(b == 1 ? x : b == 2 ? y : 128);
        }));
        ASSERT_TRUE(writeText(tmp.filePath(QStringLiteral("points.csv")), c.points));
        const QString out = tmp.filePath(QStringLiteral("out"));
        const CliRun r = runCli({"-p", tmp.filePath(QStringLiteral("points.csv")), "-n", "3", "-m", "%z/%x/%y", "--html",
                                 "map.html", "--controls", "minimap,toolbar", picture, out});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        std::set<QString> written, startLevel;
        for (const QString& f : filesBelow(out)) {
            if (f.endsWith(QStringLiteral(".html")))
                continue;
            written.insert(f);
            if (f.startsWith(QString::number(c.startZoom) + QLatin1Char('/')))
                startLevel.insert(f);
        }
        ASSERT_FALSE(startLevel.empty());
        QString err;
        const QString dom = dumpDom(out + QStringLiteral("/map.html"), &err);
        ASSERT_FALSE(dom.isEmpty()) << qPrintable(err);
        const std::set<QString> loaded = listedIn(dom, QStringLiteral("tx-loaded-tiles"));
        if (c.wholeLevelShown) {
            EXPECT_EQ(joined(loaded), joined(startLevel));
        } else {
            EXPECT_GT(loaded.size(), startLevel.size() / 2);
            EXPECT_TRUE(std::includes(startLevel.begin(), startLevel.end(), loaded.begin(), loaded.end()));
        }
        EXPECT_EQ(joined(requestedButNotWritten(dom, written)), "");
        EXPECT_EQ(joined(listedIn(dom, QStringLiteral("tx-failed-tiles"))), "");
    }
}

}  // namespace
