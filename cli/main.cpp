// tessaryx-tile: exports a picture into a tile layer (and optionally its map page)
// without the window, over the same tiler as the desktop program.
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "tile_exporter.h"
#include "messages.h"
#include "point_files.h"
#include "text_files.h"
#include "tile_args.h"
#include "tile_names.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gdal_utils.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

namespace {

enum ExitCode { exitDone = 0, exitFailed = 1, exitUsage = 2, exitCancelled = 130 };

// Set from the signal handler, read by the tiler's event handlers; nothing else
// is done inside the handler.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int sig) { gSignal.store(sig); }

void InstallSignalHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return gSignal.load() != 0; }

int CancelledExitCode() { return gSignal.load() == SIGTERM ? 128 + SIGTERM : exitCancelled; }

// Ends a progress bar's line before a message; set while a progress display exists.
void (*gEndProgressLine)() = nullptr;

void PrintErr(const QString& text)
{
    if (gEndProgressLine)
        gEndProgressLine();
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs(t.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void PrintOut(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int UsageError(const QString& text)
{
    PrintErr(QStringLiteral("tessaryx-tile: ") + text);
    PrintErr(QStringLiteral("Справка: tessaryx-tile --help"));
    return exitUsage;
}

int Failure(const QString& text)
{
    PrintErr(QStringLiteral("tessaryx-tile: ") + text);
    return exitFailed;
}

int Cancelled()
{
    PrintErr(QStringLiteral("tessaryx-tile: прервано"));
    return CancelledExitCode();
}

// Progress on stderr: a redrawn bar with percentage and remaining time on a
// terminal, one line per stage when the output goes to a file or a pipe.
class TProgress {
public:
    TProgress(bool quiet, bool terminal) : FQuiet(quiet), FTerminal(terminal)
    {
        FCurrent = this;
        gEndProgressLine = [] { FCurrent->EndLine(); };
    }
    ~TProgress()
    {
        EndLine();
        gEndProgressLine = nullptr;
        FCurrent = nullptr;
    }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Begin(const QString& stage)
    {
        if (FQuiet || stage == FStage)
            return;
        if (FDrawn)
            Draw(1, FDetail, true);  // the stage before this one is complete
        EndLine();
        FStage = stage;
        FDetail.clear();
        FTimer.start();
        FLastDraw = -1;
        if (FTerminal)
            Draw(0, QString(), true);
        else
            PrintErr(stage);
    }

    void Update(double fraction, const QString& detail = QString())
    {
        if (FQuiet || !FTerminal)
            return;
        Draw(fraction, detail, fraction >= 1);
    }

    // The last stage is complete: shows it full and ends its line.
    void Finish()
    {
        if (FDrawn)
            Draw(1, FDetail, true);
        EndLine();
    }

    // Finishes the bar's line so that the next text starts on a line of its own.
    void EndLine()
    {
        if (FDrawn) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
            FDrawn = false;
        }
    }

private:
    void Draw(double fraction, const QString& detail, bool force)
    {
        const qint64 now = FTimer.elapsed();
        // A terminal redrawn on every tile would cost more than the tile itself.
        if (!force && FLastDraw >= 0 && now - FLastDraw < 100)
            return;
        FLastDraw = now;
        FDetail = detail;
        fraction = std::clamp(fraction, 0.0, 1.0);
        constexpr int width = 30;
        const int filled = static_cast<int>(fraction * width);
        QString bar = QStringLiteral("[") + QString(filled, QChar('#')) + QString(width - filled, QChar('.')) + ']';
        QString line = QStringLiteral("\r\033[K%1 %2% %3").arg(bar).arg(static_cast<int>(fraction * 100), 3).arg(FStage);
        if (!detail.isEmpty())
            line += ' ' + detail;
        if (fraction > 0.01 && fraction < 1 && now > 1000) {
            const QString left = tiletool::FormatRemaining(now / 1000.0 * (1 - fraction) / fraction);
            if (!left.isEmpty())
                line += QStringLiteral("  осталось ") + left;
        }
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
        FDrawn = true;
    }

    static inline TProgress* FCurrent = nullptr;
    bool FQuiet;
    bool FTerminal;
    bool FDrawn = false;
    QString FStage;
    QString FDetail;
    QElapsedTimer FTimer;
    qint64 FLastDraw = -1;
};

// Finds map-template.html: the --template option, then beside the program, then
// in the desktop program's folder of the build tree.
QString FindTemplate(const QString& given)
{
    if (!given.isEmpty())
        return given;
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& dir : {appDir, appDir + QStringLiteral("/../app")}) {
        const QString path = QDir(dir).absoluteFilePath(QStringLiteral("map-template.html"));
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    }
    return QString();
}

QString CountWord(int64_t count, const QString& one, const QString& few, const QString& many)
{
    const int64_t n = count < 0 ? -count : count;
    const int64_t d = n % 10, h = n % 100;
    if (d >= 1 && d <= 4 && !(h >= 11 && h <= 14))
        return d == 1 ? one : few;
    return many;
}

struct TOptions {
    QString picture;
    QString outDir;
    QString pointsFile;
    std::optional<int> maxZoom;
    int levels = 1;
    QString mask = QStringLiteral("%z/tile-%x-%y");
    TKVTileFormat format = ktfJPEG;
    int transparency = 0;
    uint32_t fill = 0xFFFFFF;
    TKVTRect frame;
    QString pageFile;
    QString title;
    QString apiKey;
    TKVTMapType background = mtNone;
    TKVTMapControls controls = TKVTMapControls(mcTypeControl) | mcToolBar;
    QString templateFile;
    bool clampPoints = false;
    bool quiet = false;
};

// Turns the command line into options; returns -1 to go on, else the exit code.
int ParseCommandLine(const QCoreApplication& app, TOptions& o)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Экспорт изображения в слой тайлов веб-карты (EPSG:3395) и, по желанию, в HTML-страницу с картой."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показать эту справку."));
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Показать версию программы."));
    const QCommandLineOption pointsOpt({QStringLiteral("p"), QStringLiteral("points")},
        QStringLiteral("Файл точек привязки (TXT, CSV или XML). Без него изображение режется без привязки."),
        QStringLiteral("FILE"));
    const QCommandLineOption clampOpt(QStringLiteral("clamp-points"),
        QStringLiteral("Ставить точки, выходящие за изображение, на его границу (иначе это ошибка)."));
    const QCommandLineOption zoomOpt({QStringLiteral("z"), QStringLiteral("max-zoom")},
        QStringLiteral("Наиболее подробный масштабный уровень 0..23. По умолчанию — исходный уровень изображения; "
                       "без точек привязки обязателен."),
        QStringLiteral("N"));
    const QCommandLineOption levelsOpt({QStringLiteral("n"), QStringLiteral("levels")},
        QStringLiteral("Число масштабных уровней, от наибольшего вниз (по умолчанию 1)."), QStringLiteral("N"));
    const QCommandLineOption maskOpt({QStringLiteral("m"), QStringLiteral("mask")},
        QStringLiteral("Маска имен файлов тайлов с %z, %x, %y (по умолчанию %z/tile-%x-%y)."), QStringLiteral("MASK"));
    const QCommandLineOption formatOpt({QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("Формат тайлов: jpeg или png (по умолчанию jpeg)."), QStringLiteral("jpeg|png"));
    const QCommandLineOption transpOpt(QStringLiteral("transparency"),
        QStringLiteral("Прозрачность слоя 0..255 (только PNG; по умолчанию 0)."), QStringLiteral("0..255"));
    const QCommandLineOption fillOpt(QStringLiteral("fill"),
        QStringLiteral("Цвет заполнения пустот в JPEG (по умолчанию FFFFFF)."), QStringLiteral("RRGGBB"));
    const QCommandLineOption frameOpt(QStringLiteral("frame"),
        QStringLiteral("Экспортируемая часть изображения в пикселях, границы включительно."),
        QStringLiteral("LEFT,TOP,RIGHT,BOTTOM"));
    const QCommandLineOption htmlOpt(QStringLiteral("html"),
        QStringLiteral("Записать страницу с картой (имя без папки — в папку тайлов; без расширения — .html)."),
        QStringLiteral("FILE"));
    const QCommandLineOption titleOpt(QStringLiteral("title"),
        QStringLiteral("Название слоя на странице (по умолчанию имя изображения)."), QStringLiteral("TEXT"));
    const QCommandLineOption keyOpt(QStringLiteral("api-key"), QStringLiteral("Ключ API карты."), QStringLiteral("KEY"));
    const QCommandLineOption bgOpt(QStringLiteral("background"),
        QStringLiteral("Подложка: none, map, satellite или hybrid (по умолчанию none)."),
        QStringLiteral("none|map|satellite|hybrid"));
    const QCommandLineOption controlsOpt(QStringLiteral("controls"),
        QStringLiteral("Элементы карты через запятую: typecontrol, minimap, toolbar, scaleline, scrollzoom "
                       "(по умолчанию typecontrol,toolbar; none — без них)."),
        QStringLiteral("LIST"));
    const QCommandLineOption templateOpt(QStringLiteral("template"),
        QStringLiteral("Шаблон страницы (по умолчанию map-template.html рядом с программой)."), QStringLiteral("FILE"));
    const QCommandLineOption quietOpt({QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Не выводить ход работы и итог."));
    p.addOptions({helpOpt, versionOpt, pointsOpt, clampOpt, zoomOpt, levelsOpt, maskOpt, formatOpt, transpOpt, fillOpt,
                  frameOpt, htmlOpt, titleOpt, keyOpt, bgOpt, controlsOpt, templateOpt, quietOpt});
    p.addPositionalArgument(QStringLiteral("PICTURE"), QStringLiteral("Изображение (PNG, JPEG, TIFF, GIF, BMP)."));
    p.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Папка для тайлов."));

    if (!p.parse(app.arguments()))
        return UsageError(p.errorText());
    if (p.isSet(helpOpt)) {
        PrintOut(p.helpText());
        return exitDone;
    }
    if (p.isSet(versionOpt)) {
        PrintOut(QStringLiteral("tessaryx-tile ") + QCoreApplication::applicationVersion());
        return exitDone;
    }
    const QStringList args = p.positionalArguments();
    if (args.size() != 2)
        return UsageError(QStringLiteral("нужны два аргумента: изображение и папка для тайлов"));
    o.picture = args[0];
    o.outDir = args[1];
    o.pointsFile = p.value(pointsOpt);
    o.clampPoints = p.isSet(clampOpt);
    o.quiet = p.isSet(quietOpt);

    if (p.isSet(zoomOpt)) {
        o.maxZoom = tiletool::ParseIntInRange(p.value(zoomOpt), 0, kMaxZoomLevel);
        if (!o.maxZoom)
            return UsageError(QStringLiteral("масштабный уровень должен быть целым числом от 0 до %1: %2")
                                  .arg(kMaxZoomLevel).arg(p.value(zoomOpt)));
    } else if (o.pointsFile.isEmpty()) {
        return UsageError(QStringLiteral("без точек привязки нужно указать масштабный уровень (--max-zoom)"));
    }
    if (p.isSet(levelsOpt)) {
        const auto n = tiletool::ParseIntInRange(p.value(levelsOpt), 1, kMaxZoomLevel + 1);
        if (!n)
            return UsageError(QStringLiteral("число уровней должно быть целым числом от 1 до %1: %2")
                                  .arg(kMaxZoomLevel + 1).arg(p.value(levelsOpt)));
        o.levels = *n;
    }
    if (p.isSet(maskOpt))
        o.mask = p.value(maskOpt);
    QString maskMessage;
    if (!CheckTileNameMask(o.mask, maskMessage))
        return UsageError(maskMessage.trimmed());
    if (p.isSet(formatOpt)) {
        const auto f = tiletool::ParseTileFormat(p.value(formatOpt));
        if (!f)
            return UsageError(QStringLiteral("неизвестный формат тайлов (jpeg или png): %1").arg(p.value(formatOpt)));
        o.format = *f;
    }
    if (p.isSet(transpOpt)) {
        const auto t = tiletool::ParseIntInRange(p.value(transpOpt), 0, 255);
        if (!t)
            return UsageError(QStringLiteral("прозрачность должна быть целым числом от 0 до 255: %1").arg(p.value(transpOpt)));
        o.transparency = *t;
    }
    if (p.isSet(fillOpt)) {
        const auto c = tiletool::ParseFillColor(p.value(fillOpt));
        if (!c)
            return UsageError(QStringLiteral("цвет заполнения задается как RRGGBB: %1").arg(p.value(fillOpt)));
        o.fill = *c;
    }
    if (p.isSet(frameOpt)) {
        const auto f = tiletool::ParseFrame(p.value(frameOpt));
        if (!f)
            return UsageError(QStringLiteral("рамка задается как LEFT,TOP,RIGHT,BOTTOM (левая не правее правой, верхняя "
                                             "не ниже нижней): %1").arg(p.value(frameOpt)));
        o.frame = *f;
    }
    o.pageFile = p.value(htmlOpt);
    if (p.isSet(htmlOpt) && o.pageFile.trimmed().isEmpty())
        return UsageError(QStringLiteral("пустое имя страницы (--html)"));
    o.title = p.isSet(titleOpt) ? p.value(titleOpt) : QFileInfo(o.picture).completeBaseName();
    o.apiKey = p.value(keyOpt);
    if (p.isSet(bgOpt)) {
        const auto b = tiletool::ParseBackground(p.value(bgOpt));
        if (!b)
            return UsageError(QStringLiteral("неизвестная подложка (none, map, satellite, hybrid): %1").arg(p.value(bgOpt)));
        o.background = *b;
    }
    if (p.isSet(controlsOpt)) {
        QString bad;
        const auto c = tiletool::ParseControls(p.value(controlsOpt), &bad);
        if (!c)
            return UsageError(QStringLiteral("неизвестный элемент карты: %1").arg(bad));
        o.controls = *c;
    }
    o.templateFile = p.value(templateOpt);
    return -1;
}

// Reads the point file into the tiler. Returns an empty text on success, else the message.
QString LoadControlPoints(const TOptions& o, TKVTiler& tiler, int width, int height)
{
    if (PointFileFormatFromName(o.pointsFile) == TPointFileFormat::None)
        return QStringLiteral("неизвестный формат файла точек (нужен .txt, .csv или .xml): %1").arg(o.pointsFile);
    if (!QFileInfo(o.pointsFile).isFile())
        return QStringLiteral("файл точек не найден: %1").arg(o.pointsFile);

    std::vector<TPointFileRow> rows;
    QStringList refused;
    TPointFileSink sink;
    sink.clear = [&] { rows.clear(); };
    sink.onRecord = [] {};
    sink.testPoint = [&](int& x, int& y) {
        if (IsPointInside(x, y, width, height))
            return true;
        if (o.clampPoints) {
            ClampPointToPicture(x, y, width, height);
            return true;
        }
        refused << QStringLiteral("(%1, %2)").arg(x).arg(y);
        return false;
    };
    sink.append = [&](int, const TPointFileRow& row) { rows.push_back(row); };
    try {
        LoadPoints(o.pointsFile, sink);
    } catch (const std::exception& e) {
        return QStringLiteral("ошибка в файле точек %1: %2").arg(o.pointsFile, QString::fromUtf8(e.what()));
    }
    if (!refused.isEmpty())
        return QStringLiteral("точки %1 выходят за границы изображения %2 × %3 пикселей; "
                              "--clamp-points ставит такие точки на границу")
            .arg(refused.join(QStringLiteral(", "))).arg(width).arg(height);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].lon || !rows[i].lat)
            return QStringLiteral("у точки %1 не заданы долгота и широта").arg(i + 1);
    if (rows.size() < 4)
        return QStringLiteral("для привязки нужны как минимум 4 точки, в файле %1: %2").arg(rows.size()).arg(o.pointsFile);
    for (const TPointFileRow& r : rows)
        tiler.GCPs().AddXY(*r.lon, *r.lat, r.x, r.y);
    return QString();
}

// A picture whose colour model the tiler cannot read (a palette, for one) is
// expanded to RGBA in a temporary file first; the desktop program does the same
// through a copy of the displayed picture.
QString ReadablePicture(const QString& picture, QTemporaryDir& tempDir, QString& error)
{
    if (IsSupportedImageFile(picture))
        return picture;
    TGDALPtr src(GDALOpen(GDALPath(picture).constData(), GA_ReadOnly));
    if (!src)
        return picture;  // the tiler reports the missing or unreadable file in its own words
    if (!tempDir.isValid()) {
        error = QStringLiteral("не удалось создать временную папку");
        return QString();
    }
    const char* args[] = {"-of", "GTiff", "-expand", "rgba", nullptr};
    std::unique_ptr<GDALTranslateOptions, decltype(&GDALTranslateOptionsFree)> opts(
        GDALTranslateOptionsNew(const_cast<char**>(args), nullptr), &GDALTranslateOptionsFree);
    const QString copy = tempDir.filePath(QStringLiteral("picture-rgba.tif"));
    TGDALPtr out(GDALTranslate(GDALPath(copy).constData(), src.get(), opts.get(), nullptr));
    if (!out || !IsSupportedImageFile(copy)) {
        error = QStringLiteral("цветовая модель изображения не поддерживается: %1").arg(picture);
        return QString();
    }
    return copy;
}

int Run(const TOptions& o)
{
    TProgress progress(o.quiet, isatty(STDERR_FILENO) == 1);
    TKVTiler tiler;

    // Look for the page template first, so that a missing one fails before the long work.
    QString templatePath;
    if (!o.pageFile.isEmpty()) {
        templatePath = FindTemplate(o.templateFile);
        if (templatePath.isEmpty())
            return Failure(QStringLiteral("не найден шаблон страницы map-template.html (укажите --template)"));
        if (!QFileInfo(templatePath).isFile())
            return Failure(QStringLiteral("не найден шаблон страницы %1").arg(templatePath));
    }

    QTemporaryDir tempDir;
    QString error;
    const QString picture = ReadablePicture(o.picture, tempDir, error);
    if (picture.isEmpty())
        return Failure(error);

    progress.Begin(QStringLiteral("Открытие изображения"));
    tiler.SetFileName(picture);
    tiler.SetFrameBounds(o.frame);
    tiler.Open();
    const int width = GDALGetRasterXSize(tiler.SourceDatasetH());
    const int height = GDALGetRasterYSize(tiler.SourceDatasetH());

    const auto frame = tiletool::FitFrame(o.frame, width, height);
    if (!frame) {
        return UsageError(QStringLiteral("рамка лежит вне изображения %1 × %2 пикселей").arg(width).arg(height));
    }
    tiler.SetFrameBounds(*frame);

    if (!o.pointsFile.isEmpty()) {
        const QString msg = LoadControlPoints(o, tiler, width, height);
        if (!msg.isEmpty()) {
            return Failure(msg);
        }
    }

    tiler.Prepare();
    if (StopRequested())
        return Cancelled();

    int maxZoom = 0;
    if (tiler.IsGeoReferenced()) {
        const int srcZoom = tiler.MaxZoom();
        // Above the source zoom a tile would cover less than one raster pixel window.
        if (o.maxZoom && *o.maxZoom > srcZoom) {
            return UsageError(QStringLiteral("масштабный уровень %1 подробнее исходного уровня изображения %2")
                                  .arg(*o.maxZoom).arg(srcZoom));
        }
        maxZoom = o.maxZoom.value_or(srcZoom);
    } else {
        maxZoom = *o.maxZoom;
    }
    if (o.levels > maxZoom + 1) {
        return UsageError(QStringLiteral("с уровня %1 можно выгрузить не более %2 уровней").arg(maxZoom).arg(maxZoom + 1));
    }

    const QString outDir = QDir::cleanPath(QDir::current().absoluteFilePath(o.outDir));
    const QString mask = MaskWithExtension(o.mask, o.format);
    tiler.SetTileFormat(o.format);
    tiler.SetTileNameTemplate(JoinDirAndName(outDir, mask));
    tiler.SetMaxZoom(maxZoom);
    tiler.SetZoomCount(o.levels);
    tiler.SetTileTransparency(o.format == ktfJPEG ? 0 : static_cast<uint8_t>(o.transparency));
    tiler.SetTileTransparentColor(o.fill);

    bool warpStarted = false;
    tiler.OnPrepareProgress = [&](TKVTiler*, double completed, bool& cancel) {
        if (StopRequested()) {
            cancel = true;
            return;
        }
        progress.Update(completed);
    };
    tiler.OnWarpProgress = [&](TKVTiler*, double completed, bool& cancel) {
        if (StopRequested()) {
            cancel = true;
            return;
        }
        if (!warpStarted) {
            warpStarted = true;
            progress.Begin(QStringLiteral("Преобразование изображения"));
        }
        progress.Update(completed);
    };
    int tileCount = 0;
    int tileNo = 0;
    tiler.OnCreateTile = [&](TKVTiler*, const QString&, int, int, int, bool& cancel) {
        ++tileNo;
        if (StopRequested()) {
            cancel = true;
            return;
        }
        progress.Update(tileCount > 0 ? double(tileNo) / tileCount : 1.0,
                        QStringLiteral("%1/%2").arg(tileNo).arg(tileCount));
    };

    progress.Begin(QStringLiteral("Чтение изображения"));
    if (!tiler.Warp()) {
        if (StopRequested())
            return Cancelled();
        return Failure(QStringLiteral("не удалось прочитать изображение %1").arg(o.picture));
    }
    if (StopRequested())
        return Cancelled();

    tileCount = tiler.TileCount();
    progress.Begin(QStringLiteral("Запись тайлов"));
    if (!tiler.Execute())
        return Cancelled();  // the tiler has removed what this run wrote
    if (StopRequested()) {
        // The stop came after the last tile's report: undo the run all the same.
        tiler.CleanUp();
        return Cancelled();
    }
    // A batch run reports "done" only when every tile the tiler listed is on disk.
    QStringList missing;
    for (const QString& name : tiler.CreatedFiles()) {
        QString path = name;
        path.replace('\\', '/');
        if (!QFileInfo(path).isFile())
            missing << name;
    }
    if (!missing.isEmpty()) {
        return Failure(QStringLiteral("не удалось записать %1 из %2 тайлов, например %3")
                           .arg(missing.size()).arg(tiler.CreatedFiles().size()).arg(missing.first()));
    }

    QString pagePath;
    if (!o.pageFile.isEmpty()) {
        progress.Begin(QStringLiteral("Запись страницы карты"));
        tiler.SetHTMLTemplate(ReadTextFileLines(templatePath));
        tiler.SetHTMLTitle(o.title);
        tiler.SetHTMLAPIKey(o.apiKey);
        tiler.SetHTMLTileNameTemplate(mask);
        tiler.SetHTMLBackgroundMap(tiler.GCPs().Count() == 0 ? mtNone : o.background);
        tiler.SetHTMLMapControls(o.controls);
        pagePath = PagePath(o.pageFile, outDir);
        const QString pageDir = QFileInfo(QString(pagePath).replace('\\', '/')).absolutePath();
        if (!QDir().mkpath(pageDir))
            return Failure(QStringLiteral("не удалось создать папку %1").arg(pageDir));
        tiler.SaveHTMLToFile(pagePath);
    }
    progress.Finish();

    if (!o.quiet) {
        PrintOut(QStringLiteral("Экспорт успешно завершен. %1 %2 %3.")
                     .arg(CountWord(tileNo, QStringLiteral("Создан"), QStringLiteral("Создано"), QStringLiteral("Создано")))
                     .arg(tileNo)
                     .arg(CountWord(tileNo, QStringLiteral("тайл"), QStringLiteral("тайла"), QStringLiteral("тайлов"))));
        if (!pagePath.isEmpty())
            PrintOut(QStringLiteral("Страница: %1").arg(pagePath));
    }
    return exitDone;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaryx-tile"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(TESSARYX_VERSION_MAJOR)
                                                .arg(TESSARYX_VERSION_MINOR)
                                                .arg(TESSARYX_VERSION_PATCH));
    // Qt's own texts of the help ("Usage:", "Options:") in Russian, like the rest.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    QLocale::setDefault(QLocale::c());

    TOptions options;
    const int parsed = ParseCommandLine(app, options);
    if (parsed >= 0)
        return parsed;

    InstallSignalHandlers();
    InitGDAL(QString());
    try {
        return Run(options);
    } catch (const EKVTError& e) {
        return Failure(e.Message());
    } catch (const std::bad_alloc&) {
        return Failure(kvtstr::OutOfMemory);
    } catch (const std::exception& e) {
        return Failure(QString::fromUtf8(e.what()));
    }
}
