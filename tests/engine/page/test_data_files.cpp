// Finding the programs' data files: the installed tree (also when moved), the
// build tree's window and command-line folders, and the order between them.
#include "engine/page/data_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

// Creates any missing parent folders, then writes the text; an ASSERT failing here returns from
// touch only, and the calling test goes on.
void touch(const QString& path, const QByteArray& text = "x")
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The command-line layout finds the window's file in the sibling app folder, and a prefix searches
// only its own share folder.
TEST(DataFiles, FoundWhereEachLayoutKeepsThem)
{
    struct Case {
        const char* layout;
        const char* programDir;   // below the temporary folder
        const char* file;         // where the file lies, below the temporary folder; nullptr: nowhere
        const char* found;        // what is returned; "" when not found
    } cases[] = {
        {"installed", "usr/bin", "usr/share/tessaryx/map-template.html", "usr/share/tessaryx/map-template.html"},
        {"installed elsewhere", "opt/tx/bin", "opt/tx/share/tessaryx/map-template.html",
         "opt/tx/share/tessaryx/map-template.html"},
        {"build tree, window", "build/app", "build/app/map-template.html", "build/app/map-template.html"},
        {"build tree, command line", "build/cli", "build/app/map-template.html", "build/app/map-template.html"},
        {"nowhere", "usr/bin", nullptr, ""},
        {"another prefix's data is not ours", "usr/local/bin", "usr/share/tessaryx/map-template.html", ""},
        {"a folder of that name is no file", "usr/bin", "usr/share/tessaryx/map-template.html/inner", ""},
    };
    // Every case builds its tree in a fresh temporary folder, so a file from one layout cannot be
    // found by another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath(c.programDir)));
        if (c.file)
            touch(root.filePath(c.file));
        // Found paths are compared in clean form; an empty found string means a null QString is
        // expected.
        const QString expected = *c.found ? QDir::cleanPath(root.filePath(c.found)) : QString();
        EXPECT_EQ(findDataFile(QStringLiteral("map-template.html"), root.filePath(c.programDir)), expected);
    }
}

TEST(DataFiles, InstalledFilesComeBeforeFilesBesideTheProgram)
{
    QTemporaryDir root;
    touch(root.filePath("usr/bin/help.html"), "beside");
    touch(root.filePath("usr/share/tessaryx/help.html"), "installed");
    touch(root.filePath("usr/app/help.html"), "build");
    // With all three present, the share/tessaryx copy wins over both the one beside the program
    // and the one in the build tree's app folder.
    EXPECT_EQ(findDataFile(QStringLiteral("help.html"), root.filePath("usr/bin")),
              root.filePath("usr/share/tessaryx/help.html"));

    QFile::remove(root.filePath("usr/share/tessaryx/help.html"));
    // Once it is gone, the file beside the program wins although usr/app still holds one, matching
    // the order dataDirs gives below.
    EXPECT_EQ(findDataFile(QStringLiteral("help.html"), root.filePath("usr/bin")), root.filePath("usr/bin/help.html"));
}

TEST(DataFiles, FoldersAreAbsoluteAndClean)
{
    // A relative program folder (as a test might pass) still gives absolute places.
    const QStringList dirs = dataDirs(QStringLiteral("some/where/bin/"));
    // Exactly three folders in search order: share/tessaryx under the program folder's parent, the
    // program folder itself, then the sibling app folder; the trailing slash changes nothing.
    ASSERT_EQ(dirs.size(), 3);
    const QString base = QDir::current().absoluteFilePath(QStringLiteral("some/where"));
    EXPECT_EQ(dirs[0], base + QStringLiteral("/share/tessaryx"));
    EXPECT_EQ(dirs[1], base + QStringLiteral("/bin"));
    EXPECT_EQ(dirs[2], base + QStringLiteral("/app"));
}

}  // namespace
