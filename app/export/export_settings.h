#pragma once
#include <QRect>
#include <QSize>
#include <QString>

#include "engine/export/export_job.h"
#include "engine/points/points_crs.h"

#include <cstdint>

namespace tessaryx {

// The choices a run reads from the dialog.
struct ExportSettings {
    QString tileFolder;
    QString mask;                // the tile name mask
    bool jpeg = true;            // JPEG tiles, else PNG
    int maxZoom = -1;            // the most detailed level
    int zoomCount = 1;           // levels from maxZoom down
    int transparency = 0;        // PNG: 0 opaque .. 255 transparent
    Rgb fillColor = kDefaultFillColor;   // JPEG: empty pixels
    bool page = false;           // write the map page
    QString pageFile;
    QString layerTitle;
    QString apiKey;
    int backgroundLayer = 0;     // "Нет подложки", "Схема", "Спутник", "Гибрид"
    bool typeControl = false;
    bool miniMap = false;
    bool toolBar = false;
    bool scrollZoom = false;
    bool scaleLine = false;
    bool smoothLevels = true;    // lower levels by averaging, else by one pixel of each 2 x 2
    bool skipEmpty = false;      // leave out tiles without a visible pixel
    PointsCrs pointsCrs;         // the system of the points' longitudes and latitudes
    // The part of the picture to export, as the source gives it.
    QRect frame;
    QSize imageSize;
};

}  // namespace tessaryx
