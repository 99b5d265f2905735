/*
 * Turns the window program's arguments, and URLs dropped onto the window, into a StartRequest, and
 * opens the files it names. parseStartArguments scans the arguments once, gathering flags, the
 * first error and the file names. It chooses among Help, Version, BadUsage and Open only after the
 * scan. openStartFiles then drives the MainWindow's own commands: it opens the picture first and
 * loads points only onto that picture.
 */
#include "app/main/command_line.h"

#include <QFileInfo>

#include "app/main/app_info.h"
#include "app/main/dialog_service.h"
#include "engine/export/export_error.h"
#include "app/main/main_window.h"
#include "app/view/picture.h"
#include "app/points/point_file_commands.h"
#include "engine/points/point_files.h"

namespace tessaryx {

StartRequest parseStartArguments(const QStringList& arguments)
{
    StartRequest request;
    bool help = false, version = false, optionsEnded = false;
    QStringList files;
    // The scan starts at 1 to skip the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // After "--", every argument counts as a file name, even "--help" or "-x".
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("-h") || a == QLatin1String("--help"))) {
            help = true;
        } else if (!optionsEnded && a == QLatin1String("--version")) {
            version = true;
        } else if (!optionsEnded && a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            if (request.error.isEmpty())
                request.error = QStringLiteral("неизвестный параметр: %1").arg(a);
        } else if (a.isEmpty()) {
            if (request.error.isEmpty())
                request.error = QStringLiteral("пустое имя файла");
        } else {
            files << a;
        }
    }
    // The third name is the one reported; for example "a.png b.txt c" gives "лишний аргумент: c".
    if (files.size() > 2 && request.error.isEmpty())
        request.error = QStringLiteral("лишний аргумент: %1").arg(files[2]);

    // Help wins over version when both are given. Clearing the error makes "--help --bogus" still
    // show help.
    if (help || version) {
        request.action = help ? StartAction::Help : StartAction::Version;
        request.error.clear();
    } else if (!request.error.isEmpty()) {
        request.action = StartAction::BadUsage;
    } else {
        // value() gives "" for a missing position, which matches the "" that StartRequest uses for
        // none.
        request.picture = files.value(0);
        request.points = files.value(1);
    }
    return request;
}

QString startHelpText()
{
    return QStringLiteral(
        "Использование: tessaryx [параметры] [PICTURE [POINTS]]\n"
        "Подготовка слоя тайлов веб-карты (EPSG:3395 или EPSG:3857) из растрового изображения.\n"
        "\n"
        "Параметры:\n"
        "  -h, --help  Показать эту справку.\n"
        "  --version   Показать версию программы.\n"
        "\n"
        "Аргументы:\n"
        "  PICTURE     Открыть изображение (PNG, JPEG, TIFF, GIF, BMP).\n"
        "  POINTS      Затем загрузить точки привязки из файла (TXT, CSV или XML).\n");
}

QString startVersionText() { return QStringLiteral("tessaryx ") + programVersion(); }

// The action is left at Open; only the picture and points fields are filled.
StartRequest droppedFiles(const QList<QUrl>& urls)
{
    StartRequest files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty() || QFileInfo(path).isDir())
            continue;
        // The reference picks which field this path goes into: a recognised point-file extension
        // means points, anything else means picture.
        QString& slot = pointFileFormatFromName(path) != PointFileFormat::None ? files.points : files.picture;
        // Only the first file of each kind is kept; later ones of the same kind are dropped.
        if (slot.isEmpty())
            slot = path;
    }
    return files;
}

void openStartFiles(MainWindow& window, const QString& picture, const QString& points)
{
    // Errors escaping a command get the standard error display, as from the menu.
    try {
        // Without a picture nothing is opened, and a points name given alone is ignored.
        if (picture.isEmpty())
            return;
        window.openPicture(picture);
        // After a failed open the window may still hold an earlier picture. The check below
        // compares absolute paths, so a relative argument such as "map.png" still matches the
        // opened file's name.
        const Picture& opened = window.picture();
        // The points belong to this picture: when it did not open there is nothing to put them on.
        if (points.isEmpty() || !opened.isLoaded() || opened.fileName() != QFileInfo(picture).absoluteFilePath())
            return;
        // The open dialog offers these three kinds only; a name given here may be anything.
        if (pointFileFormatFromName(points) == PointFileFormat::None) {
            Ui().showError(&window, QStringLiteral("Неизвестный формат файла точек (нужен .txt, .csv или .xml): %1")
                                        .arg(points));
            return;
        }
        // Goes through the window's point-file commands, so loading shows the same messages as
        // loading from the menu.
        window.pointFiles().load(points);
    } catch (...) {
        Ui().showError(&window, errorMessage(std::current_exception()));
    }
}

}  // namespace tessaryx
