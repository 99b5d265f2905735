// Creating and removing the tile directories.
#include "engine/io/file_system.h"

#include "engine/io/text_files.h"

#include <QDir>
#include <QFile>


#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {

namespace {

// The length of the valid UTF-8 sequence at i, 0 when there is none (an
// overlong form, an encoded surrogate, past U+10FFFF, cut short).
int utf8SequenceAt(const QByteArray& b, qsizetype i, char32_t& code)
{
    // Bytes past the end read as 0, which no continuation range accepts, so a cut-short sequence
    // gives 0.
    const auto at = [&](qsizetype k) { return k < b.size() ? uint8_t(b[k]) : 0u; };
    const unsigned c = at(i);
    int length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // C0, C1 and F5..FF are refused as lead bytes: the first two only begin overlong forms, and
    // the others would go past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        // E0 needs a second byte of A0..BF, which shuts out overlong three-byte forms; ED needs
        // 80..9F, which shuts out the surrogates U+D800..DFFF.
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        // F0 needs 90..BF against overlong four-byte forms, and F4 stops at 8F so the code stays
        // at or below U+10FFFF.
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned next = at(i + k);
        // Only the second byte has the narrowed range; the later ones take 80..BF.
        if (next < (k == 1 ? low : 0x80u) || next > (k == 1 ? high : 0xBFu))
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

void appendUtf8(QByteArray& out, char32_t code)
{
    // Surrogates that reach here from pathToBytes outside DC80..DCFF take the three-byte form.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

QString pathFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const uint8_t c = uint8_t(bytes[i]);
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const int length = utf8SequenceAt(bytes, i, code);
        if (length == 0) {
            // Byte 0xE9 standing alone becomes U+DCE9; only bytes of 0x80 and up get here, so the
            // result lies in DC80..DCFF.
            out += QChar(char16_t(0xDC00 + c));
            ++i;
            continue;
        }
        // Code points above U+FFFF need a surrogate pair in a QString.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += length;
    }
    return out;
}

QByteArray pathToBytes(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // A proper pair is tested first so that its low half, which may lie in DC80..DCFF, is not
        // taken for an escaped byte.
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // U+DCE9 turns back into the byte 0xE9.
            out += char(u - 0xDC00);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool isDirectoryAt(const QString& path)
{
    // stat follows symbolic links, so a link to a directory counts as a directory.
    struct stat st {};
    return ::stat(pathToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFileAt(const QString& path)
{
    struct stat st {};
    return ::stat(pathToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 fileSizeAt(const QString& path)
{
    struct stat st {};
    // Any stat failure, a refused permission as well, gives -1.
    return ::stat(pathToBytes(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

bool openForReading(QFile& file, const QString& path)
{
    // Opened by its bytes so that names in other encodings are found; O_CLOEXEC keeps the
    // descriptor from child processes.
    const int fd = ::open(pathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Opening a directory read-only can succeed on POSIX, hence the fstat test.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    // With AutoCloseHandle the file closes the descriptor once it has it; when the open fails the
    // descriptor is still ours, so it is closed here with errno kept across close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return true;
}

bool createDirs(const QString& path, QStringList* created)
{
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
    // A path of only "/" or blanks is refused.
    if (rest.trimmed().isEmpty())
        return false;
    const QStringList parts = splitByDelimiters(rest, QStringLiteral("/"));
    QString current = base;
    for (const QString& part : parts) {
        // Empty parts, as from "a//b" or a trailing slash, are skipped.
        if (part.isEmpty())
            continue;
        if (!current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += part;
        const QByteArray bytes = pathToBytes(current);
        struct stat st {};
        // Directories that already exist are walked through and not recorded, so undoing a run
        // never removes them.
        if (::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // mkdir itself, so that errno tells the caller why it failed.
        if (::mkdir(bytes.constData(), 0777) != 0) {
            const int error = errno;
            if (error == EEXIST && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;   // made meanwhile by someone else: not ours
            errno = error;
            return false;
        }
        // Prepending keeps the list innermost first: making "t/5/3" from nothing gives [.../t/5/3,
        // .../t/5, .../t], the order in which removeDirs can empty them.
        if (created)
            created->prepend(current);
    }
    return true;
}

bool removeDirs(QStringList& dirs)
{
    bool ok = true;
    // The index moves on only when a directory stays, since removeAt shifts the next entry into
    // slot i; rmdir fails on a directory that is not empty.
    for (qsizetype i = 0; i < dirs.size();) {
        QString d = dirs[i];
        d.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (::rmdir(pathToBytes(d).constData()) == 0) {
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
        const QByteArray bytes = pathToBytes(path);
        struct stat st {};
        // lstat, so that a symbolic link is checked and unlinked itself rather than its target.
        if (::lstat(bytes.constData(), &st) != 0) {
            ++i;  // someone else removed it already
            continue;
        }
        if (::unlink(bytes.constData()) == 0) {
            files.removeAt(i);
        } else {
            ok = false;
            ++i;
        }
    }
    // Directories come after the files so they are empty by then.
    if (!removeDirs(dirs))
        ok = false;
    return ok;
}

}  // namespace tessaryx
