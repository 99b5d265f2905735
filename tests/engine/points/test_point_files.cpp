// Point files: the three layouts, the tricky lines users' files contain, the
// out-of-picture rule and the safety of saving over an existing file.
#include "engine/points/point_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace tessaryx;

namespace tessaryx {
// Lets gtest print a point as "#n (x, y) lon lat", with "-" for a missing coordinate. It sits in
// namespace tessaryx so that argument-dependent lookup finds it.
void PrintTo(const ControlPoint& p, std::ostream* os)
{
    *os << "#" << p.number << " (" << p.x << ", " << p.y << ") " << (p.lon ? std::to_string(*p.lon) : "-") << " "
        << (p.lat ? std::to_string(*p.lat) : "-");
}
}  // namespace tessaryx

namespace {

// Records what a reader does, in order.
struct Recorder {
    // Points in the order the reader appended them; a clear call empties the list.
    std::vector<ControlPoint> points;
    int clears = 0;
    int records = 0;
    // The test may move a point by changing x and y through the references.
    std::function<bool(int&, int&)> test;   // null: accept everything

    // The lambdas capture this, so the Recorder must outlive the sink and every reading that uses
    // it.
    PointFileSink sink()
    {
        PointFileSink s;
        s.clear = [this] {
            ++clears;
            points.clear();
        };
        s.onRecord = [this] { ++records; };
        // When no test is set, the sink's testPoint stays empty, and the reader treats that as
        // accepting every point.
        if (test)
            s.testPoint = [this](int& x, int& y) { return test(x, y); };
        s.append = [this](const ControlPoint& p) { points.push_back(p); };
        return s;
    }
    std::vector<int> numbers() const
    {
        std::vector<int> n;
        for (const ControlPoint& p : points)
            n.push_back(p.number);
        return n;
    }
};

// Each test gets its own temporary folder, which is deleted together with its files afterwards.
class PointFiles : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The QFile closes when f leaves scope, so the bytes are on disk before the returned path is
    // read.
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// Point 3 has latitude 100, outside any real latitude, and the expected files below still contain
// it unchanged.
const std::vector<ControlPoint> kPoints = {
    {1, 120, 45, 37.5, 55.5},
    {2, 0, 7, -1.0, std::nullopt},          // an empty latitude is written as 0
    {3, 3, 4, -0.125, 100.0},
};

} // namespace

// Every line ends in CRLF. TXT sections and XML order attributes count from 0, and numbers are
// written in their shortest form, for example -1 rather than -1.0. In TXT a blank line separates
// sections, with none after the last.
TEST_F(PointFiles, WritesEachLayoutExactly)
{
    struct Case {
        const char* name;
        void (*save)(const QString&, const std::vector<ControlPoint>&);
        QByteArray expected;
    };
    const Case cases[] = {
        {"p.txt", savePointsTxt,
         "[GCP0]\r\nPixel=120\r\nLine=45\r\nX=37.5\r\nY=55.5\r\n\r\n"
         "[GCP1]\r\nPixel=0\r\nLine=7\r\nX=-1\r\nY=0\r\n\r\n"
         "[GCP2]\r\nPixel=3\r\nLine=4\r\nX=-0.125\r\nY=100\r\n"},
        {"p.csv", savePointsCsv, "120,45,37.5,55.5\r\n0,7,-1,0\r\n3,4,-0.125,100\r\n"},
        {"p.xml", savePointsXml,
         "<gcps>\r\n"
         "<gcp order=\"0\" x=\"120\" y=\"45\" long=\"37.5\" lat=\"55.5\"/>\r\n"
         "<gcp order=\"1\" x=\"0\" y=\"7\" long=\"-1\" lat=\"0\"/>\r\n"
         "<gcp order=\"2\" x=\"3\" y=\"4\" long=\"-0.125\" lat=\"100\"/>\r\n"
         "</gcps>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.save(path(c.name), kPoints);
        EXPECT_EQ(readFile(path(c.name)), c.expected);

        // And it reads back to the same rows, numbered 1..n; the empty latitude is now 0.
        Recorder rec;
        // loadPoints chooses the reader from the extension and returns true when it knows the
        // layout.
        ASSERT_TRUE(loadPoints(path(c.name), rec.sink()));
        ASSERT_EQ(rec.points.size(), 3u);
        EXPECT_EQ(rec.numbers(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(rec.points[1].x, 0);
        EXPECT_EQ(rec.points[1].y, 7);
        EXPECT_EQ(rec.points[1].lon, -1.0);
        EXPECT_EQ(rec.points[1].lat, 0.0);
        EXPECT_EQ(rec.points[2].lon, -0.125);
        // The table is cleared once before any row is added, and onRecord fires once for each of
        // the three rows.
        EXPECT_EQ(rec.clears, 1);
        EXPECT_EQ(rec.records, 3);
    }
}

TEST_F(PointFiles, EmptyTableWritesEmptyLayouts)
{
    savePointsXml(path("e.xml"), {});
    // An empty XML table still keeps its root element; an empty CSV table is a file of zero bytes.
    EXPECT_EQ(readFile(path("e.xml")), "<gcps>\r\n</gcps>\r\n");
    savePointsCsv(path("e.csv"), {});
    EXPECT_EQ(readFile(path("e.csv")), "");
}

// The case covers a ";" comment line, lower-case section names and keys, blanks around keys and
// values, a decimal comma in X, explicit signs on Pixel and Line, and a trailing empty section.
TEST_F(PointFiles, TxtTakesDecimalCommaAndAnyCase)
{
    const QString fn = writeFile("g.txt",
                             "; made by hand\r\n"
                             "[gcp0]\r\n pixel = 10 \r\nLINE=20\r\nx = 37,5\r\nY=55.25\r\n\r\n"
                             "[GCP1]\r\nPixel=-3\r\nLine=+4\r\nX=1\r\nY=2\r\n"
                             "[GCP2]\r\n");   // an empty last section ends the file
    Recorder rec;
    loadPointsTxt(fn, rec.sink());
    // Points are numbered from 1 even though the sections start at GCP0.
    EXPECT_EQ(rec.points, (std::vector<ControlPoint>{{1, 10, 20, 37.5, 55.25}, {2, -3, 4, 1.0, 2.0}}));
}

TEST_F(PointFiles, TxtRefusesWhatItWouldHaveToGuess)
{
    // Each file: its text, the rows kept, and what the message must name. A
    // break in the numbers is refused before the table is touched.
    struct Case {
        const char* text;
        size_t rows;
        const char* says;
    };
    // A valid [GCP0] is put before each case. A fault inside a section keeps that one earlier row,
    // while a gap in the section numbers with points after it is refused before any row is added.
    const char* const first = "[GCP0]\nPixel=1\nLine=1\nX=1\nY=1\n";
    const Case cases[] = {
        {"[GCP1]\nPixel=200.5\nLine=1\nX=1\nY=1\n", 1, "[GCP1] (точка 2): значение Pixel «200.5» не является целым числом"},
        {"[GCP1]\nLine=1\nX=1\nY=1\n", 1, "[GCP1] (точка 2): нет значения Pixel"},
        {"[GCP1]\nPixel=1\nLine=\nX=1\nY=1\n", 1, "значение Line «» не является целым числом"},
        {"[GCP1]\nPixel=1\nX=1\nY=1\n", 1, "нет значения Line"},
        // Numbers that break off with sections after the break: those would be lost.
        {"[GCP1]\nPixel=1\nLine=1\nX=1\nY=1\n[GCP2]\nPixel=1\nLine=1\nX=1\nY=1\n"
         "[GCP4]\nPixel=1\nLine=1\nX=1\nY=1\n[GCP5]\nPixel=1\nLine=1\nX=1\nY=1\n",
         0, "нет раздела [GCP3], а после него в файле есть ещё 2 точки (до [GCP5])"},
        {"[GCP1]\n[GCP2]\nPixel=1\nLine=1\nX=1\nY=1\n", 0, "раздел [GCP1] пуст, а после него в файле есть ещё 1 точка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString fn = writeFile("r.txt", QByteArray(first) + c.text);
        Recorder rec;
        try {
            loadPointsTxt(fn, rec.sink());
            ADD_FAILURE() << "read without a word";
        } catch (const std::runtime_error& e) {
            // Only a fragment is matched, naming the section, the point number and the fault, so
            // the rest of the wording may change.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.says))) << e.what();
        }
        // The row count shows whether the reader stopped at the fault or refused the file before
        // touching the table.
        EXPECT_EQ(rec.points.size(), c.rows);
    }
}

// Sections are looked up by number, not by position: [GCP0] is found after [GCP1] and still comes
// first.
TEST_F(PointFiles, TxtSectionsAreFoundByNumberWhereverTheyStand)
{
    // Other sections are passed over; where a section or a key repeats, the first counts.
    const QString fn = writeFile("s.txt",
                             "[Other]\r\nPixel=99\r\n"
                             "[GCP1]\r\nPixel=2\r\nLine=3\r\nX=4\r\nY=5\r\n"
                             "[GCP0]\r\nPixel=0\r\nPIXEL=9\r\nLine=1\r\nX=0.5\r\nY=1.5\r\n"
                             "[gcp0]\r\nPixel=77\r\nLine=77\r\nX=7\r\nY=7\r\n");
    Recorder rec;
    loadPointsTxt(fn, rec.sink());
    // [Other] is skipped. PIXEL=9 loses to the earlier Pixel=0 in the same section, and the second
    // [gcp0] loses to the first.
    EXPECT_EQ(rec.points, (std::vector<ControlPoint>{{1, 0, 1, 0.5, 1.5}, {2, 2, 3, 4.0, 5.0}}));
}

TEST_F(PointFiles, TxtDeclinedPointLeavesGapInNumbers)
{
    const QString fn = writeFile("d.txt",
                             "[GCP0]\nPixel=1\nLine=1\nX=1\nY=1\n"
                             "[GCP1]\nPixel=500\nLine=1\nX=1\nY=1\n"
                             "[GCP2]\nPixel=2\nLine=2\nX=1\nY=1\n");
    Recorder rec;
    rec.test = [](int& x, int&) { return x < 100; };
    loadPointsTxt(fn, rec.sink());
    EXPECT_EQ(rec.numbers(), (std::vector<int>{1, 3}));
}

TEST_F(PointFiles, TxtBadCoordinateStopsButKeepsEarlierRows)
{
    // The cases cover a non-numeric Y, an empty Y and no Y line at all in the second section.
    for (const char* bad : {"Y=abc", "Y=", ""}) {
        SCOPED_TRACE(bad);
        const QString fn = writeFile("b.txt", QByteArray("[GCP0]\nPixel=1\nLine=1\nX=1\nY=2\n[GCP1]\nPixel=5\nLine=1\nX=3\n") + bad + "\n");
        Recorder rec;
        EXPECT_THROW(loadPointsTxt(fn, rec.sink()), std::runtime_error);
        // The point from [GCP0] was appended before the fault and stays in the table.
        EXPECT_EQ(rec.points.size(), 1u);
    }
}

TEST_F(PointFiles, TxtMissingFileReadsAsEmpty)
{
    Recorder rec;
    rec.points.push_back(ControlPoint{9, 0, 0, {}, {}});
    loadPointsTxt(path("none.txt"), rec.sink());
    EXPECT_EQ(rec.clears, 1);
    EXPECT_TRUE(rec.points.empty());
}

TEST_F(PointFiles, CsvFieldRules)
{
    struct Case {
        const char* line;
        int x, y;
        double lon, lat;
    };
    const Case cases[] = {
        {"10,,20,30,40", 10, 20, 30, 40},              // empty fields do not count
        {",10,20,30,40,", 10, 20, 30, 40},             // nor at the ends
        {"120, 45, 37.5, 55.5", 120, 45, 37.5, 55.5},  // blanks after the commas
        {"-3,7,-1,-1", -3, 7, -1, -1},
        // The spreadsheet form: ";" between fields, a decimal comma (or point),
        // blanks and empty cells at the end of the line.
        {"200;80;37,25;56,0", 200, 80, 37.25, 56},
        {" 200 ; -80 ;37.5; -56,125 ;;", 200, -80, 37.5, -56.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A CRLF line end must not become part of the last field.
        const QString fn = writeFile("c.csv", QByteArray(c.line) + "\r\n");
        Recorder rec;
        loadPointsCsv(fn, rec.sink());
        ASSERT_EQ(rec.points.size(), 1u);
        EXPECT_EQ(rec.points[0].x, c.x);
        EXPECT_EQ(rec.points[0].y, c.y);
        EXPECT_DOUBLE_EQ(*rec.points[0].lon, c.lon);
        EXPECT_DOUBLE_EQ(*rec.points[0].lat, c.lat);
    }
}

// Each bad line is followed by the good line "5,6,7,8", which must not be read once the error is
// found.
TEST_F(PointFiles, CsvBadLinesEndTheReading)
{
    // Each line follows a good one of the same form and a blank line, so the
    // message must name line 3.
    struct Case {
        const char* first;
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"1,2,3,4", "10 ,20,30,40", "«10 » не является целым числом"},
        {"1,2,3,4", "\"10\",20,30,40", "не является целым числом"},
        {"1,2,3,4", "10", "1 поле вместо 4"},
        {"1,2,3,4", "10,20,30", "3 поля вместо 4"},
        {"1,2,3,4", "10,20,abc,4", "«abc» не является числом"},
        {"1,2,3,4", "1.5,2,3,4", "не является целым числом"},
        // A decimal comma in the program's own form would shift the fields.
        {"1,2,3,4", "200,80,37,25,56,0", "6 полей вместо 4 (x, y, долгота, широта). Если в числах десятичная запятая, поля разделяются знаком «;»"},
        {"1,2,3,4", "1,2,3,4,extra", "5 полей вместо 4"},
        {"1;2;3,5;4", "1;2;3;4;5", "5 полей вместо 4"},
        {"1;2;3,5;4", "1;;3;4", "«» не является целым числом"},
        {"1;2;3,5;4", "1;2;;4", "«» не является числом"},
        {"1;2;3,5;4", "1,2,3,4", "1 поле вместо 4"},   // the form is the file's, not the line's
        {"1;2;3,5;4", "1;2;3,5,5;4", "«3,5,5» не является числом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString fn = writeFile("e.csv", QByteArray(c.first) + "\n\n" + c.line + "\n5,6,7,8\n");
        Recorder rec;
        try {
            loadPointsCsv(fn, rec.sink());
            ADD_FAILURE() << "read without a word";
        } catch (const std::runtime_error& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QStringLiteral(", строка 3: "))) << e.what();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << e.what();
        }
        // Only the first good line is kept; reading ends at the bad line.
        EXPECT_EQ(rec.points.size(), 1u);
    }
}

// The declined second line uses up no number, so the next accepted line becomes point 2.
TEST_F(PointFiles, CsvDeclinedPointGivesItsNumberToTheNext)
{
    // The declined point's coordinates are never read, so a bad one does not matter.
    const QString fn = writeFile("n.csv", "1,1,1,1\n500,1,bad,bad\n2,2,2,2\n");
    Recorder rec;
    rec.test = [](int& x, int&) { return x < 100; };
    loadPointsCsv(fn, rec.sink());
    EXPECT_EQ(rec.numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(rec.points[1].x, 2);
    // onRecord still fires for the declined line: 3 records, 2 points.
    EXPECT_EQ(rec.records, 3);
}

// A missing CSV file throws before clear is called, so the current table survives.
TEST_F(PointFiles, CsvMissingFileLeavesTableAlone)
{
    Recorder rec;
    EXPECT_THROW(loadPointsCsv(path("none.csv"), rec.sink()), std::runtime_error);
    EXPECT_EQ(rec.clears, 0);
}

TEST_F(PointFiles, ReadingStopsWhenCancelled)
{
    // 10000 points in each layout; the reading is told to stop the first
    // time it asks, and must then stop without an error and without reading on.
    std::vector<ControlPoint> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(ControlPoint{i + 1, i % 100, i % 77, 30.0 + (i % 1000) * 0.25, 50.0});
    for (const char* name : {"m.txt", "m.csv", "m.xml"}) {
        SCOPED_TRACE(name);
        // savePoints chooses the layout from the extension and returns true for all three.
        ASSERT_TRUE(savePoints(path(name), many));
        Recorder rec;
        int asked = 0;
        PointFileSink sink = rec.sink();
        // Answers "stop" the first time it is asked.
        sink.cancelled = [&asked] { return ++asked >= 1; };
        EXPECT_NO_THROW(loadPoints(path(name), sink));
        // Exactly one poll means the reader stopped at once instead of asking again.
        EXPECT_EQ(asked, 1);
        // Some points may have been appended before the poll, but not all of them.
        EXPECT_LT(rec.points.size(), many.size());

        Recorder whole;
        PointFileSink never = whole.sink();
        // Never cancelling must read back every point, numbers included, in each layout.
        never.cancelled = [] { return false; };
        loadPoints(path(name), never);
        EXPECT_EQ(whole.points, many);
    }
}

// Any element carrying the coordinate attributes counts, whatever its name and attribute order.
// Points are numbered in document order, and the order attribute plays no part in it.
TEST_F(PointFiles, XmlAnyNamesDocumentOrder)
{
    const QString fn = writeFile("a.xml",
                             "<?xml version=\"1.0\"?>\n<points>\n"
                             "  <!-- a comment -->\n"
                             "  <p order=\"2\" x=\"1\" y=\"2\" long=\"10\" lat=\"20\"/>\n"
                             "  <GCP order=\"0\" lat=\"21\" long=\"11\" y=\"4\" x=\"3\"><inner x=\"9\"/></GCP>\n"
                             "  <q x=\"5\" y=\"6\" long=\"-1\" lat=\"-1\"/>\n"
                             "</points>\n");
    Recorder rec;
    loadPointsXml(fn, rec.sink());
    ASSERT_EQ(rec.points.size(), 3u);
    EXPECT_EQ(rec.numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rec.points[0].x, 1);
    // The GCP element's attributes come in reverse order, and its nested inner x="9" is ignored.
    EXPECT_EQ(rec.points[1].x, 3);
    EXPECT_DOUBLE_EQ(*rec.points[1].lat, 21);
    EXPECT_DOUBLE_EQ(*rec.points[2].lon, -1);
}

TEST_F(PointFiles, XmlErrors)
{
    // Entities that would expand to a billion characters, and one that would
    // read a file of the system: both refused before the table is touched.
    QByteArray entities = "<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i)
        entities += QByteArray("<!ENTITY l") + QByteArray::number(i) + " \"" +
                    QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    const QByteArray bomb = "<!DOCTYPE gcps [" + entities + "]><gcps><gcp order=\"&l9;\" x=\"1\" y=\"1\" "
                            "long=\"1\" lat=\"1\"/></gcps>";
    struct Case {
        QByteArray text;
        bool clears;   // a document that is not well-formed leaves the table alone
        size_t rows;
    };
    // The entity bomb, the external entity, the unclosed root and the empty file all fail before
    // clear. A missing lat, a decimal comma in long and a non-integer x fail after clear, keeping
    // the rows read before them.
    const Case cases[] = {
        {bomb, false, 0},
        {"<!DOCTYPE gcps [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
         "<gcps><gcp x=\"1\" y=\"1\" long=\"&e;\" lat=\"1\"/></gcps>", false, 0},
        {"<gcps><gcp x=\"1\" y=\"2\" long=\"3\" lat=\"4\"/>", false, 0},
        {"", false, 0},
        {"<gcps><gcp x=\"1\" y=\"2\" long=\"3\" lat=\"4\"/><gcp x=\"1\" y=\"2\" long=\"3\"/></gcps>", true, 1},
        {"<gcps><gcp x=\"1\" y=\"2\" long=\"3\" lat=\"4\"/><gcp x=\"1\" y=\"2\" long=\"37,5\" lat=\"4\"/></gcps>",
         true, 1},
        {"<gcps><gcp x=\"a\" y=\"2\" long=\"3\" lat=\"4\"/></gcps>", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(200).toStdString());
        const QString fn = writeFile("x.xml", c.text);
        Recorder rec;
        EXPECT_THROW(loadPointsXml(fn, rec.sink()), std::runtime_error);
        EXPECT_EQ(rec.clears, c.clears ? 1 : 0);
        EXPECT_EQ(rec.points.size(), c.rows);
    }
}

TEST_F(PointFiles, FormatByExtension)
{
    struct Case {
        const char* name;
        PointFileFormat format;
    };
    const Case cases[] = {
        {"/a/POINTS.CSV", PointFileFormat::Csv}, {"p.Txt", PointFileFormat::Txt},
        {"p.xml", PointFileFormat::Xml},         {"points", PointFileFormat::None},
        {"points.dat", PointFileFormat::None},   {"/a/b.txt/points", PointFileFormat::None},
        {"dir.csv\\points", PointFileFormat::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointFileFormatFromName(c.name), c.format) << c.name;
}

TEST_F(PointFiles, CapitalExtensionLoadsAndOtherExtensionsDoNothing)
{
    const QString fn = writeFile("POINTS.CSV", "1,2,3,4\n");
    Recorder rec;
    EXPECT_TRUE(loadPoints(fn, rec.sink()));
    EXPECT_EQ(rec.points.size(), 1u);

    Recorder other;
    // An unknown extension returns false without clearing the table, and saving with one creates
    // no file.
    EXPECT_FALSE(loadPoints(writeFile("p.dat", "1,2,3,4\n"), other.sink()));
    EXPECT_EQ(other.clears, 0);
    EXPECT_FALSE(savePoints(path("q.dat"), kPoints));
    EXPECT_FALSE(QFile::exists(path("q.dat")));
}

// Saving one point over a five-point file must leave no trace of the old sections, either in the
// bytes or when read back.
TEST_F(PointFiles, SavingTxtOverLongerFileKeepsOnlyCurrentRows)
{
    std::vector<ControlPoint> many(5, ControlPoint{1, 1, 1, 1.0, 1.0});
    savePointsTxt(path("o.txt"), many);
    savePointsTxt(path("o.txt"), {kPoints[0]});
    EXPECT_FALSE(readFile(path("o.txt")).contains("GCP1"));
    Recorder rec;
    loadPointsTxt(path("o.txt"), rec.sink());
    EXPECT_EQ(rec.points.size(), 1u);
}

TEST_F(PointFiles, FailedSaveKeepsThePreviousFile)
{
    const QString fn = writeFile("keep.csv", "1,2,3,4\r\n");
    // A file size limit makes the write fail half-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The existing 9-byte file fits under 64 bytes, but 50 rows of four numbers each go well past
    // it.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<ControlPoint> many(50, ControlPoint{1, 123, 456, 37.123456, 55.654321});
    bool threw = false;
    try {
        savePointsCsv(fn, many);
    } catch (const std::runtime_error& e) {
        threw = true;
        // The same write as every text file of the program: the file and the system's reason.
        EXPECT_EQ(QString::fromStdString(e.what()),
                  "Не удалось записать файл " + QDir::toNativeSeparators(fn) + ": Превышен допустимый размер файла");
    }
    // The limit is restored before the checks below, so the rest of the run and the folder cleanup
    // can write again.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(fn), "1,2,3,4\r\n");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"keep.csv"});   // no temporary left behind
}

// In a 100 x 50 picture, inside means 0 <= x < 100 and 0 <= y < 50. A "Yes" answer clamps each
// coordinate into that range, for example (150, 60) becomes (99, 49) and (-7, 80) becomes (0, 49).
TEST(PointOutside, RuleAndAnswers)
{
    struct Case {
        int x, y;
        bool inside;
        int bx, by;   // after "Yes"
    };
    // Picture 100 x 50.
    const Case cases[] = {
        {0, 0, true, 0, 0},     {99, 49, true, 99, 49},  {100, 10, false, 99, 10},
        {150, 60, false, 99, 49}, {10, 50, false, 10, 49}, {-5, 10, false, 0, 10},
        {10, -1, false, 10, 0},  {-7, 80, false, 0, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(isPointInside(c.x, c.y, 100, 50), c.inside);
        int x = c.x, y = c.y;
        // A "No" answer returns whether the point was inside and never moves it.
        EXPECT_EQ(applyOutsideAnswer(x, y, 100, 50, false), c.inside);
        EXPECT_EQ(x, c.x);
        // A "Yes" answer always returns true, whether or not the point had to be moved.
        EXPECT_TRUE(applyOutsideAnswer(x, y, 100, 50, true));
        EXPECT_EQ(x, c.bx);
        EXPECT_EQ(y, c.by);
    }
    // The question shows the coordinates exactly as given, negative values included.
    EXPECT_EQ(pointOutsideQuestion(150, -2),
              QString("Координаты точки (150, -2) выходят за границы изображения. "
                      "Поставить точку на границе изображения?"));
}
