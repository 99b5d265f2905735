/*
 * Builds the program's identity and location strings: a four-part dotted version from build-time
 * macros, the executable's folder, the help page beside it, and a test of whether a folder looks
 * like GDAL data. Every path returned ends in '/', so a file name can be appended directly.
 */
#include "app_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tessaryx {

QString programVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(TESSARYX_VERSION_MAJOR)
        .arg(TESSARYX_VERSION_MINOR)
        .arg(TESSARYX_VERSION_PATCH)
        .arg(TESSARYX_VERSION_TWEAK);
}

QString programDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString helpFilePath() { return programDir() + QStringLiteral("help.html"); }

QString gdalDataDirFor(const QString& folder)
{
    // An empty folder is never probed; an empty result means "not a data folder".
    if (folder.isEmpty())
        return QString();
    QDir dir(folder);
    // Files that every GDAL data folder of the versions we ship with carries.
    static const char* const markers[] = {"gdalvrt.xsd", "gcs.csv", "pci_datum.txt"};
    bool found = false;
    // Once one marker is found, the rest are not checked.
    for (const char* m : markers)
        found = found || QFileInfo::exists(dir.filePath(QString::fromLatin1(m)));
    // Any tms_*.json file also qualifies the folder.
    if (!found && !dir.entryList({QStringLiteral("tms_*.json")}, QDir::Files).isEmpty())
        found = true;
    if (!found)
        return QString();
    // "C:\gdal\data" becomes "C:/gdal/data/".
    QString result = QDir::fromNativeSeparators(folder);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

}  // namespace tessaryx
