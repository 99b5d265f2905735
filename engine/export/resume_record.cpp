#include "engine/export/resume_record.h"

#include "engine/export/export_error.h"
#include "engine/io/file_system.h"
#include "engine/io/system_errors.h"
#include "engine/text/messages.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {

namespace {

const QByteArray kMagic = QByteArrayLiteral("tessaryx-resume 1\n");

bool writeAllTo(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

QByteArray jobFingerprint(const ExportJob& job)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << QByteArrayLiteral("tessaryx") << TESSARYX_VERSION_MAJOR << TESSARYX_VERSION_MINOR << TESSARYX_VERSION_PATCH;
    // The picture's own bytes decide the tiles; its size and time of change
    // stand for them (hashing a picture of gigabytes would take longer than
    // many a run).
    const QString picture = QDir::cleanPath(QDir::current().absoluteFilePath(job.picturePath));
    struct stat st {};
    if (::stat(pathToBytes(picture).constData(), &st) == 0)
        out << qint64(st.st_size) << qint64(st.st_mtim.tv_sec) << qint64(st.st_mtim.tv_nsec) << qint64(st.st_ino);
    out << picture;
    out << quint64(job.points.size());
    for (const ControlPoint& p : job.points)
        out << p.number << p.x << p.y << p.lon.value_or(1e300) << p.lat.value_or(1e300);
    out << int(job.pointsCrs.kind) << job.pointsCrs.epsgCode << int(job.transformation);
    out << job.frame.left << job.frame.top << job.frame.right << job.frame.bottom;
    out << job.maxZoom << job.levelCount << int(job.format) << job.fillColor.red << job.fillColor.green
        << job.fillColor.blue << job.transparency << job.nameMask << int(job.resampling) << job.skipEmpty
        << int(job.grid) << job.quality << job.lossless << job.tileSize << int(job.output);
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

ResumeRecord::~ResumeRecord()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const QString& ResumeRecord::fileName()
{
    static const QString name = QStringLiteral(".tessaryx-resume");
    return name;
}

std::optional<QSet<QString>> ResumeRecord::read(const QString& folder, const QByteArray& fingerprint)
{
    const QByteArray path = pathToBytes(QDir(folder).filePath(fileName()));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    const QByteArray header = kMagic + fingerprint + '\n';
    if (!text.startsWith(header))
        return std::nullopt;
    QSet<QString> names;
    const QList<QByteArray> lines = text.mid(header.size()).split('\n');
    // The last line may be cut short by the kill: only whole lines count.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].isEmpty())
            names.insert(pathFromBytes(lines[i]));
    return names;
}

void ResumeRecord::start(const QString& folder, const QByteArray& fingerprint, const QSet<QString>& carried)
{
    m_path = QDir(folder).filePath(fileName());
    m_header = kMagic + fingerprint + '\n';
    for (const QString& name : carried)
        m_header += pathToBytes(name) + '\n';
    // A run that only replaces files leaves nothing to resume: the file is
    // written with the first name, or now for names carried over.
    if (!carried.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int error = open();
        if (error != 0)
            throw ExportError(msg::CannotWriteFileBecause.arg(QDir::toNativeSeparators(m_path), systemErrorText(error)));
    }
}

int ResumeRecord::open()
{
    // Called with m_mutex held. A new file under a temporary name first, so
    // that an old record is never seen half replaced.
    const QByteArray path = pathToBytes(m_path);
    const QByteArray temporary = path + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    if (!writeAllTo(fd, m_header) || ::rename(temporary.constData(), path.constData()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(temporary.constData());
        return error;
    }
    ::close(fd);
    // Appended from here on: each name a whole line in one write.
    m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

void ResumeRecord::add(const QString& relativeName)
{
    const QByteArray line = pathToBytes(relativeName) + '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0 && (m_failed || m_path.isEmpty()))
        return;
    if (m_fd < 0 && open() != 0) {
        m_failed = true;  // the run goes on; only a resume would miss its tiles
        return;
    }
    writeAllTo(m_fd, line);
}

void ResumeRecord::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty())
        ::unlink(pathToBytes(m_path).constData());
    m_path.clear();
}

}  // namespace tessaryx
