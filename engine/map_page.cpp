// The map page.
#include "map_page.h"

#include "internal/gcp_system.h"
#include "internal/gdal_handles.h"
#include "internal/tile_exporter_access.h"
#include "messages.h"
#include "number_format.h"
#include "text_files.h"
#include "tile_exporter.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <QRegularExpression>

#include <memory>

namespace tessaryx {

namespace {

// Gives lowercase true and false, as a script literal is written.
QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// Any value other than the three named ones becomes "NONE".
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

// "a<b & c" becomes "a&lt;b &amp; c". With the ampersand replaced last, "&lt;" would turn into
// "&amp;lt;". Single quotes are left as they are.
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

// Placeholders take the form %%NAME%% and match in any letter case, and every occurrence is
// replaced. Only the title is HTML-escaped; the key and the tile names go in as they are.
QString fillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, MapType backgroundMap, MapControls controls,
                        double centerLon, double centerLat, int startZoom)
{
    QString tileNames = tileNameTemplate;
    // Backslashes in the tile name template become forward slashes.
    tileNames.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One after the other on the growing text: a value holding a later
    // placeholder is replaced again by that later step.
    const std::pair<const char*, QString> table[] = {
        {"API_KEY", apiKey},
        {"MAP_TITLE", escapeHtmlText(title)},
        {"TILE_NAME_TEMPLATE", tileNames},
        {"BACKGROUND_MAP", mapTypeText(backgroundMap)},
        {"TYPECONTROL_ENABLED", boolText(controls.testFlag(MapControl::TypeControl))},
        {"MINIMAP_ENABLED", boolText(controls.testFlag(MapControl::MiniMap))},
        {"TOOLBAR_ENABLED", boolText(controls.testFlag(MapControl::ToolBar))},
        {"SCALELINE_ENABLED", boolText(controls.testFlag(MapControl::ScaleLine))},
        {"SCROLLZOOM_ENABLED", boolText(controls.testFlag(MapControl::ScrollZoom))},
        {"CENTER_POINT_X", formatGeneral(centerLon)},
        {"CENTER_POINT_Y", formatGeneral(centerLat)},
        {"START_ZOOM", QString::number(startZoom)},
    };
    QString page = templateText;
    for (const auto& [name, value] : table)
        page.replace(QStringLiteral("%%") + QLatin1String(name) + QStringLiteral("%%"), value, Qt::CaseInsensitive);
    return page;
}

QString TileExporter::html() const
{
    // The exporter must have reached at least the Prepared state.
    if (m_state < State::Prepared)
        throw ExportError(msg::NotPrepared.arg(QString()));

    // Before the warp an image without control points has only its working copy.
    GDALDatasetH raster = m_rasters->output() ? m_rasters->output() : m_rasters->source.get();
    if (!raster)
        throw ExportError(msg::NotPrepared.arg(QString()));
    // Integer halves: a 1001 x 600 raster gives the centre pixel (500, 300).
    const int64_t cx = GDALGetRasterXSize(raster) / 2;
    const int64_t cy = GDALGetRasterYSize(raster) / 2;
    double lon = 0;
    double lat = 0;
    // The affine geotransform maps the centre pixel into the warped raster's projection. With gt =
    // {10, 0.5, 0, 60, 0, -0.5} and (500, 300), this gives x = 260 and y = -90, before conversion
    // into the control-point system.
    if (isGeoreferenced() && m_rasters->warped) {
        double gt[6] = {0, 0, 0, 0, 0, 0};
        GDALGetGeoTransform(m_rasters->warped.get(), gt);
        lon = gt[0] + cx * gt[1] + cy * gt[2];
        lat = gt[3] + cx * gt[4] + cy * gt[5];
        SpatialRefPtr source(OSRNewSpatialReference(GDALGetProjectionRef(m_rasters->warped.get())));
        SpatialRefPtr target = newGcpSystem();
        if (!source || !target)
            throw ExportError(msg::NoTransformer);
        // Traditional GIS order makes the source take x first, so lon and lat are passed in the
        // order OCTTransform expects.
        OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
        CoordTransformPtr ct(OCTNewCoordinateTransformation(source.get(),
                                                 target.get()));
        // OCTTransform overwrites lon and lat in place; a failure to build or run the
        // transformation throws.
        if (!ct || !OCTTransform(ct.get(), 1, &lon, &lat, nullptr))
            throw ExportError(msg::NoTransformer);
    } else {
        // Without a warped, georeferenced raster, the centre pixel is converted at the highest
        // zoom level instead.
        pixelToLonLat(cx, cy, m_maxZoom, lon, lat);
    }

    QString text;
    // Lines are joined with CR LF after every one, the last included.
    for (const QString& line : m_htmlTemplate)
        text += line + QStringLiteral("\r\n");
    // The page opens at the highest zoom level.
    return fillMapTemplate(text, m_apiKey, m_pageTitle, m_pageTileNameTemplate, m_backgroundMap,
                           m_mapControls, lon, lat, m_maxZoom);
}

void TileExporter::saveHtmlToFile(const QString& fileName)
{
    const QString page = html();
    // Splits at any of the three break forms, so the page is written with CR LF whatever breaks
    // its template used.
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = page.split(kLineBreak);
    // The break after the last line ends it; it does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString path = fileName;
    // Backslashes are turned into forward slashes before the file is written.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    writeTextFileLines(path, lines);
}

}  // namespace tessaryx
