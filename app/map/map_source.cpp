/*
 * Defines the two built-in tile sources, turns a user's URL template into a source, and reads and
 * writes the chosen source in the settings. A custom source is stored as its id, with the template
 * under a second key. Reading falls back to the first built-in source whenever the stored choice
 * cannot be used.
 */
#include "app/map/map_source.h"

#include "app/map/tile_fetcher.h"

#include <QSettings>
#include <QUrl>

namespace tessaryx {

namespace {

const QString kCustomId = QStringLiteral("custom");
const QString kSourceKey = QStringLiteral("ReferenceMap/Source");
const QString kCustomUrlKey = QStringLiteral("ReferenceMap/CustomUrl");

}  // namespace

const QList<MapSource>& builtInMapSources()
{
    static const QList<MapSource> sources{
        {QStringLiteral("osm"), QStringLiteral("OpenStreetMap"),
         QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"), QStringLiteral("© участники OpenStreetMap"),
         19},
        {QStringLiteral("esri-imagery"), QStringLiteral("Esri World Imagery (снимки)"),
         QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}"),
         QStringLiteral("Снимки © Esri: Esri, Maxar, Earthstar Geographics и сообщество пользователей ГИС"), 19},
    };
    return sources;
}

MapSource customMapSource(const QString& urlTemplate)
{
    // The template is filled with a default tile key only to get its host for the attribution; a
    // template without a host is shown whole.
    const QString host = QUrl(tileUrl(urlTemplate, TileKey{})).host();
    return MapSource{kCustomId, QStringLiteral("Свой адрес"), urlTemplate,
                     QStringLiteral("Подложка: %1").arg(host.isEmpty() ? urlTemplate : host), 19};
}

MapSource storedMapSource()
{
    QSettings settings;
    const QString id = settings.value(kSourceKey).toString();
    // A stored custom id is used only while its template still passes the check. Otherwise it
    // matches no built-in id and falls through to the first source.
    if (id == kCustomId) {
        const QString url = settings.value(kCustomUrlKey).toString();
        if (isValidTileUrlTemplate(url))
            return customMapSource(url);
    }
    for (const MapSource& s : builtInMapSources())
        if (s.id == id)
            return s;
    // A missing or unknown id also ends here.
    return builtInMapSources().first();
}

void storeMapSource(const MapSource& source)
{
    QSettings settings;
    settings.setValue(kSourceKey, source.id);
    // Choosing a built-in source leaves any earlier custom address under its key; that address is
    // read back only while the stored id is custom.
    if (source.id == kCustomId)
        settings.setValue(kCustomUrlKey, source.urlTemplate);
}

}  // namespace tessaryx
