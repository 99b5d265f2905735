// The map page: escaping, placeholder substitution, the centre and the file.
#include "export_fixtures.h"
#include "tile_exporter.h"
#include "messages.h"

#include <gtest/gtest.h>

namespace {

using namespace e2;

// Each case is escaped on its own, and a failure prints the input. Cyrillic text and the
// apostrophe pass through unchanged, so only &, <, > and the double quote are replaced. The & is
// replaced even when it already begins an entity.
TEST(MapPage, EscapeHTMLText)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"Карта города", "Карта города"},
        {"A & B", "A &amp; B"},
        {"<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
        {"&lt;", "&amp;lt;"},  // an entity already in the text is escaped once, as text
        {"it's", "it's"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeHTMLText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Wraps FillMapTemplate with defaults so each test names only what it checks. The defaults are no
// key, title or tile name, background mtNone, type control and toolbar on, centre 37.5, 55.25 and
// zoom 15.
QString Fill(const QString& text, const QString& key = QString(), const QString& title = QString(),
             const QString& tiles = QString(), TKVTMapType map = mtNone,
             TKVTMapControls controls = TKVTMapControls(mcTypeControl) | mcToolBar, double lon = 37.5,
             double lat = 55.25, int zoom = 15)
{
    return FillMapTemplate(text, key, title, tiles, map, controls, lon, lat, zoom);
}

TEST(MapPage, EachPlaceholderGetsItsValue)
{
    const struct {
        const char* templ;
        const char* page;
    } cases[] = {
        {"k=%%API_KEY%%", "k=a&b\"<>"},       // the key is not escaped
        {"t=%%MAP_TITLE%%", "t=T &amp; &quot;Q&quot; &lt;x&gt;"},
        {"n=%%TILE_NAME_TEMPLATE%%", "n=%z/tile-%x-%y.png"},
        {"b=%%BACKGROUND_MAP%%", "b=SATELLITE"},
        {"%%TYPECONTROL_ENABLED%% %%MINIMAP_ENABLED%% %%TOOLBAR_ENABLED%% %%SCALELINE_ENABLED%% "
         "%%SCROLLZOOM_ENABLED%%",
         "false true false false true"},
        {"[%%CENTER_POINT_X%%, %%CENTER_POINT_Y%%]", "[37.5, -55.25]"},
        {"z=%%START_ZOOM%%", "z=15"},
        {"z=%%Start_Zoom%% %%start_zoom%%", "z=15 15"},  // names in any case
        {"%START_ZOOM% %%START_ZOOM% %%UNKNOWN%%", "%START_ZOOM% %%START_ZOOM% %%UNKNOWN%%"},
    };
    for (const auto& c : cases) {
        // One set of values feeds every template: a key and a title full of HTML specials, a tile
        // name with a backslash, a satellite background, and only minimap and scroll zoom enabled.
        // The five flags therefore read false true false false true in template order. The tile
        // name comes back with a forward slash, and single-percent markers, half-closed markers
        // and unknown names stay as written.
        const QString page = Fill(QString::fromUtf8(c.templ), QStringLiteral("a&b\"<>"),
                                  QStringLiteral("T & \"Q\" <x>"), QStringLiteral("%z\\tile-%x-%y.png"), mtSatellite,
                                  TKVTMapControls(mcMiniMap) | mcScrollZoom, 37.5, -55.25, 15);
        EXPECT_EQ(page, QString::fromUtf8(c.page)) << c.templ;
    }
}

TEST(MapPage, BackgroundMapNames)
{
    const struct {
        TKVTMapType map;
        const char* text;
    } cases[] = {{mtNone, "NONE"}, {mtMap, "MAP"}, {mtSatellite, "SATELLITE"}, {mtHybrid, "HYBRID"}};
    // Only %%BACKGROUND_MAP%% is in the template, so the key, title and tile name are left empty.
    for (const auto& c : cases)
        EXPECT_EQ(Fill(QStringLiteral("%%BACKGROUND_MAP%%"), {}, {}, {}, c.map), QLatin1String(c.text));
}

// Traced, the key step runs first and writes an empty string into the brackets. The title step
// then inserts text holding %%START_ZOOM%% and %%API_KEY%%. The later zoom step turns the first
// into 15, but the key step has already run, so the second stays. In the second check the
// lower-case name still matches, and the default controls lack mcMiniMap, so it reads false.
TEST(MapPage, ReplacementsRunInTableOrder)
{
    // A title holding a later placeholder is replaced again; one holding an
    // earlier placeholder is not. An empty key leaves nothing behind.
    EXPECT_EQ(Fill(QStringLiteral("[%%API_KEY%%] %%MAP_TITLE%%"), QString(), QStringLiteral("z%%START_ZOOM%% k%%API_KEY%%")),
              QStringLiteral("[] z15 k%%API_KEY%%"));
    // The key holding a later placeholder: replaced by that later step too.
    EXPECT_EQ(Fill(QStringLiteral("%%API_KEY%%"), QStringLiteral("%%minimap_enabled%%")), QStringLiteral("false"));
}

TEST(MapPage, CentreInGeneralNumberForm)
{
    // 37.617300000000001 comes out as 37.6173 and -0.5 as -0.5, so the centre is printed without
    // the double's trailing representation digits and without padding zeros.
    EXPECT_EQ(Fill(QStringLiteral("%%CENTER_POINT_X%%;%%CENTER_POINT_Y%%"), {}, {}, {}, mtNone, {}, 37.617300000000001,
                   -0.5),
              QStringLiteral("37.6173;-0.5"));
}

// Gives each test its own temporary folder for pictures and pages.
class MapPageTiler : public ::testing::Test {
protected:
    testutil::TTempFolder FFolder;
};

TEST_F(MapPageTiler, NotReadyBeforePrepare)
{
    TKVTiler tiler;
    tiler.setObjectName(QStringLiteral("Tiler1"));
    tiler.SetHTMLTemplate({QStringLiteral("x")});
    const QString page = FFolder.Path(QStringLiteral("map.html"));
    try {
        // The tiler has a template but was never prepared, so saving must throw. The message names
        // the tiler by its object name, and no file may be left behind.
        tiler.SaveHTMLToFile(page);
        FAIL() << "no error";
    } catch (const EKVTError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Тайлер Tiler1 не готов (не выполнен Prepare)"));
    }
    EXPECT_FALSE(QFile::exists(page));
}

TEST_F(MapPageTiler, FileHasCRLFLinesInUTF8)
{
    // 256 x 256 at zoom 0 without control points: the centre pixel (128, 128)
    // is the world's centre.
    const QString picture =
        SavePNG(FFolder, QStringLiteral("p.png"), 256, 256, [](int, int) { return Opaque(1, 2, 3); });
    TKVTiler tiler;
    tiler.SetFileName(picture);
    tiler.SetMaxZoom(0);
    tiler.SetZoomCount(1);
    ASSERT_TRUE(tiler.Warp());
    // Lines as a template read from a file with LF ends would give them.
    tiler.SetHTMLTemplate({QStringLiteral("<title>%%MAP_TITLE%%</title>"), QString(),
                           QStringLiteral("c=%%CENTER_POINT_X%%,%%CENTER_POINT_Y%% z=%%START_ZOOM%%")});
    tiler.SetHTMLTitle(QStringLiteral("План «Север» & юг"));
    // Backslashes are taken as separators, so sub\..\map.html resolves to map.html directly in the
    // folder, which is where the bytes are read back from. The sub folder is made first so the
    // path runs through an existing folder.
    const QString page = FFolder.Path(QStringLiteral("sub\\..\\map.html"));
    QDir().mkpath(FFolder.Path(QStringLiteral("sub")));
    tiler.SaveHTMLToFile(page);
    const QByteArray bytes = testutil::ReadBytes(FFolder.Path(QStringLiteral("map.html")));
    // Every template line, the empty one included, ends in CR LF. The title's & is escaped while
    // the Cyrillic letters and guillemets are written as UTF-8, and the centre and zoom are 0,0
    // and 0.
    EXPECT_EQ(bytes, QStringLiteral("<title>План «Север» &amp; юг</title>\r\n\r\nc=0,0 z=0\r\n").toUtf8());

    tiler.SetHTMLTemplate({});
    // An empty template gives an empty page, not a lone line end.
    EXPECT_EQ(tiler.HTML(), QString());
}

TEST_F(MapPageTiler, GeoreferencedCentreIsTheRasterCentre)
{
    TLinearMap map;
    const QString picture = SavePNG(FFolder, QStringLiteral("m.png"), map.Width, map.Height,
                                    [](int, int) { return Opaque(9, 9, 9); });
    TKVTiler tiler;
    tiler.SetFileName(picture);
    // The control points come from TLinearMap, so the tiler's geography matches the map's own Lon
    // and Lat functions.
    map.AddGCPs(tiler.GCPs());
    tiler.Prepare();
    tiler.SetHTMLTemplate({QStringLiteral("%%CENTER_POINT_X%% %%CENTER_POINT_Y%% %%START_ZOOM%%")});
    // Splitting on single spaces must give exactly three parts, and trimmed removes any line end
    // after the only template line.
    const QStringList parts = tiler.HTML().trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 3);
    // The centre is given back in the control points' own longitude and latitude.
    EXPECT_NEAR(parts[0].toDouble(), map.Lon(map.Width / 2.0), 2 * map.DLon);
    EXPECT_NEAR(parts[1].toDouble(), map.Lat(map.Height / 2.0), 2 * map.DLat);
    // The test sets no zoom, so the start zoom must be the tiler's maximum zoom.
    EXPECT_EQ(parts[2], QString::number(tiler.MaxZoom()));
}

}  // namespace
