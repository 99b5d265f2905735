// Russian texts for the system's error numbers.
#include "engine/io/system_errors.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace tessaryx {

namespace {

struct Reason {
    int error;
    const char16_t* text;
};

// The failures a file operation meets in practice; the rest are named by number.
const Reason kReasons[] = {
    {ENOSPC, u"Нет места на устройстве"},
    {EDQUOT, u"Превышена дисковая квота"},
    {EFBIG, u"Превышен допустимый размер файла"},
    {EACCES, u"Доступ запрещён"},
    {EPERM, u"Операция не разрешена"},
    {EROFS, u"Файловая система доступна только для чтения"},
    {ENOENT, u"Нет такого файла или папки"},
    {ENOTDIR, u"Часть пути не является папкой"},
    {EISDIR, u"Это папка, а не файл"},
    {EEXIST, u"Файл уже существует"},
    {ENAMETOOLONG, u"Слишком длинное имя файла"},
    {ELOOP, u"Слишком много символических ссылок в пути"},
    {EIO, u"Ошибка ввода-вывода"},
    {ENOMEM, u"Недостаточно памяти"},
    {EMFILE, u"Открыто слишком много файлов"},
    {ENFILE, u"Открыто слишком много файлов в системе"},
    {EBUSY, u"Устройство или ресурс заняты"},
    {ETXTBSY, u"Файл занят"},
    {EXDEV, u"Файл нельзя перенести на другое устройство"},
    {ENXIO, u"Нет такого устройства"},
    {ENODEV, u"Нет такого устройства"},
    {EINVAL, u"Недопустимый аргумент"},
    {ENOTEMPTY, u"Папка не пуста"},
    {ESTALE, u"Устаревший дескриптор сетевого файла"},
};

const char16_t* knownReason(int error)
{
    for (const Reason& r : kReasons)
        if (r.error == error)
            return r.text;
    return nullptr;
}

}  // namespace

QString systemErrorText(int error)
{
    if (const char16_t* text = knownReason(error))
        return QString::fromUtf16(text);
    return QStringLiteral("Системная ошибка %1").arg(error);
}

bool hasSystemErrorText(int error)
{
    return knownReason(error) != nullptr;
}

QString fileErrorText(const QFileDevice& file, int error)
{
    // Qt words a system failure with the C library's text of the failing call's
    // errno: that names it more surely than errno read afterwards.
    const QString qtText = file.errorString();
    for (const Reason& r : kReasons) {
        const QString english = QString::fromLocal8Bit(std::strerror(r.error));
        if (!english.isEmpty() && qtText.contains(english, Qt::CaseInsensitive))
            return QString::fromUtf16(r.text);
    }
    if (knownReason(error) || qtText.isEmpty())
        return systemErrorText(error);
    return qtText;
}

}  // namespace tessaryx
