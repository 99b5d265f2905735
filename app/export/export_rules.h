#pragma once
// The computable side of the export dialogs: texts, lists, paths and the
// frame, kept out of the widgets so that each rule can be tested on its own.
#include "engine/export/export_job.h"
#include "app/export/export_worker.h"
#include "engine/grid/tile_names.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tessaryx {

// "Осталось 2 минуты 6 секунд" and its shorter forms; empty when both parts are 0.
QString remainingTimeText(double seconds);

// The progress text for what a run has reported: the preparation's or the
// warp's percentage while they go on, then the last tile written with the
// count. Empty while the text is to stay as it is (no tile written yet).
QString progressText(const ExportProgress& progress);

// Percentage for the progress texts: Completed × 100 rounded, at most 100.
int progressPercent(double completed);
// Bar position while warping: Completed × 500 rounded, at most 500.
int warpBarPosition(double completed);
// The bar during a run, 0 to 1000: the warp's share done fills the first
// half, the tiles' share the second. Tiles are written while the warp goes
// on, so both grow together and the bar never falls back.
int progressBarPosition(double warped, double tiles);
// "Экспорт успешно завершен. Создано 96 тайлов."
QString finalReportText(int tileCount);

// The question before files of the user's that carry the run's names are
// replaced: the tiles counted, the map page (pagePath, as the job names it;
// empty without a page) named apart. existing: absolute paths, as
// existingTileFiles gives them.
QString replaceFilesQuestion(const QStringList& existing, const QString& pagePath);

// The caption of the "open the page" box: "Открыть map.html".
QString openPageCaption(const QString& baseCaption, const QString& pageText);
// The local URL the desktop opens for a page path.
QString pageFileForUrl(const QString& pagePath);

// Export frame: (l, t, w, h) of the frame object, clamped to a W × H picture
// (frameOnPicture); right and bottom come from the unclamped left and top. A
// frame beside the picture stays as it is, and the run refuses it.
PixelRect frameBoundsFromRect(int l, int t, int w, int h, int W, int H);

// The 24 items of the maximum zoom list, level 23 first.
const QStringList& maxZoomItems();
// The level without points ("10 - 152,87 м/пикс").
inline constexpr int kDefaultZoomLevel = 10;
// Level counts offered for a maximum level: "1" … "z + 1".
QStringList countZoomItems(int level);
// The count selection after the list changed: kept, or the last item when it ran past the end.
int countZoomSelection(int rememberedIndex, int itemCount);

// The fill colour as the settings store it: 0x00BBGGRR (red in the low byte).
uint32_t storedColor(Rgb c);
Rgb colorFromStored(uint32_t bgr);
QColor toQColor(Rgb c);
Rgb rgbOf(const QColor& c);
// Text colour on a button of colour c: black when the mean of the three parts exceeds 127.
QColor buttonTextColor(Rgb c);

// Checks the mask with the engine; when it is wrong, shows the warning
// "Ошибка в маске имен файлов тайлов" and returns false.
bool validateTileNameMask(const QString& mask);

// The tile grids the dialog offers, in the order of its list, and how the
// choice is stored (the grid's EPSG code; anything else is EPSG:3395).
const QStringList& tileGridItems();
TileGridKind tileGridAt(int index);
int tileGridIndex(TileGridKind grid);
TileGridKind tileGridFromStored(int epsg);

}  // namespace tessaryx
