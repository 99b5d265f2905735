// The installed tree: `cmake --install` into a temporary prefix lays out every
// file and nothing else; the copyright file names the licence of what is
// installed; the installed tessaryx-tile finds its page template relative to
// itself, also after the whole tree was moved, and the page it writes loads
// its tiles in a browser.
#include "cli/map_page_check.h"
#include "install_test_util.h"

#include <QDirIterator>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace tessaryx::install_test;
using tessaryx::cli_test::dumpDom;
using tessaryx::cli_test::haveChromium;
using tessaryx::cli_test::listedIn;

namespace {

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::set<QString> filesBelow(const QString& dir)
{
    std::set<QString> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(dir).relativeFilePath(it.next()));
    return files;
}

// Copies a tree, keeping the files' permissions (QFile::copy does).
bool copyTree(const QString& from, const QString& to)
{
    for (const QString& file : filesBelow(from)) {
        const QString target = to + '/' + file;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(from + '/' + file, target))
            return false;
    }
    return true;
}

// One paragraph of a machine-readable Debian copyright file: its fields, a
// value's continuation lines joined with "\n" (" ." lines are empty lines).
using Paragraph = std::map<QString, QString>;

std::vector<Paragraph> copyrightParagraphs(const QString& text, QString* error)
{
    std::vector<Paragraph> paragraphs;
    Paragraph current;
    QString field;
    static const QRegularExpression fieldLine(QStringLiteral("^([A-Za-z][A-Za-z0-9-]*):[ \\t]*(.*)$"));
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) {
            if (!current.empty())
                paragraphs.push_back(current);
            current.clear();
            field.clear();
        } else if (line.front() == ' ' || line.front() == '\t') {
            if (field.isEmpty()) {
                *error = QStringLiteral("line %1 continues no field").arg(i + 1);
                return {};
            }
            current[field] += '\n' + (line.trimmed() == "." ? QString() : line.trimmed());
        } else if (const auto m = fieldLine.match(line); m.hasMatch()) {
            field = m.captured(1);
            if (current.count(field)) {
                *error = QStringLiteral("line %1 repeats %2").arg(i + 1).arg(field);
                return {};
            }
            current[field] = m.captured(2);
        } else {
            *error = QStringLiteral("line %1 is no field: %2").arg(i + 1).arg(line);
            return {};
        }
    }
    if (!current.empty())
        paragraphs.push_back(current);
    return paragraphs;
}

// A Files pattern of the copyright file ("*" matches "/" too) as a regular expression.
QRegularExpression filesPattern(const QString& pattern)
{
    QString re = QRegularExpression::escape(pattern);
    re.replace(QStringLiteral("\\*"), QStringLiteral(".*")).replace(QStringLiteral("\\?"), QStringLiteral("."));
    return QRegularExpression(QRegularExpression::anchoredPattern(re));
}

// A licence text with its line breaks and indentation taken out.
QString flowed(const QString& text) { return text.simplified(); }

class InstalledTree : public ::testing::Test {
protected:
    // One installation for the whole suite: it is only read.
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<QTemporaryDir>();
        s_prefix = s_root->filePath(QStringLiteral("prefix"));
        s_install = run(QStringLiteral(TESSARYX_CMAKE_COMMAND),
                        {"--install", buildDir(), "--prefix", s_prefix});
    }
    static void TearDownTestSuite() { s_root.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_install.finished && s_install.exitCode == 0)
            << qPrintable(s_install.out) << qPrintable(s_install.err);
        ASSERT_TRUE(work.isValid());
    }

    static QString prefix(const QString& path = QString()) { return path.isEmpty() ? s_prefix : s_prefix + '/' + path; }

    // The installed tool on the sample with control points and a page "map.html".
    static ProcessResult tileSample(const QString& tool, const QString& out)
    {
        return run(tool, {"-q", "-p", sourceDir() + "/samples/sample-map.csv", "-n", "2", "--html", "map.html",
                          "--controls", "typecontrol,minimap,toolbar,scaleline,scrollzoom",
                          sourceDir() + "/samples/sample-map.png", out});
    }

    QTemporaryDir work;

    static inline std::unique_ptr<QTemporaryDir> s_root;
    static inline QString s_prefix;
    static inline ProcessResult s_install;
};

TEST_F(InstalledTree, EveryFileInItsPlaceAndNothingElse)
{
    std::set<QString> expected = {
        "bin/tessaryx",
        "bin/tessaryx-tile",
        "share/tessaryx/map-template.html",
        "share/tessaryx/help.html",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "share/man/man1/tessaryx.1.gz",
        "share/man/man1/tessaryx-tile.1.gz",
        "share/man/ru/man1/tessaryx.1.gz",
        "share/man/ru/man1/tessaryx-tile.1.gz",
        "share/doc/tessaryx/copyright",
        "share/bash-completion/completions/tessaryx-tile",
    };
    for (int size : kIconSizes)
        expected.insert(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
    EXPECT_EQ(filesBelow(prefix()), expected);

    for (const char* program : {"bin/tessaryx", "bin/tessaryx-tile"})
        EXPECT_TRUE(QFileInfo(prefix(program)).isExecutable()) << program;
    for (int size : kIconSizes) {
        QImageReader icon(prefix(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_EQ(icon.format(), "png");
    }
}

// The files the programs load are the build's own: the template with Leaflet
// in it, the help page, the manual pages as written.
TEST_F(InstalledTree, DataFilesAreTheBuiltOnes)
{
    const QByteArray mapTemplate = readFile(prefix("share/tessaryx/map-template.html"));
    EXPECT_EQ(mapTemplate, readFile(buildDir() + "/app/map-template.html"));
    EXPECT_NE(mapTemplate, readFile(sourceDir() + "/app/map-template.html"));
    EXPECT_EQ(readFile(prefix("share/tessaryx/help.html")), readFile(sourceDir() + "/app/help.html"));
    // English pages in man1/, Russian ones (UTF-8) in ru/man1/, where man finds them for a Russian locale.
    for (const QString languageDir : {"", "ru/"}) {
        for (const QString page : {"tessaryx.1", "tessaryx-tile.1"}) {
            const ProcessResult unzip = run("gzip", {"-dc", prefix("share/man/" + languageDir + "man1/" + page + ".gz")});
            EXPECT_EQ(unzip.exitCode, 0) << qPrintable(unzip.err);
            EXPECT_EQ(unzip.out.toUtf8(), readFile(sourceDir() + "/man/" + languageDir + page)) << qPrintable(languageDir + page);
        }
    }
    EXPECT_EQ(readFile(prefix("share/doc/tessaryx/copyright")), readFile(sourceDir() + "/packaging/copyright"));
    EXPECT_EQ(readFile(prefix("share/bash-completion/completions/tessaryx-tile")),
              readFile(sourceDir() + "/packaging/tessaryx-tile.bash-completion"));
}

// The copyright file is Debian's machine-readable format: each paragraph of
// Files names installed files (as under /usr) and licences whose texts it
// carries; Leaflet, built into the page template, is credited with the
// holders the built template's own Leaflet names, and the texts are the
// ones in LICENSE.
TEST_F(InstalledTree, CopyrightFileCoversWhatIsInstalled)
{
    const QString text = QString::fromUtf8(readFile(prefix("share/doc/tessaryx/copyright")));
    QString error;
    const std::vector<Paragraph> paragraphs = copyrightParagraphs(text, &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_GE(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs.front().at("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_EQ(paragraphs.front().at("Upstream-Name"), "Tessaryx");

    std::set<QString> installed;
    for (const QString& f : filesBelow(prefix()))
        installed.insert("usr/" + f);
    std::map<QString, QString> licenceTexts;      // stand-alone License paragraphs
    std::set<QString> licencesUsed;
    QString templateCopyright;
    bool everythingCovered = false;
    for (size_t i = 1; i < paragraphs.size(); ++i) {
        const Paragraph& p = paragraphs[i];
        ASSERT_TRUE(p.count("License")) << "paragraph " << i;
        const QString licence = p.at("License");
        if (!p.count("Files")) {
            const QString name = licence.section('\n', 0, 0);
            EXPECT_FALSE(licence.section('\n', 1).trimmed().isEmpty()) << qPrintable(name) << " has no text";
            licenceTexts[name] = licence.section('\n', 1);
            continue;
        }
        ASSERT_TRUE(p.count("Copyright")) << qPrintable(p.at("Files"));
        for (const QString& name : licence.section('\n', 0, 0).split(QRegularExpression(" (?:and|or) ")))
            licencesUsed.insert(name.trimmed());
        for (const QString& pattern : p.at("Files").split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
            everythingCovered = everythingCovered || pattern == "*";
            const QRegularExpression re = filesPattern(pattern);
            EXPECT_TRUE(std::any_of(installed.begin(), installed.end(), [&](const QString& f) { return re.match(f).hasMatch(); }))
                << "no installed file is " << qPrintable(pattern);
            if (re.match("usr/share/tessaryx/map-template.html").hasMatch() && pattern != "*")
                templateCopyright = p.at("Copyright");
        }
    }
    EXPECT_TRUE(everythingCovered);
    for (const QString& name : licencesUsed)
        EXPECT_TRUE(licenceTexts.count(name)) << qPrintable(name) << " is used without its text";

    // "(c) 2010-2019 Vladimir Agafonkin, (c) 2010-2011 CloudMade" in the Leaflet built in.
    const QString page = QString::fromUtf8(readFile(prefix("share/tessaryx/map-template.html")));
    static const QRegularExpression leafletHeader(QStringLiteral("\\* Leaflet [^\\n]*\\n \\* (\\(c\\)[^\\n]*)\\n"));
    const auto header = leafletHeader.match(page);
    ASSERT_TRUE(header.hasMatch()) << "the installed template carries no Leaflet header";
    QStringList holders = header.captured(1).split(QStringLiteral("(c)"), Qt::SkipEmptyParts);
    ASSERT_FALSE(holders.isEmpty());
    const QString licenceFile = QString::fromUtf8(readFile(sourceDir() + "/LICENSE"));
    for (QString holder : holders) {
        holder = holder.remove(QRegularExpression("[,\\s]+$")).trimmed();    // "2010-2019 Vladimir Agafonkin"
        EXPECT_TRUE(templateCopyright.contains(holder)) << qPrintable(holder) << " is not in the template's copyright";
        const QString year = holder.section(' ', 0, 0);
        const QString who = holder.section(' ', 1);
        EXPECT_TRUE(licenceFile.contains(QStringLiteral("Copyright (c) %1, %2").arg(year, who)))
            << qPrintable(holder) << " is not in LICENSE";
    }

    // The same licence texts as in LICENSE (the MIT licence is Debian's Expat).
    ASSERT_TRUE(licenceTexts.count("Expat") && licenceTexts.count("BSD-2-clause"));
    EXPECT_TRUE(flowed(licenceFile).contains(flowed(licenceTexts.at("Expat"))));
    EXPECT_TRUE(flowed(licenceFile).contains(flowed(licenceTexts.at("BSD-2-clause"))));
    EXPECT_TRUE(licenceFile.contains("Copyright (c) 2026 Kalvon"));
}

TEST_F(InstalledTree, InstalledToolWritesAPageWhoseTilesLoad)
{
    const QString out = work.filePath("out");
    const ProcessResult r = tileSample(prefix("bin/tessaryx-tile"), out);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    ASSERT_TRUE(QFileInfo(out + "/map.html").isFile());

    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium): the page is not checked in a browser";
    std::set<QString> startLevel;
    for (const QString& f : filesBelow(out))
        if (f.startsWith("10/"))
            startLevel.insert(f);
    ASSERT_FALSE(startLevel.empty());
    QString err;
    const QString dom = dumpDom(out + "/map.html", &err);
    ASSERT_FALSE(dom.isEmpty()) << qPrintable(err);
    EXPECT_TRUE(dom.contains("leaflet-container"));
    EXPECT_EQ(listedIn(dom, "tx-loaded-tiles"), startLevel);
}

// A moved tree finds its template beside itself, never in the build tree: with
// the template gone the run fails.
TEST_F(InstalledTree, MovedTreeStillFindsItsTemplate)
{
    const QString moved = work.filePath("elsewhere/tessaryx");
    ASSERT_TRUE(copyTree(prefix(), moved));
    const QString tool = moved + "/bin/tessaryx-tile";

    const QString out = work.filePath("out");
    const ProcessResult r = tileSample(tool, out);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QByteArray page = readFile(out + "/map.html");
    EXPECT_TRUE(page.contains("leaflet")) << "the page was written from the installed template";

    ASSERT_TRUE(QFile::remove(moved + "/share/tessaryx/map-template.html"));
    const ProcessResult missing = tileSample(tool, work.filePath("out2"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("не найден шаблон страницы map-template.html")) << qPrintable(missing.err);
}

TEST_F(InstalledTree, InstalledWindowProgramAnswersWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    const ProcessResult version = run(prefix("bin/tessaryx"), {"--version"}, env);
    EXPECT_EQ(version.exitCode, 0) << qPrintable(version.err);
    EXPECT_EQ(version.out, QStringLiteral("tessaryx %1.0\n").arg(TESSARYX_VERSION));
}

}  // namespace
