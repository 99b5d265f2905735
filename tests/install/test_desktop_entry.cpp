// The desktop entry and the AppStream file: both pass their validators, and
// they, the icon and the running program use the one application id.
#include "install_test_util.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace tessaryx::install_test;

namespace {

QString packaging(const QString& name) { return sourceDir() + "/packaging/" + name; }

// The [Desktop Entry] group's keys and values.
std::map<QString, QString> desktopEntry(const QString& path)
{
    // Every line of the file is read, whatever group it sits in; a key seen twice keeps its last
    // value, and an unreadable file gives an empty map.
    std::map<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(readFile(path)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // eq > 0 drops group headers and lines with no '=' or starting with one, so "Name[ru]=x"
        // gives the key "Name[ru]" with the value "x".
        if (eq > 0 && !line.startsWith('#'))
            keys[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return keys;
}

// Each match of the pattern's first group in the text.
QStringList captures(const QString& text, const QString& pattern)
{
    QStringList found;
    // Matches are collected in text order, so a caller may rely on the first entry being the first
    // match in the file.
    for (auto m = QRegularExpression(pattern).globalMatch(text); m.hasNext();)
        found << m.next().captured(1);
    return found;
}

TEST(DesktopEntry, PassesDesktopFileValidate)
{
    const ProcessResult r = run("desktop-file-validate", {packaging(kAppId + ".desktop")});
    // finished is false when the validator cannot be started, which stops this test with the hint
    // about the needed package.
    ASSERT_TRUE(r.finished) << "desktop-file-validate (package desktop-file-utils) is needed: " << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_FALSE(r.out.contains("error:")) << qPrintable(r.out);
}

TEST(DesktopEntry, AppStreamFilePassesAppstreamcli)
{
    const ProcessResult r = run("appstreamcli", {"validate", "--no-net", packaging(kAppId + ".metainfo.xml")});
    ASSERT_TRUE(r.finished) << "appstreamcli (package appstream) is needed: " << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
}

TEST(DesktopEntry, OneApplicationIdAndTheProjectsVersion)
{
    const std::map<QString, QString> entry = desktopEntry(packaging(kAppId + ".desktop"));
    // at() throws for a missing key, and GoogleTest reports that as a failed test.
    EXPECT_EQ(entry.at("Icon"), kAppId);
    EXPECT_EQ(entry.at("Exec"), "tessaryx %f");

    const QString meta = QString::fromUtf8(readFile(packaging(kAppId + ".metainfo.xml")));
    // Comparing with a one-element list also demands that the id appears exactly once.
    EXPECT_EQ(captures(meta, "<id>([^<]*)</id>"), QStringList{kAppId});
    EXPECT_EQ(captures(meta, "<launchable type=\"desktop-id\">([^<]*)</launchable>"), QStringList{kAppId + ".desktop"});
    EXPECT_EQ(captures(meta, "<icon type=\"stock\">([^<]*)</icon>"), QStringList{kAppId});
    // The newest release comes first and is this version.
    const QStringList releases = captures(meta, "<release version=\"([^\"]*)\"");
    ASSERT_FALSE(releases.isEmpty());
    EXPECT_EQ(releases.front(), QStringLiteral(TESSARYX_VERSION));
    // The picture types the entry opens are the ones the metadata announces.
    QStringList types = entry.at("MimeType").split(';', Qt::SkipEmptyParts);
    QStringList announced = captures(meta, "<mediatype>([^<]*)</mediatype>");
    types.sort();
    announced.sort();
    EXPECT_EQ(types, announced);
}

TEST(DesktopEntry, RussianAndEnglishTexts)
{
    const std::map<QString, QString> entry = desktopEntry(packaging(kAppId + ".desktop"));
    // Ё and ё lie outside the А-Я and а-я ranges, so they are listed apart.
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    for (const char* key : {"Name", "GenericName", "Comment"}) {
        SCOPED_TRACE(key);
        // Checking both keys first turns a missing one into an assertion failure instead of an
        // exception from at().
        ASSERT_TRUE(entry.count(key) && entry.count(QString(key) + "[ru]"));
        EXPECT_FALSE(entry.at(key).contains(cyrillic));
    }
    for (const char* key : {"GenericName[ru]", "Comment[ru]"})
        EXPECT_TRUE(entry.at(key).contains(cyrillic)) << key;
}

}  // namespace
