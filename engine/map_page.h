#pragma once
// The map page: the template's placeholders filled in for one tile layer.
#include "export_job.h"

#include <QString>

namespace tessaryx {

// The text with &, <, > and " written as HTML entities: safe as HTML text and
// inside a double-quoted attribute.
QString escapeHtmlText(const QString& text);
// A map key is made of ASCII letters, digits and "-_.~" only: such a key needs
// no escaping in HTML text, an attribute, a JavaScript string or a URL, so a
// page template may place it anywhere. An empty key is valid (no key).
bool isValidApiKey(const QString& key);
// Replaces each %%NAME%% placeholder (any case) in table order on the growing
// text: API_KEY, MAP_TITLE and TILE_NAME_TEMPLATE ("\" as "/") escaped as HTML
// text (the page reads them back through textContent),
// BACKGROUND_MAP, the five *_ENABLED controls, CENTER_POINT_X/Y, START_ZOOM.
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        double centerLon, double centerLat, int startZoom);

}  // namespace tessaryx
