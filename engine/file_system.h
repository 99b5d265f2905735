#pragma once
// The tile directories: made as needed, removed again when a run is undone.
#include <QString>
#include <QStringList>

namespace tessaryx {

// Creates every missing directory of path ("/" and "\" both separate; a
// relative path is taken from the current directory). New directories are
// put at the front of *created (innermost first). When it returns false,
// errno tells why.
bool createDirs(const QString& path, QStringList* created);
// Removes the (empty) directories in list order; removed ones leave the list.
bool removeDirs(QStringList& dirs);
// Undoes a run: removes the files it wrote, then its directories (newest
// first, as createDirs lists them). What is removed leaves the lists; a file
// someone else removed already stays listed and is no failure. False when a
// file or directory could not be removed.
bool removeCreated(QStringList& files, QStringList& dirs);

}  // namespace tessaryx
