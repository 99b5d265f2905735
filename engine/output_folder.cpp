/*
 * Keeps one run's writes inside its output folder and able to be undone. The constructor fixes an
 * absolute, cleaned root. fileInside and checkInside reject any path that cleans to a place
 * outside it. checkTarget, used before the run, refuses symbolic links on the folders below the
 * root and on the file. During the run, makeFolderOf prepares each folder once under m_mutex, and
 * writeFile writes each file under a hidden name unique to the process, then renames it into
 * place. Created folders and files are recorded so removeCreated can delete exactly them.
 */
#include "output_folder.h"

#include "export_error.h"
#include "file_system.h"
#include "messages.h"
#include "system_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {

namespace {

// Backslashes become slashes so that names using them still split into folders.
QString slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// lstat does not follow the link; a missing path gives false.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString folderOf(const QString& file) { return QFileInfo(file).path(); }

const QString kTemporaryInfix = QStringLiteral(".tessaryx-");
const QString kTemporarySuffix = QStringLiteral(".tmp");

}  // namespace

// A relative dir is resolved against the current folder at construction and never again.
OutputFolder::OutputFolder(const QString& dir)
    : m_path(QDir::cleanPath(QDir::current().absoluteFilePath(slashes(dir))))
{
}

QString OutputFolder::fileInside(const QString& name) const
{
    // Cleaning resolves "..", so with root /out the name "../x" becomes /x and checkInside throws.
    const QString file = QDir::cleanPath(m_path + QLatin1Char('/') + slashes(name));
    checkInside(file);
    return file;
}

void OutputFolder::checkInside(const QString& absolutePath) const
{
    const QString file = QDir::cleanPath(absolutePath);
    // The trailing slash keeps "/outer/f" from counting as inside "/out". The equal-size test
    // rejects the root itself.
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    if (!file.startsWith(root) || file.size() == root.size())
        throw ExportError(msg::PathOutsideFolder.arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(m_path)));
}

// The folders are checked only for files under the root; the root itself is never checked. The
// file's own link check and existence are looked at on every call.
bool OutputFolder::checkTarget(const QString& file)
{
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    if (file.startsWith(root)) {
        // Every folder between the output folder and the file, each looked at once.
        const QString folder = folderOf(file);
        qsizetype from = root.size();
        // With root "/out/" and file "/out/a/b/t.png", the parts checked are "/out/a" and then
        // "/out/a/b". A file directly in the root skips the loop.
        while (from <= folder.size()) {
            qsizetype end = folder.indexOf(QLatin1Char('/'), from);
            if (end < 0)
                end = folder.size();
            const QString part = folder.left(end);
            if (!m_checkedFolders.contains(part)) {
                if (isLink(part))
                    throw ExportError(msg::LinkOnPath.arg(QDir::toNativeSeparators(part)));
                m_checkedFolders.insert(part);
            }
            from = end + 1;
        }
    }
    if (isLink(file))
        throw ExportError(msg::LinkOnPath.arg(QDir::toNativeSeparators(file)));
    return exists(file);
}

bool OutputFolder::exists(const QString& file)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

void OutputFolder::makeFolderOf(const QString& file)
{
    const QString folder = folderOf(file);
    // The whole preparation runs under the lock, so two threads never create or clean the same
    // folder at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readyFolders.contains(folder))
        return;
    if (QFileInfo(folder).isDir()) {
        removeLeftovers(folder);
    } else {
        QStringList made;
        errno = 0;
        const bool ok = createDirs(folder, &made);
        // errno is saved at once, before later calls can change it.
        const int error = errno;
        // The new folders go ahead of the earlier ones and are recorded even on failure, so partly
        // made paths are still removed later.
        m_createdFolders = made + m_createdFolders;
        if (!ok)
            throw ExportError(msg::CannotCreateDir.arg(QDir::toNativeSeparators(folder)) + QStringLiteral("\r\n") +
                              systemErrorText(error));
    }
    m_readyFolders.insert(folder);
}

// The file "/out/a/t.png" of process 1234 is written as "/out/a/.t.png.tessaryx-1234.tmp". The dot
// hides it, and the process id keeps concurrent runs apart.
QString OutputFolder::temporaryName(const QString& file)
{
    const QFileInfo info(file);
    return info.path() + QStringLiteral("/.") + info.fileName() + kTemporaryInfix + QString::number(::getpid()) +
           kTemporarySuffix;
}

// Reads the process id between the last infix and the suffix. Only a file whose process kill(pid,
// 0) reports as nonexistent (ESRCH) is removed; files of this process, of live processes or with
// an unreadable id stay.
void OutputFolder::removeLeftovers(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral(".*") + kTemporaryInfix + QStringLiteral("*") +
                                                      kTemporarySuffix},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const qsizetype start = name.lastIndexOf(kTemporaryInfix) + kTemporaryInfix.size();
        bool ok = false;
        const qint64 pid = name.mid(start, name.size() - start - kTemporarySuffix.size()).toLongLong(&ok);
        // Only a run that no longer exists leaves a temporary file behind for good.
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

void OutputFolder::writeFile(const QString& file, const QByteArray& bytes)
{
    const QByteArray temporary = QFile::encodeName(temporaryName(file));
    const QByteArray target = QFile::encodeName(file);
    auto fail = [&](int error) {
        ::unlink(temporary.constData());
        throw ExportError(msg::CannotWriteTile.arg(QDir::toNativeSeparators(file)) + QStringLiteral("\r\n") +
                          systemErrorText(error));
    };
    // O_EXCL and O_NOFOLLOW make the open fail when the temporary name already exists or is a
    // link, instead of writing through it.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw ExportError(msg::CannotWriteTile.arg(QDir::toNativeSeparators(file)) + QStringLiteral("\r\n") +
                          systemErrorText(errno));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is treated as a full disk.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            fail(error);
        }
        done += n;
    }
    // A failed close is a failed write, since delayed write errors may appear only there.
    if (::close(fd) != 0)
        fail(errno);
    // Checked before the rename, so an overwritten file is not recorded as created and is not
    // deleted by a cancel.
    const bool existed = exists(file);
    if (::rename(temporary.constData(), target.constData()) != 0)
        fail(errno);
    if (!existed)
        noteCreated(file);
}

void OutputFolder::noteCreated(const QString& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_createdFiles.append(file);
}

// Forgetting prepared folders makes a later makeFolderOf create or clean them again.
bool OutputFolder::removeCreated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readyFolders.clear();
    return tessaryx::removeCreated(m_createdFiles, m_createdFolders);
}

QStringList OutputFolder::createdFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_createdFiles;
}

QStringList OutputFolder::createdFolders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_createdFolders;
}

}  // namespace tessaryx
