// The map page.
#include "engine/page/map_page.h"

#include "engine/text/number_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace tessaryx {

namespace {

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString mapTypeText(MapType t)
{
    switch (t) {
    case MapType::Map: return QStringLiteral("MAP");
    case MapType::Satellite: return QStringLiteral("SATELLITE");
    case MapType::Hybrid: return QStringLiteral("HYBRID");
    default: return QStringLiteral("NONE");
    }
}

}  // namespace

// "a<b & c" becomes "a&lt;b &amp; c"; the single quote is left as it is.
QString escapeHtmlText(const QString& text)
{
    QString s = text;
    // The ampersand first, so the entities made below stay as they are.
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return s;
}

// Compares UTF-16 code units, so letters outside ASCII are refused; an empty key passes.
bool isValidApiKey(const QString& key)
{
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
               u == u'_' || u == u'.' || u == u'~';
    });
}

bool isValidBackgroundUrl(const QString& url)
{
    if (url.isEmpty())
        return true;
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : url)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Every brace pair must be one of the names the page fills in.
    static const QRegularExpression name(QStringLiteral("\\{([^{}]*)\\}"));
    QString rest = url;
    for (auto it = name.globalMatch(url); it.hasNext();) {
        const QString n = it.next().captured(1);
        if (n != QLatin1String("z") && n != QLatin1String("x") && n != QLatin1String("y") && n != QLatin1String("key") &&
            n != QLatin1String("s"))
            return false;
    }
    // Stray braces left once the pairs are removed fail: in "{{z}}" only the inner "{z}" matches,
    // leaving "{}".
    rest.remove(name);
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
        return false;
    return url.contains(QLatin1String("{z}")) && url.contains(QLatin1String("{x}")) && url.contains(QLatin1String("{y}"));
}

// Only the three user texts and the background address are escaped; the other values are generated
// numbers or fixed words. TILE_RANGE with first tile (2, 3) and last tile (5, 7) becomes "2 3 5
// 7".
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        const PageLayer& layer, const QString& backgroundUrl)
{
    QString tileNames = tileNameTemplate;
    tileNames.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One after the other on the growing text: a value holding a later
    // placeholder is replaced again by that later step.
    const std::pair<const char*, QString> table[] = {
        {"API_KEY", escapeHtmlText(apiKey)},
        {"MAP_TITLE", escapeHtmlText(title)},
        {"TILE_NAME_TEMPLATE", escapeHtmlText(tileNames)},
        {"BACKGROUND_MAP", mapTypeText(backgroundMap)},
        {"TYPECONTROL_ENABLED", boolText(controls.testFlag(MapControl::TypeControl))},
        {"MINIMAP_ENABLED", boolText(controls.testFlag(MapControl::MiniMap))},
        {"TOOLBAR_ENABLED", boolText(controls.testFlag(MapControl::ToolBar))},
        {"SCALELINE_ENABLED", boolText(controls.testFlag(MapControl::ScaleLine))},
        {"SCROLLZOOM_ENABLED", boolText(controls.testFlag(MapControl::ScrollZoom))},
        {"CENTER_POINT_X", formatGeneral(layer.centerLon)},
        {"CENTER_POINT_Y", formatGeneral(layer.centerLat)},
        {"START_ZOOM", QString::number(layer.startZoom)},
        {"LOWEST_ZOOM", QString::number(layer.lowestZoom)},
        {"TILE_RANGE", QStringLiteral("%1 %2 %3 %4").arg(layer.firstX).arg(layer.firstY).arg(layer.lastX).arg(layer.lastY)},
        {"TILE_GRID", QString::number(epsgCode(layer.grid))},
        {"BACKGROUND_URL", escapeHtmlText(backgroundUrl)},
        {"TILE_SIZE", QString::number(layer.tileSize)},
    };
    QString page = templateText;
    // Each step replaces every occurrence, in any case, so "%%map_title%%" is filled as well.
    for (const auto& [name, value] : table)
        page.replace(QStringLiteral("%%") + QLatin1String(name) + QStringLiteral("%%"), value, Qt::CaseInsensitive);
    return page;
}

}  // namespace tessaryx
