#pragma once
// Reading and writing the program's text files.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tessaryx {

// A text file that could not be read or written. what() is the whole Russian
// message in UTF-8; reason() the system's reason alone ("Доступ запрещён").
class FileError : public std::runtime_error {
public:
    FileError(const QString& message, const QString& reason)
        : std::runtime_error(message.toStdString()), m_reason(reason) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// Reads a whole text file: a UTF-8 or UTF-16 byte-order mark selects that
// encoding; without one the text is UTF-8, and bytes that are not valid UTF-8
// are read as Windows-1251 (files made on Russian Windows). Throws FileError
// when the file cannot be opened or read.
QString readTextFile(const QString& fileName);
// The same, split into lines at CR LF, LF or CR (no empty last line for a
// trailing line break).
QStringList readTextFileLines(const QString& fileName);
// The same lines handed one by one to eachLine, which returns false to stop.
// Holds the file's bytes and one decoded line at a time, not the whole text
// twice over: point files of a million lines stay near their own size.
// Throws FileError like readTextFile. stop, when given, is asked between
// pieces of the encoding check that precedes the first line; true ends the
// reading with no line handed over.
void forEachTextFileLine(const QString& fileName, const std::function<bool(const QString& line)>& eachLine,
                         const std::function<bool()>& stop = {});
// A text split into lines at CR LF, LF or CR (no empty last line for a
// trailing line break).
QStringList splitLines(const QString& text);

// The lines as the program's text files hold them: UTF-8 without a byte-order
// mark, each followed by CR LF.
QByteArray textFileBytes(const QStringList& lines);
// Writes the lines as UTF-8 without a byte-order mark, each followed by CR LF.
// The old file is replaced only when the new one is completely written.
// Throws FileError when it cannot be written.
void writeTextFileLines(const QString& fileName, const QStringList& lines);

// Splits a text into fields at any of the delimiter characters (codes above
// 255 never delimit). Each field is trimmed of white space and control
// characters; empty fields between delimiters are kept, an empty last field is
// not, and an empty text gives no field.
QStringList splitByDelimiters(const QString& text, const QString& delimiters);

}  // namespace tessaryx
