#pragma once
// The reference map's tile sources: where the tiles come from, what must be
// shown with them, and the user's choice kept in the settings.
#include <QList>
#include <QString>

namespace tessaryx {

struct MapSource {
    QString id;            // stored in the settings
    QString name;          // shown in the list
    QString urlTemplate;   // {z}, {x}, {y}
    QString attribution;   // shown on the map, as the service's terms ask
    int maxZoom = 19;
};

// OpenStreetMap's standard tiles, then Esri World Imagery.
const QList<MapSource>& builtInMapSources();
// A source for the user's own address; its attribution names the host.
MapSource customMapSource(const QString& urlTemplate);

// The stored choice ("ReferenceMap/Source", "ReferenceMap/CustomUrl"); the
// first built-in source when nothing or nothing valid is stored.
MapSource storedMapSource();
void storeMapSource(const MapSource& source);

}  // namespace tessaryx
