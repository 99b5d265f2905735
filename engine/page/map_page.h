#pragma once
// The map page: the template's placeholders filled in for one tile layer.
#include "engine/export/export_job.h"
#include "engine/grid/tile_grid.h"

#include <QString>

#include <cstdint>

namespace tessaryx {

// The text with &, <, > and " written as HTML entities: safe as HTML text and
// inside a double-quoted attribute.
QString escapeHtmlText(const QString& text);
// A map key is made of ASCII letters, digits and "-_.~" only: such a key needs
// no escaping in HTML text, an attribute, a JavaScript string or a URL, so a
// page template may place it anywhere. An empty key is valid (no key).
bool isValidApiKey(const QString& key);
// A background map's tile address of the user's: http or https, {z}, {x} and
// {y} each present, and no other {name} but {key} (the page's API key) and
// {s} (Leaflet's server letters), which the page's map library would refuse;
// no spaces or control characters. An empty address is valid (none).
bool isValidBackgroundUrl(const QString& url);
// Where the page finds the layer: its centre, the levels written and the
// tiles of the most detailed one (those of the levels below follow from them).
struct PageLayer {
    double centerLon = 0;
    double centerLat = 0;
    int startZoom = 0;   // the most detailed level written
    int lowestZoom = 0;  // the least detailed level written
    // Tiles of startZoom, inclusive; across the 180th meridian x runs past the world's east edge.
    int64_t firstX = 0;
    int64_t firstY = 0;
    int64_t lastX = -1;
    int64_t lastY = -1;
    TileGridKind grid = TileGridKind::WorldMercator;  // the grid the tiles are cut on
    // 256 or 512 pixels. The levels above are the map's: a 512 tile of level z
    // shows at map level z + 1 (the page asks for it one level lower).
    int tileSize = 256;
};

// Replaces each %%NAME%% placeholder (any case) in table order on the growing
// text: API_KEY, MAP_TITLE and TILE_NAME_TEMPLATE ("\" as "/") escaped as HTML
// text (the page reads them back through textContent),
// BACKGROUND_MAP, the five *_ENABLED controls, CENTER_POINT_X/Y, START_ZOOM,
// LOWEST_ZOOM and TILE_RANGE ("firstX firstY lastX lastY" of START_ZOOM),
// then TILE_GRID (the grid's EPSG code), BACKGROUND_URL (the user's own
// background address, escaped as HTML text) and TILE_SIZE.
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        const PageLayer& layer, const QString& backgroundUrl = QString());

}  // namespace tessaryx
