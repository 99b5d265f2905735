// Program entry: the application object, its names, font and texts, the main window.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>

#include "app_info.h"
#include "dialog_service.h"
#include "export_error.h"
#include "main_window.h"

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

}  // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kalvon"));
    QApplication::setApplicationName(QStringLiteral("Tessaryx"));
    QApplication::setApplicationDisplayName(tessaryx::kAppTitle);
    QApplication::setApplicationVersion(tessaryx::programVersion());
    QLocale::setDefault(QLocale::c());
    setProgramFont();

    // The window runs the rest of the start-up: named lock, GDAL, Russian texts.
    tessaryx::MainWindow window(true);
    window.show();
    return app.exec();
}
