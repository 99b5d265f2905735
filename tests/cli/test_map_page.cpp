// The exported map page opened from disk in a real browser: the layer's tiles
// must actually load, from the files the export wrote.
#include "cli_test_util.h"
#include "map_page_check.h"

#include <QTemporaryDir>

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

        // Every tile of the start level, and nothing else, reached the page.
        const std::set<QString> loaded = listedIn(dom, QStringLiteral("tx-loaded-tiles"));
        EXPECT_EQ(loaded, startLevel);
    }
}

}  // namespace
