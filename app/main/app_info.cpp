/*
 * Answers where the program and its data live and what version it reports. programDir and
 * gdalDataDirFor return folders ending in "/", so callers can append a file name directly.
 * dataFilePath never returns empty: when findDataFile finds nothing, it builds the path under the
 * first of dataDirs.
 */
#include "app/main/app_info.h"

#include "engine/page/data_files.h"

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

QString dataFilePath(const QString& fileName)
{
    // An empty result from findDataFile means the file was not found in any data folder.
    const QString found = findDataFile(fileName);
    // Missing everywhere: the installed place, so that what reports it names where it belongs.
    return found.isEmpty() ? dataDirs(QCoreApplication::applicationDirPath()).constFirst() + QLatin1Char('/') + fileName
                           : found;
}

QString helpFilePath() { return dataFilePath(QStringLiteral("help.html")); }

QString gdalDataDirFor(const QString& folder)
{
    // An empty folder gives an empty result, which means the system's GDAL data is used.
    if (folder.isEmpty())
        return QString();
    QDir dir(folder);
    // Files that every GDAL data folder of the versions we ship with carries.
    static const char* const markers[] = {"gdalvrt.xsd", "gcs.csv", "pci_datum.txt"};
    bool found = false;
    // Any one marker file is enough; once one is found, the || skips the remaining existence
    // checks.
    for (const char* m : markers)
        found = found || QFileInfo::exists(dir.filePath(QString::fromLatin1(m)));
    // The tms_*.json listing is read only when none of the markers is present.
    if (!found && !dir.entryList({QStringLiteral("tms_*.json")}, QDir::Files).isEmpty())
        found = true;
    if (!found)
        return QString();
    // Separators are turned into "/" and one is appended; for example "C:\gdal" becomes
    // "C:/gdal/".
    QString result = QDir::fromNativeSeparators(folder);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

}  // namespace tessaryx
