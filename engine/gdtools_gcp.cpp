// Control points and the point list with their text forms.
#include "internal/raster_utils.h"
#include "number_format.h"
#include "text_files.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>

namespace tessaryx {

namespace {

// Every code up to 32 counts, which covers control characters and the plain space, as does any
// other Unicode space, so tabs and line ends are trimmed too.
bool IsTrimmable(QChar c) { return c.unicode() <= 32 || c.isSpace(); }

// Walks inward from both ends. A field made only of trimmable characters yields an empty string,
// because e stops at b.
QString TrimField(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsTrimmable(s[b]))
        ++b;
    while (e > b && IsTrimmable(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Text that does not parse becomes 0 rather than an error, so a malformed CSV or INI field
// silently reads as zero.
int IntOrZero(const QString& s)
{
    int v = 0;
    return parseInt(s, v) ? v : 0;
}

double DoubleOrZero(const QString& s)
{
    double v = 0;
    return parseDouble(s, v) ? v : 0;
}

// Order keys compare as integers; a key that is not one compares equal to
// every key. That is no strict ordering, so std::sort must not see it: a
// stable insertion sort stays well defined whatever the keys.
struct TKeyedGCP {
    // The order text exactly as read, compared only through KeyLess.
    QString key;
    std::unique_ptr<TGDTGCP> gcp;
};

// Example: for the keys "2", "x", "1", "x" is neither less nor greater than anything, so insertion
// stops at it and "1" stays behind it, giving 2, x, 1.
bool KeyLess(const QString& a, const QString& b)
{
    int ia = 0;
    int ib = 0;
    if (!parseInt(a, ia) || !parseInt(b, ib))
        return false;
    return ia < ib;
}

void SortByKey(std::vector<TKeyedGCP>& items)
{
    // Insertion sort: each item moves left only while it is strictly less than its neighbour, so
    // equal keys keep their input order.
    for (size_t i = 1; i < items.size(); ++i) {
        size_t j = i;
        while (j > 0 && KeyLess(items[j].key, items[j - 1].key)) {
            std::swap(items[j], items[j - 1]);
            --j;
        }
    }
}

[[noreturn]] void ThrowXMLValue(const QString& what)
{
    throw std::runtime_error(QStringLiteral("Can't read XML. %1").arg(what).toStdString());
}

}  // namespace

QStringList splitByDelimiters(const QString& text, const QString& delimiters)
{
    // Only characters up to code 255 can match a delimiter.
    auto isDelimiter = [&delimiters](QChar c) { return c.unicode() <= 255 && delimiters.contains(c); };
    QStringList fields;
    QString field;
    for (QChar c : text) {
        if (isDelimiter(c)) {
            fields.append(TrimField(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // A trailing delimiter adds no empty last field, but leading or doubled ones keep empty fields
    // in place: "1,,2," gives "1", "", "2".
    if (!field.isEmpty())
        fields.append(TrimField(field));
    return fields;
}

// ---------------------------------------------------------------------------

TGDTGCP::TGDTGCP(double AX, double AY, int APixel, int ALine) : FX(AX), FY(AY), m_pixel(APixel), m_line(ALine) {}

std::unique_ptr<TGDTGCP> TGDTGCP::CreateFromXY(double AX, double AY, int APixel, int ALine)
{
    return std::make_unique<TGDTGCP>(AX, AY, APixel, ALine);
}

std::unique_ptr<TGDTGCP> TGDTGCP::CreateFromCSVString(const QString& ALine)
{
    // Fields are pixel, line, X, Y, the order CSVString writes. Fields past the fourth are
    // ignored, and numbers that do not parse read as zero.
    const QStringList f = splitByDelimiters(ALine, QStringLiteral(",;"));
    if (f.size() < 4)
        throw std::runtime_error(("Can't create a GCP. Wrong CSV-string: " + ALine).toStdString());
    return std::make_unique<TGDTGCP>(DoubleOrZero(f[2]), DoubleOrZero(f[3]), IntOrZero(f[0]), IntOrZero(f[1]));
}

void TGDTGCP::Assign(const TGDTGCP& Source)
{
    FX = Source.FX;
    FY = Source.FY;
    m_pixel = Source.m_pixel;
    m_line = Source.m_line;
}

QString TGDTGCP::CSVString() const
{
    // The two-argument arg fills %3 and %4 with X and Y, after the pixel and the line.
    return QStringLiteral("%1, %2, %3, %4").arg(m_pixel).arg(m_line).arg(formatGeneral(FX), formatGeneral(FY));
}

// ---------------------------------------------------------------------------

void TGDALGCPSetDeleter::operator()(GDAL_GCP* gcps) const
{
    // count is the number given at construction. GDALDeinitGCPs frees each entry's id and info
    // strings before the array itself is deleted.
    if (!gcps)
        return;
    GDALDeinitGCPs(count, gcps);
    delete[] gcps;
}

TGDTGCP& TGDTGCPList::Items(int index)
{
    // Every indexed access and every mutator that takes an index passes through this check, which
    // throws std::out_of_range.
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *m_points[size_t(index)];
}

const TGDTGCP& TGDTGCPList::Items(int index) const
{
    // The const overload reuses the checked one; that call only reads, so casting away const
    // changes nothing.
    return const_cast<TGDTGCPList*>(this)->Items(index);
}

void TGDTGCPList::Assign(const TGDTGCPList& Source)
{
    if (&Source == this)
        return;  // clearing first would lose the points
    // The copies are built first and then moved in, so if an allocation throws the list keeps its
    // old points.
    std::vector<std::unique_ptr<TGDTGCP>> copy;
    copy.reserve(Source.m_points.size());
    for (const auto& p : Source.m_points)
        copy.push_back(std::make_unique<TGDTGCP>(*p));
    m_points = std::move(copy);
}

void TGDTGCPList::Add(std::unique_ptr<TGDTGCP> AGCP)
{
    // A null pointer is ignored rather than stored.
    if (AGCP)
        m_points.push_back(std::move(AGCP));
}

void TGDTGCPList::AddXY(double AX, double AY, int APixel, int ALine)
{
    m_points.push_back(TGDTGCP::CreateFromXY(AX, AY, APixel, ALine));
}

void TGDTGCPList::Clear() { m_points.clear(); }

void TGDTGCPList::Delete(int index)
{
    Items(index);  // range check
    m_points.erase(m_points.begin() + index);
}

void TGDTGCPList::Move(int CurIndex, int NewIndex)
{
    // Both indices must already be valid, so moving to the end means NewIndex = Count() - 1. With
    // three items, Move(0, 2) erases down to two and inserts at position 2, the end.
    Items(CurIndex);
    Items(NewIndex);
    if (CurIndex == NewIndex)
        return;
    auto p = std::move(m_points[size_t(CurIndex)]);
    m_points.erase(m_points.begin() + CurIndex);
    m_points.insert(m_points.begin() + NewIndex, std::move(p));
}

QString TGDTGCPList::XML() const
{
    QStringList lines;
    lines << QStringLiteral("<gcps>");
    for (int i = 0; i < Count(); ++i) {
        const TGDTGCP& p = *m_points[size_t(i)];
        // order is the list position, which SetXML sorts on when reading back. x and y hold the
        // pixel and the line, and long and lat hold X and Y.
        lines << QStringLiteral("  <gcp order=\"%1\" x=\"%2\" y=\"%3\" long=\"%4\" lat=\"%5\"/>")
                     .arg(i)
                     .arg(p.Pixel())
                     .arg(p.Line())
                     .arg(formatGeneral(p.X()), formatGeneral(p.Y()));
    }
    lines << QStringLiteral("</gcps>");
    // Lines are joined with CRLF, the same separator SaveToXMLFile splits on.
    return lines.join(QStringLiteral("\r\n"));
}

void TGDTGCPList::SetXML(const QString& text)
{
    struct TElement {
        QXmlStreamAttributes attrs;
    };
    QXmlStreamReader reader(text);
    QString rootName;
    std::vector<TElement> children;
    int depth = 0;
    // Only direct children of the root named gcp, in any case, are collected. Deeper elements and
    // other names are passed over, though the reader still checks them for well-formedness.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Point files have no use for a DTD; refusing it keeps entity
            // tricks (expansion bombs, outside resources) away from the reader.
            throw std::runtime_error("Can't read XML. A document type declaration is not accepted");
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1)
                rootName = reader.qualifiedName().toString();
            else if (depth == 2 && reader.qualifiedName().compare(QLatin1String("gcp"), Qt::CaseInsensitive) == 0)
                children.push_back({reader.attributes()});
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // A parse error or a wrong root throws before Clear, so such a document leaves the current
    // points as they were.
    if (reader.hasError())
        throw std::runtime_error(QStringLiteral("Can't read XML. %1 (line %2, column %3)")
                                     .arg(reader.errorString())
                                     .arg(reader.lineNumber())
                                     .arg(reader.columnNumber())
                                     .toStdString());
    if (rootName.compare(QLatin1String("gcps"), Qt::CaseInsensitive) != 0)
        throw std::runtime_error("Can't read XML. Wrong XML format");

    // From here on, a missing or malformed attribute throws after the list has already been
    // cleared, so the list is left empty.
    Clear();
    std::vector<TKeyedGCP> items;
    for (const TElement& e : children) {
        // value throws for a missing attribute, and number and integer also throw for text that
        // does not parse. The CSV and INI readers read such text as zero instead.
        auto value = [&e](const char* name) {
            const QString n = QString::fromLatin1(name);
            if (!e.attrs.hasAttribute(n))
                ThrowXMLValue(QStringLiteral("Attribute \"%1\" is missing").arg(n));
            return e.attrs.value(n).toString();
        };
        auto number = [&](const char* name) {
            const QString s = value(name);
            double v = 0;
            if (!parseDouble(s, v))
                ThrowXMLValue(QStringLiteral("\"%1\" is not a valid number").arg(s));
            return v;
        };
        auto integer = [&](const char* name) {
            const QString s = value(name);
            int v = 0;
            if (!parseInt(s, v))
                ThrowXMLValue(QStringLiteral("\"%1\" is not a valid integer").arg(s));
            return v;
        };
        // long and lat become X and Y, while x and y become the pixel and the line. Only order is
        // read without a presence check.
        const double x = number("long");
        const double y = number("lat");
        const int line = integer("y");
        const int pixel = integer("x");
        items.push_back({e.attrs.value(QLatin1String("order")).toString(),
                         std::make_unique<TGDTGCP>(x, y, pixel, line)});
    }
    SortByKey(items);
    for (auto& it : items)
        m_points.push_back(std::move(it.gcp));
}

void TGDTGCPList::LoadFromCSV(const QString& FileName)
{
    // Blank lines are skipped. A line with fewer than four fields throws, and the points read
    // before it stay in the list.
    const QStringList lines = readTextFileLines(FileName);
    Clear();
    for (const QString& line : lines) {
        if (TrimField(line).isEmpty())
            continue;
        Add(TGDTGCP::CreateFromCSVString(line));
    }
}

void TGDTGCPList::SaveToCSV(const QString& FileName) const
{
    QStringList lines;
    for (const auto& p : m_points)
        lines << p->CSVString();
    writeTextFileLines(FileName, lines);
}

void TGDTGCPList::LoadFromIniFile(const QString& FileName)
{
    // A missing file empties the list instead of failing.
    if (!QFileInfo::exists(FileName)) {
        Clear();
        return;
    }
    // A small INI reader of our own: section and key names without regard to
    // case, the first occurrence of a section or key wins, ";" starts a comment.
    struct TSection {
        QString name;
        std::vector<std::pair<QString, QString>> keys;
    };
    std::vector<TSection> sections;
    TSection* current = nullptr;
    // Keys are collected per section in file order. A repeated header continues the first section
    // of that name, and lines before any header or without "=" are dropped.
    for (const QString& raw : readTextFileLines(FileName)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            current = nullptr;
            for (auto& s : sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                sections.push_back({name, {}});
                current = &sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq < 0)
            continue;
        current->keys.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }

    // Returns the first matching key, compared without regard to case; a key that is absent gives
    // an empty QString.
    auto keyValue = [](const TSection& s, const char* key) {
        for (const auto& kv : s.keys)
            if (kv.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return kv.second;
        return QString();
    };
    std::vector<TKeyedGCP> items;
    for (const TSection& s : sections) {
        if (!s.name.startsWith(QLatin1String("GCP"), Qt::CaseInsensitive))
            continue;
        // The text after "GCP" becomes the sort key, rewritten as a plain integer: [GCP12] gives
        // key "12", and [GCPx] gives "0".
        const QString key = QString::number(IntOrZero(s.name.mid(3)));
        items.push_back({key, std::make_unique<TGDTGCP>(DoubleOrZero(keyValue(s, "X")), DoubleOrZero(keyValue(s, "Y")),
                                                         IntOrZero(keyValue(s, "Pixel")),
                                                         IntOrZero(keyValue(s, "Line")))});
    }
    // The old points go only once every section has been turned into a point.
    Clear();
    SortByKey(items);
    for (auto& it : items)
        m_points.push_back(std::move(it.gcp));
}

void TGDTGCPList::SaveToIniFile(const QString& FileName) const
{
    QStringList lines;
    for (int i = 0; i < Count(); ++i) {
        const TGDTGCP& p = *m_points[size_t(i)];
        // Sections are numbered by list position, which LoadFromIniFile sorts on when reading
        // back.
        lines << QStringLiteral("[GCP%1]").arg(i) << QStringLiteral("Pixel=%1").arg(p.Pixel())
              << QStringLiteral("Line=%1").arg(p.Line()) << QStringLiteral("X=%1").arg(formatGeneral(p.X()))
              << QStringLiteral("Y=%1").arg(formatGeneral(p.Y()));
    }
    writeTextFileLines(FileName, lines);
}

void TGDTGCPList::LoadFromXMLFile(const QString& FileName) { SetXML(readTextFile(FileName)); }

void TGDTGCPList::SaveToXMLFile(const QString& FileName) const
{
    writeTextFileLines(FileName, XML().split(QStringLiteral("\r\n")));
}

TGDALGCPSet TGDTGCPList::GetGDALGCPSet() const
{
    const int n = Count();
    // At least one element is allocated, so an empty list still hands GDAL a valid pointer. The
    // deleter keeps n, the real count, for GDALDeinitGCPs.
    TGDALGCPSet set(new GDAL_GCP[size_t(n > 0 ? n : 1)], TGDALGCPSetDeleter{n});
    // GDALInitGCPs gives each entry its own allocated id and info strings, which the deleter later
    // frees.
    GDALInitGCPs(n, set.get());
    for (int i = 0; i < n; ++i) {
        const TGDTGCP& p = *m_points[size_t(i)];
        set[i].dfGCPPixel = p.Pixel();
        set[i].dfGCPLine = p.Line();
        set[i].dfGCPX = p.X();
        set[i].dfGCPY = p.Y();
    }
    return set;
}

}  // namespace tessaryx
