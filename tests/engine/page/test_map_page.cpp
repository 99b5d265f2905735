// The map page's template: escaping and placeholder substitution (the page a
// run writes: test_export_runner.cpp).
#include "engine/page/map_page.h"

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

TEST(MapPage, EscapeHtmlText)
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
        EXPECT_EQ(escapeHtmlText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

QString fill(const QString& text, const QString& key = QString(), const QString& title = QString(),
             const QString& tiles = QString(), MapType map = MapType::None,
             MapControls controls = MapControls(MapControl::TypeControl) | MapControl::ToolBar, double lon = 37.5,
             double lat = 55.25, int zoom = 15)
{
    PageLayer layer;
    layer.centerLon = lon;
    layer.centerLat = lat;
    layer.startZoom = zoom;
    layer.lowestZoom = zoom - 2;
    layer.firstX = 19805;
    layer.firstY = -1;  // never on a page; shows the sign is kept
    layer.lastX = 32769;  // past the east edge of level 15's world
    layer.lastY = 10242;
    return fillMapTemplate(text, key, title, tiles, map, controls, layer);
}

TEST(MapPage, EachPlaceholderGetsItsValue)
{
    const struct {
        const char* templ;
        const char* page;
    } cases[] = {
        {"k=%%API_KEY%%", "k=a&amp;b&quot;&lt;&gt;"},
        {"t=%%MAP_TITLE%%", "t=T &amp; &quot;Q&quot; &lt;x&gt;"},
        {"n=%%TILE_NAME_TEMPLATE%%", "n=%z/tile-%x-%y.png"},
        {"b=%%BACKGROUND_MAP%%", "b=SATELLITE"},
        {"%%TYPECONTROL_ENABLED%% %%MINIMAP_ENABLED%% %%TOOLBAR_ENABLED%% %%SCALELINE_ENABLED%% "
         "%%SCROLLZOOM_ENABLED%%",
         "false true false false true"},
        {"[%%CENTER_POINT_X%%, %%CENTER_POINT_Y%%]", "[37.5, -55.25]"},
        {"z=%%START_ZOOM%%", "z=15"},
        {"%%LOWEST_ZOOM%%..%%START_ZOOM%% [%%TILE_RANGE%%]", "13..15 [19805 -1 32769 10242]"},
        {"z=%%Start_Zoom%% %%start_zoom%%", "z=15 15"},  // names in any case
        {"%START_ZOOM% %%START_ZOOM% %%UNKNOWN%%", "%START_ZOOM% %%START_ZOOM% %%UNKNOWN%%"},
    };
    for (const auto& c : cases) {
        const QString page = fill(QString::fromUtf8(c.templ), QStringLiteral("a&b\"<>"),
                                  QStringLiteral("T & \"Q\" <x>"), QStringLiteral("%z\\tile-%x-%y.png"), MapType::Satellite,
                                  MapControls(MapControl::MiniMap) | MapControl::ScrollZoom, 37.5, -55.25, 15);
        EXPECT_EQ(page, QString::fromUtf8(c.page)) << c.templ;
    }
}

// Values land in HTML text (the template's hidden settings and its title):
// nothing a key, a title or a folder name holds may end the element it is in,
// open a comment or start a script of its own.
TEST(MapPage, HostileValuesStayText)
{
    const QString templ = QStringLiteral("<div hidden id=\"k\">%%API_KEY%%</div><div hidden id=\"n\">"
                                         "%%TILE_NAME_TEMPLATE%%</div><title>%%MAP_TITLE%%</title>");
    const QString hostile[] = {QStringLiteral("</script><script>alert(1)</script>"), QStringLiteral("<!--<script>"),
                               QStringLiteral("</div><img src=x onerror=alert(1)>"), QStringLiteral("\"'&amp;")};
    for (const QString& value : hostile) {
        const QString page = fill(templ, value, value, value + QStringLiteral("/%z/%x-%y.png"));
        SCOPED_TRACE(value.toStdString());
        // The markup of the template is all there is: three elements, no other tag or comment.
        EXPECT_EQ(page.count(QLatin1Char('<')), 6) << qPrintable(page);
        EXPECT_EQ(page.count(QLatin1Char('>')), 6) << qPrintable(page);
        EXPECT_FALSE(page.contains(QStringLiteral("<!--")));
        EXPECT_TRUE(page.contains(escapeHtmlText(value)));
    }
}

TEST(MapPage, ApiKeyCharacters)
{
    const struct {
        const char* key;
        bool valid;
    } cases[] = {
        {"", true},
        {"abcXYZ019", true},
        {"a-b_c.d~e", true},
        {"0f6c1e7a-2b4d-4f1e-9a3b-5c7d8e9f0a1b", true},
        {"key with space", false},
        {"</script>", false},
        {"<!--", false},
        {"a\"b", false},
        {"a'b", false},
        {"a&b", false},
        {"a/b", false},
        {"a%20b", false},
        {"ключ", false},  // letters outside ASCII would need escaping in a URL
        {"a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidApiKey(QString::fromUtf8(c.key)), c.valid) << c.key;
}

TEST(MapPage, BackgroundMapNames)
{
    const struct {
        MapType map;
        const char* text;
    } cases[] = {{MapType::None, "NONE"}, {MapType::Map, "MAP"}, {MapType::Satellite, "SATELLITE"}, {MapType::Hybrid, "HYBRID"}};
    for (const auto& c : cases)
        EXPECT_EQ(fill(QStringLiteral("%%BACKGROUND_MAP%%"), {}, {}, {}, c.map), QLatin1String(c.text));
}

TEST(MapPage, ReplacementsRunInTableOrder)
{
    // A title holding a later placeholder is replaced again; one holding an
    // earlier placeholder is not. An empty key leaves nothing behind.
    EXPECT_EQ(fill(QStringLiteral("[%%API_KEY%%] %%MAP_TITLE%%"), QString(), QStringLiteral("z%%START_ZOOM%% k%%API_KEY%%")),
              QStringLiteral("[] z15 k%%API_KEY%%"));
    // The key holding a later placeholder: replaced by that later step too.
    EXPECT_EQ(fill(QStringLiteral("%%API_KEY%%"), QStringLiteral("%%minimap_enabled%%")), QStringLiteral("false"));
}

TEST(MapPage, GridAndOwnBackground)
{
    PageLayer layer;
    const QString templ = QStringLiteral("<div id=\"g\">%%TILE_GRID%%</div><div id=\"u\">%%BACKGROUND_URL%%</div>");
    EXPECT_EQ(fillMapTemplate(templ, {}, {}, {}, MapType::None, {}, layer),
              QStringLiteral("<div id=\"g\">3395</div><div id=\"u\"></div>"));
    layer.grid = TileGridKind::WebMercator;
    // The address is text of the page like the title: its "&" and quotes escaped.
    EXPECT_EQ(fillMapTemplate(templ, {}, {}, {}, MapType::None, {}, layer,
                              QStringLiteral("https://t.example.org/{z}/{x}/{y}.png?k={key}&s=\"1\"")),
              QStringLiteral("<div id=\"g\">3857</div><div id=\"u\">https://t.example.org/{z}/{x}/{y}.png?k={key}&amp;s=&quot;1&quot;</div>"));
}

TEST(MapPage, OwnBackgroundAddresses)
{
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"", true},
        {"https://tile.example.org/{z}/{x}/{y}.png", true},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", true},
        {"HTTPS://{s}.example.org/tiles/{z}/{y}/{x}?apikey={key}", true},
        {"https://example.org/{z}/{x}.png", false},             // no {y}
        {"https://example.org/{z}/{x}/{y}/{r}.png", false},     // a name the page does not fill
        {"https://example.org/{z}/{x}/{y}.png}", false},       // a lone brace
        {"https://example.org/{z}/{x}/{y}{.png", false},
        {"ftp://example.org/{z}/{x}/{y}.png", false},
        {"javascript:alert(1)//{z}{x}{y}", false},
        {"file:///tiles/{z}/{x}/{y}.png", false},
        {"https://example.org/{z}/{x}/{y} .png", false},
        {"https://example.org/{z}/{x}/{y}\n.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidBackgroundUrl(QString::fromUtf8(c.url)), c.valid) << c.url;
}

TEST(MapPage, CentreInGeneralNumberForm)
{
    EXPECT_EQ(fill(QStringLiteral("%%CENTER_POINT_X%%;%%CENTER_POINT_Y%%"), {}, {}, {}, MapType::None, {}, 37.617300000000001,
                   -0.5),
              QStringLiteral("37.6173;-0.5"));
}

}  // namespace
