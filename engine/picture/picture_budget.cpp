// The memory and disk a picture may take.
#include "engine/picture/picture_budget.h"

#include "engine/text/messages.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace tessaryx {

namespace {

// One mebibyte, 1 << 20 = 1,048,576 bytes.
constexpr int64_t kMiB = int64_t(1) << 20;
// Stands in for the memory when it cannot be measured: 2 GiB, so the comfortable half is 1 GiB.
constexpr int64_t kUnknownMemory = int64_t(2) << 30;
// Disk left free beside a temporary copy, so the copy does not fill the folder to its last byte.
constexpr int64_t kDiskSpare = 64 * kMiB;

// The whole of a /proc or /sys file (they report a size of 0: read to the end).
QByteArray readSystemFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // readAll reads on until the end, so the reported size of 0 does not cut the text short.
    return f.readAll();
}

// "Name:   1234 kB" of /proc files, in bytes; -1 when missing.
int64_t kibField(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(name))
            continue;
        bool ok = false;
        // Takes the first space-separated word after the name, so for "MemAvailable:   8000 kB" it
        // reads 8000 and gives 8,192,000 bytes; a word that is not a number gives -1.
        const qint64 kib = line.mid(name.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kib * 1024 : -1;
    }
    return -1;
}

// What the control group (cgroup v2) still allows; -1 without a limit.
int64_t cgroupHeadroom()
{
    // Only the cgroup v2 line "0::<path>" counts; mid(3) drops the "0::" to leave the group's
    // folder under /sys/fs/cgroup.
    for (const QByteArray& line : readSystemFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QString dir = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3).trimmed());
        bool okMax = false;
        bool okCurrent = false;
        const qint64 max = readSystemFile(dir + QStringLiteral("/memory.max")).trimmed().toLongLong(&okMax);
        const qint64 current = readSystemFile(dir + QStringLiteral("/memory.current")).trimmed().toLongLong(&okCurrent);
        // A memory.max of "max" is no number, so an unlimited group gives no headroom and the
        // search goes on.
        if (okMax && okCurrent)
            return std::max<int64_t>(0, max - current);
    }
    return -1;
}

// What a resource limit on the process's size still allows; -1 without one.
int64_t limitHeadroom(int resource, int64_t used)
{
    struct rlimit limit {};
    // An unknown size (used -1), an unlimited or unreadable limit all count as no limit.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used < 0)
        return -1;
    return std::max<int64_t>(0, int64_t(limit.rlim_cur) - used);
}

}  // namespace

int64_t availableMemory()
{
    // Starts from MemAvailable and takes the smallest known headroom: 8 GiB available with 1 GiB
    // left in the group gives 1 GiB. When MemAvailable is missing (-1), the first known headroom
    // replaces it.
    int64_t available = kibField(readSystemFile(QStringLiteral("/proc/meminfo")), "MemAvailable:");
    const QByteArray status = readSystemFile(QStringLiteral("/proc/self/status"));
    for (const int64_t headroom : {cgroupHeadroom(), limitHeadroom(RLIMIT_AS, kibField(status, "VmSize:")),
                                   limitHeadroom(RLIMIT_DATA, kibField(status, "VmData:"))}) {
        if (headroom >= 0)
            available = available < 0 ? headroom : std::min(available, headroom);
    }
    return available;
}

int64_t freeTemporarySpace()
{
    struct statvfs fs {};
    if (statvfs(QFile::encodeName(QDir::tempPath()).constData(), &fs) != 0)
        return -1;
    // f_bavail counts the blocks open to an unprivileged user, in units of f_frsize.
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

StorageChoice choosePictureStorage(const PictureNeeds& needs, int64_t memory, int64_t disk)
{
    // For example, 10000 × 8000 × 4 = 320,000,000 bytes, taken in 64 bits so that it cannot
    // overflow int.
    const int64_t pictureBytes = int64_t(needs.width) * needs.height * needs.bytesPerPixel;
    const int64_t copyBytes = needs.copy ? pictureBytes : 0;
    const int64_t comfortable = (memory < 0 ? kUnknownMemory : memory) / 2;
    StorageChoice choice;
    // The default choice is Memory with no message.
    if (needs.heldBytes + copyBytes <= comfortable)
        return choice;
    const bool heldFits = needs.heldBytes <= comfortable;
    if (heldFits && needs.diskAllowed && disk >= 0 && copyBytes + kDiskSpare <= disk) {
        choice.storage = PictureStorage::Disk;
        return choice;
    }
    choice.storage = PictureStorage::Refused;
    // When the held bytes alone do not fit, or disk is not allowed, only memory is named as
    // missing; otherwise both memory and disk are named.
    const QString missing = !heldFits || !needs.diskAllowed ? msg::NoMemory : msg::NoMemoryNorDisk;
    choice.message = msg::PictureTooLarge.arg(needs.width).arg(needs.height).arg(byteSizeText(pictureBytes), missing);
    return choice;
}

QString byteSizeText(int64_t bytes)
{
    const double b = double(std::max<int64_t>(0, bytes));
    if (b >= double(int64_t(1) << 30)) {
        // One decimal, a decimal comma: "15,7 ГБ".
        const double tenths = std::round(b / double(int64_t(1) << 30) * 10.0);
        return QStringLiteral("%1,%2 ГБ").arg(qint64(tenths) / 10).arg(qint64(tenths) % 10);
    }
    if (b >= double(kMiB))
        return QStringLiteral("%1 МБ").arg(qint64(std::round(b / double(kMiB))));
    // Rounds up, so 1 byte prints as "1 КБ" and 0 as "0 КБ".
    return QStringLiteral("%1 КБ").arg(qint64(std::ceil(b / 1024.0)));
}

}  // namespace tessaryx
