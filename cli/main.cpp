// tessaryx-tile: exports a picture into a tile layer (and optionally its map page)
// without the window, over the same exporter as the desktop program.
#include "data_files.h"
#include "export_error.h"
#include "gdal_setup.h"
#include "messages.h"
#include "point_files.h"
#include "russian_text.h"
#include "text_files.h"
#include "tile_args.h"
#include "tile_exporter.h"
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

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tessaryx::cli {
namespace {

enum class ExitCode { Done = 0, Failed = 1, Usage = 2, Cancelled = 130 };
constexpr int code(ExitCode c) { return static_cast<int>(c); }

// Set from the signal handler, read by the exporter's event handlers; nothing else
// is done inside the handler.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int sig) { gSignal.store(sig); }

void installSignalHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested() { return gSignal.load() != 0; }

int cancelledExitCode() { return gSignal.load() == SIGTERM ? 128 + SIGTERM : code(ExitCode::Cancelled); }

// Ends a progress bar's line before a message; set while a progress display exists.
void (*gEndProgressLine)() = nullptr;

void printErr(const QString& text)
{
    if (gEndProgressLine)
        gEndProgressLine();
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs(t.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void printOut(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usageError(const QString& text)
{
    printErr(QStringLiteral("tessaryx-tile: ") + text);
    printErr(QStringLiteral("Справка: tessaryx-tile --help"));
    return code(ExitCode::Usage);
}

int failure(const QString& text)
{
    printErr(QStringLiteral("tessaryx-tile: ") + text);
    return code(ExitCode::Failed);
}

int cancelled()
{
    printErr(QStringLiteral("tessaryx-tile: прервано"));
    return cancelledExitCode();
}

// Progress on stderr: a redrawn bar with percentage and remaining time on a
// terminal, one line per stage when the output goes to a file or a pipe.
class Progress {
public:
    Progress(bool quiet, bool terminal) : m_quiet(quiet), m_terminal(terminal)
    {
        s_current = this;
        gEndProgressLine = [] { s_current->endLine(); };
    }
    ~Progress()
    {
        endLine();
        gEndProgressLine = nullptr;
        s_current = nullptr;
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void begin(const QString& stage)
    {
        if (m_quiet || stage == m_stage)
            return;
        if (m_drawn)
            draw(1, m_detail, true);  // the stage before this one is complete
        endLine();
        m_stage = stage;
        m_detail.clear();
        m_timer.start();
        m_lastDraw = -1;
        if (m_terminal)
            draw(0, QString(), true);
        else
            printErr(stage);
    }

    void update(double fraction, const QString& detail = QString())
    {
        if (m_quiet || !m_terminal)
            return;
        draw(fraction, detail, fraction >= 1);
    }

    // The last stage is complete: shows it full and ends its line.
    void finish()
    {
        if (m_drawn)
            draw(1, m_detail, true);
        endLine();
    }

    // Finishes the bar's line so that the next text starts on a line of its own.
    void endLine()
    {
        if (m_drawn) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
            m_drawn = false;
        }
    }

private:
    void draw(double fraction, const QString& detail, bool force)
    {
        const qint64 now = m_timer.elapsed();
        // A terminal redrawn on every tile would cost more than the tile itself.
        if (!force && m_lastDraw >= 0 && now - m_lastDraw < 100)
            return;
        m_lastDraw = now;
        m_detail = detail;
        fraction = std::clamp(fraction, 0.0, 1.0);
        constexpr int width = 30;
        const int filled = static_cast<int>(fraction * width);
        QString bar = QStringLiteral("[") + QString(filled, QChar('#')) + QString(width - filled, QChar('.')) + ']';
        QString line = QStringLiteral("\r\033[K%1 %2% %3").arg(bar).arg(static_cast<int>(fraction * 100), 3).arg(m_stage);
        if (!detail.isEmpty())
            line += ' ' + detail;
        if (fraction > 0.01 && fraction < 1 && now > 1000) {
            const QString left = formatRemaining(now / 1000.0 * (1 - fraction) / fraction);
            if (!left.isEmpty())
                line += QStringLiteral("  осталось ") + left;
        }
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    static inline Progress* s_current = nullptr;
    bool m_quiet;
    bool m_terminal;
    bool m_drawn = false;
    QString m_stage;
    QString m_detail;
    QElapsedTimer m_timer;
    qint64 m_lastDraw = -1;
};

// Finds map-template.html: the --template option, else the programs' data
// files (installed or in the build tree).
QString findTemplate(const QString& given)
{
    if (!given.isEmpty())
        return given;
    return findDataFile(QStringLiteral("map-template.html"));
}

struct Options {
    QString picture;
    QString outDir;
    QString pointsFile;
    std::optional<int> maxZoom;
    int levels = 1;
    QString mask = QStringLiteral("%z/tile-%x-%y");
    TileFormat format = TileFormat::Jpeg;
    int transparency = 0;
    uint32_t fill = 0xFFFFFF;
    PixelRect frame;
    QString pageFile;
    QString title;
    QString apiKey;
    MapType background = MapType::None;
    MapControls controls = MapControls(MapControl::TypeControl) | MapControl::ToolBar;
    QString templateFile;
    bool clampPoints = false;
    bool quiet = false;
};

// Turns the command line into options; returns -1 to go on, else the exit code.
int parseCommandLine(const QCoreApplication& app, Options& o)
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
        QStringLiteral("Шаблон страницы (по умолчанию map-template.html из данных программы, ../share/tessaryx)."),
        QStringLiteral("FILE"));
    const QCommandLineOption quietOpt({QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Не выводить ход работы и итог."));
    p.addOptions({helpOpt, versionOpt, pointsOpt, clampOpt, zoomOpt, levelsOpt, maskOpt, formatOpt, transpOpt, fillOpt,
                  frameOpt, htmlOpt, titleOpt, keyOpt, bgOpt, controlsOpt, templateOpt, quietOpt});
    p.addPositionalArgument(QStringLiteral("PICTURE"), QStringLiteral("Изображение (PNG, JPEG, TIFF, GIF, BMP)."));
    p.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Папка для тайлов."));

    if (!p.parse(app.arguments()))
        return usageError(p.errorText());
    if (p.isSet(helpOpt)) {
        printOut(p.helpText());
        return code(ExitCode::Done);
    }
    if (p.isSet(versionOpt)) {
        printOut(QStringLiteral("tessaryx-tile ") + QCoreApplication::applicationVersion());
        return code(ExitCode::Done);
    }
    const QStringList args = p.positionalArguments();
    if (args.size() != 2)
        return usageError(QStringLiteral("нужны два аргумента: изображение и папка для тайлов"));
    o.picture = args[0];
    o.outDir = args[1];
    o.pointsFile = p.value(pointsOpt);
    o.clampPoints = p.isSet(clampOpt);
    o.quiet = p.isSet(quietOpt);

    if (p.isSet(zoomOpt)) {
        o.maxZoom = cli::parseIntInRange(p.value(zoomOpt), 0, kMaxZoomLevel);
        if (!o.maxZoom)
            return usageError(QStringLiteral("масштабный уровень должен быть целым числом от 0 до %1: %2")
                                  .arg(kMaxZoomLevel).arg(p.value(zoomOpt)));
    } else if (o.pointsFile.isEmpty()) {
        return usageError(QStringLiteral("без точек привязки нужно указать масштабный уровень (--max-zoom)"));
    }
    if (p.isSet(levelsOpt)) {
        const auto n = cli::parseIntInRange(p.value(levelsOpt), 1, kMaxZoomLevel + 1);
        if (!n)
            return usageError(QStringLiteral("число уровней должно быть целым числом от 1 до %1: %2")
                                  .arg(kMaxZoomLevel + 1).arg(p.value(levelsOpt)));
        o.levels = *n;
    }
    if (p.isSet(maskOpt))
        o.mask = p.value(maskOpt);
    QString maskMessage;
    if (!checkTileNameMask(o.mask, maskMessage))
        return usageError(maskMessage.trimmed());
    if (p.isSet(formatOpt)) {
        const auto f = cli::parseTileFormat(p.value(formatOpt));
        if (!f)
            return usageError(QStringLiteral("неизвестный формат тайлов (jpeg или png): %1").arg(p.value(formatOpt)));
        o.format = *f;
    }
    if (p.isSet(transpOpt)) {
        const auto t = cli::parseIntInRange(p.value(transpOpt), 0, 255);
        if (!t)
            return usageError(QStringLiteral("прозрачность должна быть целым числом от 0 до 255: %1").arg(p.value(transpOpt)));
        o.transparency = *t;
    }
    if (p.isSet(fillOpt)) {
        const auto c = cli::parseFillColor(p.value(fillOpt));
        if (!c)
            return usageError(QStringLiteral("цвет заполнения задается как RRGGBB: %1").arg(p.value(fillOpt)));
        o.fill = *c;
    }
    if (p.isSet(frameOpt)) {
        const auto f = cli::parseFrame(p.value(frameOpt));
        if (!f)
            return usageError(QStringLiteral("рамка задается как LEFT,TOP,RIGHT,BOTTOM (левая не правее правой, верхняя "
                                             "не ниже нижней): %1").arg(p.value(frameOpt)));
        o.frame = *f;
    }
    o.pageFile = p.value(htmlOpt);
    if (p.isSet(htmlOpt) && o.pageFile.trimmed().isEmpty())
        return usageError(QStringLiteral("пустое имя страницы (--html)"));
    o.title = p.isSet(titleOpt) ? p.value(titleOpt) : QFileInfo(o.picture).completeBaseName();
    o.apiKey = p.value(keyOpt);
    if (p.isSet(bgOpt)) {
        const auto b = cli::parseBackground(p.value(bgOpt));
        if (!b)
            return usageError(QStringLiteral("неизвестная подложка (none, map, satellite, hybrid): %1").arg(p.value(bgOpt)));
        o.background = *b;
    }
    if (p.isSet(controlsOpt)) {
        QString bad;
        const auto c = cli::parseControls(p.value(controlsOpt), &bad);
        if (!c)
            return usageError(QStringLiteral("неизвестный элемент карты: %1").arg(bad));
        o.controls = *c;
    }
    o.templateFile = p.value(templateOpt);
    return -1;
}

// Reads the point file into the exporter. Returns an empty text on success, else the message.
QString loadControlPoints(const Options& o, TileExporter& exporter, int width, int height)
{
    if (pointFileFormatFromName(o.pointsFile) == PointFileFormat::None)
        return QStringLiteral("неизвестный формат файла точек (нужен .txt, .csv или .xml): %1").arg(o.pointsFile);
    if (!QFileInfo(o.pointsFile).isFile())
        return QStringLiteral("файл точек не найден: %1").arg(o.pointsFile);

    std::vector<ControlPoint> points;
    QStringList refused;
    PointFileSink sink;
    sink.clear = [&] { points.clear(); };
    sink.onRecord = [] {};
    sink.testPoint = [&](int& x, int& y) {
        if (isPointInside(x, y, width, height))
            return true;
        if (o.clampPoints) {
            clampPointToPicture(x, y, width, height);
            return true;
        }
        refused << QStringLiteral("(%1, %2)").arg(x).arg(y);
        return false;
    };
    sink.append = [&](const ControlPoint& point) { points.push_back(point); };
    try {
        loadPoints(o.pointsFile, sink);
    } catch (const std::exception& e) {
        return QStringLiteral("ошибка в файле точек %1: %2").arg(o.pointsFile, QString::fromUtf8(e.what()));
    }
    if (!refused.isEmpty())
        return QStringLiteral("точки %1 выходят за границы изображения %2 × %3 пикселей; "
                              "--clamp-points ставит такие точки на границу")
            .arg(refused.join(QStringLiteral(", "))).arg(width).arg(height);
    for (size_t i = 0; i < points.size(); ++i)
        if (!points[i].lon || !points[i].lat)
            return QStringLiteral("у точки %1 не заданы долгота и широта").arg(i + 1);
    if (points.size() < 4)
        return QStringLiteral("для привязки нужны как минимум 4 точки, в файле %1: %2").arg(points.size()).arg(o.pointsFile);
    exporter.setControlPoints(std::move(points));
    return QString();
}

// A picture whose colour model the exporter cannot read (a palette, for one) is
// expanded to RGBA in a temporary file first; the desktop program does the same
// through a copy of the displayed picture.
QString readablePicture(const QString& picture, QTemporaryDir& tempDir, QString& error)
{
    if (isSupportedImageFile(picture))
        return picture;
    if (!isRasterFile(picture))
        return picture;  // the exporter reports the missing or unreadable file in its own words
    if (!tempDir.isValid()) {
        error = QStringLiteral("не удалось создать временную папку");
        return QString();
    }
    const QString copy = tempDir.filePath(QStringLiteral("picture-rgba.tif"));
    if (!writeRgbaCopy(picture, copy) || !isSupportedImageFile(copy)) {
        error = QStringLiteral("цветовая модель изображения не поддерживается: %1").arg(picture);
        return QString();
    }
    return copy;
}

int run(const Options& o)
{
    Progress progress(o.quiet, isatty(STDERR_FILENO) == 1);
    TileExporter exporter;

    // Look for the page template first, so that a missing one fails before the long work.
    QString templatePath;
    if (!o.pageFile.isEmpty()) {
        templatePath = findTemplate(o.templateFile);
        if (templatePath.isEmpty())
            return failure(QStringLiteral("не найден шаблон страницы map-template.html (укажите --template)"));
        if (!QFileInfo(templatePath).isFile())
            return failure(QStringLiteral("не найден шаблон страницы %1").arg(templatePath));
    }

    QTemporaryDir tempDir;
    QString error;
    const QString picture = readablePicture(o.picture, tempDir, error);
    if (picture.isEmpty())
        return failure(error);

    progress.begin(QStringLiteral("Открытие изображения"));
    exporter.setFileName(picture);
    exporter.setFrameBounds(o.frame);
    exporter.open();
    const int width = exporter.pictureSize().width();
    const int height = exporter.pictureSize().height();

    const auto frame = cli::fitFrame(o.frame, width, height);
    if (!frame) {
        return usageError(QStringLiteral("рамка лежит вне изображения %1 × %2 пикселей").arg(width).arg(height));
    }
    exporter.setFrameBounds(*frame);

    if (!o.pointsFile.isEmpty()) {
        const QString msg = loadControlPoints(o, exporter, width, height);
        if (!msg.isEmpty()) {
            return failure(msg);
        }
    }

    exporter.prepare();
    if (stopRequested())
        return cancelled();

    int maxZoom = 0;
    if (exporter.isGeoreferenced()) {
        const int srcZoom = exporter.maxZoom();
        // Above the source zoom a tile would cover less than one raster pixel window.
        if (o.maxZoom && *o.maxZoom > srcZoom) {
            return usageError(QStringLiteral("масштабный уровень %1 подробнее исходного уровня изображения %2")
                                  .arg(*o.maxZoom).arg(srcZoom));
        }
        maxZoom = o.maxZoom.value_or(srcZoom);
    } else {
        maxZoom = *o.maxZoom;
    }
    if (o.levels > maxZoom + 1) {
        return usageError(QStringLiteral("с уровня %1 можно выгрузить не более %2 уровней").arg(maxZoom).arg(maxZoom + 1));
    }

    const QString outDir = QDir::cleanPath(QDir::current().absoluteFilePath(o.outDir));
    const QString mask = maskWithExtension(o.mask, o.format);
    exporter.setTileFormat(o.format);
    exporter.setTileNameTemplate(joinDirAndName(outDir, mask));
    exporter.setMaxZoom(maxZoom);
    exporter.setZoomCount(o.levels);
    exporter.setTileTransparency(o.format == TileFormat::Jpeg ? 0 : static_cast<uint8_t>(o.transparency));
    exporter.setFillColor(o.fill);

    bool warpStarted = false;
    exporter.onCopyProgress = [&](TileExporter*, double completed, bool& cancel) {
        if (stopRequested()) {
            cancel = true;
            return;
        }
        progress.update(completed);
    };
    exporter.onWarpProgress = [&](TileExporter*, double completed, bool& cancel) {
        if (stopRequested()) {
            cancel = true;
            return;
        }
        if (!warpStarted) {
            warpStarted = true;
            progress.begin(QStringLiteral("Преобразование изображения"));
        }
        progress.update(completed);
    };
    int tileCount = 0;
    int tileNo = 0;
    exporter.onTileCreated = [&](TileExporter*, const QString&, int, int, int, bool& cancel) {
        ++tileNo;
        if (stopRequested()) {
            cancel = true;
            return;
        }
        progress.update(tileCount > 0 ? double(tileNo) / tileCount : 1.0,
                        QStringLiteral("%1/%2").arg(tileNo).arg(tileCount));
    };

    progress.begin(QStringLiteral("Чтение изображения"));
    if (!exporter.warp()) {
        if (stopRequested())
            return cancelled();
        return failure(QStringLiteral("не удалось прочитать изображение %1").arg(o.picture));
    }
    if (stopRequested())
        return cancelled();

    tileCount = exporter.tileCount();
    progress.begin(QStringLiteral("Запись тайлов"));
    if (!exporter.execute())
        return cancelled();  // the exporter has removed what this run wrote
    if (stopRequested()) {
        // The stop came after the last tile's report: undo the run all the same.
        exporter.cleanUp();
        return cancelled();
    }
    // A batch run reports "done" only when every tile the exporter listed is on disk.
    QStringList missing;
    for (const QString& name : exporter.createdFiles()) {
        QString path = name;
        path.replace('\\', '/');
        if (!QFileInfo(path).isFile())
            missing << name;
    }
    if (!missing.isEmpty()) {
        return failure(QStringLiteral("не удалось записать %1 из %2 тайлов, например %3")
                           .arg(missing.size()).arg(exporter.createdFiles().size()).arg(missing.first()));
    }

    QString pageFileName;
    if (!o.pageFile.isEmpty()) {
        progress.begin(QStringLiteral("Запись страницы карты"));
        exporter.setHtmlTemplate(readTextFileLines(templatePath));
        exporter.setPageTitle(o.title);
        exporter.setApiKey(o.apiKey);
        exporter.setPageTileNameTemplate(mask);
        exporter.setBackgroundMap(exporter.controlPoints().empty() ? MapType::None : o.background);
        exporter.setMapControls(o.controls);
        pageFileName = pagePath(o.pageFile, outDir);
        const QString pageDir = QFileInfo(QString(pageFileName).replace('\\', '/')).absolutePath();
        if (!QDir().mkpath(pageDir))
            return failure(QStringLiteral("не удалось создать папку %1").arg(pageDir));
        exporter.saveHtmlToFile(pageFileName);
    }
    progress.finish();

    if (!o.quiet) {
        printOut(QStringLiteral("Экспорт успешно завершен. %1 %2 %3.")
                     .arg(russianWordForm(tileNo, QStringLiteral("Создан"), QStringLiteral("Создано"), QStringLiteral("Создано")))
                     .arg(tileNo)
                     .arg(russianWordForm(tileNo, QStringLiteral("тайл"), QStringLiteral("тайла"), QStringLiteral("тайлов"))));
        if (!pageFileName.isEmpty())
            printOut(QStringLiteral("Страница: %1").arg(pageFileName));
    }
    return code(ExitCode::Done);
}

}  // namespace
}  // namespace tessaryx::cli

int main(int argc, char* argv[])
{
    using namespace tessaryx;
    using namespace tessaryx::cli;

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

    Options options;
    const int parsed = parseCommandLine(app, options);
    if (parsed >= 0)
        return parsed;

    installSignalHandlers();
    initGdal(QString());
    try {
        return run(options);
    } catch (const std::exception& e) {
        return failure(errorMessage(e));
    }
}
