// Creating and removing the tile directories.
#include "file_system.h"

#include "text_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace tessaryx {

bool createDirs(const QString& path, QStringList* created)
{
    // Backslashes become slashes first, so both separators split the same way. An absolute path
    // starts from "/", and a relative one is walked from the current directory: "a\b" from /home/u
    // creates /home/u/a, then /home/u/a/b.
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base;
    QString rest;
    if (p.startsWith(QLatin1Char('/'))) {
        base = QStringLiteral("/");
        rest = p.mid(1);
    } else {
        base = QDir::currentPath();
        rest = p;
    }
    // An empty or blank remainder, as for "" or "/" alone, makes nothing and returns false.
    if (rest.trimmed().isEmpty())
        return false;
    const QStringList parts = splitByDelimiters(rest, QStringLiteral("/"));
    QString current = base;
    for (const QString& part : parts) {
        // Doubled separators leave empty pieces, and those are skipped.
        if (part.isEmpty())
            continue;
        if (!current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += part;
        if (QFileInfo(current).isDir())
            continue;
        // mkdir itself, so that errno tells the caller why it failed.
        if (::mkdir(QFile::encodeName(current).constData(), 0777) != 0) {
            // errno is saved at once because the QFileInfo check below may change it; it is
            // restored before returning false.
            const int error = errno;
            if (error == EEXIST && QFileInfo(current).isDir())
                continue;   // made meanwhile by someone else: not ours
            errno = error;
            return false;
        }
        // prepend puts the deepest new directory first, so removeDirs takes children before their
        // parents.
        if (created)
            created->prepend(current);
    }
    return true;
}

bool removeDirs(QStringList& dirs)
{
    bool ok = true;
    // i advances only on failure, because removeAt shifts the next entry into slot i. Directories
    // that could not be removed stay listed for a later try.
    for (qsizetype i = 0; i < dirs.size();) {
        QString d = dirs[i];
        d.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (QDir().rmdir(d)) {
            dirs.removeAt(i);
        } else {
            ok = false;
            ++i;
        }
    }
    return ok;
}

bool removeCreated(QStringList& files, QStringList& dirs)
{
    bool ok = true;
    for (qsizetype i = 0; i < files.size();) {
        QString path = files[i];
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(path);
        // A dangling symlink reports that it does not exist, so the isSymLink test keeps it
        // removable.
        if (!info.exists() && !info.isSymLink()) {
            ++i;  // someone else removed it already
            continue;
        }
        if (QFile::remove(path)) {
            files.removeAt(i);
        } else {
            ok = false;
            ++i;
        }
    }
    // Directories come after files, since a directory still holding a written file cannot be
    // removed.
    if (!removeDirs(dirs))
        ok = false;
    return ok;
}

}  // namespace tessaryx
