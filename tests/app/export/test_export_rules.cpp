// The plain rules behind the export dialogs.
#include "app/export/export_rules.h"
#include "fakeui.h"
#include "engine/text/messages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaryx {

// Checks the plain formatting and arithmetic helpers behind the export dialogs against tables of
// inputs and expected results: remaining-time and progress texts, progress-bar positions, the
// final report and replace question with their Russian word forms, page captions, frame clamping,
// zoom lists, colour packing and the tile-name mask check. Most tests loop over a local Case array
// and stream the input into the failure message, so a failing row names itself. Only the
// replace-question test touches the disk, creating empty files in a temporary folder. Only the
// mask test needs a FakeUi, which installs itself as the dialog service for the test's lifetime
// and records the warnings.
TEST(ExportRules, RemainingTimeText)
{
    struct Case {
        double T;
        const char* text;
    };
    // Minutes come from T itself and seconds from T + 1 modulo 60, each with its Russian word
    // form. For example, 125 gives 2 minutes and 126 mod 60 = 6 seconds, while 119 gives 1 minute
    // and 120 mod 60 = 0, so the seconds part is dropped. The forms follow the last digits, so 21
    // takes "минута" and 22 takes "секунды".
    const Case cases[] = {
        {0, "Осталась 1 секунда"},           // seconds from T + 1
        {0.5, "Осталось 2 секунды"},         // seconds from T + 1, halves to even
        {20.6, "Осталось 22 секунды"},
        {59, ""},                            // 0 minutes, (59 + 1) mod 60 = 0 seconds
        {60, "Осталась 1 минута 1 секунда"},
        {119, "Осталась 1 минута"},
        {125, "Осталось 2 минуты 6 секунд"},
        {300, "Осталось 5 минут 1 секунда"},
        {1260, "Осталась 21 минута 1 секунда"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remainingTimeText(c.T), QString::fromUtf8(c.text)) << c.T;
}

TEST(ExportRules, ProgressFigures)
{
    // progressPercent scales a fraction to a whole percent, rounds halves to even and caps at 100,
    // as the 1.2 row shows.
    EXPECT_EQ(progressPercent(0.42), 42);
    EXPECT_EQ(progressPercent(0.125), 12);  // 12.5 to even
    EXPECT_EQ(progressPercent(1.2), 100);
    // warpBarPosition maps the warp's fraction onto 0..500, the first half of a 1000-step bar.
    // 0.001 * 500 = 0.5 rounds to the even 0, and 1.5 is held at 500.
    EXPECT_EQ(warpBarPosition(1), 500);
    EXPECT_EQ(warpBarPosition(0.001), 0);  // 0.5 to even
    EXPECT_EQ(warpBarPosition(1.5), 500);
    // The warp fills the first half of the bar, the tiles the second, both at once.
    EXPECT_EQ(progressBarPosition(0, 0), 0);
    // 0.5 * 500 from the warp plus 0.25 * 500 from the tiles gives 250 + 125 = 375.
    EXPECT_EQ(progressBarPosition(0.5, 0.25), 375);
    EXPECT_EQ(progressBarPosition(1, 1), 1000);
    // An over-full tile fraction is capped, so the bar stops at 1000.
    EXPECT_EQ(progressBarPosition(1, 1.2), 1000);
}

TEST(ExportRules, ProgressTextFollowsTheStage)
{
    struct Case {
        ExportStage stage;
        double reading, warping;
        int written;
        const char* text;
    };
    // Reading and Warping show their own fraction as a rounded percent, so 0.375 becomes 38. Tiles
    // and Page show the last tile's path with written/total, so the Page stage still reports the
    // tile count.
    const Case cases[] = {
        {ExportStage::Reading, 0.42, 0, 0, "Подготовка изображения к преобразованию (42%)"},
        // Tiles written during the warp leave the warp's text on.
        {ExportStage::Warping, 1, 0.375, 12, "Преобразование изображения (38%)"},
        {ExportStage::Tiles, 1, 1, 95, "/srv/t/10/tile-3-4.jpg (95/96)"},
        {ExportStage::Page, 1, 1, 96, "/srv/t/10/tile-3-4.jpg (96/96)"},
        {ExportStage::Tiles, 1, 1, 0, ""},   // every tile so far left out as empty: the text stays
    };
    for (const Case& c : cases) {
        // Only the fields progressText reads are set. tilesTotal and lastTile are the same in
        // every row, so the rows differ only in stage, fractions and written count.
        ExportProgress p;
        p.stage = c.stage;
        p.done[int(ExportStage::Reading)] = c.reading;
        p.done[int(ExportStage::Warping)] = c.warping;
        p.tilesWritten = c.written;
        p.tilesTotal = 96;
        p.lastTile = "/srv/t/10/tile-3-4.jpg";
        EXPECT_EQ(progressText(p), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(ExportRules, FinalReport)
{
    // The verb and noun agree with the count by its last digits. 1 and 21 take "Создан ... тайл"
    // and 3 takes "тайла". 0, 11, 96 and 112 take "тайлов", because endings 11 to 14 count as
    // many.
    const std::pair<int, const char*> cases[] = {
        {1, "Экспорт успешно завершен. Создан 1 тайл."},      {3, "Экспорт успешно завершен. Создано 3 тайла."},
        {11, "Экспорт успешно завершен. Создано 11 тайлов."}, {21, "Экспорт успешно завершен. Создан 21 тайл."},
        {112, "Экспорт успешно завершен. Создано 112 тайлов."}, {0, "Экспорт успешно завершен. Создано 0 тайлов."},
        {96, "Экспорт успешно завершен. Создано 96 тайлов."}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(finalReportText(n), QString::fromUtf8(text)) << n;
}

// Tiles counted with the right word forms, the map page named apart from them.
TEST(ExportRules, ReplaceFilesQuestion)
{
    // The question is built from real files, so each case creates empty ones in a temporary folder
    // that goes away with the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // files creates `tiles` empty files t0.jpg, t1.jpg and so on, plus map.html when page is set,
    // and returns their full paths. A file that cannot be created fails the test without stopping
    // it.
    const auto files = [&](int tiles, bool page) {
        QStringList list;
        for (int i = 0; i < tiles; ++i)
            list << dir.filePath(QStringLiteral("t%1.jpg").arg(i));
        if (page)
            list << dir.filePath("map.html");
        for (const QString& f : list) {
            QFile file(f);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return list;
    };
    const QString page = dir.filePath("map.html");
    struct Case {
        int tiles;
        bool pageThere;
        QString pagePath;
        const char* text;
    };
    // The page is named only when map.html is among the files; a pagePath alone, as in the 3 and 7
    // rows, adds nothing. The pronoun follows what is replaced: "его" for one tile, "её" for the
    // page alone and "их" otherwise.
    const Case cases[] = {
        {1, false, QString(), "В папке уже есть 1 файл тайла. Заменить его?"},
        {3, false, page, "В папке уже есть 3 файла тайлов. Заменить их?"},
        {7, false, page, "В папке уже есть 7 файлов тайлов. Заменить их?"},
        {6, true, page, "В папке уже есть 6 файлов тайлов и страница карты map.html. Заменить их?"},
        {21, true, page, "В папке уже есть 21 файл тайла и страница карты map.html. Заменить их?"},
        {0, true, page, "Страница карты map.html уже есть. Заменить её?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceFilesQuestion(files(c.tiles, c.pageThere), c.pagePath), QString::fromUtf8(c.text)) << c.text;
}

TEST(ExportRules, PageCaptionAndUrl)
{
    struct Case {
        const char* text;
        const char* caption;
    };
    // A name without an extension gets ".html" and an existing ".htm" is kept. Only the last path
    // part is shown, with backslashes splitting parts as slashes do. Whitespace is not trimmed, so
    // "   " becomes "   .html".
    const Case cases[] = {
        {"map.html", "Открыть map.html"},
        {"map", "Открыть map.html"},
        {"/var/www/index", "Открыть index.html"},
        {"/var/www/index.htm", "Открыть index.htm"},
        {"C:\\www\\index", "Открыть index.html"},
        {"   ", "Открыть    .html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openPageCaption("Открыть", QString::fromUtf8(c.text)), QString::fromUtf8(c.caption)) << c.text;
    // pageFileForUrl turns each backslash into a slash and leaves the rest of the path as it was.
    EXPECT_EQ(pageFileForUrl("/srv/tiles\\sub\\map.html"), "/srv/tiles/sub/map.html");
}

TEST(ExportRules, FrameBoundsClamp)
{
    struct Case {
        int l, t, w, h;
        PixelRect r;
    };
    // Bounds are inclusive: right = left + width - 1 and bottom = top + height - 1, clamped to W -
    // 1 and H - 1, and left and top are raised to 0. For {50, 60, 10, 20} that gives 59 and 79.
    const int W = 300, H = 200;
    const Case cases[] = {
        {0, 0, W, H, {0, 0, W - 1, H - 1}},
        {-10, -5, 100, 50, {0, 0, 89, 44}},      // right and bottom from the unclamped edges
        {10, 20, 1000, 1000, {10, 20, W - 1, H - 1}},
        {50, 60, 10, 20, {50, 60, 59, 79}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameBoundsFromRect(c.l, c.t, c.w, c.h, W, H), c.r) << c.l << "," << c.t;
}

TEST(ExportRules, ZoomItems)
{
    // The list runs from level 23 down to 0, so level z sits at index 23 - z. Each item gives
    // metres per pixel with a decimal comma.
    const QStringList& items = maxZoomItems();
    ASSERT_EQ(items.size(), 24);
    for (int i = 0; i < items.size(); ++i)
        EXPECT_TRUE(items[i].startsWith(QString::number(23 - i) + " - ")) << items[i].toStdString();
    // The shown values fit 156543 / 2^z: 156543 / 1024 ≈ 152.87 and 156543 / 131072 ≈ 1.19, so the
    // default level here is 10.
    EXPECT_EQ(items[23 - kDefaultZoomLevel], "10 - 152,87 м/пикс");
    EXPECT_EQ(items[23 - 17], "17 - 1,19 м/пикс");
    EXPECT_EQ(items.last(), "0 - 156543 м/пикс");
}

TEST(ExportRules, CountZoomItems)
{
    // countZoomItems(n) lists the counts 1 to n + 1 as plain numbers, so 17 gives 18 items ending
    // in "18" and 0 gives only "1".
    EXPECT_EQ(countZoomItems(17).size(), 18);
    EXPECT_EQ(countZoomItems(17).last(), "18");
    EXPECT_EQ(countZoomItems(0), QStringList{"1"});
    // In these three rows the result is the smaller of the first argument and one less than the
    // second: min(11, 5) = 5, min(5, 17) = 5 and min(0, 0) = 0.
    EXPECT_EQ(countZoomSelection(11, 6), 5);  // count "12" with level 5 gives "6"
    EXPECT_EQ(countZoomSelection(5, 18), 5);
    EXPECT_EQ(countZoomSelection(0, 1), 0);
}

TEST(ExportRules, ColourRules)
{
    struct Case {
        QColor c;
        QColor text;
    };
    // A grey of 127 takes white text and the slightly lighter 128, 128, 127 takes black, so the
    // split lies between them.
    const Case cases[] = {{QColor(255, 255, 255), Qt::black}, {QColor(127, 127, 127), Qt::white},
                          {QColor(128, 128, 127), Qt::black}, {QColor(0, 0, 0), Qt::white},
                          {QColor(255, 0, 128), Qt::black}};
    for (const auto& c : cases)
        EXPECT_EQ(buttonTextColor(rgbOf(c.c)), c.text) << c.c.name().toStdString();
    // The settings keep the colour as 0x00BBGGRR, red in the low byte.
    EXPECT_EQ(storedColor(Rgb{0x11, 0x22, 0x33}), 0x332211u);
    // Reading back unpacks the low three bytes, red first.
    EXPECT_EQ(colorFromStored(0x332211u), (Rgb{0x11, 0x22, 0x33}));
    EXPECT_EQ(colorFromStored(0xFF332211u), (Rgb{0x11, 0x22, 0x33}));  // a high byte is no part of it
    EXPECT_EQ(toQColor(Rgb{0x11, 0x22, 0x33}), QColor(0x11, 0x22, 0x33));
}

TEST(ExportRules, ValidateTileNameMaskWarnsOnlyWhenWrong)
{
    // Constructing FakeUi installs it as the dialog service until the end of the test, so warnings
    // land in ui.calls instead of a real box.
    FakeUi ui;
    // A valid mask shows nothing. A mask without %y is refused with MaskNoY, and one containing
    // "?" is refused with MaskForbiddenChars, each as a warning.
    EXPECT_TRUE(validateTileNameMask("%z\\tile-%x-%y"));
    EXPECT_EQ(ui.calls.size(), 0u);
    EXPECT_FALSE(validateTileNameMask("%z\\tile-%x"));
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, msg::MaskErrorCaption);
    EXPECT_EQ(ui.last("message")->text, msg::MaskNoY);
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Warning);
    // Only the newest message is checked here, so the count of earlier warnings does not matter.
    EXPECT_FALSE(validateTileNameMask("%z?%x-%y"));
    EXPECT_EQ(ui.last("message")->text, msg::MaskForbiddenChars);
}

}  // namespace tessaryx
