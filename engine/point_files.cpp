/*
 * Reads and writes tables of control points in three text formats picked by extension: TXT with
 * one INI section [GCPn] per point, CSV with x,y,longitude,latitude on each line, and XML with one
 * element per point under the root. Each loader reports through the optional callbacks of a
 * PointFileSink: clear once before the first point, onRecord for each record found, testPoint to
 * accept or refuse the pixel position, and append with the point's number. Errors leave as
 * std::runtime_error; a file that cannot be read fails before clear, but a bad value found later
 * throws after earlier points were appended. Each saver builds its lines and passes them to
 * writePointFile.
 */
#include "point_files.h"

#include "file_system.h"
#include "number_format.h"
#include "system_errors.h"
#include "text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace tessaryx {

const char* const kPointLoadCaption = "Загрузка точек привязки";

namespace {

// Every load and save error leaves through here, the message carried as UTF-8 by toStdString.
[[noreturn]] void failWith(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString quoted(const QString& s)
{
    return QStringLiteral("«") + s + QStringLiteral("»");
}

// Succeeds only for a finite number, so a text that parseDouble reads as infinity or NaN still
// counts as not a number.
bool parseFiniteDouble(const QString& text, double& value)
{
    return parseDouble(text, value) && std::isfinite(value);
}

// A CSV integer: blanks before the digits are tolerated, nothing after them.
bool parseCsvInt(const QString& text, int& value)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const QString rest = text.mid(i);
    if (rest.isEmpty())
        return false;
    // Only an optional leading sign and digits pass, so "12 " or "1.5" fail here; a lone "+"
    // passes this loop but toLongLong then rejects it.
    for (qsizetype k = 0; k < rest.size(); ++k) {
        const QChar c = rest[k];
        const bool sign = k == 0 && (c == u'-' || c == u'+');
        if (!sign && !(c >= u'0' && c <= u'9'))
            return false;
    }
    bool ok = false;
    const long long v = rest.toLongLong(&ok);
    // A value that fits a long long but not an int, such as "3000000000", is refused rather than
    // cut down.
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// A sink without testPoint takes every point.
bool accepts(const PointFileSink& sink, int& x, int& y)
{
    return !sink.testPoint || sink.testPoint(x, y);
}

void noteRecord(const PointFileSink& sink)
{
    if (sink.onRecord)
        sink.onRecord();
}

void clearTable(const PointFileSink& sink)
{
    if (sink.clear)
        sink.clear();
}

// The number given here replaces whatever the point carried; without append the point goes
// nowhere.
void appendPoint(const PointFileSink& sink, int number, ControlPoint point)
{
    point.number = number;
    if (sink.append)
        sink.append(point);
}

// A small INI reader: section and key names without regard to case, blanks
// around names and values ignored, lines starting with ";" are comments.
// Where a section or key repeats, the first one counts.
class IniText {
public:
    explicit IniText(const QStringList& lines)
    {
        QHash<QString, QString>* current = nullptr;
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                const qsizetype close = line.indexOf(u']');
                const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toLower();
                // A repeated section gets no target, so its keys are skipped and the first section
                // keeps its values.
                current = m_sections.contains(name) ? nullptr : &m_sections[name];
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            // Keys before any section header, inside a repeated section or on a line without "="
            // are ignored; " Pixel = 5 " gives key "pixel" and value "5".
            if (!current || eq < 0)
                continue;
            const QString key = line.left(eq).trimmed().toLower();
            if (!current->contains(key))
                current->insert(key, line.mid(eq + 1).trimmed());
        }
    }
    // The lookup lowers the name like the stored ones; the pointer stays valid only while this
    // IniText lives.
    const QHash<QString, QString>* section(const QString& name) const
    {
        const auto it = m_sections.constFind(name.toLower());
        return it == m_sections.constEnd() ? nullptr : &it.value();
    }

private:
    QHash<QString, QHash<QString, QString>> m_sections;
};

// Writes the lines (UTF-8, CR LF after each) and replaces the file only when
// every byte reached the disk. Unbuffered, because a buffered QSaveFile takes a
// short write (disk full, size limit) for success and commits a cut-off file.
void writePointFile(const QString& fileName, const QStringList& lines)
{
    // CR LF follows every line, the last one included.
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    QSaveFile f(fileName);
    // The reason is read before cancelWriting, so it describes the call that failed.
    auto fail = [&] {
        const QString reason = fileErrorText(f, errno);
        f.cancelWriting();
        failWith(QStringLiteral("Не удалось записать файл %1: %2").arg(quoted(fileName), reason));
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        // Zero bytes written counts as failure too, so the loop cannot spin without progress.
        if (n <= 0)
            fail();
        done += n;
    }
    // Only a successful commit replaces the target; until then the old file stays as it was.
    if (!f.commit())
        failWith(QStringLiteral("Не удалось записать файл %1: %2").arg(quoted(fileName), fileErrorText(f, errno)));
}

// A missing coordinate is written as 0.
QString formatValue(const std::optional<double>& v)
{
    return formatGeneral(v.value_or(0.0));
}

} // namespace

// The dot counts only after the last "/", "\" or ":": "C:\pts.CSV" gives ".CSV", "a.b/c" gives an
// empty string, and "name." gives ".".
QString pointFileExtension(const QString& fileName)
{
    const qsizetype sep = std::max({fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'),
                                    fileName.lastIndexOf(u':')});
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > sep ? fileName.mid(dot) : QString();
}

PointFileFormat pointFileFormatFromName(const QString& fileName)
{
    // Lowered first, so ".CSV" and ".csv" both choose Csv.
    const QString ext = pointFileExtension(fileName).toLower();
    if (ext == u".txt")
        return PointFileFormat::Txt;
    if (ext == u".csv")
        return PointFileFormat::Csv;
    if (ext == u".xml")
        return PointFileFormat::Xml;
    return PointFileFormat::None;
}

bool isPointInside(int x, int y, int width, int height)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

void clampPointToPicture(int& x, int& y, int width, int height)
{
    // For a width or height of 0 the upper bound becomes 0, so the point lands at 0 instead of
    // std::clamp getting a bound below its lower one.
    x = std::clamp(x, 0, std::max(width - 1, 0));
    y = std::clamp(y, 0, std::max(height - 1, 0));
}

// Returns whether the point is kept: inside as it is, or moved to the nearest border pixel when
// moveToBorder is true.
bool applyOutsideAnswer(int& x, int& y, int width, int height, bool moveToBorder)
{
    if (isPointInside(x, y, width, height))
        return true;
    if (!moveToBorder)
        return false;
    clampPointToPicture(x, y, width, height);
    return true;
}

QString pointOutsideQuestion(int x, int y)
{
    return QStringLiteral("Координаты точки (%1, %2) выходят за границы изображения. "
                          "Поставить точку на границе изображения?")
        .arg(x)
        .arg(y);
}

void loadPointsTxt(const QString& fileName, const PointFileSink& sink)
{
    // A missing file reads as one without sections; one that exists but cannot
    // be read is an error, so the table is not emptied for nothing.
    QStringList lines;
    if (fileSizeAt(fileName) >= 0)  // exists, by its bytes
        lines = readTextFileLines(fileName);
    const IniText ini(lines);
    clearTable(sink);
    // Sections are read from GCP0 upward and the first missing or empty one ends the table, so
    // GCP0, GCP1 and GCP3 give two points.
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("GCP%1").arg(i);
        const auto* section = ini.section(name);
        if (!section || section->isEmpty())
            break;
        noteRecord(sink);
        int x = 0, y = 0;
        // An unreadable Pixel or Line silently becomes 0, whereas X and Y must be numbers.
        if (!parseInt(section->value(QStringLiteral("pixel")), x))
            x = 0;
        if (!parseInt(section->value(QStringLiteral("line")), y))
            y = 0;
        ControlPoint row;
        for (const char* key : {"X", "Y"}) {
            QString text = section->value(QString::fromLatin1(key).toLower());
            // A decimal comma is accepted: "37,5" is read as 37.5.
            text.replace(u',', u'.');
            double v = 0;
            if (!parseFiniteDouble(text, v))
                failWith(QStringLiteral("Файл %1, раздел [%2]: значение %3 %4 не является числом")
                         .arg(quoted(fileName), name, QString::fromLatin1(key), quoted(text)));
            (key[0] == 'X' ? row.lon : row.lat) = v;
        }
        // X and Y were already checked, so a bad value fails the load even for a point the test
        // refuses.
        if (!accepts(sink, x, y))
            continue;
        row.x = x;
        row.y = y;
        // The number follows the section index, so refused points leave gaps: GCP0 refused and
        // GCP1 kept gives number 2.
        appendPoint(sink, i + 1, row);
    }
}

void loadPointsCsv(const QString& fileName, const PointFileSink& sink)
{
    const QStringList lines = readTextFileLines(fileName);
    clearTable(sink);
    int count = 0;
    int lineNo = 0;
    for (const QString& line : lines) {
        // Line numbers in messages count every line, blank ones included.
        ++lineNo;
        // A line of blanks carries no point either.
        if (line.trimmed().isEmpty())
            continue;
        noteRecord(sink);
        // Empty fields are dropped, so "10,,20,30" yields three fields and fails for want of a
        // latitude; fields after the fourth are ignored.
        const QStringList fields = line.split(u',', Qt::SkipEmptyParts);
        auto bad = [&](const QString& what) {
            failWith(QStringLiteral("Файл %1, строка %2: %3").arg(quoted(fileName), QString::number(lineNo), what));
        };
        if (fields.size() < 2)
            bad(QStringLiteral("нет координат точки на изображении"));
        int x = 0, y = 0;
        if (!parseCsvInt(fields[0], x))
            bad(QStringLiteral("%1 не является целым числом").arg(quoted(fields[0])));
        if (!parseCsvInt(fields[1], y))
            bad(QStringLiteral("%1 не является целым числом").arg(quoted(fields[1])));
        // Longitude and latitude are checked only for accepted points, so a refused line may lack
        // them.
        if (!accepts(sink, x, y))
            continue;
        // Numbers count accepted points only, unlike the TXT loader's section index.
        ++count;
        if (fields.size() < 4)
            bad(QStringLiteral("нет долготы или широты точки"));
        ControlPoint row{0, x, y, {}, {}};
        double lon = 0, lat = 0;
        if (!parseFiniteDouble(fields[2], lon))
            bad(QStringLiteral("%1 не является числом").arg(quoted(fields[2])));
        if (!parseFiniteDouble(fields[3], lat))
            bad(QStringLiteral("%1 не является числом").arg(quoted(fields[3])));
        row.lon = lon;
        row.lat = lat;
        appendPoint(sink, count, row);
    }
}

void loadPointsXml(const QString& fileName, const PointFileSink& sink)
{
    QFile file;
    if (!openForReading(file, fileName))
        failWith(QStringLiteral("Не удалось открыть файл %1: %2").arg(quoted(fileName), systemErrorText(errno)));

    // The whole document is checked before the table is touched.
    struct Element {
        QString name;
        QXmlStreamAttributes attributes;
    };
    std::vector<Element> elements;
    QXmlStreamReader xml(&file);
    int depth = 0;
    bool rootSeen = false;
    // Every element directly under the root is a point, whatever its name; deeper elements are
    // ignored.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1)
                rootSeen = true;
            else if (depth == 2)
                elements.push_back({xml.name().toString(), xml.attributes()});
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // A document without a root element fails here too, with the line where reading stopped.
    if (xml.hasError() || !rootSeen)
        failWith(QStringLiteral("Файл %1 не является правильным XML-документом: %2 (строка %3)")
                 .arg(quoted(fileName),
                      xml.hasError() ? xml.errorString() : QStringLiteral("нет корневого элемента"),
                      QString::number(xml.lineNumber())));
    file.close();

    clearTable(sink);
    int count = 0;
    for (const Element& e : elements) {
        noteRecord(sink);
        auto attribute = [&](const char* name) {
            const QString key = QString::fromLatin1(name);
            if (!e.attributes.hasAttribute(key))
                failWith(QStringLiteral("Файл %1: у элемента %2 нет атрибута %3")
                         .arg(quoted(fileName), e.name, quoted(key)));
            return e.attributes.value(key).toString();
        };
        auto notNumber = [&](const QString& text) {
            failWith(QStringLiteral("Файл %1, элемент %2: %3 не является числом")
                     .arg(quoted(fileName), e.name, quoted(text)));
        };
        int x = 0, y = 0;
        // All four attributes x, y, long and lat are required; the order attribute written by the
        // saver is not read.
        const QString xs = attribute("x"), ys = attribute("y");
        if (!parseInt(xs, x))
            notNumber(xs);
        if (!parseInt(ys, y))
            notNumber(ys);
        if (!accepts(sink, x, y))
            continue;
        ++count;
        const QString lons = attribute("long"), lats = attribute("lat");
        double lon = 0, lat = 0;
        if (!parseFiniteDouble(lons, lon))
            notNumber(lons);
        if (!parseFiniteDouble(lats, lat))
            notNumber(lats);
        appendPoint(sink, count, ControlPoint{0, x, y, lon, lat});
    }
}

// False means the extension is not one of .txt, .csv or .xml; the sink is then left untouched.
bool loadPoints(const QString& fileName, const PointFileSink& sink)
{
    switch (pointFileFormatFromName(fileName)) {
    case PointFileFormat::Txt: loadPointsTxt(fileName, sink); return true;
    case PointFileFormat::Csv: loadPointsCsv(fileName, sink); return true;
    case PointFileFormat::Xml: loadPointsXml(fileName, sink); return true;
    case PointFileFormat::None: break;
    }
    return false;
}

void savePointsTxt(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines;
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& r = points[i];
        // A blank line separates sections; keys are written as Pixel, Line, X and Y, which the
        // loader lowers back.
        if (i > 0)
            lines << QString();
        // Sections are numbered from 0 by position, so the loader gives them numbers 1, 2 and so
        // on.
        lines << QStringLiteral("[GCP%1]").arg(i) << QStringLiteral("Pixel=%1").arg(r.x)
              << QStringLiteral("Line=%1").arg(r.y) << QStringLiteral("X=") + formatValue(r.lon)
              << QStringLiteral("Y=") + formatValue(r.lat);
    }
    writePointFile(fileName, lines);
}

void savePointsCsv(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines;
    for (const ControlPoint& r : points)
        lines << QStringLiteral("%1,%2,%3,%4").arg(QString::number(r.x), QString::number(r.y), formatValue(r.lon), formatValue(r.lat));
    writePointFile(fileName, lines);
}

void savePointsXml(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines{QStringLiteral("<gcps>")};
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& r = points[i];
        // The order attribute holds the 0-based position of the point.
        lines << QStringLiteral("<gcp order=\"%1\" x=\"%2\" y=\"%3\" long=\"%4\" lat=\"%5\"/>")
                     .arg(QString::number(i), QString::number(r.x), QString::number(r.y),
                          formatValue(r.lon), formatValue(r.lat));
    }
    lines << QStringLiteral("</gcps>");
    writePointFile(fileName, lines);
}

// False means an unrecognised extension and no file is written.
bool savePoints(const QString& fileName, const std::vector<ControlPoint>& points)
{
    switch (pointFileFormatFromName(fileName)) {
    case PointFileFormat::Txt: savePointsTxt(fileName, points); return true;
    case PointFileFormat::Csv: savePointsCsv(fileName, points); return true;
    case PointFileFormat::Xml: savePointsXml(fileName, points); return true;
    case PointFileFormat::None: break;
    }
    return false;
}

}  // namespace tessaryx
