/*
 * Turns export state and dialog choices into Russian texts, progress bar positions, list items and
 * stored values, and holds no state of its own beyond two lists built once. The progress dialog
 * calls progressText, progressBarPosition and remainingTimeText on each report, and
 * replaceFilesQuestion, openPageCaption and pageFileForUrl around questions and the final report.
 * The color, grid and zoom helpers come in pairs that map one way and back.
 */
#include "app/export/export_rules.h"

#include "app/main/dialog_service.h"
#include "engine/export/export_frame.h"
#include "engine/text/messages.h"
#include "engine/text/number_format.h"
#include "engine/text/russian_text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaryx {

QString remainingTimeText(double seconds)
{
    // A clock set back during the run could make the estimate negative.
    const double T = std::max(seconds, 0.0);
    // Minutes and seconds are rounded separately, seconds from T + 1: for T = 125.4, minutes = 125
    // / 60 = 2 and secs = 126 % 60 = 6, giving "Осталось 2 минуты 6 секунд".
    const int64_t minutes = roundHalfEven(T) / 60;
    const int64_t secs = roundHalfEven(T + 1) % 60;
    // The leading verb agrees with the first number shown: the minutes when there are any, else
    // the seconds.
    const int64_t leadCount = minutes != 0 ? minutes : secs;
    const QString lead = russianWordForm(leadCount, QStringLiteral("Осталась"), QStringLiteral("Осталось"),
                                              QStringLiteral("Осталось"));
    const QString minWord =
        russianWordForm(minutes, QStringLiteral("минута"), QStringLiteral("минуты"), QStringLiteral("минут"));
    const QString secWord =
        russianWordForm(secs, QStringLiteral("секунда"), QStringLiteral("секунды"), QStringLiteral("секунд"));
    if (minutes != 0 && secs != 0)
        return QStringLiteral("%1 %2 %3 %4 %5").arg(lead).arg(minutes).arg(minWord).arg(secs).arg(secWord);
    if (minutes != 0)
        return QStringLiteral("%1 %2 %3").arg(lead).arg(minutes).arg(minWord);
    if (secs != 0)
        return QStringLiteral("%1 %2 %3").arg(lead).arg(secs).arg(secWord);
    // The dialog puts this empty text in the time label, so the label goes blank.
    return QString();
}

// The preparation and warp stages show their percentage; the tile and page stages fall through to
// the tile text.
QString progressText(const ExportProgress& p)
{
    switch (p.stage) {
    case ExportStage::Reading:
        return QStringLiteral("Подготовка изображения к преобразованию (%1%)")
            .arg(progressPercent(p.fraction(ExportStage::Reading)));
    case ExportStage::Warping:
        return QStringLiteral("Преобразование изображения (%1%)").arg(progressPercent(p.fraction(ExportStage::Warping)));
    case ExportStage::Tiles:
    case ExportStage::Page:
        break;
    }
    // Tiles left out as empty have no name: the last one written stays.
    if (p.tilesWritten == 0)
        return QString();
    // The path is shown with the platform's separators, followed by the written and total counts,
    // as in "…\\10\\5\\7.png (12/96)".
    return QStringLiteral("%1 (%2/%3)").arg(QDir::toNativeSeparators(p.lastTile)).arg(p.tilesWritten).arg(p.tilesTotal);
}

// Rounds half to even, so 0.125 gives 12, and 1.004 is capped at 100.
int progressPercent(double completed) { return int(std::min<int64_t>(roundHalfEven(completed * 100), 100)); }

int warpBarPosition(double completed) { return int(std::min<int64_t>(roundHalfEven(completed * 500), 500)); }

// Each half is capped at 500, so the sum stays within the dialog's bar range of 0 to 1000; warped
// 0.5 and tiles 0.2 give 250 + 100 = 350.
int progressBarPosition(double warped, double tiles) { return warpBarPosition(warped) + warpBarPosition(tiles); }

QString finalReportText(int tileCount)
{
    return QStringLiteral("Экспорт успешно завершен. %1 %2 %3.")
        .arg(russianWordForm(tileCount, QStringLiteral("Создан"), QStringLiteral("Создано"),
                                  QStringLiteral("Создано")))
        .arg(tileCount)
        .arg(russianWordForm(tileCount, QStringLiteral("тайл"), QStringLiteral("тайла"),
                                  QStringLiteral("тайлов")));
}

QString replaceFilesQuestion(const QStringList& existing, const QString& pagePath)
{
    QString page;
    // Without a page path, every existing file is counted as a tile.
    if (!pagePath.isEmpty()) {
        // Both exist, so a folder reached through a link still compares equal.
        const QFileInfo pageFile(QString(pagePath).replace(u'\\', u'/'));
        for (const QString& file : existing)
            if (QFileInfo(file) == pageFile)
                page = pageFile.fileName();
    }
    // The page is taken out of the count: 5 existing files including the page give 4 tile files
    // plus the page named apart.
    const qsizetype tiles = existing.size() - (page.isEmpty() ? 0 : 1);
    const QString tileFiles =
        QStringLiteral("%1 %2").arg(tiles).arg(russianWordForm(tiles, QStringLiteral("файл тайла"),
                                                               QStringLiteral("файла тайлов"),
                                                               QStringLiteral("файлов тайлов")));
    if (tiles > 0 && !page.isEmpty())
        return QStringLiteral("В папке уже есть %1 и страница карты %2. Заменить их?").arg(tileFiles, page);
    if (!page.isEmpty())
        return QStringLiteral("Страница карты %1 уже есть. Заменить её?").arg(page);
    // "его" is used for exactly one tile file, "их" for any other count.
    return QStringLiteral("В папке уже есть %1. Заменить %2?")
        .arg(tileFiles, tiles == 1 ? QStringLiteral("его") : QStringLiteral("их"));
}

QString openPageCaption(const QString& baseCaption, const QString& pageText)
{
    return baseCaption + u' ' + nameFilePart(maskWithExtension(pageText, QStringLiteral(".html")));
}

QString pageFileForUrl(const QString& pagePath)
{
    QString p = pagePath;
    p.replace(u'\\', u'/');
    // Backslashes become slashes first; a relative path is resolved against the process's current
    // directory.
    return QFileInfo(p).absoluteFilePath();
}

PixelRect frameBoundsFromRect(int l, int t, int w, int h, int W, int H)
{
    // Right and bottom are inclusive, so l = 10 and w = 100 give right = 109.
    const PixelRect drawn{l, t, l + w - 1, t + h - 1};
    // When frameOnPicture gives no rectangle, the drawn one is returned unchanged.
    return frameOnPicture(drawn, W, H, FrameOutside::Clamp).value_or(drawn);
}

const QStringList& maxZoomItems()
{
    // Built on first call; index i stands for level 23 − i, so level 10 sits at index 13.
    static const QStringList items = {
        QStringLiteral("23 - 0,019 м/пикс"), QStringLiteral("22 - 0,037 м/пикс"), QStringLiteral("21 - 0,075 м/пикс"),
        QStringLiteral("20 - 0,149 м/пикс"), QStringLiteral("19 - 0,299 м/пикс"), QStringLiteral("18 - 0,597 м/пикс"),
        QStringLiteral("17 - 1,19 м/пикс"),  QStringLiteral("16 - 2,39 м/пикс"),  QStringLiteral("15 - 4,78 м/пикс"),
        QStringLiteral("14 - 9,55 м/пикс"),  QStringLiteral("13 - 19,11 м/пикс"), QStringLiteral("12 - 38,22 м/пикс"),
        QStringLiteral("11 - 76,44 м/пикс"), QStringLiteral("10 - 152,87 м/пикс"), QStringLiteral("9 - 305,75 м/пикс"),
        QStringLiteral("8 - 611,5 м/пикс"),  QStringLiteral("7 - 1223 м/пикс"),   QStringLiteral("6 - 2446 м/пикс"),
        QStringLiteral("5 - 4892 м/пикс"),   QStringLiteral("4 - 9784 м/пикс"),   QStringLiteral("3 - 19568 м/пикс"),
        QStringLiteral("2 - 39136 м/пикс"),  QStringLiteral("1 - 78272 м/пикс"),  QStringLiteral("0 - 156543 м/пикс"),
    };
    return items;
}

QStringList countZoomItems(int level)
{
    QStringList items;
    // Level 10 gives "1" to "11"; a level of −1 gives an empty list.
    for (int i = 1; i <= level + 1; ++i)
        items << QString::number(i);
    return items;
}

int countZoomSelection(int rememberedIndex, int itemCount)
{
    // Index 12 with 11 items becomes 10; an index within range is kept.
    return rememberedIndex > itemCount - 1 ? itemCount - 1 : rememberedIndex;
}

// Rgb{0x12, 0x34, 0x56} is stored as 0x563412; colorFromStored reads the same three bytes back and
// ignores the top byte.
uint32_t storedColor(Rgb c) { return uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16); }

Rgb colorFromStored(uint32_t bgr) { return Rgb{uint8_t(bgr & 0xFF), uint8_t((bgr >> 8) & 0xFF), uint8_t((bgr >> 16) & 0xFF)}; }

QColor toQColor(Rgb c) { return QColor(c.red, c.green, c.blue); }

Rgb rgbOf(const QColor& c) { return Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())}; }

QColor buttonTextColor(Rgb c)
{
    const double mean = double(c.red + c.green + c.blue) / 3;
    // (200, 100, 90) has a mean of 130 and gets black text; a mean of exactly 127 gets white.
    return mean > 127 ? QColor(Qt::black) : QColor(Qt::white);
}

bool validateTileNameMask(const QString& mask)
{
    QString message;
    if (checkTileNameMask(mask, message))
        return true;
    // The warning opens without a parent window, and the engine's message is passed through as it
    // was given.
    Ui().showMessage(nullptr, msg::MaskErrorCaption, message, QMessageBox::Warning);
    return false;
}

const QStringList& tileGridItems()
{
    static const QStringList items = {QStringLiteral("EPSG:3395 (эллипсоидальный Меркатор)"),
                                      QStringLiteral("EPSG:3857 (веб-Меркатор: OpenStreetMap, Google, Bing)")};
    return items;
}

// Any index other than 1 maps to EPSG:3395, and tileGridIndex maps back to the same two indexes.
TileGridKind tileGridAt(int index) { return index == 1 ? TileGridKind::WebMercator : TileGridKind::WorldMercator; }

int tileGridIndex(TileGridKind grid) { return grid == TileGridKind::WebMercator ? 1 : 0; }

TileGridKind tileGridFromStored(int epsg)
{
    // A stored code other than the web grid's, including an unset one, falls back to EPSG:3395.
    return epsg == epsgCode(TileGridKind::WebMercator) ? TileGridKind::WebMercator : TileGridKind::WorldMercator;
}

}  // namespace tessaryx
