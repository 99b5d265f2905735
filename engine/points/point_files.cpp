/*
 * Reads and writes tables of control points in three text forms, chosen by the file name's
 * extension: TXT with one [GCPn] section per point, CSV with four fields a line, and XML with one
 * element per point under a root. Readers return no points; they hand them one by one to a
 * PointFileSink, whose optional callbacks clear the table, note each record, let testPoint change
 * or drop a pixel, append the point and report cancellation. Each reader checks what it can before
 * clearing the table, and every error leaves as std::runtime_error with a message naming the file
 * and the place. Writers build all lines first and pass them to writeTextFileLines.
 */
#include "engine/points/point_files.h"

#include "engine/io/file_system.h"
#include "engine/text/messages.h"
#include "engine/text/number_format.h"
#include "engine/text/russian_text.h"
#include "engine/io/system_errors.h"
#include "engine/io/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace tessaryx {

namespace {

[[noreturn]] void failWith(const QString& message)
{
    // toStdString gives the message as UTF-8, so the Russian text survives the std::exception.
    throw std::runtime_error(message.toStdString());
}

QString quoted(const QString& s)
{
    return QStringLiteral("«") + s + QStringLiteral("»");
}

bool parseFiniteDouble(const QString& text, double& value)
{
    // Whatever parseDouble accepts, an infinite or NaN value is refused, so every coordinate read
    // from a file is finite.
    return parseDouble(text, value) && std::isfinite(value);
}

// A CSV integer: blanks before the digits are tolerated, nothing after them.
bool parseCsvInt(const QString& text, int& value)
{
    // Only leading blanks are skipped: " 12" gives 12, while "12 " fails because the blank after
    // the digits is no digit.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const QString rest = text.mid(i);
    if (rest.isEmpty())
        return false;
    for (qsizetype k = 0; k < rest.size(); ++k) {
        const QChar c = rest[k];
        // A sign counts only as the first character after the blanks: "+7" and "-7" pass, "1-2"
        // fails.
        const bool sign = k == 0 && (c == u'-' || c == u'+');
        if (!sign && !(c >= u'0' && c <= u'9'))
            return false;
    }
    bool ok = false;
    const long long v = rest.toLongLong(&ok);
    // "3000000000" converts to long long but lies above INT32_MAX and is refused; digits too long
    // even for long long leave ok false.
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool accepts(const PointFileSink& sink, int& x, int& y)
{
    // With no testPoint every point is kept. x and y are the caller's own variables, so whatever
    // testPoint leaves in them goes into the appended point.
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

void appendPoint(const PointFileSink& sink, int number, ControlPoint point)
{
    // The number given by the file is always replaced: the TXT reader passes the section's
    // position plus one, CSV and XML a count of the accepted points.
    point.number = number;
    if (sink.append)
        sink.append(point);
}

// Records read between two questions whether the reading is to stop.
constexpr int kCancelCheckEvery = 4096;

bool isCancelled(const PointFileSink& sink, int records)
{
    // Only every 4096th record asks the sink (4096, 8192, ...), and sink.cancelled is called only
    // when it is set.
    return sink.cancelled && records % kCancelCheckEvery == 0 && sink.cancelled();
}

QString pointsWord(int n)
{
    return russianWordForm(n, msg::PointOne, msg::PointFew, msg::PointMany);
}

// One [GCPn] section of a TXT file as read: its numbers parsed at once, so a
// million sections take a few numbers each. A value that does not convert
// keeps its text (in TxtSections::badTexts) for the message.
struct TxtSection {
    // Missing: the key never appeared; Ok: its value converted; Bad: a value was there but did not
    // convert.
    enum State : uint8_t { Missing, Ok, Bad };
    int index = 0;
    // Set by any line with "=" inside the section, even one with an unknown key, so a section of
    // unknown keys still counts as not empty.
    bool anyKey = false;
    // Indexed as the keys array and the names in loadPointsTxt: 0 Pixel, 1 Line, 2 X, 3 Y.
    State state[4] = {Missing, Missing, Missing, Missing};   // Pixel, Line, X, Y
    int pixel = 0;
    int line = 0;
    double x = 0;
    double y = 0;
};

// The TXT file's point sections. An INI reading: section and key names without
// regard to case, blanks around names and values ignored, lines starting with
// ";" are comments; where a section or key repeats, the first one counts.
class TxtSections {
public:
    // The whole file is read here; loadPointsTxt only looks at the result.
    explicit TxtSections(const QString& fileName, const PointFileSink& sink)
    {
        // A missing file reads as one without sections; one that exists but
        // cannot be read is an error, so the table is not emptied for nothing.
        if (fileSizeAt(fileName) < 0)  // by its bytes
            return;
        // Set again right after every push_back, because the vector may move its elements when it
        // grows; no older pointer into m_sections is used.
        TxtSection* current = nullptr;
        int lines = 0;
        forEachTextFileLine(fileName, [&](const QString& raw) {
            if (isCancelled(sink, ++lines)) {
                m_cancelled = true;
                return false;
            }
            const QString text = raw.trimmed();
            if (text.isEmpty() || text.startsWith(u';'))
                return true;
            // A header without "]" takes the rest of the line as its name. Any section that is not
            // a gcp one sets current to null, so its keys are skipped.
            if (text.startsWith(u'[')) {
                const qsizetype close = text.indexOf(u']');
                const QString name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed().toLower();
                current = nullptr;
                int index = 0;
                if (sectionIndex(name, index)) {
                    m_sections.push_back(TxtSection{});
                    m_sections.back().index = index;
                    current = &m_sections.back();
                }
                return true;
            }
            const qsizetype eq = text.indexOf(u'=');
            if (!current || eq < 0)
                return true;
            current->anyKey = true;
            const QString key = text.left(eq).trimmed().toLower();
            static const QString keys[4] = {QStringLiteral("pixel"), QStringLiteral("line"), QStringLiteral("x"),
                                            QStringLiteral("y")};
            const int k = int(std::find(std::begin(keys), std::end(keys), key) - std::begin(keys));
            // An unknown key or one already seen in this section is ignored: the first value wins
            // even when it was Bad.
            if (k == 4 || current->state[k] != TxtSection::Missing)
                return true;
            QString value = text.mid(eq + 1).trimmed();
            bool ok = false;
            if (k < 2) {
                ok = parseInt(value, k == 0 ? current->pixel : current->line);
            } else {
                // Decimal commas are taken only in X and Y: "37,5" reads as 37.5, while Pixel and
                // Line must be integers.
                value.replace(u',', u'.');
                ok = parseFiniteDouble(value, k == 2 ? current->x : current->y);
            }
            current->state[k] = ok ? TxtSection::Ok : TxtSection::Bad;
            if (!ok)
                m_badTexts.emplace_back(size_t(current - m_sections.data()) * 4 + size_t(k), value);
            return true;
        }, [&] { return m_cancelled = sink.cancelled && sink.cancelled(); });
        // Found by number wherever they stand; of a repeated section the first.
        std::vector<size_t> order(m_sections.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The stable sort keeps file order among equal numbers, and unique keeps the first of each
        // run: sections GCP1, GCP0, GCP1 give the order 1, 0 and the second GCP1 is dropped.
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return m_sections[a].index < m_sections[b].index; });
        order.erase(std::unique(order.begin(), order.end(),
                                [this](size_t a, size_t b) { return m_sections[a].index == m_sections[b].index; }),
                    order.end());
        m_order = std::move(order);
    }

    bool cancelled() const { return m_cancelled; }
    // The distinct sections in the order of their numbers.
    size_t count() const { return m_order.size(); }
    const TxtSection& at(size_t k) const { return m_sections[m_order[k]]; }
    // Searches the list by the same slot formula as the constructor; an empty text comes back when
    // the key has no bad value stored.
    QString badText(const TxtSection& s, int key) const
    {
        const size_t pos = size_t(&s - m_sections.data()) * 4 + size_t(key);
        for (const auto& [where, text] : m_badTexts)
            if (where == pos)
                return text;
        return QString();
    }

private:
    // "gcp" and a number as the program writes it (no sign, no leading zero).
    static bool sectionIndex(const QString& name, int& index)
    {
        // "gcp" plus one to ten digits; ten digits can still exceed INT32_MAX, which is tested
        // below.
        if (!name.startsWith(QLatin1String("gcp")) || name.size() < 4 || name.size() > 13)
            return false;
        const QString digits = name.mid(3);
        // "gcp0" is section 0, but "gcp01" is no section at all.
        if (digits.size() > 1 && digits[0] == u'0')
            return false;
        for (QChar c : digits)
            if (c < u'0' || c > u'9')
                return false;
        bool ok = false;
        const long long v = digits.toLongLong(&ok);
        if (!ok || v > INT32_MAX)
            return false;
        index = int(v);
        return true;
    }

    std::vector<TxtSection> m_sections;
    std::vector<size_t> m_order;
    std::vector<std::pair<size_t, QString>> m_badTexts;
    bool m_cancelled = false;
};

QString formatValue(const std::optional<double>& v)
{
    // An empty coordinate is written as 0.
    return formatGeneral(v.value_or(0.0));
}

} // namespace

QString pointFileExtension(const QString& fileName)
{
    // The last "/", "\" or ":" marks where the name starts; with none of them sep is -1.
    const qsizetype sep = std::max({fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'),
                                    fileName.lastIndexOf(u':')});
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "maps.v2/points" has its dot before the separator and gets no extension; "a.TXT" gets
    // ".TXT".
    return dot > sep ? fileName.mid(dot) : QString();
}

PointFileFormat pointFileFormatFromName(const QString& fileName)
{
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
    // std::max keeps the upper bound at least 0, since std::clamp needs low not above high; a
    // picture 0 wide puts every x at 0.
    x = std::clamp(x, 0, std::max(width - 1, 0));
    y = std::clamp(y, 0, std::max(height - 1, 0));
}

// A point inside stays as it is and is kept; one outside is dropped, or with moveToBorder clamped:
// (-5, 10) in a 100 by 50 picture becomes (0, 10).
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
    return msg::PointOutsidePicture.arg(x)
        .arg(y);
}

void loadPointsTxt(const QString& fileName, const PointFileSink& sink)
{
    const TxtSections sections(fileName, sink);
    if (sections.cancelled())
        return;
    // Where the numbers break off, the sections after the break would be lost
    // without a word: such a file is refused before the table is touched.
    size_t count = 0;
    // count is the length of the run of sections numbered 0, 1, 2, ... that each hold a key.
    // Sections 0, 1, 2, 4 give count 3 and are refused with section 3 missing; sections 0, 1 and
    // an empty GCP2 at the end give count 2 and load, the empty section ignored.
    while (count < sections.count() && sections.at(count).index == int(count) && sections.at(count).anyKey)
        ++count;
    const bool emptyAtBreak = count < sections.count() && sections.at(count).index == int(count);
    const size_t later = count + (emptyAtBreak ? 1 : 0);
    if (later < sections.count()) {
        // The number of sections after the break, capped to fit an int for the message.
        const int n = int(std::min<size_t>(sections.count() - later, INT32_MAX));
        const QString where = emptyAtBreak ? msg::TxtSectionEmpty.arg(count)
                                           : msg::TxtSectionMissing.arg(count);
        failWith(msg::TxtPointsAfterBreak
                     .arg(quoted(fileName), where)
                     .arg(n)
                     .arg(pointsWord(n))
                     .arg(sections.at(sections.count() - 1).index));
    }
    // The table is cleared only once the file has passed the break check; errors in values below
    // are found after clearing.
    clearTable(sink);
    for (size_t i = 0; i < count; ++i) {
        if (isCancelled(sink, int(i) + 1))
            return;
        const TxtSection& s = sections.at(i);
        noteRecord(sink);
        const QString where =
            msg::TxtSectionPlace.arg(quoted(fileName)).arg(i).arg(i + 1);
        static const char* const names[4] = {"Pixel", "Line", "X", "Y"};
        // Every key must be Ok; a missing X or Y reaches the not-a-number message with the empty
        // text badText gives for it.
        for (int key = 0; key < 4; ++key) {
            if (s.state[key] == TxtSection::Ok)
                continue;
            const QString name = QString::fromLatin1(names[key]);
            if (key < 2 && s.state[key] == TxtSection::Missing)
                failWith(msg::TxtValueMissing.arg(where, name));
            failWith((key < 2 ? msg::TxtValueNotInteger : msg::TxtValueNotNumber)
                         .arg(where, name, quoted(sections.badText(s, key))));
        }
        int x = s.pixel, y = s.line;
        if (!accepts(sink, x, y))
            continue;
        // Numbered by the section's position plus one, so a point dropped by testPoint leaves a
        // gap in the numbers.
        appendPoint(sink, int(i) + 1, ControlPoint{0, x, y, s.x, s.y});
    }
}

namespace {

// The CSV form, told by the first line that holds a point.
enum class CsvForm { Commas, Semicolons };

// The fields of a line: the program's own form drops empty fields and keeps
// blanks; the spreadsheet's keeps empty fields (an empty cell is a field),
// trims blanks and drops the empty cells at the line's end.
QStringList csvFields(const QString& line, CsvForm form)
{
    // Empty fields are dropped, so "1,,2,3,4" still has four fields; blanks stay, and parseCsvInt
    // skips those before the digits.
    if (form == CsvForm::Commas)
        return line.split(u',', Qt::SkipEmptyParts);
    QStringList fields = line.split(u';');
    for (QString& f : fields)
        f = f.trimmed();
    // Trailing empty cells from a spreadsheet are dropped: "1;2;3;4;;" has four fields.
    while (!fields.isEmpty() && fields.back().isEmpty())
        fields.removeLast();
    return fields;
}

}  // namespace

void loadPointsCsv(const QString& fileName, const PointFileSink& sink)
{
    bool cleared = false;
    // The table is cleared when the first line arrives, so a file failing on a later line leaves
    // the points appended before it.
    auto clearOnce = [&] {
        if (!cleared)
            clearTable(sink);
        cleared = true;
    };
    std::optional<CsvForm> form;
    bool stopped = false;
    int count = 0;
    int lineNo = 0;
    // The file is read whole before the first line is handed over, so a file
    // that cannot be read leaves the table as it was.
    forEachTextFileLine(fileName, [&](const QString& line) {
        ++lineNo;
        if (isCancelled(sink, lineNo))
            return false;
        clearOnce();
        // A line of blanks carries no point either.
        if (line.trimmed().isEmpty())
            return true;
        noteRecord(sink);
        if (!form)
            form = line.contains(u';') ? CsvForm::Semicolons : CsvForm::Commas;
        const QStringList fields = csvFields(line, *form);
        auto bad = [&](const QString& what) {
            failWith(msg::CsvLinePlace.arg(quoted(fileName), QString::number(lineNo), what));
        };
        if (fields.size() != 4) {
            const int n = int(fields.size());
            QString what = msg::CsvFieldCount.arg(n).arg(russianWordForm(n, msg::FieldOne, msg::FieldFew, msg::FieldMany));
            // In the comma form a decimal comma splits a number, so "10,20,37,5,55,7" gives six
            // fields and the hint is added.
            if (*form == CsvForm::Commas && n > 4)
                what += msg::CsvDecimalCommaHint;
            bad(what);
        }
        int x = 0, y = 0;
        if (!parseCsvInt(fields[0], x))
            bad(msg::CsvNotInteger.arg(quoted(fields[0])));
        if (!parseCsvInt(fields[1], y))
            bad(msg::CsvNotInteger.arg(quoted(fields[1])));
        if (!accepts(sink, x, y))
            return true;
        // Counts only accepted points, so CSV numbers run 1, 2, 3 without gaps; the longitude and
        // latitude of a dropped line are never parsed.
        ++count;
        double values[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            QString text = fields[2 + k];
            // Only the semicolon form can carry decimal commas; in the comma form they have
            // already split the fields.
            if (*form == CsvForm::Semicolons)
                text.replace(u',', u'.');
            if (!parseFiniteDouble(text, values[k]))
                bad(msg::CsvNotNumber.arg(quoted(fields[2 + k])));
        }
        appendPoint(sink, count, ControlPoint{0, x, y, values[0], values[1]});
        return true;
    }, [&] { return stopped = sink.cancelled && sink.cancelled(); });
    // stopped is set only by the sink's answer to the reader's own question; a line that arrives
    // has already cleared the table, so clearOnce then does nothing.
    if (!stopped)
        clearOnce();   // an empty file empties the table too
}

void loadPointsXml(const QString& fileName, const PointFileSink& sink)
{
    QFile file;
    // errno is read right after the failed open, before another call can change it.
    if (!openForReading(file, fileName))
        failWith(msg::CannotOpenFileBecause.arg(quoted(fileName), systemErrorText(errno)));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        failWith(msg::CannotReadFileBecause.arg(quoted(fileName), fileErrorText(file, errno)));
    file.close();

    // The whole document is checked before the table is touched; the points
    // are taken on a second pass, so none is held twice.
    {
        // The first pass stops at the first XML error and counts tokens for cancellation; it also
        // notes whether any element started.
        QXmlStreamReader xml(data);
        bool rootSeen = false;
        int tokens = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement())
                rootSeen = true;
            if (isCancelled(sink, ++tokens))
                return;
        }
        if (xml.hasError() || !rootSeen)
            failWith(msg::XmlNotWellFormed
                     .arg(quoted(fileName),
                          xml.hasError() ? xml.errorString() : msg::XmlNoRoot,
                          QString::number(xml.lineNumber())));
    }

    clearTable(sink);
    QXmlStreamReader xml(data);
    // The root element has depth 1 and the points are its children at depth 2, whatever their
    // names; deeper elements are skipped.
    int depth = 0;
    int count = 0;
    int elements = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            --depth;
            continue;
        }
        // ++depth runs only for a start element because || stops early; an empty element such as
        // <gcp/> also gives an end element, so depth comes back down.
        if (!xml.isStartElement() || ++depth != 2)
            continue;
        if (isCancelled(sink, ++elements))
            return;
        noteRecord(sink);
        const QString name = xml.name().toString();
        const QXmlStreamAttributes attributes = xml.attributes();
        auto attribute = [&](const char* key) {
            const QString k = QString::fromLatin1(key);
            if (!attributes.hasAttribute(k))
                failWith(msg::XmlAttributeMissing
                         .arg(quoted(fileName), name, quoted(k)));
            return attributes.value(k).toString();
        };
        auto notNumber = [&](const QString& text) {
            failWith(msg::XmlNotNumber
                     .arg(quoted(fileName), name, quoted(text)));
        };
        int x = 0, y = 0;
        const QString xs = attribute("x"), ys = attribute("y");
        if (!parseInt(xs, x))
            notNumber(xs);
        if (!parseInt(ys, y))
            notNumber(ys);
        // x and y are always required, but long and lat are read only for accepted points, as in
        // the CSV reader.
        if (!accepts(sink, x, y))
            continue;
        ++count;
        const QString lons = attribute("long"), lats = attribute("lat");
        double lon = 0, lat = 0;
        if (!parseFiniteDouble(lons, lon))
            notNumber(lons);
        if (!parseFiniteDouble(lats, lat))
            notNumber(lats);
        // Numbered by the accepted count; the order attribute written by savePointsXml is not
        // read.
        appendPoint(sink, count, ControlPoint{0, x, y, lon, lat});
    }
}

bool loadPoints(const QString& fileName, const PointFileSink& sink)
{
    switch (pointFileFormatFromName(fileName)) {
    case PointFileFormat::Txt: loadPointsTxt(fileName, sink); return true;
    case PointFileFormat::Csv: loadPointsCsv(fileName, sink); return true;
    case PointFileFormat::Xml: loadPointsXml(fileName, sink); return true;
    case PointFileFormat::None: break;
    }
    // Returns false for an unknown extension, having read nothing and left the table alone.
    return false;
}

void savePointsTxt(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines;
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& r = points[i];
        if (i > 0)
            lines << QString();
        // Sections are numbered from 0 by position, which is the unbroken run the TXT reader
        // requires; the points' own numbers are not written.
        lines << QStringLiteral("[GCP%1]").arg(i) << QStringLiteral("Pixel=%1").arg(r.x)
              << QStringLiteral("Line=%1").arg(r.y) << QStringLiteral("X=") + formatValue(r.lon)
              << QStringLiteral("Y=") + formatValue(r.lat);
    }
    writeTextFileLines(fileName, lines);
}

void savePointsCsv(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines;
    for (const ControlPoint& r : points)
        lines << QStringLiteral("%1,%2,%3,%4").arg(QString::number(r.x), QString::number(r.y), formatValue(r.lon), formatValue(r.lat));
    writeTextFileLines(fileName, lines);
}

void savePointsXml(const QString& fileName, const std::vector<ControlPoint>& points)
{
    QStringList lines{QStringLiteral("<gcps>")};
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& r = points[i];
        // order is the point's position from 0; x and y are integers, long and lat formatGeneral's
        // text.
        lines << QStringLiteral("<gcp order=\"%1\" x=\"%2\" y=\"%3\" long=\"%4\" lat=\"%5\"/>")
                     .arg(QString::number(i), QString::number(r.x), QString::number(r.y),
                          formatValue(r.lon), formatValue(r.lat));
    }
    lines << QStringLiteral("</gcps>");
    writeTextFileLines(fileName, lines);
}

bool savePoints(const QString& fileName, const std::vector<ControlPoint>& points)
{
    // false for an unknown extension, with no file written.
    switch (pointFileFormatFromName(fileName)) {
    case PointFileFormat::Txt: savePointsTxt(fileName, points); return true;
    case PointFileFormat::Csv: savePointsCsv(fileName, points); return true;
    case PointFileFormat::Xml: savePointsXml(fileName, points); return true;
    case PointFileFormat::None: break;
    }
    return false;
}

}  // namespace tessaryx
