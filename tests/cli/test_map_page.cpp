// The exported map page opened from disk in a real browser: the layer's tiles
// must actually load, from the files the export wrote.
#include "cli_test_util.h"
#include "map_page_check.h"

#include "engine/grid/tile_grid.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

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

// The text of the page's hidden setting <div hidden id="id">.
QString settingIn(const QString& dom, const QString& id)
{
    const QRegularExpression re(QStringLiteral("<div hidden=\"\" id=\"%1\">([^<]*)</div>|<div hidden id=\"%1\">([^<]*)</div>")
                                    .arg(id));
    const QRegularExpressionMatch m = re.match(dom);
    return m.hasMatch() ? (m.captured(1) + m.captured(2)).trimmed() : QString();
}

// The tiles "z/x/y" a Leaflet map of width x height pixels centred on
// (lon, lat) at level z shows on the grid: those its pixel bounds touch,
// x wrapped round the world, y inside it.
std::set<QString> tilesInView(double lon, double lat, int z, int width, int height, TileGridKind grid)
{
    const double size = kTileSize * std::pow(2.0, z);
    const double cx = std::floor((lon + 180.0) / 360.0 * size);
    const double cy = std::floor((kWorldHalf - mercatorY(lat, grid)) / kWorldWidth * size);
    const int64_t n = int64_t(1) << z;
    std::set<QString> tiles;
    for (int64_t y = int64_t(std::floor((cy - height / 2.0) / kTileSize));
         y <= int64_t(std::ceil((cy + height / 2.0) / kTileSize)) - 1; ++y)
        for (int64_t x = int64_t(std::floor((cx - width / 2.0) / kTileSize));
             x <= int64_t(std::ceil((cx + width / 2.0) / kTileSize)) - 1; ++x)
            if (y >= 0 && y < n)
                tiles.insert(QStringLiteral("%1/%2/%3").arg(z).arg(((x % n) + n) % n).arg(y));
    return tiles;
}

// The user's own background address on either grid, with a tile server on
// 127.0.0.1 standing in for the base map: the page asks it for exactly the
// tiles of its view on the export's grid (and the overview map's, four levels
// out), the layer's own tiles load over it, and the switcher offers it.
TEST(MapPage, OwnBackgroundTilesAreTheViewsOnTheGrid)
{
    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium): the page is not checked in a browser";
    LoopbackTileServer server;
    if (server.port() == 0)
        GTEST_SKIP() << "python3 is not installed: no tile server stands in for the base map";
    for (const TileGridKind grid : {TileGridKind::WebMercator, TileGridKind::WorldMercator}) {
        const QString code = QString::number(epsgCode(grid));
        SCOPED_TRACE(code.toStdString());
        server.clear();
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString out = tmp.filePath(QStringLiteral("out"));
        const CliRun r = runCli({"-p", samplePoints(), "-n", "2", "-m", "%z/%x/%y", "--grid", code, "--html", "map.html",
                                 "--background-url", server.tileUrl(), "--controls", "typecontrol,minimap,toolbar",
                                 samplePicture(), out});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        std::set<QString> startLevel;
        for (const QString& f : filesBelow(out))
            if (f.startsWith(QStringLiteral("10/")))
                startLevel.insert(f);
        ASSERT_FALSE(startLevel.empty());

        QString err;
        const QString dom = dumpDom(out + QStringLiteral("/map.html"), &err);
        ASSERT_FALSE(dom.isEmpty()) << qPrintable(err);
        EXPECT_EQ(joined(listedIn(dom, QStringLiteral("tx-loaded-tiles"))), joined(startLevel));
        EXPECT_EQ(joined(listedIn(dom, QStringLiteral("tx-failed-tiles"))), "");

        const QStringList centre = settingIn(dom, QStringLiteral("tx-center")).split(' ');
        ASSERT_EQ(centre.size(), 2) << qPrintable(dom.left(3000));
        const double lon = centre[0].toDouble(), lat = centre[1].toDouble();
        const std::set<QString> view = tilesInView(lon, lat, 10, kWindowWidth, kWindowHeight, grid);
        const std::set<QString> overview = tilesInView(lon, lat, 6, 160, 120, grid);
        std::set<QString> atStart, atOverview, elsewhere;
        for (const QString& t : server.requests())
            (t.startsWith(QStringLiteral("10/")) ? atStart : t.startsWith(QStringLiteral("6/")) ? atOverview : elsewhere)
                .insert(t);
        EXPECT_EQ(joined(atStart), joined(view));
        EXPECT_FALSE(atOverview.empty());
        EXPECT_TRUE(std::includes(overview.begin(), overview.end(), atOverview.begin(), atOverview.end()))
            << joined(atOverview) << " / " << joined(overview);
        EXPECT_EQ(joined(elsewhere), "");
        // What the page itself noted: the same addresses.
        std::set<QString> noted;
        for (QString url : listedIn(dom, QStringLiteral("tx-background-tiles")))
            noted.insert(url.remove(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())).remove(QStringLiteral(".png")));
        std::set<QString> asked = atStart;
        asked.insert(atOverview.begin(), atOverview.end());
        EXPECT_EQ(joined(noted), joined(asked));
        // Offered in the switcher beside the plain ground and, on EPSG:3857
        // only, the built-in base maps.
        const bool web = grid == TileGridKind::WebMercator;
        EXPECT_TRUE(dom.contains(QStringLiteral("<span> Своя подложка</span>")));
        EXPECT_TRUE(dom.contains(QStringLiteral("<span> Без подложки</span>")));
        for (const char* kind : {"Схема", "Спутник", "Гибрид"})
            EXPECT_EQ(dom.contains(QStringLiteral("<span> %1</span>").arg(QString::fromUtf8(kind))), web) << kind;
    }
}

// The attribution line's text (its links' markup dropped).
QString attributionIn(const QString& dom)
{
    const QRegularExpression re(QStringLiteral("<div class=\"leaflet-control-attribution[^\"]*\">(.*?)</div>"),
                                QRegularExpression::DotMatchesEverythingOption);
    QString text = re.match(dom).captured(1);
    return text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

// EPSG:3857's own backgrounds: the addresses of OpenStreetMap and Esri for
// the tiles of the page's view (z/x/y, Esri's as z/y/x), each with its
// attribution, the three kinds in the switcher. Nothing reaches the internet:
// the browser resolves no host name but the loopback's.
TEST(MapPage, WebMercatorBaseMapsAndTheirAttribution)
{
    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium): the page is not checked in a browser";
    const QString osm = QStringLiteral("https://tile.openstreetmap.org/");
    const QString imagery = QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/");
    const QString labels = QStringLiteral(
        "https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/MapServer/tile/");
    struct Case {
        const char* background;
        QStringList bases;      // address starts, each asked for the whole view
        QStringList attribution;
        QStringList notAttribution;
    } cases[] = {
        {"map", {osm}, {"© участники OpenStreetMap"}, {"Esri"}},
        {"satellite", {imagery}, {"Снимки © Esri"}, {"OpenStreetMap", "Границы"}},
        {"hybrid", {imagery, labels}, {"Снимки © Esri", "Границы и подписи © Esri"}, {"OpenStreetMap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString out = tmp.filePath(QStringLiteral("out"));
        const CliRun r = runCli({"-p", samplePoints(), "-n", "1", "-m", "%z/%x/%y", "--grid", "3857", "--html", "map.html",
                                 "--background", c.background, samplePicture(), out});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        QString err;
        const QString dom = dumpDom(out + QStringLiteral("/map.html"), &err);
        ASSERT_FALSE(dom.isEmpty()) << qPrintable(err);
        const QStringList centre = settingIn(dom, QStringLiteral("tx-center")).split(' ');
        ASSERT_EQ(centre.size(), 2);
        const std::set<QString> view =
            tilesInView(centre[0].toDouble(), centre[1].toDouble(), 10, kWindowWidth, kWindowHeight, TileGridKind::WebMercator);
        const std::set<QString> noted = listedIn(dom, QStringLiteral("tx-background-tiles"));
        std::set<QString> expected;
        for (const QString& base : c.bases)
            for (const QString& t : view) {
                const QStringList zxy = t.split('/');
                expected.insert(base == osm ? base + t + QStringLiteral(".png")
                                            : base + zxy[0] + '/' + zxy[2] + '/' + zxy[1]);
            }
        EXPECT_EQ(joined(noted), joined(expected));
        // The layer's own tiles still load, on the plain ground where the base map does not come.
        EXPECT_FALSE(listedIn(dom, QStringLiteral("tx-loaded-tiles")).empty());
        const QString attribution = attributionIn(dom);
        for (const QString& part : c.attribution)
            EXPECT_TRUE(attribution.contains(part)) << qPrintable(attribution);
        for (const QString& part : c.notAttribution)
            EXPECT_FALSE(attribution.contains(part)) << qPrintable(attribution);
        for (const char* kind : {"Без подложки", "Схема", "Спутник", "Гибрид"})
            EXPECT_TRUE(dom.contains(QStringLiteral("<span> %1</span>").arg(QString::fromUtf8(kind)))) << kind;
        EXPECT_FALSE(dom.contains(QStringLiteral("<span> Своя подложка</span>")));
    }
}

}  // namespace
