#pragma once
// The map page: the template's placeholders filled in for one tile layer.
#include "export_job.h"

#include <QString>

namespace tessaryx {

// The text with &, <, > and " written as HTML entities.
QString escapeHtmlText(const QString& text);
// Replaces each %%NAME%% placeholder (any case) in table order on the growing
// text: API_KEY, MAP_TITLE (escaped), TILE_NAME_TEMPLATE ("\" as "/"),
// BACKGROUND_MAP, the five *_ENABLED controls, CENTER_POINT_X/Y, START_ZOOM.
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        double centerLon, double centerLat, int startZoom);

}  // namespace tessaryx
