#pragma once
// The tile directories: made as needed, removed again when a run is undone;
// and file names kept as the bytes the system has.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;

namespace tessaryx {

// A file name's bytes as text and back, losslessly: valid UTF-8 is read as
// such, every other byte becomes one of U+DC80..U+DCFF (a lone surrogate, which
// no valid UTF-8 makes) and turns back into that byte. Qt itself would put
// U+FFFD for such bytes and so name another file (a folder named in cp1251).
QString pathFromBytes(const QByteArray& bytes);
QByteArray pathToBytes(const QString& path);
// The same names asked of the system by their bytes.
bool isDirectoryAt(const QString& path);
bool isRegularFileAt(const QString& path);
qint64 fileSizeAt(const QString& path);  // -1 when there is no such file
// Opens a file for reading by its bytes and hands it to file; a folder is
// refused (EISDIR). False with errno set when it cannot be opened.
bool openForReading(QFile& file, const QString& path);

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
