// Control points and the point list: splitting, the CSV line, XML, the three
// files and the GDAL array.
#include "engine_test_util.h"
#include "internal/raster_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace tessaryx;

using namespace tessaryx::test_util;

namespace {

// "pixel,line,x,y" of every point, for compact comparisons.
QStringList points(const TGDTGCPList& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i) {
        const TGDTGCP& p = list.Items(i);
        out << QString("%1,%2,%3,%4").arg(p.Pixel()).arg(p.Line()).arg(p.X()).arg(p.Y());
    }
    return out;
}

// Returns the text of any std::exception the call throws, or "<no error>" if it returns normally,
// so comparing against an expected message also fails when nothing is thrown; other exception
// types pass through uncaught.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

// Only a trailing empty field is dropped, so "," splits into two empty fields and keeps one, while
// leading and inner empty fields stay; the last case shows a delimiter above code 255 never splits
// the text.
TEST(SplitByDelimiters, Table)
{
    const struct {
        QString text;
        QString delimiters;
        QStringList fields;
    } cases[] = {
        {"", ",", {}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {"1,2,3,", ",", {"1", "2", "3"}},          // no empty last field
        {"1,,3,4", ",", {"1", "", "3", "4"}},       // inner empty field kept
        {",", ",", {""}},
        {" a ;\tb\x01 ", ",;", {"a", "b"}},         // blanks and control characters trimmed
        {"a;b,c", ",;", {"a", "b", "c"}},
        {"/usr//lib/", "/", {"", "usr", "", "lib"}},
        {QString::fromUtf8("а\u0131б"), QString(QChar(0x0131)), {QString::fromUtf8("а\u0131б")}},  // above 255
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitByDelimiters(c.text, c.delimiters), c.fields) << c.text.toStdString();
}

TEST(TGDTGCP, FromCSVString)
{
    // Unreadable or empty fields read as 0, fields past the fourth are ignored, "," and ";" may be
    // mixed, and a pixel or line that is not a whole number ("1.5") also becomes 0.
    const struct {
        const char* line;
        int pixel, lineNo;
        double x, y;
    } cases[] = {
        {"10;20;37.5;55.5", 10, 20, 37.5, 55.5},
        {"10, 20, 37.5, 55.5", 10, 20, 37.5, 55.5},
        {"10;20;abc;55", 10, 20, 0, 55},            // a bad field becomes 0
        {"7,,1.5,2.5", 7, 0, 1.5, 2.5},              // empty field becomes 0
        {"-3,4,-0.5,1e2,extra,fields", -3, 4, -0.5, 100},
        {"1.5,2,3,4", 0, 2, 3, 4},                   // not an integer
        {"1,2,3;4", 1, 2, 3, 4},
    };
    for (const auto& c : cases) {
        auto p = TGDTGCP::CreateFromCSVString(c.line);
        EXPECT_EQ(p->Pixel(), c.pixel) << c.line;
        EXPECT_EQ(p->Line(), c.lineNo) << c.line;
        EXPECT_EQ(p->X(), c.x) << c.line;
        EXPECT_EQ(p->Y(), c.y) << c.line;
    }
}

TEST(TGDTGCP, FromCSVStringFailsOnFewerThanFourFields)
{
    // Counting is done after splitting, so "1,2,3," has only three fields once its empty last
    // field is dropped; the message repeats the line exactly as given.
    for (const char* line : {"1,2,3,", "1,2,3", "", "  ", "1;2"}) {
        EXPECT_EQ(messageOf([&] { TGDTGCP::CreateFromCSVString(line); }),
                  std::string("Can't create a GCP. Wrong CSV-string: ") + line);
    }
}

TEST(TGDTGCP, CSVStringAndConstructors)
{
    // The constructor takes x, y, pixel, line, but CSVString writes pixel, line, x, y, so (-0.5,
    // 100, 3, 4) prints as "3, 4, -0.5, 100".
    EXPECT_EQ(TGDTGCP(-0.5, 100, 3, 4).CSVString(), "3, 4, -0.5, 100");
    EXPECT_EQ(TGDTGCP(37.5, 55.5, 120, 45).CSVString(), "120, 45, 37.5, 55.5");
    EXPECT_EQ(TGDTGCP().CSVString(), "0, 0, 0, 0");
    TGDTGCP copy;
    copy.Assign(*TGDTGCP::CreateFromXY(1.25, -2, 5, 6));
    EXPECT_EQ(copy.CSVString(), "5, 6, 1.25, -2");
    // The line form reads back to the same point.
    const TGDTGCP p(37.6173456789123, -55.7558, 1234, 5678);  // 15 digits
    // Comparing with EXPECT_EQ rather than a tolerance requires CSVString to write enough digits
    // for the double to read back unchanged.
    auto back = TGDTGCP::CreateFromCSVString(p.CSVString());
    EXPECT_EQ(back->X(), p.X());
    EXPECT_EQ(back->Y(), p.Y());
}

TEST(TGDTGCPList, EditingAndIndexErrors)
{
    TGDTGCPList list;
    for (int i = 0; i < 4; ++i)
        list.AddXY(i, i, i, i);
    // Move removes the item and reinserts it at the target index: [0,1,2,3] becomes [1,2,3,0],
    // then Move(3, 1) gives [1,0,2,3], and deleting indexes 3 and 0 leaves [0,2].
    list.Move(0, 3);
    EXPECT_EQ(points(list), (QStringList{"1,1,1,1", "2,2,2,2", "3,3,3,3", "0,0,0,0"}));
    list.Move(3, 1);
    EXPECT_EQ(points(list), (QStringList{"1,1,1,1", "0,0,0,0", "2,2,2,2", "3,3,3,3"}));
    list.Delete(3);
    list.Delete(0);
    EXPECT_EQ(points(list), (QStringList{"0,0,0,0", "2,2,2,2"}));
    // Index 2 is one past the end of a two-point list; every failed call throws std::out_of_range
    // and leaves the count at 2.
    EXPECT_THROW(list.Items(2), std::out_of_range);
    EXPECT_THROW(list.Items(-1), std::out_of_range);
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    EXPECT_THROW(list.Move(0, 2), std::out_of_range);
    EXPECT_EQ(list.Count(), 2);

    TGDTGCPList other;
    other.AddXY(9, 9, 9, 9);
    // Assign discards the 9,9,9,9 point already in other; assigning a list to itself keeps its two
    // points.
    other.Assign(list);
    list.Items(0).SetX(42);  // copies, not shared points
    EXPECT_EQ(points(other), (QStringList{"0,0,0,0", "2,2,2,2"}));
    other.Assign(other);
    EXPECT_EQ(other.Count(), 2);
    other.Clear();
    EXPECT_EQ(other.Count(), 0);
}

TEST(TGDTGCPList, XMLText)
{
    TGDTGCPList list;
    EXPECT_EQ(list.XML(), "<gcps>\r\n</gcps>");
    list.AddXY(37.5, 55.5, 120, 45);
    list.AddXY(-0.5, 1e-7, 3, 4);
    // The order attribute is the point's index, x and y carry pixel and line, long and lat carry X
    // and Y, lines end in CRLF, and 1e-7 is written in the "1E-7" form.
    EXPECT_EQ(list.XML(), "<gcps>\r\n"
                          "  <gcp order=\"0\" x=\"120\" y=\"45\" long=\"37.5\" lat=\"55.5\"/>\r\n"
                          "  <gcp order=\"1\" x=\"3\" y=\"4\" long=\"-0.5\" lat=\"1E-7\"/>\r\n"
                          "</gcps>");
    TGDTGCPList back;
    back.SetXML(list.XML());
    EXPECT_EQ(points(back), points(list));
}

TEST(TGDTGCPList, SetXMLCaseAndOrder)
{
    TGDTGCPList list;
    // Tags match regardless of case, elements other than gcp are skipped, a gcp nested inside
    // another is not read, and points are sorted by order, so order 1 comes before order 2.
    list.SetXML("<?xml version=\"1.0\"?>\n<GCPS>\n"
                " <GCP order=\"2\" x=\"20\" y=\"21\" long=\"2.5\" lat=\"2.25\"/>\n"
                " <other order=\"0\"/>\n"
                " <gcp order=\"1\" x=\"10\" y=\"11\" long=\"1.5\" lat=\"1.25\"><gcp order=\"0\"/></gcp>\n"
                "</GCPS>");
    EXPECT_EQ(points(list), (QStringList{"10,11,1.5,1.25", "20,21,2.5,2.25"}));
}

TEST(TGDTGCPList, SetXMLOrderKeysThatAreNotIntegers)
{
    // Keys that compare equal to everything must neither crash nor lose points.
    QString xml = "<gcps>";
    const char* keys[] = {"5", "x", "3", "", "1", "zz", "4", "2", "-1", "7", "q", "0", "6"};
    int i = 0;
    for (const char* k : keys)
        xml += QString("<gcp order=\"%1\" x=\"%2\" y=\"0\" long=\"0\" lat=\"0\"/>").arg(k).arg(i++);
    xml += "<gcp x=\"99\" y=\"0\" long=\"0\" lat=\"0\"/></gcps>";
    TGDTGCPList list;
    list.SetXML(xml);
    // Thirteen keyed points plus one with no order attribute at all: all 14 must survive the sort.
    EXPECT_EQ(list.Count(), 14);
}

TEST(TGDTGCPList, SetXMLFailures)
{
    TGDTGCPList list;
    list.AddXY(1, 2, 3, 4);
    const QStringList kept{"3,4,1,2"};

    // A root element other than gcps is refused with this message, and the list keeps its earlier
    // point.
    EXPECT_EQ(messageOf([&] { list.SetXML("<points><gcp order=\"0\" x=\"1\" y=\"1\" long=\"1\" lat=\"1\"/></points>"); }),
              "Can't read XML. Wrong XML format");
    EXPECT_EQ(points(list), kept);

    // Empty text, an unclosed element and non-XML fail while parsing, before the list is touched.
    for (const char* bad : {"", "<gcps>", "<gcps><gcp x=\"1\"></gcps>", "not xml"}) {
        EXPECT_THROW(list.SetXML(bad), std::runtime_error) << bad;
        EXPECT_EQ(points(list), kept) << bad;
    }

    // Entity tricks are refused before anything is expanded.
    const char* bomb = "<!DOCTYPE gcps [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                       "<gcps><gcp order=\"&b;\" x=\"1\" y=\"1\" long=\"1\" lat=\"1\"/></gcps>";
    const char* external = "<!DOCTYPE gcps [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                           "<gcps><gcp order=\"0\" x=\"1\" y=\"1\" long=\"&e;\" lat=\"1\"/></gcps>";
    // Documents declaring internal or external entities throw and leave the existing point in
    // place.
    for (const char* doc : {bomb, external}) {
        EXPECT_THROW(list.SetXML(doc), std::runtime_error);
        EXPECT_EQ(points(list), kept);
    }

    // A bad value inside a point empties the list.
    for (const char* doc : {"<gcps><gcp order=\"0\" x=\"1\" y=\"1\" long=\"abc\" lat=\"1\"/></gcps>",
                            "<gcps><gcp order=\"0\" x=\"1\" long=\"1\" lat=\"1\"/></gcps>",
                            "<gcps><gcp order=\"0\" x=\"1.5\" y=\"1\" long=\"1\" lat=\"1\"/></gcps>"}) {
        // Unlike a parse failure, a value that cannot be read inside a point (non-numeric long,
        // missing y, fractional x) leaves the list empty rather than as it was.
        TGDTGCPList l;
        l.AddXY(1, 2, 3, 4);
        EXPECT_THROW(l.SetXML(doc), std::runtime_error) << doc;
        EXPECT_EQ(l.Count(), 0) << doc;
    }
}

TEST(TGDTGCPList, FilesRoundTripByteExact)
{
    TempFolder dir;
    TGDTGCPList list;
    list.AddXY(37.5, 55.5, 120, 45);
    list.AddXY(-0.5, 100, 3, 4);

    list.SaveToCSV(dir.path("p.csv"));
    // All three files end lines with CRLF; the CSV lines match CSVString, and the ini file holds
    // one [GCPn] section per point, numbered by index.
    EXPECT_EQ(readBytes(dir.path("p.csv")), QByteArray("120, 45, 37.5, 55.5\r\n3, 4, -0.5, 100\r\n"));
    list.SaveToIniFile(dir.path("p.ini"));
    EXPECT_EQ(readBytes(dir.path("p.ini")),
              QByteArray("[GCP0]\r\nPixel=120\r\nLine=45\r\nX=37.5\r\nY=55.5\r\n"
                         "[GCP1]\r\nPixel=3\r\nLine=4\r\nX=-0.5\r\nY=100\r\n"));
    list.SaveToXMLFile(dir.path("p.xml"));
    // The XML file is the XML() text plus a final CRLF, encoded as UTF-8.
    EXPECT_EQ(readBytes(dir.path("p.xml")), (list.XML() + "\r\n").toUtf8());

    for (auto load : {&TGDTGCPList::LoadFromCSV, &TGDTGCPList::LoadFromIniFile, &TGDTGCPList::LoadFromXMLFile}) {
        TGDTGCPList back;
        back.AddXY(9, 9, 9, 9);  // every reader starts from an empty list
        // The file is chosen by comparing the member-function pointer with each loader, matching
        // the save calls above.
        const QString fn = load == &TGDTGCPList::LoadFromCSV       ? dir.path("p.csv")
                           : load == &TGDTGCPList::LoadFromIniFile ? dir.path("p.ini")
                                                                   : dir.path("p.xml");
        (back.*load)(fn);
        EXPECT_EQ(points(back), points(list)) << fn.toStdString();
    }
}

TEST(TGDTGCPList, LoadFromCSVStopsAtABadLineKeepingEarlierPoints)
{
    TempFolder dir;
    // Blank and whitespace-only lines are skipped; reading stops at "9,10,11", so "12,13,14,15"
    // after it is never read.
    ASSERT_TRUE(writeBytes(dir.path("p.csv"), "1;2;3;4\r\n\r\n   \r\n5, 6, 7, 8\n9,10,11\n12,13,14,15\n"));
    TGDTGCPList list;
    EXPECT_EQ(messageOf([&] { list.LoadFromCSV(dir.path("p.csv")); }),
              "Can't create a GCP. Wrong CSV-string: 9,10,11");
    EXPECT_EQ(points(list), (QStringList{"1,2,3,4", "5,6,7,8"}));
}

TEST(TGDTGCPList, LoadFromIniFile)
{
    TempFolder dir;
    // Section and key names match regardless of case, spaces around values are trimmed, [Other] is
    // ignored, and sections are ordered by their number, giving 0, 2, 10 rather than the text
    // order 0, 10, 2.
    ASSERT_TRUE(writeBytes(dir.path("p.txt"), "; a comment\r\n"
                                              "[gcp10]\r\npixel=10\r\nLINE=11\r\nx=10.5\r\ny=11.5\r\n\r\n"
                                              "[GCP0]\r\nPixel=0\r\nLine=1\r\nX=0.5\r\nY=1.5\r\n"
                                              "[Other]\r\nPixel=99\r\n"
                                              "[GCP2]\r\nPixel = 2 \r\nX=2,5\r\nY=oops\r\n"));
    TGDTGCPList list;
    list.LoadFromIniFile(dir.path("p.txt"));
    // Missing and malformed values (a comma is no decimal point) become 0.
    EXPECT_EQ(points(list), (QStringList{"0,1,0.5,1.5", "2,0,0,0", "10,11,10.5,11.5"}));

    // A missing file throws nothing and still clears the three points read before.
    list.LoadFromIniFile(dir.path("missing.txt"));
    EXPECT_EQ(list.Count(), 0);
}

TEST(TGDTGCPList, GDALGCPSet)
{
    TGDTGCPList list;
    list.AddXY(30, 60, 5, 7);
    list.AddXY(-179.5, -85.25, 2147483647, -1);
    // One GDAL_GCP per point, with an empty id and Z of 0; the deleter records the count it must
    // free.
    TGDALGCPSet set = list.GetGDALGCPSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set.get_deleter().count, 2);
    EXPECT_STREQ(set[0].pszId, "");
    EXPECT_EQ(set[0].dfGCPPixel, 5.0);
    EXPECT_EQ(set[0].dfGCPLine, 7.0);
    EXPECT_EQ(set[0].dfGCPX, 30.0);
    EXPECT_EQ(set[0].dfGCPY, 60.0);
    EXPECT_EQ(set[0].dfGCPZ, 0.0);
    // The largest int converts to a double exactly, so the pixel survives unchanged.
    EXPECT_EQ(set[1].dfGCPPixel, 2147483647.0);
    EXPECT_EQ(set[1].dfGCPLine, -1.0);
    EXPECT_EQ(set[1].dfGCPX, -179.5);

    TGDTGCPList empty;
    // An empty list yields a set whose deleter counts zero points.
    EXPECT_EQ(empty.GetGDALGCPSet().get_deleter().count, 0);
}
