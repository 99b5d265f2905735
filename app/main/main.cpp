// Program entry: the command line, the application object, its names, font and
// texts, the main window and the files named on the command line.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QTimer>

#include <cstdio>

#include "app/main/app_info.h"
#include "app/main/command_line.h"
#include "app/main/dialog_service.h"
#include "engine/export/export_error.h"
#include "app/main/main_window.h"

namespace {

using namespace tessaryx;

// Shows an exception that escaped an event handler with the standard error
// display instead of ending the program.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Ui().showError(activeWindow(), errorMessage(std::current_exception()));
        }
        return false;
    }
};

void setProgramFont()
{
    const QString family = QStringLiteral("Tahoma");
    if (!QFontDatabase::hasFamily(family)) {
        // Debian's Wine fonts carry a Tahoma that fontconfig does not always list.
        for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
            if (QFile::exists(QString::fromLatin1(path)) &&
                QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0)
                break;
    }
    if (QFontDatabase::hasFamily(family))
        QApplication::setFont(QFont(family, 8));
}

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// --help and --version answered before the application object exists, so
// that they work without a display.
bool answeredWithoutWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const StartRequest request = parseStartArguments(arguments);
    if (request.action == StartAction::Help)
        print(stdout, startHelpText());
    else if (request.action == StartAction::Version)
        print(stdout, startVersionText() + QLatin1Char('\n'));
    return request.action == StartAction::Help || request.action == StartAction::Version;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answeredWithoutWindow(argc, argv))
        return 0;
    Application app(argc, argv);
    // Qt has taken its own options (-platform, -style...) out of the arguments by now.
    const StartRequest request = parseStartArguments(QCoreApplication::arguments());
    if (request.action == StartAction::BadUsage) {
        print(stderr, QStringLiteral("tessaryx: %1\nСправка: tessaryx --help\n").arg(request.error));
        return 2;
    }
    QApplication::setOrganizationName(QStringLiteral("Kalvon"));
    QApplication::setApplicationName(QStringLiteral("Tessaryx"));
    // No display name: X11 would append it to every dialog's caption
    // ("Удаление — API …"); the main window and the error display name the
    // program themselves.
    QApplication::setApplicationVersion(tessaryx::programVersion());
    // Ties the windows to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSARYX_APP_ID));
    QLocale::setDefault(QLocale::c());
    setProgramFont();

    // The window runs the rest of the start-up: named lock, GDAL, Russian texts.
    tessaryx::MainWindow window(true);
    window.show();
    // Once the window is on screen and has its size, as if the user opened the files.
    QTimer::singleShot(0, &window, [&window, request] { openStartFiles(window, request.picture, request.points); });
    return app.exec();
}
