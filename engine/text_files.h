#pragma once
// Reading and writing the program's text files.
#include <QString>
#include <QStringList>

namespace tessaryx {

// Reads a whole text file: a UTF-8 or UTF-16 byte-order mark selects that
// encoding; without one the text is UTF-8, and bytes that are not valid UTF-8
// are read as Windows-1251 (files made on Russian Windows). Throws
// std::runtime_error when the file cannot be opened.
QString readTextFile(const QString& fileName);
// The same, split into lines at CR LF, LF or CR (no empty last line for a
// trailing line break).
QStringList readTextFileLines(const QString& fileName);
// A text split into lines at CR LF, LF or CR (no empty last line for a
// trailing line break).
QStringList splitLines(const QString& text);

// Writes the lines as UTF-8 without a byte-order mark, each followed by CR LF.
// The old file is replaced only when the new one is completely written.
// Throws std::runtime_error naming the file when it cannot be written.
void writeTextFileLines(const QString& fileName, const QStringList& lines);

// Splits a text into fields at any of the delimiter characters (codes above
// 255 never delimit). Each field is trimmed of white space and control
// characters; empty fields between delimiters are kept, an empty last field is
// not, and an empty text gives no field.
QStringList splitByDelimiters(const QString& text, const QString& delimiters);

}  // namespace tessaryx
