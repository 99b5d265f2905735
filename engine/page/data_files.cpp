#include "engine/page/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build passes the data folder relative to the program folder, as the
// install rules lay them out.
#ifndef TESSARYX_DATA_DIR_FROM_BIN
#define TESSARYX_DATA_DIR_FROM_BIN "../share/tessaryx"
#endif

namespace tessaryx {

QStringList dataDirs(const QString& programDir)
{
    const QDir program(QDir(programDir).absolutePath());
    return {
        QDir::cleanPath(program.absoluteFilePath(QStringLiteral(TESSARYX_DATA_DIR_FROM_BIN))),
        QDir::cleanPath(program.absolutePath()),
        QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../app"))),
    };
}

QString findDataFile(const QString& fileName, const QString& programDir)
{
    for (const QString& dir : dataDirs(programDir)) {
        const QString path = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString findDataFile(const QString& fileName)
{
    return findDataFile(fileName, QCoreApplication::applicationDirPath());
}

}  // namespace tessaryx
