// tessaryx-tile: exports a picture into a tile layer (and optionally its map page)
// without the window: it builds one export job from its arguments and runs it.
#include "engine/page/data_files.h"
#include "engine/export/export_error.h"
#include "engine/export/export_frame.h"
#include "engine/export/export_runner.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_setup.h"
#include "engine/page/map_page.h"
#include "engine/text/messages.h"
#include "engine/points/point_files.h"
#include "engine/points/points_crs.h"
#include "engine/points/residuals.h"
#include "engine/text/russian_text.h"
#include "tile_args.h"
#include "engine/grid/tile_grid.h"
#include "engine/grid/tile_names.h"
#include "engine/points/transformation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace tessaryx::cli {
namespace {

// 130 is 128 plus SIGINT's number, the usual code for a run ended by Ctrl+C. Usage errors end with
// 2.
enum class ExitCode { Done = 0, Failed = 1, Usage = 2, Cancelled = 130 };
constexpr int code(ExitCode c) { return static_cast<int>(c); }

// The stop signal that arrived (SIGINT or SIGTERM), 0 while none did.
std::atomic<int> gSignal{0};

// SIGINT and SIGTERM are blocked in every thread and taken by one watcher
// thread, which cancels the run like any other stop request; so a stop is
// seen at once, whatever stage the run is in.
void blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Only the calling thread's mask changes. A thread that existed before this call would still
    // take SIGINT or SIGTERM with the default action and end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A thread waits for SIGINT or SIGTERM in 50 ms slices, records the first one and cancels the
// token. It cancels again on each later signal. Every other thread blocks these signals, so only
// this thread receives them.
class SignalWatcher {
public:
    explicit SignalWatcher(CancelToken& token)
        : m_thread([this, &token] {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGINT);
              sigaddset(&set, SIGTERM);
              // The 50 ms timeout bounds how long the destructor waits for the thread to see
              // m_done.
              const timespec wait = {0, 50 * 1000 * 1000};
              while (!m_done.load()) {
                  const int sig = sigtimedwait(&set, nullptr, &wait);
                  if (sig == SIGINT || sig == SIGTERM) {
                      // The first signal decides the exit code. A SIGTERM after a SIGINT leaves
                      // SIGINT recorded. Only this thread writes gSignal, so the load and the
                      // store need no compare-exchange.
                      if (gSignal.load() == 0)
                          gSignal.store(sig);
                      token.cancel();
                  }
              }
          })
    {
    }
    // Sets the flag, then joins. The join returns within one 50 ms wait.
    ~SignalWatcher()
    {
        m_done.store(true);
        m_thread.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    // Declared before m_thread so it is initialised before the thread, which starts in the
    // constructor's initialiser list, reads it.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// SIGTERM gives 128 + 15 = 143. A SIGINT, or a cancel with no signal, gives 130.
int cancelledExitCode() { return gSignal.load() == SIGTERM ? 128 + SIGTERM : code(ExitCode::Cancelled); }

// Ends a progress bar's line before a message; set while a progress display exists.
void (*gEndProgressLine)() = nullptr;

// Any progress bar line is ended first so the message starts on a fresh line and does not get
// overdrawn by the bar. Windows line ends in messages become plain newlines.
void printErr(const QString& text)
{
    if (gEndProgressLine)
        gEndProgressLine();
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs(pathToBytes(t).constData(), stderr);  // file names as their own bytes
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Has no progress handling. It is called only before a Progress exists or after finish().
void printOut(const QString& text)
{
    std::fputs(pathToBytes(text).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The message, then a pointer to --help; the exit code is 2.
int usageError(const QString& text)
{
    printErr(QStringLiteral("tessaryx-tile: ") + text);
    printErr(QStringLiteral("Справка: tessaryx-tile --help"));
    return code(ExitCode::Usage);
}

// One line prefixed with the program's name; exit code 1.
int failure(const QString& text)
{
    printErr(QStringLiteral("tessaryx-tile: ") + text);
    return code(ExitCode::Failed);
}

// The exit code depends on which signal, if any, stopped the run.
int cancelled()
{
    printErr(QStringLiteral("tessaryx-tile: прервано"));
    return cancelledExitCode();
}

// Progress on stderr: a redrawn bar with percentage and remaining time on a
// terminal, one line per stage when the output goes to a file or a pipe.
class Progress {
public:
    // Only one Progress may exist at a time: the constructor registers itself in s_current for
    // printErr's hook, and the destructor clears both.
    Progress(bool quiet, bool terminal) : m_quiet(quiet), m_terminal(terminal)
    {
        s_current = this;
        // A lambda that captures nothing converts to the plain function pointer gEndProgressLine.
        // It reaches the display through s_current instead of a capture.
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

    // A repeated stage name is ignored, and so is every stage in quiet mode. If a bar was drawn,
    // it is redrawn full before its line ends, so the previous stage never stays at a partial
    // percentage.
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
        // −1 makes the next draw pass the 100 ms throttle whatever the timer says.
        m_lastDraw = -1;
        if (m_terminal)
            draw(0, QString(), true);
        else
            printErr(stage);
    }

    // Only a terminal shows fractions. A fraction of 1 or more forces the draw, so reaching the
    // end is never dropped by the throttle.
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
        // Elapsed time within the current stage, since begin() restarted the timer.
        const qint64 now = m_timer.elapsed();
        // A terminal redrawn on every tile would cost more than the tile itself.
        if (!force && m_lastDraw >= 0 && now - m_lastDraw < 100)
            return;
        m_lastDraw = now;
        m_detail = detail;
        fraction = std::clamp(fraction, 0.0, 1.0);
        constexpr int width = 30;
        // A fraction of 0.5 gives 15 '#' and 15 '.' inside the brackets; 0.99 gives 29 '#'.
        const int filled = static_cast<int>(fraction * width);
        QString bar = QStringLiteral("[") + QString(filled, QChar('#')) + QString(width - filled, QChar('.')) + ']';
        // \r returns to the line's start and \033[K clears the rest of it, so a shorter line
        // leaves nothing of the longer one before it. The percentage is padded to three
        // characters.
        QString line = QStringLiteral("\r\033[K%1 %2% %3").arg(bar).arg(static_cast<int>(fraction * 100), 3).arg(m_stage);
        if (!detail.isEmpty())
            line += ' ' + detail;
        // Remaining time is elapsed × (1 − f) / f: 20 s at 25 % gives 60 s. It is shown only after
        // the first second and past 1 %, when the estimate is steadier. An empty text from
        // formatRemaining leaves the part off.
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
    // An explicitly given path is returned unchecked; run() tests that the file exists.
    if (!given.isEmpty())
        return given;
    return findDataFile(QStringLiteral("map-template.html"));
}

// A missing value prints as a dash. Values under 99.95 keep one decimal and larger ones none:
// 12.34 prints 12.3, while 99.96 prints 100 rather than 100.0.
QString errorNumber(const std::optional<double>& value)
{
    if (!value)
        return QStringLiteral("—");
    return QString::number(*value, 'f', *value < 99.95 ? 1 : 0);
}

// The points' errors, one line each, on stderr.
void printErrorTable(const std::vector<ControlPoint>& points, const PointResiduals& r)
{
    // A sorted copy, so each row can look up whether it is an outlier by binary search.
    std::vector<int> outliers = r.outliers;
    std::sort(outliers.begin(), outliers.end());
    printErr(QStringLiteral("Ошибки точек привязки (%1), без точки — по остальным точкам:").arg(fitMethodName(r.method)));
    printErr(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(QStringLiteral("точка"), 6)
                 .arg(QStringLiteral("пикс"), 10)
                 .arg(QStringLiteral("м"), 12)
                 .arg(QStringLiteral("без точки, пикс"), 16)
                 .arg(QStringLiteral("без точки, м"), 14));
    QStringList lines;   // printed a thousand at a time: a million points print in seconds, not minutes
    // Bounded by both lists, so a shorter residual list leaves the extra points out.
    for (size_t i = 0; i < points.size() && i < r.points.size(); ++i) {
        stopIfCancelledEvery(i);
        // std::exchange hands over the gathered lines and leaves an empty list for the next
        // thousand.
        if (lines.size() >= 1000)
            printErr(std::exchange(lines, {}).join(QLatin1Char('\n')));
        // A point with no residual gets no row.
        if (!r.points[i])
            continue;
        const PointResidual& e = *r.points[i];
        // The field widths 6, 10, 12, 16 and 14 match the header's. "  <" marks an outlier.
        lines << (QStringLiteral("%1 %2 %3 %4 %5%6")
                     .arg(points[i].number, 6)
                     .arg(errorNumber(e.pixels), 10)
                     .arg(errorNumber(e.metres), 12)
                     .arg(errorNumber(e.leftOutPixels), 16)
                     .arg(errorNumber(e.leftOutMetres), 14)
                     .arg(std::binary_search(outliers.begin(), outliers.end(), int(i))
                              ? QStringLiteral("  <")
                              : QString()));
    }
    if (!lines.isEmpty())
        printErr(lines.join(QLatin1Char('\n')));
    printErr(QStringLiteral("СКО: %1 пикс, %2 м; без точки: %3 пикс, %4 м")
                 .arg(errorNumber(r.rmsPixels), errorNumber(r.rmsMetres), errorNumber(r.rmsLeftOutPixels),
                      errorNumber(r.rmsLeftOutMetres)));
}

// What stands out in the points' errors; empty when nothing does.
QString fitWarning(const std::vector<ControlPoint>& points, const PointResiduals& r)
{
    // When the errors cannot be judged, that is itself the warning, before any outliers are looked
    // at.
    if (!r.judged())
        return QStringLiteral("точек привязки слишком мало, чтобы оценить их ошибки: преобразование «%1» проходит "
                              "через все точки точно, и неверная точка не видна")
            .arg(fitMethodName(r.method));
    const std::vector<int>& outliers = r.outliers;
    if (outliers.empty())
        return QString();
    QStringList named;
    // Each outlier is named by its number with its leave-one-out error in pixels. Every outlier
    // index must have a residual, because it is dereferenced.
    for (int i : outliers)
        named << QStringLiteral("%1 (%2 пикс)").arg(points[size_t(i)].number).arg(errorNumber(r.points[size_t(i)]->leftOutPixels));
    // A singular message for one point and a plural one for several.
    return (outliers.size() == 1 ? QStringLiteral("ошибка точки привязки %1 намного больше ошибок остальных точек; "
                                                  "возможно, её координаты заданы неверно")
                                 : QStringLiteral("ошибки точек привязки %1 намного больше ошибок остальных точек; "
                                                  "возможно, их координаты заданы неверно"))
        .arg(named.join(QStringLiteral(", ")));
}

// What tessaryx-tile is told beyond the export itself.
struct CliFlags {
    QString pointsFile;          // empty: the picture is cut without points
    bool clampPoints = false;    // points outside the picture go onto its edge
    bool quiet = false;
    bool strict = false;         // a point whose error stands out fails the run
};

// Turns the command line into the export job and the flags beside it;
// returns -1 to go on, else the exit code. The page's template is the one
// --template names (empty: the programs' own, found before the run).
int parseCommandLine(const QStringList& arguments, ExportJob& job, CliFlags& o)
{
    // Help and version are plain options handled below, so their text goes to stdout through
    // printOut and the run ends with code 0.
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Экспорт изображения в слой тайлов веб-карты (EPSG:3395 или EPSG:3857) и, по желанию, в HTML-страницу с картой."));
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
        QStringLiteral("Формат тайлов: jpeg, png или webp (по умолчанию jpeg)."), QStringLiteral("jpeg|png|webp"));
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
    const QCommandLineOption crsOpt(QStringLiteral("points-crs"),
        QStringLiteral("Система координат долготы и широты точек: as-typed — как введены, без сдвига датума "
                       "(по умолчанию); pulkovo1942 — Пулково-1942 (EPSG:4284) со сдвигом датума; wgs84 — WGS 84 "
                       "(EPSG:4326); EPSG:<код> — любая географическая система из базы EPSG."),
        QStringLiteral("CRS"));
    const QCommandLineOption resamplingOpt(QStringLiteral("resampling"),
        QStringLiteral("Как строятся нижние уровни: average — среднее каждых 2 × 2 пикселей уровня выше, "
                       "nearest — один пиксель из них (по умолчанию average)."),
        QStringLiteral("average|nearest"));
    const QCommandLineOption overwriteOpt(QStringLiteral("overwrite"),
        QStringLiteral("Заменять файлы, которые уже носят имена тайлов или страницы (без этого экспорт "
                       "в папку с такими файлами не выполняется)."));
    const QCommandLineOption skipEmptyOpt(QStringLiteral("skip-empty"),
        QStringLiteral("Не записывать тайлы, в которых нет ни одной непрозрачной точки."));
    const QCommandLineOption threadsOpt(QStringLiteral("threads"),
        QStringLiteral("Число потоков (по умолчанию — по числу ядер)."), QStringLiteral("N"));
    const QCommandLineOption transformOpt(QStringLiteral("transform"),
        QStringLiteral("Преобразование по точкам привязки: auto — полином той степени, что лучше предсказывает "
                       "каждую точку по остальным, всегда с запасом не менее двух точек (по умолчанию); poly1, poly2, "
                       "poly3 — полином 1-й (от 3 точек), 2-й (от 6) или 3-й степени (от 10); tps — тонкая пластина "
                       "(от 3 точек)."),
        QStringLiteral("auto|poly1|poly2|poly3|tps"));
    const QCommandLineOption strictOpt(QStringLiteral("strict"),
        QStringLiteral("Считать ошибкой (код 1), если ошибка точки привязки выделяется среди остальных или точек "
                       "слишком мало, чтобы оценить их ошибки."));
    const QCommandLineOption quietOpt({QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Не выводить ход работы и итог."));
    const QCommandLineOption gridOpt(QStringLiteral("grid"),
        QStringLiteral("Сетка тайлов: 3395 — EPSG:3395, эллипсоидальный Меркатор (по умолчанию); 3857 — EPSG:3857, "
                       "веб-Меркатор (OpenStreetMap, Google, Bing)."),
        QStringLiteral("3395|3857"));
    const QCommandLineOption bgUrlOpt(QStringLiteral("background-url"),
        QStringLiteral("Адрес тайлов своей подложки для страницы, с {z}, {x} и {y} ({key} заменяется ключом API), "
                       "например https://tiles.example.org/{z}/{x}/{y}.png; тайлы должны быть в сетке экспорта."),
        QStringLiteral("URL"));
    // The options are registered in two groups, and each group keeps its order within the help
    // text.
    p.addOptions({helpOpt, versionOpt, pointsOpt, clampOpt, crsOpt, zoomOpt, levelsOpt, maskOpt, formatOpt, transpOpt, fillOpt,
                  frameOpt, htmlOpt, titleOpt, keyOpt, bgOpt, controlsOpt, templateOpt, resamplingOpt, overwriteOpt,
                  skipEmptyOpt, threadsOpt, transformOpt, strictOpt, quietOpt,
                  gridOpt, bgUrlOpt});
    // The tiles' encoding, size and destination.
    const QCommandLineOption qualityOpt(QStringLiteral("quality"),
        QStringLiteral("Качество JPEG и WebP с потерями 1..100 (по умолчанию 75)."), QStringLiteral("N"));
    const QCommandLineOption losslessOpt(QStringLiteral("lossless"),
        QStringLiteral("WebP без потерь: точные цвета (только с -f webp)."));
    const QCommandLineOption tileSizeOpt(QStringLiteral("tile-size"),
        QStringLiteral("Размер тайла в пикселях: 256 или 512 (по умолчанию 256). Тайл 512 уровня z покрывает то же, "
                       "что четыре тайла 256 уровня z + 1."),
        QStringLiteral("256|512"));
    const QCommandLineOption outputFormatOpt(QStringLiteral("output-format"),
        QStringLiteral("Куда записать тайлы: folder — файлы в папке OUTDIR (по умолчанию); gpkg — один файл "
                       "GeoPackage, mbtiles — один файл MBTiles (только сетка EPSG:3857); для них OUTDIR — имя "
                       "файла (без расширения добавляется .gpkg или .mbtiles), страница не создается."),
        QStringLiteral("folder|gpkg|mbtiles"));
    const QCommandLineOption resumeOpt(QStringLiteral("resume"),
        QStringLiteral("Продолжить прерванный (снятый или упавший) экспорт того же задания в папку OUTDIR: "
                       "готовые тайлы остаются и не пишутся заново; без прерванного экспорта — обычный экспорт."));
    p.addOptions({qualityOpt, losslessOpt, tileSizeOpt, outputFormatOpt, resumeOpt});
    p.addPositionalArgument(QStringLiteral("PICTURE"), QStringLiteral("Изображение (PNG, JPEG, TIFF, GIF, BMP)."));
    p.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Папка для тайлов."));

    // An unknown option or a missing value is a usage error with Qt's own text.
    if (!p.parse(arguments))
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
    // Exactly two positional arguments, the picture and OUTDIR; either one missing is a usage
    // error.
    if (args.size() != 2)
        return usageError(QStringLiteral("нужны два аргумента: изображение и папка для тайлов"));
    job.picturePath = args[0];
    if (args[1].trimmed().isEmpty())
        return usageError(msg::NoOutputFolder);  // "" would be the current folder
    // A relative OUTDIR is taken from the current folder and cleaned: "out/../tiles" in /work
    // becomes /work/tiles.
    job.outputDir = QDir::cleanPath(QDir::current().absoluteFilePath(args[1]));
    o.pointsFile = p.value(pointsOpt);
    o.clampPoints = p.isSet(clampOpt);
    o.quiet = p.isSet(quietOpt);

    // Without --max-zoom the job's level stays -1: the source level, found once the points are read.
    if (p.isSet(zoomOpt)) {
        // Level 0..kMaxZoomLevel; anything else, including text that is not a number, is a usage
        // error.
        const auto zoom = cli::parseIntInRange(p.value(zoomOpt), 0, kMaxZoomLevel);
        if (!zoom)
            return usageError(QStringLiteral("масштабный уровень должен быть целым числом от 0 до %1: %2")
                                  .arg(kMaxZoomLevel).arg(p.value(zoomOpt)));
        job.maxZoom = *zoom;
    } else if (o.pointsFile.isEmpty()) {
        return usageError(QStringLiteral("без точек привязки нужно указать масштабный уровень (--max-zoom)"));
    }
    if (p.isSet(levelsOpt)) {
        // At most kMaxZoomLevel + 1 levels here. Whether that many fit below the chosen level is
        // checked in run(), once the level is known.
        const auto n = cli::parseIntInRange(p.value(levelsOpt), 1, kMaxZoomLevel + 1);
        if (!n)
            return usageError(QStringLiteral("число уровней должно быть целым числом от 1 до %1: %2")
                                  .arg(kMaxZoomLevel + 1).arg(p.value(levelsOpt)));
        job.levelCount = *n;
    }
    if (p.isSet(maskOpt))
        job.nameMask = p.value(maskOpt);
    QString maskMessage;
    // Checked even when --mask is absent, so the default mask passes through the same test.
    if (!checkTileNameMask(job.nameMask, maskMessage))
        return usageError(maskMessage.trimmed());
    if (p.isSet(formatOpt)) {
        const auto f = cli::parseTileFormat(p.value(formatOpt));
        if (!f)
            return usageError(QStringLiteral("неизвестный формат тайлов (jpeg, png или webp): %1").arg(p.value(formatOpt)));
        job.format = *f;
    }
    if (p.isSet(transpOpt)) {
        const auto t = cli::parseIntInRange(p.value(transpOpt), 0, 255);
        if (!t)
            return usageError(QStringLiteral("прозрачность должна быть целым числом от 0 до 255: %1").arg(p.value(transpOpt)));
        job.transparency = *t;
    }
    if (p.isSet(fillOpt)) {
        const auto c = cli::parseFillColor(p.value(fillOpt));
        if (!c)
            return usageError(QStringLiteral("цвет заполнения задается как RRGGBB: %1").arg(p.value(fillOpt)));
        job.fillColor = *c;
    }
    if (p.isSet(frameOpt)) {
        const auto f = cli::parseFrame(p.value(frameOpt));
        if (!f)
            return usageError(QStringLiteral("рамка задается как LEFT,TOP,RIGHT,BOTTOM (левая не правее правой, верхняя "
                                             "не ниже нижней): %1").arg(p.value(frameOpt)));
        job.frame = *f;
    }
    const QString pageFile = p.value(htmlOpt);
    // --html with an empty or blank name is refused rather than treated as no page.
    if (p.isSet(htmlOpt) && pageFile.trimmed().isEmpty())
        return usageError(QStringLiteral("пустое имя страницы (--html)"));
    // The page's settings are read whether or not a page is asked for, so a wrong one is always said.
    PageSettings page;
    // The path is worked out even without --html; the settings are attached to the job only when a
    // name was given.
    page.path = pagePath(pageFile, job.outputDir);
    page.title = p.isSet(titleOpt) ? p.value(titleOpt) : QFileInfo(job.picturePath).completeBaseName();
    page.apiKey = p.value(keyOpt);
    if (!isValidApiKey(page.apiKey))
        return usageError(msg::ApiKeyForbiddenChars);
    if (p.isSet(bgOpt)) {
        const auto b = cli::parseBackground(p.value(bgOpt));
        if (!b)
            return usageError(QStringLiteral("неизвестная подложка (none, map, satellite, hybrid): %1").arg(p.value(bgOpt)));
        page.background = *b;
    }
    if (p.isSet(controlsOpt)) {
        QString bad;
        const auto c = cli::parseControls(p.value(controlsOpt), &bad);
        if (!c)
            return usageError(QStringLiteral("неизвестный элемент карты: %1").arg(bad));
        page.controls = *c;
    }
    page.templatePath = p.value(templateOpt);
    // An empty name leaves job.page unset, so no page is written.
    if (!pageFile.isEmpty())
        job.page = page;
    if (p.isSet(crsOpt)) {
        const auto crs = parsePointsCrs(p.value(crsOpt));
        if (!crs)
            return usageError(QStringLiteral("неизвестная система координат точек (as-typed, pulkovo1942, wgs84 "
                                             "или EPSG:<код>): %1").arg(p.value(crsOpt)));
        job.pointsCrs = *crs;
    }
    if (p.isSet(resamplingOpt)) {
        const auto r = cli::parseResampling(p.value(resamplingOpt));
        if (!r)
            return usageError(QStringLiteral("неизвестный способ построения нижних уровней (average, nearest): %1")
                                  .arg(p.value(resamplingOpt)));
        job.resampling = *r;
    }
    if (p.isSet(threadsOpt)) {
        const auto n = cli::parseIntInRange(p.value(threadsOpt), 1, 256);
        if (!n)
            return usageError(QStringLiteral("число потоков должно быть целым числом от 1 до 256: %1")
                                  .arg(p.value(threadsOpt)));
        job.threads = *n;
    }
    if (p.isSet(transformOpt)) {
        const auto t = parseTransformation(p.value(transformOpt));
        if (!t)
            return usageError(QStringLiteral("неизвестное преобразование (auto, poly1, poly2, poly3, tps): %1")
                                  .arg(p.value(transformOpt)));
        job.transformation = *t;
    }
    if (p.isSet(qualityOpt)) {
        const auto q = parseIntInRange(p.value(qualityOpt), 1, 100);
        if (!q)
            return usageError(QStringLiteral("качество должно быть целым числом от 1 до 100: %1").arg(p.value(qualityOpt)));
        job.quality = *q;
    }
    job.lossless = p.isSet(losslessOpt);
    if (p.isSet(tileSizeOpt)) {
        const QString size = p.value(tileSizeOpt).trimmed();
        if (size != QLatin1String("256") && size != QLatin1String("512"))
            return usageError(QStringLiteral("размер тайла может быть 256 или 512: %1").arg(p.value(tileSizeOpt)));
        job.tileSize = size.toInt();
    }
    if (p.isSet(outputFormatOpt)) {
        const auto output = parseTileOutput(p.value(outputFormatOpt));
        if (!output)
            return usageError(QStringLiteral("неизвестный вид вывода (folder, gpkg, mbtiles): %1").arg(p.value(outputFormatOpt)));
        job.output = *output;
    }
    job.resume = p.isSet(resumeOpt);
    // GeoPackage and MBTiles write one file, so --resume and --html are refused for them. An
    // OUTDIR without a suffix gets one: "out" becomes "out.mbtiles", while "out.db" is kept.
    if (job.output != TileOutput::Folder) {
        if (job.resume)
            return usageError(QStringLiteral("продолжить (--resume) можно только экспорт в папку"));
        if (job.page)
            return usageError(QStringLiteral("страница (--html) создается только для тайлов в папке"));
        // OUTDIR names the file; a name without an extension gets the kind's own.
        if (QFileInfo(job.outputDir).suffix().isEmpty())
            job.outputDir += job.output == TileOutput::MbTiles ? QStringLiteral(".mbtiles") : QStringLiteral(".gpkg");
    }
    // The format was parsed above, so this and the next check see the final format, whatever the
    // options' order on the command line.
    if (job.lossless && job.format != TileFormat::Webp)
        return usageError(QStringLiteral("сжатие без потерь (--lossless) возможно только для тайлов WebP (-f webp)"));
    // --quality is refused for PNG and for lossless WebP, where it would have no use.
    if (p.isSet(qualityOpt) && (job.format == TileFormat::Png || job.lossless))
        return usageError(QStringLiteral("качество (--quality) задается только для JPEG и WebP с потерями"));
    o.strict = p.isSet(strictOpt);
    job.overwrite = p.isSet(overwriteOpt);
    job.skipEmpty = p.isSet(skipEmptyOpt);
    if (p.isSet(gridOpt)) {
        const auto g = cli::parseTileGrid(p.value(gridOpt));
        if (!g)
            return usageError(QStringLiteral("неизвестная сетка тайлов (3395 или 3857): %1").arg(p.value(gridOpt)));
        job.grid = *g;
    }
    // The address is trimmed and checked even without a page, but kept only when a page is asked
    // for.
    const QString backgroundUrl = p.value(bgUrlOpt).trimmed();
    if (!isValidBackgroundUrl(backgroundUrl))
        return usageError(msg::BackgroundUrlInvalid + QStringLiteral(": ") + backgroundUrl);
    if (job.page)
        job.page->backgroundUrl = backgroundUrl;
    // Transparency is for PNG tiles only.
    if (job.format == TileFormat::Jpeg)
        job.transparency = 0;
    // −1 tells main that the command line was complete and the export should run.
    return -1;
}

// Reads the point file into points. Returns an empty text on success, else the
// message; a stop request ends the reading at once (the caller checks the token).
QString loadControlPoints(const CliFlags& o, std::vector<ControlPoint>& result, int width, int height,
                          const CancelToken& token)
{
    // The file's kind is checked by its name first, so an unknown kind is reported even for a file
    // that does not exist.
    if (pointFileFormatFromName(o.pointsFile) == PointFileFormat::None)
        return QStringLiteral("неизвестный формат файла точек (нужен .txt, .csv или .xml): %1").arg(o.pointsFile);
    if (!isRegularFileAt(o.pointsFile))
        return QStringLiteral("файл точек не найден: %1").arg(o.pointsFile);

    std::vector<ControlPoint> points;
    QStringList refused;
    PointFileSink sink;
    // The loader may call clear to drop every point gathered so far.
    sink.clear = [&] { points.clear(); };
    sink.onRecord = [] {};
    // A point inside the picture is kept as is. With --clamp-points, a point outside is moved onto
    // the edge through its references and kept. Otherwise it is rejected, and all rejected points
    // are collected so one message lists them.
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
    sink.cancelled = [&token] { return token.isCancelled(); };
    // A loader exception becomes the message, with the file's name.
    try {
        loadPoints(o.pointsFile, sink);
    } catch (const std::exception& e) {
        return QStringLiteral("ошибка в файле точек %1: %2").arg(o.pointsFile, QString::fromUtf8(e.what()));
    }
    if (!refused.isEmpty())
        return QStringLiteral("точки %1 выходят за границы изображения %2 × %3 пикселей; "
                              "--clamp-points ставит такие точки на границу")
            .arg(refused.join(QStringLiteral(", "))).arg(width).arg(height);
    // Positions count from 1 in file order; they are not the points' own numbers.
    for (size_t i = 0; i < points.size(); ++i)
        if (!points[i].lon || !points[i].lat)
            return QStringLiteral("у точки %1 не заданы долгота и широта").arg(i + 1);
    // Fewer than four points is refused, with the count and the word form that matches it.
    if (points.size() < 4) {
        const int n = int(points.size());
        return QStringLiteral("для привязки нужны как минимум 4 точки, а в файле %1 %2 %3")
            .arg(o.pointsFile)
            .arg(n)
            .arg(russianWordForm(n, QStringLiteral("точка"), QStringLiteral("точки"), QStringLiteral("точек")));
    }
    // result changes only on success; on any failure it keeps what it held.
    result = std::move(points);
    return QString();
}

// Shows the run's progress on the Progress display. Tiles are written while
// the picture is warped, so the warp's line counts them too.
class CliSink : public ProgressSink {
public:
    explicit CliSink(Progress& progress) : m_progress(progress) {}

    // Files with the run's names are never replaced unasked: the run refuses
    // them, and the refusal says how to replace them.
    bool replaceExisting(const QStringList& existing) override
    {
        // Keeps the list and declines. runExport then throws, and run() uses refusedExisting to
        // tell this refusal from other errors.
        m_existing = existing;
        return false;
    }
    bool refusedExisting() const { return !m_existing.isEmpty(); }

    // The current stage is remembered so that stageProgress draws only that stage's progress.
    void stageStarted(ExportStage stage) override
    {
        m_stage = stage;
        switch (stage) {
        case ExportStage::Reading: m_progress.begin(QStringLiteral("Чтение изображения")); break;
        case ExportStage::Warping: m_progress.begin(QStringLiteral("Преобразование изображения")); break;
        case ExportStage::Tiles: m_progress.begin(QStringLiteral("Запись тайлов")); break;
        case ExportStage::Page: m_progress.begin(QStringLiteral("Запись страницы карты")); break;
        }
    }

    void stageProgress(ExportStage stage, double fraction) override
    {
        // Tile progress is drawn once the warp is over; before, the warp's line counts the tiles.
        if (stage == m_stage)
            m_progress.update(fraction, detail());
    }

    // Only the counts are kept. They appear at the next redraw as detail such as "350/1200".
    void tileWritten(const QString&, int, int, int, int written, int total) override
    {
        m_written = written;
        m_total = total;
    }

private:
    QString detail() const
    {
        // Until a tile is reported, no count is shown.
        if (m_total == 0)
            return QString();
        return QStringLiteral("%1/%2").arg(m_written).arg(m_total);
    }

    Progress& m_progress;
    QStringList m_existing;
    ExportStage m_stage = ExportStage::Reading;
    int m_written = 0;
    int m_total = 0;
};

int run(ExportJob job, const CliFlags& o, CancelToken& token)
{
    // The bar is drawn only when stderr is a terminal; otherwise one line per stage.
    Progress progress(o.quiet, isatty(STDERR_FILENO) == 1);

    // Look for the page template first, so that a missing one fails before the long work.
    if (job.page) {
        // An empty result means no template was found anywhere.
        job.page->templatePath = findTemplate(job.page->templatePath);
        if (job.page->templatePath.isEmpty())
            return failure(QStringLiteral("не найден шаблон страницы map-template.html (укажите --template)"));
        if (!isRegularFileAt(job.page->templatePath))
            return failure(QStringLiteral("не найден шаблон страницы %1").arg(job.page->templatePath));
    }

    progress.begin(QStringLiteral("Открытие изображения"));
    int width = 0;
    int height = 0;
    QString unreadable;
    // Only the picture's size is read here, enough to check the frame and the points.
    if (!rasterSize(job.picturePath, width, height, &unreadable))
        return failure(unreadable);
    // --frame is clamped to the picture by choice: its bounds may lie past the edges.
    const auto frame = frameOnPicture(job.frame, width, height, FrameOutside::Clamp);
    // A frame entirely outside the picture gives no frame even after clamping, and is a usage
    // error (code 2).
    if (!frame)
        return usageError(QStringLiteral("рамка лежит вне изображения %1 × %2 пикселей").arg(width).arg(height));
    job.frame = *frame;

    // A code that names no geographic system is refused before the picture is opened.
    try {
        describePointsCrs(job.pointsCrs);
    } catch (const ExportError& e) {
        // Windows line breaks become spaces so the usage message stays on one line.
        return usageError(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }

    if (!o.pointsFile.isEmpty()) {
        const QString message = loadControlPoints(o, job.points, width, height, token);
        // Checked before the message: a stop request ends the reading early, and whatever the
        // loader then reports must not be shown as a failure.
        if (token.isCancelled())
            return cancelled();
        if (!message.isEmpty())
            return failure(message);
    }
    if (!job.points.empty()) {
        // Too few points for the transformation asked for: said before anything else.
        try {
            chooseFit(job.transformation, job.points, job.pointsCrs);
        } catch (const ExportError& e) {
            return failure(e.message());
        }
        // With no residuals there is neither a table nor a warning.
        const std::optional<PointResiduals> residuals =
            computeResiduals(job.points, job.pointsCrs, job.transformation);
        if (residuals) {
            const QString warning = fitWarning(job.points, *residuals);
            // The table is printed before the warning. --strict fails the run even in quiet mode,
            // where neither is printed.
            if (!o.quiet)
                printErrorTable(job.points, *residuals);
            if (!warning.isEmpty()) {
                if (o.strict)
                    return failure(warning + QStringLiteral(" (--strict)"));
                if (!o.quiet)
                    printErr(QStringLiteral("tessaryx-tile: предупреждение: ") + warning);
            }
        }
    }

    if (!job.points.empty()) {
        // The source level first: a level above it would show less than one picture pixel per pixel.
        const int asked = job.maxZoom;
        // A copy of the job with no level given, one level and no page, planned only to learn the
        // picture's source level. With source level 17: asking for 18 is a usage error, and no
        // --max-zoom gives 17.
        ExportJob probe = job;
        probe.maxZoom = -1;
        probe.levelCount = 1;
        probe.page.reset();
        const int sourceZoom = planExport(probe).sourceZoom;
        if (asked > sourceZoom)
            return usageError(QStringLiteral("масштабный уровень %1 подробнее исходного уровня изображения %2")
                                  .arg(asked).arg(sourceZoom));
        job.maxZoom = asked >= 0 ? asked : sourceZoom;
    }
    // Levels go from maxZoom down to 0, so level 3 allows at most 4 levels (3, 2, 1, 0).
    if (job.levelCount > job.maxZoom + 1)
        return usageError(QStringLiteral("с уровня %1 можно выгрузить не более %2 уровней")
                              .arg(job.maxZoom).arg(job.maxZoom + 1));

    // A stop during the checks ends the run before anything is written.
    if (token.isCancelled())
        return cancelled();

    // A folder that already holds files with the run's names is left alone
    // unless asked: the run finds them once, before it writes anything.
    CliSink sink(progress);
    ExportResult result;
    try {
        result = runExport(job, sink, token);
    } catch (const ExportError& e) {
        // Any other export error goes on to main's handlers.
        if (!sink.refusedExisting())
            throw;
        // What a killed run of this same job left is better continued than replaced.
        if (!job.resume && hasUnfinishedRun(job))
            return failure(e.message() + QStringLiteral("; --resume продолжает прерванный экспорт, --overwrite заменяет их"));
        return failure(e.message() + QStringLiteral("; --overwrite заменяет их"));
    }
    if (result.cancelled)
        return cancelled();  // the run has removed what it wrote
    progress.finish();
    // For benchmarks (bench/tile_compare.sh): where the processor time went,
    // in one line on standard error that no user sees unless asked.
    if (qEnvironmentVariableIsSet("TESSARYX_STAGE_TIMES")) {
        const StageTimes& t = result.times;
        // busy is CPU time over wall time in the tile phase: 8 s of CPU in 2 s of wall time shows
        // 400 %, about four threads at work.
        const double wall = t.tilePhaseWallSeconds;
        std::fprintf(stderr,
                     "stage-times read %.3f warp %.3f pyramid %.3f encode %.3f write %.3f tile-phase-wall %.3f "
                     "tile-phase-cpu %.3f busy %.0f%%\n",
                     t.cpu(WorkStage::Read), t.cpu(WorkStage::Warp), t.cpu(WorkStage::Pyramid),
                     t.cpu(WorkStage::Encode), t.cpu(WorkStage::Write), wall, t.tilePhaseCpuSeconds,
                     wall > 0 ? 100.0 * t.tilePhaseCpuSeconds / wall : 0.0);
    }

    if (!o.quiet) {
        const int n = result.tilesWritten;
        // The summary goes to stdout, with the verb and the noun in the form that matches the
        // count.
        printOut(QStringLiteral("Экспорт успешно завершен. %1 %2 %3.")
                     .arg(russianWordForm(n, QStringLiteral("Создан"), QStringLiteral("Создано"), QStringLiteral("Создано")))
                     .arg(n)
                     .arg(russianWordForm(n, QStringLiteral("тайл"), QStringLiteral("тайла"), QStringLiteral("тайлов"))));
        if (!result.pagePath.isEmpty())
            printOut(QStringLiteral("Страница: %1").arg(result.pagePath));
        if (job.output != TileOutput::Folder)
            printOut(QStringLiteral("Файл: %1").arg(job.outputDir));
    }
    return code(ExitCode::Done);
}

}  // namespace
}  // namespace tessaryx::cli

int main(int argc, char* argv[])
{
    using namespace tessaryx;
    using namespace tessaryx::cli;

    // Before any thread exists, so that every thread inherits it.
    blockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaryx-tile"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(TESSARYX_VERSION_MAJOR)
                                                .arg(TESSARYX_VERSION_MINOR)
                                                .arg(TESSARYX_VERSION_PATCH));
    // Qt's own texts of the help ("Usage:", "Options:") in Russian, like the rest.
    QTranslator qtTranslator;
    // If the Qt translation is missing, Qt's own help texts stay in English.
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    // The default QLocale is C, so anything formatting or parsing through a default locale uses C
    // conventions.
    QLocale::setDefault(QLocale::c());

    // The arguments as their bytes: a file name that is no UTF-8 still names that file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << pathFromBytes(QByteArray(argv[i]));
    ExportJob job;
    CliFlags flags;
    const int parsed = parseCommandLine(arguments, job, flags);
    // Help and version return 0 here, usage errors 2; −1 goes on to the export.
    if (parsed >= 0)
        return parsed;

    CancelToken token;
    // The watcher starts only after parsing, and is destroyed after the CancelWatch below, in the
    // reverse of their order here.
    const SignalWatcher watcher(token);
    const CancelWatch planning(token);   // the points' checks and fits stop for Ctrl+C too
    // GDAL is set up after parsing, so a usage error never pays for it.
    initGdal(QString());
    try {
        return run(std::move(job), flags, token);
    } catch (const Cancelled&) {
        // A Cancelled thrown anywhere in the run ends it with the stop's exit code.
        return cancelled();
    } catch (const std::exception& e) {
        // Any other exception ends the run with code 1 and its message.
        return failure(errorMessage(e));
    }
}
