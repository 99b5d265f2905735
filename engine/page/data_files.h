#pragma once
// Where the programs find the files they load at run time (the map page
// template, the help page): in the installed tree, found from the program's own
// folder so that a moved tree still works, or in the build tree.
#include <QString>
#include <QStringList>

namespace tessaryx {

// The folders searched, in order, for a program in programDir:
// <programDir>/<bin-to-data> as installed (normally ../share/tessaryx), then
// programDir itself (the window program in the build tree), then
// <programDir>/../app (tessaryx-tile in the build tree's cli/). Clean absolute paths.
QStringList dataDirs(const QString& programDir);

// The first of dataDirs(programDir) that holds the file fileName; "" when none does.
QString findDataFile(const QString& fileName, const QString& programDir);
// The same for the running program (QCoreApplication::applicationDirPath()).
QString findDataFile(const QString& fileName);

}  // namespace tessaryx
