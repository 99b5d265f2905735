#include "engine/export/output_folder.h"

#include "engine/export/export_error.h"
#include "engine/io/file_system.h"
#include "engine/text/messages.h"
#include "engine/io/system_errors.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {

namespace {

QString slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(pathToBytes(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString folderOf(const QString& file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : file.left(slash);
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The work folder's own names: "journal", "t<n>" (a file being written) and
// "k<n>" (a replaced file kept aside). Short, so a tile name of NAME_MAX
// bytes still fits, and apart from every tile name: they live in the work
// folder, whose name the run's own names do not use.
const QString kWorkFolder = QStringLiteral(".tessaryx-work");
const QString kJournal = QStringLiteral("journal");
const QByteArray kJournalMagic = QByteArrayLiteral("tessaryx kept files 1\n");

QByteArray temporaryName(int n) { return "t" + QByteArray::number(n); }
QByteArray keptName(int n) { return "k" + QByteArray::number(n); }

bool isWorkFile(const char* name)
{
    if (std::strcmp(name, "journal") == 0)
        return true;
    if ((name[0] != 't' && name[0] != 'k') || name[1] == '\0')
        return false;
    for (const char* p = name + 1; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool writeAll(int fd, const char* data, qsizetype size, int& error)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray& out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, n);
    }
}

// Renames without replacing: 0, or the errno (EEXIST when the name is taken).
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // A file system without it: a hard link refuses a taken name just as well.
    if (::linkat(fromDir, from, toDir, to, 0) == 0) {
        ::unlinkat(fromDir, from, 0);
        return 0;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;
    // Nor hard links (FAT): look first; only a file made in between is missed.
    struct stat st {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

// Copies fromDir/from into dir/name (a file on another device); 0 or the errno.
int copyInto(int fromDir, const char* from, int dir, const char* name)
{
    const Fd in(::openat(fromDir, from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        return errno;
    QByteArray bytes;
    if (!readAll(in.get(), bytes))
        return errno;
    const Fd out(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return errno;
    int error = 0;
    if (!writeAll(out.get(), bytes.constData(), bytes.size(), error))
        return error;
    return ::fsync(out.get()) == 0 ? 0 : errno;
}

}  // namespace

struct OutputFolder::Target {
    QString file;      // absolute
    QString relative;  // inside the folder; empty for a file outside it
    Fd dir;            // the open folder the file goes into
    QByteArray leaf;   // its name there
};

const QString& OutputFolder::workFolderName() { return kWorkFolder; }
const QString& OutputFolder::journalName() { return kJournal; }

OutputFolder::OutputFolder(const QString& dir)
{
    if (dir.trimmed().isEmpty())
        throw ExportError(msg::NoOutputFolder);
    m_path = QDir::cleanPath(QDir::current().absoluteFilePath(slashes(dir)));
    m_pathBytes = pathToBytes(m_path);
}

OutputFolder::~OutputFolder()
{
    if (m_root >= 0 && !m_finished)
        undo();
    if (m_work >= 0)
        ::close(m_work);
    if (m_journal >= 0)
        ::close(m_journal);
    if (m_root >= 0)
        ::close(m_root);  // and the lock with it
}

QString OutputFolder::fileInside(const QString& name) const
{
    const QString file = QDir::cleanPath(m_path + QLatin1Char('/') + slashes(name));
    checkInside(file);
    return file;
}

void OutputFolder::checkInside(const QString& absolutePath) const
{
    const QString file = QDir::cleanPath(absolutePath);
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    if (!file.startsWith(root) || file.size() == root.size())
        throw ExportError(msg::PathOutsideFolder.arg(native(file), native(m_path)));
}

QString OutputFolder::relative(const QString& file) const
{
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    const QString cleaned = QDir::cleanPath(file);
    if (!cleaned.startsWith(root) || cleaned.size() == root.size())
        return QString();
    return cleaned.mid(root.size());
}

QString OutputFolder::absolute(const QString& relativePath) const
{
    return m_path.endsWith(QLatin1Char('/')) ? m_path + relativePath : m_path + QLatin1Char('/') + relativePath;
}

bool OutputFolder::checkTarget(const QString& file)
{
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    if (file.startsWith(root)) {
        // The run's own names keep their top folder: the work folder avoids it.
        const QString rel = file.mid(root.size());
        if (rel.startsWith(kWorkFolder))
            m_reservedTop.insert(rel.section(QLatin1Char('/'), 0, 0));
        // Every folder between the output folder and the file, each looked at once.
        const QString folder = folderOf(file);
        qsizetype from = root.size();
        while (from <= folder.size()) {
            qsizetype end = folder.indexOf(QLatin1Char('/'), from);
            if (end < 0)
                end = folder.size();
            const QString part = folder.left(end);
            if (!m_checkedFolders.contains(part)) {
                if (isLink(part))
                    throw ExportError(msg::LinkOnPath.arg(native(part)));
                m_checkedFolders.insert(part);
            }
            from = end + 1;
        }
    }
    if (isLink(file))
        throw ExportError(msg::LinkOnPath.arg(native(file)));
    return exists(file);
}

bool OutputFolder::exists(const QString& file)
{
    struct stat st {};
    return ::lstat(pathToBytes(file).constData(), &st) == 0;
}

void OutputFolder::lockExisting()
{
    struct stat st {};
    if (::stat(m_pathBytes.constData(), &st) != 0)
        return;  // nothing there yet: nothing to lock or put back
    if (!S_ISDIR(st.st_mode))
        throw ExportError(msg::CannotCreateDir.arg(native(m_path)) + QStringLiteral("\r\n") + msg::PathIsAFile);
    Fd root(::open(m_pathBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return;  // unreadable: the run itself will say why
    if (::flock(root.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw ExportError(msg::FolderInUse.arg(native(m_path)));
        return;  // a file system without locks: the checks go on unlocked
    }
    m_root = root.release();
    m_finished = true;  // nothing of this run to undo
    recover();
}

void OutputFolder::open(bool overwrite, const QStringList& replacing)
{
    m_overwrite = overwrite;
    if (m_root < 0) {
        struct stat st {};
        if (::stat(m_pathBytes.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw ExportError(msg::CannotCreateDir.arg(native(m_path)) + QStringLiteral("\r\n") +
                                  msg::PathIsAFile);
        } else {
            errno = 0;
            QStringList made;
            const bool ok = createDirs(m_path, &made);
            const int error = errno;
            m_madeForFolder = made;
            if (!ok) {
                removeDirs(m_madeForFolder);
                throw ExportError(msg::CannotCreateDir.arg(native(m_path)) + QStringLiteral("\r\n") +
                                  (error == EEXIST || error == ENOTDIR ? msg::PathIsAFile : systemErrorText(error)));
            }
        }
        // A folder the run made itself is opened without following a link
        // swapped in for it; one that was there is the user's, link or not.
        Fd root(::open(m_pathBytes.constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | (m_madeForFolder.isEmpty() ? 0 : O_NOFOLLOW)));
        if (root.get() < 0) {
            const int error = errno;
            removeDirs(m_madeForFolder);
            throw ExportError(msg::CannotCreateDir.arg(native(m_path)) + QStringLiteral("\r\n") +
                              (error == ELOOP ? msg::LinkOnPath.arg(native(m_path)) : systemErrorText(error)));
        }
        if (::flock(root.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            removeDirs(m_madeForFolder);
            throw ExportError(msg::FolderInUse.arg(native(m_path)));
        }
        m_root = root.release();
        recover();
    }
    m_finished = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString& file : replacing) {
        const QString cleaned = QDir::cleanPath(file);
        if (!m_planned.contains(cleaned)) {
            m_planned.insert(cleaned, m_nextKept++);
            m_plannedOrder << cleaned;
        }
    }
}

int OutputFolder::openDir(const QString& relativeDir, bool create)
{
    Fd current(::fcntl(m_root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        throw ExportError(msg::CannotCreateDir.arg(native(m_path)) + QStringLiteral("\r\n") + systemErrorText(errno));
    if (relativeDir.isEmpty())
        return current.release();
    const QStringList parts = relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done;
    for (const QString& part : parts) {
        done = done.isEmpty() ? part : done + QLatin1Char('/') + part;
        const QByteArray name = pathToBytes(part);
        int fd = ::openat(current.get(), name.constData(), kDirFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.constData(), 0777) == 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_createdFolders.prepend(absolute(done));
            } else if (errno != EEXIST) {
                throw ExportError(msg::CannotCreateDir.arg(native(absolute(done))) + QStringLiteral("\r\n") +
                                  systemErrorText(errno));
            }
            fd = ::openat(current.get(), name.constData(), kDirFlags);
        }
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if (::fstatat(current.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode))
                    throw ExportError(msg::LinkOnPath.arg(native(absolute(done))));
                if (!S_ISDIR(st.st_mode))
                    throw ExportError(msg::CannotCreateDir.arg(native(absolute(done))) + QStringLiteral("\r\n") +
                                      msg::PathIsAFile);
            }
            throw ExportError(msg::CannotCreateDir.arg(native(absolute(done))) + QStringLiteral("\r\n") +
                              systemErrorText(error));
        }
        current.reset(fd);
    }
    return current.release();
}

OutputFolder::Target OutputFolder::target(const QString& file, bool create)
{
    Target t;
    t.file = QDir::cleanPath(file);
    t.relative = relative(t.file);
    if (t.relative.isEmpty())
        return t;  // outside: written by its path
    const qsizetype slash = t.relative.lastIndexOf(QLatin1Char('/'));
    t.dir = Fd(openDir(slash < 0 ? QString() : t.relative.left(slash), create));
    t.leaf = pathToBytes(t.relative.mid(slash + 1));
    return t;
}

void OutputFolder::makeFolderOf(const QString& file)
{
    if (relative(file).isEmpty()) {
        // A page the user placed elsewhere: its folder as named.
        QStringList made;
        errno = 0;
        const bool ok = createDirs(folderOf(QDir::cleanPath(file)), &made);
        const int error = errno;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_createdFolders = made + m_createdFolders;
        }
        if (!ok)
            throw ExportError(msg::CannotCreateDir.arg(native(folderOf(file))) + QStringLiteral("\r\n") +
                              (error == EEXIST || error == ENOTDIR ? msg::PathIsAFile : systemErrorText(error)));
        return;
    }
    target(file, true);
}

void OutputFolder::ensureWork()
{
    // Called with m_mutex held.
    if (m_work >= 0)
        return;
    QString name = kWorkFolder;
    for (int n = 1; m_reservedTop.contains(name); ++n)
        name = kWorkFolder + QLatin1Char('-') + QString::number(n);
    const QByteArray bytes = pathToBytes(name);
    if (::mkdirat(m_root, bytes.constData(), 0700) != 0 && errno != EEXIST)
        throw ExportError(msg::CannotCreateDir.arg(native(absolute(name))) + QStringLiteral("\r\n") +
                          systemErrorText(errno));
    const int fd = ::openat(m_root, bytes.constData(), kDirFlags);
    if (fd < 0)
        throw ExportError(msg::CannotCreateDir.arg(native(absolute(name))) + QStringLiteral("\r\n") +
                          systemErrorText(errno));
    m_work = fd;
    m_workName = name;
}

void OutputFolder::writeJournal(const QByteArray& records)
{
    // Called with m_mutex held. Each record: kept name, NUL, the file (relative
    // to the folder, or absolute outside it), NUL.
    const auto fail = [&](int error) {
        throw ExportError(msg::CannotWriteFileBecause.arg(native(absolute(m_workName + QLatin1Char('/') + kJournal)),
                                                          systemErrorText(error)));
    };
    if (m_journal < 0) {
        m_journal = ::openat(m_work, "journal", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (m_journal < 0)
            fail(errno);
        int error = 0;
        if (!writeAll(m_journal, kJournalMagic.constData(), kJournalMagic.size(), error))
            fail(error);
    }
    int error = 0;
    if (!writeAll(m_journal, records.constData(), records.size(), error))
        fail(error);
    // On the disk before the first file moves, and its name with it.
    if (::fsync(m_journal) != 0 || ::fsync(m_work) != 0)
        fail(errno);
}

ExportError OutputFolder::writeFailure(const QString& file, int error, Kind kind) const
{
    QString message = kind == Kind::Tile
                          ? msg::CannotWriteTile.arg(native(file)) + QStringLiteral("\r\n") + systemErrorText(error)
                          : msg::CannotWriteFileBecause.arg(native(file), systemErrorText(error));
    // Keeping the replaced files takes room until the run ends: said when room ran out.
    if ((error == ENOSPC || error == EDQUOT) && keptBytes() > 0)
        message += QStringLiteral("\r\n") + msg::KeptAsideSpace.arg((keptBytes() + (1 << 20) - 1) >> 20);
    return ExportError(message);
}

void OutputFolder::keepAside(const Target& t, Kind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keptFiles.contains(t.file))
        throw writeFailure(t.file, EEXIST, kind);
    ensureWork();
    const QByteArray key = t.relative.isEmpty() ? pathToBytes(t.file) : pathToBytes(t.relative);
    QByteArray records;
    int number = 0;
    if (m_journal < 0) {
        // Every replacement the checks foresaw, listed at once: one flush to disk.
        for (const QString& planned : std::as_const(m_plannedOrder)) {
            const QString rel = relative(planned);
            records += keptName(m_planned.value(planned)) + '\0' + pathToBytes(rel.isEmpty() ? planned : rel) + '\0';
        }
    }
    const auto it = m_planned.constFind(t.file);
    if (it != m_planned.constEnd()) {
        number = it.value();
    } else {
        number = m_nextKept++;
        m_planned.insert(t.file, number);
        m_plannedOrder << t.file;
        records += keptName(number) + '\0' + key + '\0';
    }
    if (!records.isEmpty())
        writeJournal(records);
    const QByteArray kept = keptName(number);
    struct stat st {};
    int error = 0;
    const QByteArray path = pathToBytes(t.file);
    const int found = t.relative.isEmpty() ? ::lstat(path.constData(), &st)
                                           : ::fstatat(t.dir.get(), t.leaf.constData(), &st, AT_SYMLINK_NOFOLLOW);
    // Only a file (or a link) is replaced; a folder of that name stays where it is.
    if (found == 0 && S_ISDIR(st.st_mode))
        throw writeFailure(t.file, EISDIR, kind);
    if (found == 0)
        m_keptBytes += st.st_size;
    if (!t.relative.isEmpty()) {
        if (::renameat(t.dir.get(), t.leaf.constData(), m_work, kept.constData()) != 0)
            error = errno;
    } else {
        if (::renameat(AT_FDCWD, path.constData(), m_work, kept.constData()) != 0) {
            error = errno;
            // A page on another device: a copy is kept instead, the page itself
            // is replaced in one rename.
            if (error == EXDEV)
                error = copyInto(AT_FDCWD, path.constData(), m_work, kept.constData());
        }
    }
    if (error != 0)
        throw writeFailure(t.file, error, kind);
    m_keptFiles.insert(t.file);
}

void OutputFolder::writeFile(const QString& file, const QByteArray& bytes, Kind kind)
{
    Target t = target(file, true);
    if (t.relative.isEmpty()) {
        writeOutside(t.file, bytes, kind);
        return;
    }
    const auto failure = [&](int error) { return writeFailure(t.file, error, kind); };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ensureWork();
    }
    const QByteArray temporary = temporaryName(m_nextTemporary++);
    {
        const Fd fd(::openat(m_work, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0)
            throw failure(errno);
        int error = 0;
        if (!writeAll(fd.get(), bytes.constData(), bytes.size(), error)) {
            ::unlinkat(m_work, temporary.constData(), 0);
            throw failure(error);
        }
    }
    int error = renameNoReplace(m_work, temporary.constData(), t.dir.get(), t.leaf.constData());
    bool replaced = false;
    if (error == EEXIST && m_overwrite) {
        try {
            keepAside(t, kind);
        } catch (...) {
            ::unlinkat(m_work, temporary.constData(), 0);
            throw;
        }
        replaced = true;
        error = renameNoReplace(m_work, temporary.constData(), t.dir.get(), t.leaf.constData());
    }
    if (error != 0) {
        ::unlinkat(m_work, temporary.constData(), 0);
        if (error == EEXIST && !m_overwrite)
            throw ExportError(msg::ExistingTileFiles.arg(1).arg(native(t.file)));
        throw failure(error);
    }
    if (!replaced) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_createdFiles.append(t.file);
    }
}

void OutputFolder::writeOutside(const QString& file, const QByteArray& bytes, Kind kind)
{
    // A page the user placed outside the folder: written beside its name and
    // renamed, the replaced one kept aside like a tile.
    makeFolderOf(file);
    const QByteArray target = pathToBytes(file);
    const QByteArray temporary = pathToBytes(folderOf(file)) + "/.tessaryx-" + QByteArray::number(::getpid()) + '-' +
                                 QByteArray::number(m_nextTemporary++) + ".tmp";
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        throw writeFailure(file, error, kind);
    };
    {
        const Fd fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0)
            fail(errno);
        int error = 0;
        if (!writeAll(fd.get(), bytes.constData(), bytes.size(), error))
            fail(error);
    }
    bool existed = exists(file);
    if (existed) {
        if (!m_overwrite)
            fail(EEXIST);
        Target t;
        t.file = QDir::cleanPath(file);
        try {
            keepAside(t, kind);
        } catch (...) {
            ::unlink(temporary.constData());
            throw;
        }
    }
    if (::rename(temporary.constData(), target.constData()) != 0)
        fail(errno);
    if (!existed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_createdFiles.append(QDir::cleanPath(file));
    }
}

bool OutputFolder::restoreJournal(int work)
{
    const Fd journal(::openat(work, "journal", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (journal.get() < 0)
        return errno == ENOENT;
    QByteArray text;
    if (!readAll(journal.get(), text) || !text.startsWith(kJournalMagic))
        return false;
    bool ok = true;
    const QList<QByteArray> fields = text.mid(kJournalMagic.size()).split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray& kept = fields[i];
        const QByteArray& file = fields[i + 1];
        struct stat st {};
        if (kept.isEmpty() || file.isEmpty() || !isWorkFile(kept.constData()) ||
            ::fstatat(work, kept.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // never moved, or put back already
        int error = 0;
        if (file.startsWith('/')) {
            if (::renameat(work, kept.constData(), AT_FDCWD, file.constData()) != 0) {
                error = errno;
                if (error == EXDEV) {
                    // A copy kept from another device goes back the same way.
                    const QByteArray temporary = file + ".tessaryx-restore";
                    ::unlink(temporary.constData());
                    error = copyInto(work, kept.constData(), AT_FDCWD, temporary.constData());
                    if (error == 0 && ::rename(temporary.constData(), file.constData()) != 0)
                        error = errno;
                    if (error == 0)
                        ::unlinkat(work, kept.constData(), 0);
                    else
                        ::unlink(temporary.constData());
                }
            }
        } else {
            const QString rel = pathFromBytes(file);
            const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
            try {
                const Fd dir(openDir(slash < 0 ? QString() : rel.left(slash), false));
                const QByteArray leaf = pathToBytes(rel.mid(slash + 1));
                if (::renameat(work, kept.constData(), dir.get(), leaf.constData()) != 0)
                    error = errno;
            } catch (const ExportError&) {
                error = ENOENT;
            }
        }
        if (error != 0)
            ok = false;
    }
    return ok;
}

bool OutputFolder::cleanWork(int work, const QString& name)
{
    // Only the work folder's own names go; anything else keeps it.
    const int listed = ::fcntl(work, F_DUPFD_CLOEXEC, 0);
    // Listed first, removed after: a folder read while its entries go may skip some.
    std::vector<QByteArray> names;
    if (DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(d))
            if (std::strcmp(entry->d_name, "journal") != 0 && isWorkFile(entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(d);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const QByteArray& n : names)
        ::unlinkat(work, n.constData(), 0);
    // The journal last: until it goes, the next run would put the kept files back.
    ::unlinkat(work, "journal", 0);
    return ::unlinkat(m_root, pathToBytes(name).constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void OutputFolder::recover()
{
    // Work folders that a killed run left: put back what it moved aside, then
    // drop the rest. The lock keeps every live run out.
    const int listed = ::fcntl(m_root, F_DUPFD_CLOEXEC, 0);
    QStringList names;
    if (DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(d)) {
            const QString name = pathFromBytes(QByteArray(entry->d_name));
            if (name.startsWith(kWorkFolder))
                names << name;
        }
        ::closedir(d);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const QString& name : names) {
        const Fd work(::openat(m_root, pathToBytes(name).constData(), kDirFlags));
        if (work.get() < 0)
            continue;
        if (restoreJournal(work.get()))
            cleanWork(work.get(), name);
    }
}

bool OutputFolder::commit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    bool ok = true;
    if (m_work >= 0) {
        // The journal first: a kill after this leaves the new files as they are.
        if (m_journal >= 0) {
            ::close(m_journal);
            m_journal = -1;
            ::unlinkat(m_work, "journal", 0);
            ::fsync(m_work);
        }
        ok = cleanWork(m_work, m_workName);
        ::close(m_work);
        m_work = -1;
    }
    m_keptFiles.clear();
    return ok;
}

// Removes one entry the run made (unlinkat flags: 0 or AT_REMOVEDIR) through
// its parent opened again without following links; the errno, 0 when done.
int OutputFolder::removeEntry(const QString& path, int flags)
{
    const QString rel = relative(path);
    if (rel.isEmpty()) {
        const QByteArray bytes = pathToBytes(path);
        const int done = flags == AT_REMOVEDIR ? ::rmdir(bytes.constData()) : ::unlink(bytes.constData());
        return done == 0 ? 0 : errno;
    }
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    try {
        const Fd dir(openDir(slash < 0 ? QString() : rel.left(slash), false));
        return ::unlinkat(dir.get(), pathToBytes(rel.mid(slash + 1)).constData(), flags) == 0 ? 0 : errno;
    } catch (const ExportError&) {
        return ENOENT;
    }
}

bool OutputFolder::undo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    bool ok = true;
    if (m_work >= 0) {
        if (m_journal >= 0) {
            ::close(m_journal);
            m_journal = -1;
        }
        // The replaced files back over the run's new ones of their names.
        ok = restoreJournal(m_work);
    }
    // Then the files the run created, and its folders, newest first: each by
    // its parent opened again without following links. What stays is kept
    // in the lists, so the caller can tell.
    const auto removeAll = [this, &ok](QStringList& paths, int flags, bool goneIsDone) {
        QStringList stayed;
        for (const QString& path : paths) {
            const int error = removeEntry(path, flags);
            if (error != 0 && !(goneIsDone && error == ENOENT)) {
                ok = false;
                stayed << path;
            }
        }
        paths = stayed;
    };
    removeAll(m_createdFiles, 0, true);  // removed, or by someone else already
    if (m_work >= 0) {
        if (ok && !cleanWork(m_work, m_workName))
            ok = false;
        ::close(m_work);
        m_work = -1;
    }
    // Deepest first: threads making a folder and one inside it may note them
    // in either order.
    std::stable_sort(m_createdFolders.begin(), m_createdFolders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    removeAll(m_createdFolders, AT_REMOVEDIR, false);
    m_keptFiles.clear();
    if (!m_madeForFolder.isEmpty() && m_createdFolders.isEmpty() && ok) {
        // The output folder itself, when the run made it: unlocked first.
        if (m_root >= 0) {
            ::close(m_root);
            m_root = -1;
        }
        if (!removeDirs(m_madeForFolder))
            ok = false;
    }
    return ok;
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
