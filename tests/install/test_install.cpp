// The installed tree: `cmake --install` into a temporary prefix lays out every
// file and nothing else; the installed tessaryx-tile finds its page template
// relative to itself, also after the whole tree was moved, and the page it
// writes loads its tiles in a browser.
#include "cli/map_page_check.h"
#include "install_test_util.h"

#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>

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
    for (const QString page : {"tessaryx.1", "tessaryx-tile.1"}) {
        const ProcessResult unzip = run("gzip", {"-dc", prefix("share/man/man1/" + page + ".gz")});
        EXPECT_EQ(unzip.exitCode, 0) << qPrintable(unzip.err);
        EXPECT_EQ(unzip.out.toUtf8(), readFile(sourceDir() + "/man/" + page)) << qPrintable(page);
    }
    EXPECT_EQ(readFile(prefix("share/bash-completion/completions/tessaryx-tile")),
              readFile(sourceDir() + "/packaging/tessaryx-tile.bash-completion"));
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
