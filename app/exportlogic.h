#pragma once
// The computable side of the export dialogs: texts, lists, paths and the
// frame, kept out of the widgets so that each rule can be tested on its own.
#include "tile_exporter.h"
#include "tile_names.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>

// Russian word form for a count: wOne for 1, 21, 101 …, wFew for 2-4, 22-24 …,
// wMany for 0, 5-20, 111-114 …; a negative count uses its absolute value.
QString GetRuWordFormByCount(int64_t aCount, const QString& wOne, const QString& wFew, const QString& wMany);

// Remaining warp time in seconds: counttime (thousandths of a day spent before
// the first warp report) scaled by the part still to do.
double RemainingSeconds(double counttime, double completed);
// "Осталось 2 минуты 6 секунд" and its shorter forms; empty when both parts are 0.
QString RemainingTimeText(double seconds);

// Percentage for the progress texts: Completed × 100 rounded, at most 100.
int ProgressPercent(double completed);
// Bar position while warping: Completed × 500 rounded, at most 500.
int WarpBarPosition(double completed);
// Bar position after tile number tileNo of count: 500 to 1000.
int TileBarPosition(int tileNo, int count);
// "Экспорт успешно завершен. Создано 96 тайлов."
QString FinalReportText(int tileCount);

// The caption of the "open the page" box: "Открыть map.html".
QString OpenPageCaption(const QString& baseCaption, const QString& pageText);
// The local URL the desktop opens for a page path.
QString PageFileForUrl(const QString& pagePath);

// Export frame: (l, t, w, h) of the frame object, clamped to a W × H picture;
// right and bottom come from the unclamped left and top.
tessaryx::PixelRect FrameBoundsFromRect(int l, int t, int w, int h, int W, int H);

// The 24 items of the maximum zoom list, level 23 first.
const QStringList& MaxZoomItems();
// The level written before " - " in an item; -1 when there is none.
int LevelOfZoomItem(const QString& item);
// The list cut from the top so that it starts at maxZoom (left whole when no
// item has that level).
QStringList CutZoomItems(const QStringList& items, int maxZoom);
// Index of the default item when the picture has no control points ("10 - 152,87 м/пикс").
inline constexpr int kDefaultZoomIndex = 13;
// Level counts offered for a maximum level: "1" … "z + 1".
QStringList CountZoomItems(int level);
// The count selection after the list changed: kept, or the last item when it ran past the end.
int CountZoomSelection(int rememberedIndex, int itemCount);

// Colours are kept as 0x00BBGGRR (red in the low byte).
uint32_t ColorToBGR(const QColor& c);
QColor BGRToColor(uint32_t bgr);
// Text colour on a button of colour bgr: black when the mean of the three bytes exceeds 127.
QColor ButtonTextColor(uint32_t bgr);

// Checks the mask with the engine; when it is wrong, shows the warning
// "Ошибка в маске имен файлов тайлов" and returns false.
bool ValidateTileNameMask(const QString& mask);
