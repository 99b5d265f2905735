/*
 * Provides the program's version, folder, help page and GDAL data folder test with global names,
 * and turns a captured exception into text for the user. ExceptionMessage rethrows the stored
 * exception and picks the message from its most specific matching type.
 */
#include "appinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString GetMyVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(TESSARYX_VERSION_MAJOR)
        .arg(TESSARYX_VERSION_MINOR)
        .arg(TESSARYX_VERSION_PATCH)
        .arg(TESSARYX_VERSION_TWEAK);
}

QString ProgramDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString HelpFileName() { return ProgramDir() + QStringLiteral("help.html"); }

// Returns the folder with '/' separators and a trailing slash when it holds a known GDAL marker
// file or a tms_*.json file, and an empty string otherwise.
QString GDALDataDirFor(const QString& programDir)
{
    if (programDir.isEmpty())
        return QString();
    QDir dir(programDir);
    // Files that every GDAL data folder of the versions we ship with carries.
    static const char* const markers[] = {"gdalvrt.xsd", "gcs.csv", "pci_datum.txt"};
    bool found = false;
    for (const char* m : markers)
        found = found || QFileInfo::exists(dir.filePath(QString::fromLatin1(m)));
    if (!found && !dir.entryList({QStringLiteral("tms_*.json")}, QDir::Files).isEmpty())
        found = true;
    if (!found)
        return QString();
    QString result = QDir::fromNativeSeparators(programDir);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

#include "tile_exporter.h"

#include <new>

using namespace tessaryx;

QString ExceptionMessage(std::exception_ptr error)
{
    try {
        // A null pointer is not rethrown and falls through to the unknown-error text.
        if (error)
            std::rethrow_exception(error);
    } catch (const ExportError& e) {
        // ExportError carries its own user-facing message.
        return e.message();
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, so running out of memory gets this fixed text rather than
        // what().
        return QStringLiteral("Недостаточно памяти");
    } catch (const std::exception& e) {
        // what() is read as UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached for a null pointer and for thrown values that are not std::exception.
    return QStringLiteral("Неизвестная ошибка");
}
