// Text files: byte-order marks, the Windows-1251 fallback, CR LF output and
// the old file surviving a failed write.
#include "engine_test_util.h"
#include "engine/io/text_files.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

#include <csignal>
#include <sys/resource.h>

using namespace tessaryx;

using namespace tessaryx::test_util;

TEST(ReadTextFile, Encodings)
{
    // The same text is stored in each encoding below, and every file must read back equal to it,
    // so a mistake in any decoding branch shows as a mismatch.
    const QString word = QStringLiteral("Привет, мир");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // These bytes carry no byte-order mark, so getting the text back from them relies on the
    // Windows-1251 fallback.
    const QByteArray cp1251("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0");
    QByteArray utf16le("\xff\xfe", 2);
    // Copies the QString's UTF-16 code units as they lie in memory, which gives little-endian
    // order only on a little-endian host.
    utf16le += QByteArray(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
    QByteArray utf16be("\xfe\xff", 2);
    // Built by hand, high byte first, so the big-endian file does not depend on the host's byte
    // order.
    for (QChar c : word) {
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xff);
    }
    const Case cases[] = {
        {"utf8 without mark", word.toUtf8()},
        {"utf8 with mark", QByteArray("\xef\xbb\xbf") + word.toUtf8()},
        {"utf16le", utf16le},
        {"utf16be", utf16be},
        {"windows-1251", cp1251},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        // Each case gets its own file named after it, so no case reads another case's bytes.
        const QString fn = dir.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(fn, c.bytes));
        EXPECT_EQ(readTextFile(fn), word) << c.name;
    }
}

TEST(ReadTextFile, Cp1251FullUpperHalf)
{
    // Ё, ё, №, the euro sign and the non-breaking space besides the alphabet.
    TempFolder dir;
    const QString fn = dir.path("old.txt");
    ASSERT_TRUE(writeBytes(fn, QByteArray("\xa8\xb8\xb9\x88\xa0\xc0\xff")));
    EXPECT_EQ(readTextFile(fn), QString::fromUtf8("Ёё№€\u00a0Ая"));
}

TEST(ForEachTextFileLine, SameLinesAsTheWholeText)
{
    // Line by line must decode and split exactly as the whole text does, also
    // where a late byte makes the whole file Windows-1251 and where a UTF-8
    // character straddles the pieces the check goes through.
    const QByteArray longUtf8 = QString(QStringLiteral("строка\r\n")).repeated(20000).toUtf8();
    QByteArray utf16le("\xff\xfe", 2);
    // Low byte first for each character; the comma operator puts both appends in one statement.
    for (QChar c : QStringLiteral("а\r\nб\nв"))
        utf16le += char(c.unicode() & 0xff), utf16le += char(c.unicode() >> 8);
    const QByteArray cases[] = {
        "", "a\r\nb\nc\rd", "a\n\r", "\xef\xbb\xbf\xd0\xb0\r\n\xd0\xb1",
        longUtf8, longUtf8 + "\xcf\xf0\xe8\r\n", "\xd0\r\n\xb0", utf16le,
    };
    TempFolder dir;
    int i = 0;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(i);
        // Files are named l0, l1 and so on in case order, so l1 below holds the four lines of the
        // second case.
        const QString fn = dir.path(QString("l%1").arg(i++));
        ASSERT_TRUE(writeBytes(fn, bytes));
        QStringList lines;
        forEachTextFileLine(fn, [&lines](const QString& line) {
            lines << line;
            return true;
        });
        EXPECT_EQ(lines, readTextFileLines(fn));
    }
    // Stopping is honoured.
    int calls = 0;
    // The callback returns true on the first call (1 < 2) and false on the second, so exactly two
    // calls happen before the walk stops.
    forEachTextFileLine(dir.path("l1"), [&calls](const QString&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(forEachTextFileLine(dir.path("none.txt"), [](const QString&) { return true; }), FileError);
}

TEST(ReadTextFile, MissingFileThrows)
{
    TempFolder dir;
    EXPECT_THROW(readTextFile(dir.path("none.txt")), std::runtime_error);
    EXPECT_THROW(readTextFileLines(dir.path("none.txt")), std::runtime_error);
}

TEST(ReadTextFileLines, LineBreaks)
{
    // A break at the very end ends the last line without opening an empty one: "a\r\n" gives one
    // line, while "\n" gives one empty line.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},  // LF then a lone CR: two breaks
    };
    TempFolder dir;
    int i = 0;
    for (const auto& [bytes, lines] : cases) {
        const QString fn = dir.path(QString("f%1").arg(i++));
        ASSERT_TRUE(writeBytes(fn, bytes));
        EXPECT_EQ(readTextFileLines(fn), lines) << bytes.toStdString();
    }
}

TEST(WriteTextFileLines, Utf8WithoutMarkAndCrLfAfterEveryLine)
{
    TempFolder dir;
    const QString fn = dir.path("out.txt");
    // The empty last element still gets its own CR LF, so the file ends in two of them.
    writeTextFileLines(fn, {"<gcps>", "Точка", ""});
    EXPECT_EQ(readBytes(fn), QByteArray("<gcps>\r\n") + QStringLiteral("Точка").toUtf8() + "\r\n\r\n");
    // An empty list still leaves a file, truncated to zero bytes.
    writeTextFileLines(fn, {});
    EXPECT_TRUE(QFileInfo::exists(fn));
    EXPECT_EQ(readBytes(fn), QByteArray());
}

TEST(WriteTextFileLines, FailureKeepsTheOldFileAndNamesIt)
{
    TempFolder dir;
    const QString fn = dir.path("keep.txt");
    ASSERT_TRUE(writeBytes(fn, "old\r\n"));
    // A file size limit makes the write fail part-way, whoever runs the test.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so restoring the old one later stays within the hard limit.
    // The new text, 5 plus 4098 bytes with its CR LFs, is well past 1024.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        writeTextFileLines(fn, {"new", QString(4096, QChar('x'))});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(QString::fromStdString(e.what()).indexOf("keep.txt"), -1) << e.what();
    }
    // Restored before reading back, so the rest of this test and later tests run without the
    // limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(readBytes(fn), QByteArray("old\r\n"));
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files), QStringList{"keep.txt"}) << "temporary file left behind";

    // A target whose folders do not exist is an error too.
    EXPECT_THROW(writeTextFileLines(dir.path("no/such/folder/x.txt"), {"a"}), std::runtime_error);
}

TEST(SplitByDelimiters, Table)
{
    // A trailing delimiter gives no empty last field, yet a lone delimiter gives one empty field
    // and empty text gives none.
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
