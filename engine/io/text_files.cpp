// Reading and writing the program's text files.
#include "engine/io/text_files.h"

#include "engine/io/file_system.h"

#include "engine/text/messages.h"
#include "engine/io/system_errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>

namespace tessaryx {

namespace {

// Windows-1251, bytes 0x80..0xFF. Our own table, so reading old Russian files
// does not depend on which codecs Qt was built with.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Maps one byte to exactly one UTF-16 unit, so the result has as many characters as the input has
// bytes. Bytes below 0x80 keep their own code; a higher byte indexes the table at c - 0x80, so
// byte 0xC0 reads entry 0x40.
QString decodeCp1251(const QByteArray& bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar* p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        p[i] = c < 0x80 ? QChar(c) : QChar(kCp1251High[c - 0x80]);
    }
    return out;
}

// Codes 0 to 32 cover the control characters and the space; isSpace adds the other Unicode white
// space.
bool isTrimmable(QChar c) { return c.unicode() <= 32 || c.isSpace(); }

// Moves a start index forward and an end index back past trimmable characters. A string made only
// of them gives an empty field, because the two indexes meet.
QString trimField(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isTrimmable(s[b]))
        ++b;
    while (e > b && isTrimmable(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A byte-order mark wins and is left out of the text. Without one, the whole data is tried as
// strict UTF-8, and a single invalid byte anywhere sends all of it to Windows-1251. Empty data
// decodes as UTF-8 without error and gives an empty text.
QString decodeText(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.constData() + 3, data.size() - 3);
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringConverter::Utf16LE);
        return dec.decode(QByteArrayView(data).sliced(2));
    }
    if (data.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringConverter::Utf16BE);
        return dec.decode(QByteArrayView(data).sliced(2));
    }
    // Stateless, so a sequence cut short at the very end is reported as an error instead of being
    // held back for more input.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    return decodeCp1251(data);
}

// The file's bytes; FileError when it cannot be opened or read.
QByteArray readFileBytes(const QString& fileName)
{
    // Read failures take their reason from Qt's error text via fileErrorText. An open failure
    // takes it from errno alone.
    QFile f(fileName);
    const auto fail = [&](const QString& message) {
        const QString reason = fileErrorText(f, errno);
        throw FileError(message.arg(QDir::toNativeSeparators(fileName), reason), reason);
    };
    // Cleared so that an errno left over from earlier work is not reported as the reason for this
    // open.
    errno = 0;
    if (!openForReading(f, fileName)) {
        const QString reason = systemErrorText(errno);
        throw FileError(msg::CannotOpenFileBecause.arg(QDir::toNativeSeparators(fileName), reason), reason);
    }
    // readAll returns the bytes it got even on failure, so only the error state tells a read
    // failure from an empty file.
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        fail(msg::CannotReadFileBecause);
    return data;
}

// Whether the bytes are valid UTF-8, as decodeText decides it, checked in
// pieces that end at a line break (never inside a character), so that no
// decoded copy of the whole text is kept.
// stop is asked between pieces; when it says so, *stopped is set.
bool isValidUtf8(const QByteArray& data, const std::function<bool()>& stop, bool* stopped)
{
    // Pieces are at least 64 KiB long and run on to just past the next '\n'. A 200,000-byte file
    // with no line break is one piece. '\n' never occurs inside a UTF-8 sequence, so each piece
    // can be checked by a fresh decoder. Empty data is valid. stopped must point somewhere
    // whenever stop is given.
    constexpr qsizetype kPiece = 1 << 16;
    for (qsizetype at = 0; at < data.size();) {
        if (stop && stop()) {
            *stopped = true;
            return false;
        }
        // When fewer than kPiece bytes remain, the search starts at the end, finds nothing and
        // yields -1, so the piece runs to the end of the data.
        qsizetype end = data.indexOf('\n', std::min(at + kPiece, data.size()));
        end = end < 0 ? data.size() : end + 1;
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        (void)QString(utf8.decode(QByteArrayView(data).sliced(at, end - at)));
        if (utf8.hasError())
            return false;
        at = end;
    }
    return true;
}

// Calls eachLine for every line of the text, split like splitLines.
template <typename Text, typename Decode>
void forEachLine(const Text& text, qsizetype start, const Decode& decode,
                 const std::function<bool(const QString& line)>& eachLine)
{
    // Text is either a QString or the raw bytes, and decode turns a range into a line. CR LF
    // counts as one break. "a\r\nb\rc" gives "a", "b", "c", and "a\n\n" gives "a" and "". When
    // eachLine returns false, no further line is handed over, including the unterminated last one.
    const qsizetype n = text.size();
    for (qsizetype i = start; i < n; ++i) {
        const auto c = text[i];
        if (c == '\r' || c == '\n') {
            if (!eachLine(decode(start, i - start)))
                return;
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        eachLine(decode(start, n - start));
}

}  // namespace

// The choice between UTF-8 and Windows-1251 is made for the whole file before the first line, as
// decodeText makes it, so every line is decoded the same way.
void forEachTextFileLine(const QString& fileName, const std::function<bool(const QString& line)>& eachLine,
                         const std::function<bool()>& stop)
{
    const QByteArray data = readFileBytes(fileName);
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // Rare enough to decode whole.
        const QString text = decodeText(data);
        // In this branch stop is never asked.
        forEachLine(text, 0, [&text](qsizetype at, qsizetype size) { return text.mid(at, size); }, eachLine);
        return;
    }
    const bool bom = data.startsWith("\xEF\xBB\xBF");
    bool stopped = false;
    // After a UTF-8 byte-order mark the bytes are not checked; fromUtf8 reads them as decodeText
    // would.
    const bool utf8 = bom || isValidUtf8(data, stop, &stopped);
    if (stopped)
        return;
    forEachLine(data, bom ? 3 : 0,
                [&data, utf8](qsizetype at, qsizetype size) {
                    return utf8 ? QString::fromUtf8(data.constData() + at, size) : decodeCp1251(data.mid(at, size));
                },
                eachLine);
}

QString readTextFile(const QString& fileName)
{
    return decodeText(readFileBytes(fileName));
}

QStringList readTextFileLines(const QString& fileName)
{
    // Decodes the whole text first, then splits it by the same rule as forEachLine.
    return splitLines(readTextFile(fileName));
}

// "a\r\n\r\nb\n" gives "a", "" and "b"; an empty text gives an empty list.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Every line gets CR LF after it, the last one included; an empty list gives no bytes. Breaks
// inside a line are written as they are.
QByteArray textFileBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes.append("\r\n", 2);
    }
    return bytes;
}

void writeTextFileLines(const QString& fileName, const QStringList& lines)
{
    const QByteArray bytes = textFileBytes(lines);
    QSaveFile f(fileName);
    // The reason is read before cancelWriting, which replaces the file's error state with its own.
    auto fail = [&](int error) {
        const QString reason = fileErrorText(f, error);
        f.cancelWriting();
        throw FileError(msg::CannotWriteFileBecause.arg(QDir::toNativeSeparators(fileName), reason), reason);
    };
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(errno);
    // Unbuffered, so that every short write (full disk, file size limit) is
    // seen here with its errno instead of passing for success.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        // A write that returns 0 has stored nothing and set no errno. It is reported as a full
        // disk, and it also ends a loop that would otherwise never advance.
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // The new file must be complete before it replaces the old one.
    struct stat st {};
    // Compares the size of the temporary file as written against the bytes meant for it, so that a
    // file cut short fails here instead of replacing the old one.
    if (fstat(f.handle(), &st) != 0 || st.st_size != bytes.size())
        fail(ENOSPC);
    // commit replaces the old file with the temporary one; until then the old file stays as it
    // was.
    if (!f.commit())
        fail(errno);
}

// With ";" as the delimiter, "a; b;;c;" gives "a", "b", "", "c": the empty field between ";;" is
// kept, and nothing follows the last ";". A last field of blanks only, as in "a; ", is not empty
// before trimming, so it still gives "".
QStringList splitByDelimiters(const QString& text, const QString& delimiters)
{
    // Delimiter characters with codes above 255 never match.
    auto isDelimiter = [&delimiters](QChar c) { return c.unicode() <= 255 && delimiters.contains(c); };
    QStringList fields;
    QString field;
    for (QChar c : text) {
        if (isDelimiter(c)) {
            fields.append(trimField(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty())
        fields.append(trimField(field));
    return fields;
}

}  // namespace tessaryx
