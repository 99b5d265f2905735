// The map page.
#include "internal/gcp_system.h"
#include "tile_exporter.h"
#include "messages.h"
#include "number_format.h"
#include "text_files.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <QRegularExpression>

#include <memory>

namespace {

QString BoolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString MapTypeText(TKVTMapType t)
{
    switch (t) {
    case mtMap: return QStringLiteral("MAP");
    case mtSatellite: return QStringLiteral("SATELLITE");
    case mtHybrid: return QStringLiteral("HYBRID");
    default: return QStringLiteral("NONE");
    }
}

}  // namespace

QString EscapeHTMLText(const QString& text)
{
    QString s = text;
    // The ampersand first, so the entities made below stay as they are.
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return s;
}

QString FillMapTemplate(const QString& templateText, const QString& apiKey, const QString& title,
                        const QString& tileNameTemplate, TKVTMapType backgroundMap, TKVTMapControls controls,
                        double centerLon, double centerLat, int startZoom)
{
    QString tileNames = tileNameTemplate;
    tileNames.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One after the other on the growing text: a value holding a later
    // placeholder is replaced again by that later step.
    const std::pair<const char*, QString> table[] = {
        {"API_KEY", apiKey},
        {"MAP_TITLE", EscapeHTMLText(title)},
        {"TILE_NAME_TEMPLATE", tileNames},
        {"BACKGROUND_MAP", MapTypeText(backgroundMap)},
        {"TYPECONTROL_ENABLED", BoolText(controls.testFlag(mcTypeControl))},
        {"MINIMAP_ENABLED", BoolText(controls.testFlag(mcMiniMap))},
        {"TOOLBAR_ENABLED", BoolText(controls.testFlag(mcToolBar))},
        {"SCALELINE_ENABLED", BoolText(controls.testFlag(mcScaleLine))},
        {"SCROLLZOOM_ENABLED", BoolText(controls.testFlag(mcScrollZoom))},
        {"CENTER_POINT_X", FormatGeneral(centerLon)},
        {"CENTER_POINT_Y", FormatGeneral(centerLat)},
        {"START_ZOOM", QString::number(startZoom)},
    };
    QString page = templateText;
    for (const auto& [name, value] : table)
        page.replace(QStringLiteral("%%") + QLatin1String(name) + QStringLiteral("%%"), value, Qt::CaseInsensitive);
    return page;
}

QString TKVTiler::HTML() const
{
    if (FState < ktsPrepared)
        throw EKVTError(kvtstr::NotPrepared.arg(Name()));

    // Before the warp an image without control points has only its working copy.
    GDALDatasetH raster = FWarpedDSH ? FWarpedDSH : FSrcDSH;
    if (!raster)
        throw EKVTError(kvtstr::NotPrepared.arg(Name()));
    const int64_t cx = GDALGetRasterXSize(raster) / 2;
    const int64_t cy = GDALGetRasterYSize(raster) / 2;
    double lon = 0;
    double lat = 0;
    if (IsGeoReferenced() && FWarpedDSH) {
        double gt[6] = {0, 0, 0, 0, 0, 0};
        GDALGetGeoTransform(FWarpedDSH, gt);
        lon = gt[0] + cx * gt[1] + cy * gt[2];
        lat = gt[3] + cx * gt[4] + cy * gt[5];
        TSRSPtr source(OSRNewSpatialReference(GDALGetProjectionRef(FWarpedDSH)));
        TSRSPtr target = NewGCPSystem();
        if (!source || !target)
            throw EKVTError(kvtstr::NoTransformer);
        OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(source.get()), OAMS_TRADITIONAL_GIS_ORDER);
        TCTPtr ct(OCTNewCoordinateTransformation(static_cast<OGRSpatialReferenceH>(source.get()),
                                                 static_cast<OGRSpatialReferenceH>(target.get())));
        if (!ct || !OCTTransform(static_cast<OGRCoordinateTransformationH>(ct.get()), 1, &lon, &lat, nullptr))
            throw EKVTError(kvtstr::NoTransformer);
    } else {
        PixelToLonLat(cx, cy, FMaxZoom, lon, lat);
    }

    QString text;
    for (const QString& line : FHTMLTemplateList)
        text += line + QStringLiteral("\r\n");
    return FillMapTemplate(text, FHTMLAPIKey, FHTMLTitle, FHTMLTileNameTemplate, FHTMLBackgroundMap,
                           FHTMLMapControls, lon, lat, FMaxZoom);
}

void TKVTiler::SaveHTMLToFile(const QString& fileName)
{
    const QString page = HTML();
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = page.split(kLineBreak);
    // The break after the last line ends it; it does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString path = fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    WriteTextFileLines(path, lines);
}
