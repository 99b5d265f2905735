// The run's output folder: names kept inside it, symbolic links refused, files
// written under a temporary name and renamed, and only what the run created
// removed again.
#include "engine_test_util.h"
#include "export_error.h"
#include "messages.h"
#include "output_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tessaryx;
using namespace tessaryx::test_util;

namespace {

QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ExportError& e) {
        return e.message();
    }
    return QString();
}

TEST(OutputFolder, NamesStayInsideTheFolder)
{
    TempFolder dir;
    const OutputFolder folder(dir.path("out"));
    const QString out = dir.path("out");
    const struct {
        const char* name;
        const char* inside;  // empty: refused
    } cases[] = {
        {"10/tile-1-2.png", "10/tile-1-2.png"},
        {"10\\1\\2.png", "10/1/2.png"},
        {"10/../3-4.png", "3-4.png"},          // ".." that stays inside is harmless
        {"/abs/10/1.png", "abs/10/1.png"},      // a mask is always under the folder
        {"../x/10/1/2.png", ""},
        {"10/../../../1-2.png", ""},
        {"..\\..\\1-2.png", ""},
        {"..", ""},
        {"10/..", ""},                          // the folder itself is no file
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        if (*c.inside) {
            EXPECT_EQ(folder.fileInside(name), out + QLatin1Char('/') + QString::fromUtf8(c.inside)) << c.name;
        } else {
            const QString message = messageOf([&] { folder.fileInside(name); });
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(out))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.startsWith(QStringLiteral("Файл "))) << c.name;
        }
    }
    EXPECT_EQ(OutputFolder(QStringLiteral("rel/../x")).path(), QDir::cleanPath(QDir::currentPath() + "/x"));
}

TEST(OutputFolder, SymbolicLinksOnTheWayAreRefused)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/10"));
    QDir().mkpath(dir.path("elsewhere"));
    ASSERT_TRUE(writeBytes(dir.path("elsewhere/precious.png"), "user's file"));
    ASSERT_TRUE(QFile::link(dir.path("elsewhere"), dir.path("out/9")));
    ASSERT_TRUE(QFile::link(dir.path("elsewhere/precious.png"), dir.path("out/10/1-2.png")));
    ASSERT_TRUE(QFile::link(dir.path("out"), dir.path("linked-out")));

    OutputFolder folder(dir.path("out"));
    EXPECT_FALSE(folder.checkTarget(dir.path("out/10/3-4.png")));
    ASSERT_TRUE(writeBytes(dir.path("out/10/5-6.png"), "old tile"));
    EXPECT_TRUE(folder.checkTarget(dir.path("out/10/5-6.png")));
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/9/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/9")));
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/9/sub/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/9")));
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/10/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/10/1-2.png")));
    // The output folder itself may be reached through a link: that is the user's choice.
    OutputFolder linked(dir.path("linked-out"));
    EXPECT_FALSE(linked.checkTarget(dir.path("linked-out/10/3-4.png")));
    EXPECT_EQ(readBytes(dir.path("elsewhere/precious.png")), QByteArray("user's file"));
}

TEST(OutputFolder, FilesAreRenamedIntoPlaceAndOnlyNewOnesAreRemoved)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/5"));
    ASSERT_TRUE(writeBytes(dir.path("out/5/old.png"), "user's"));
    OutputFolder folder(dir.path("out"));
    const QString fresh = dir.path("out/6/7/1-2.png");
    const QString old = dir.path("out/5/old.png");
    folder.makeFolderOf(fresh);
    folder.writeFile(fresh, "new tile");
    folder.makeFolderOf(old);
    folder.writeFile(old, "replaced");
    EXPECT_EQ(readBytes(fresh), QByteArray("new tile"));
    EXPECT_EQ(readBytes(old), QByteArray("replaced"));
    EXPECT_FALSE(QFileInfo::exists(OutputFolder::temporaryName(fresh)));
    EXPECT_TRUE(OutputFolder::temporaryName(fresh).startsWith(dir.path("out/6/7/.1-2.png.tessaryx-")));
    EXPECT_EQ(folder.createdFiles(), QStringList{fresh});
    EXPECT_EQ(folder.createdFolders(), (QStringList{dir.path("out/6/7"), dir.path("out/6")}));

    EXPECT_TRUE(folder.removeCreated());
    EXPECT_FALSE(QFileInfo::exists(dir.path("out/6")));
    EXPECT_EQ(readBytes(old), QByteArray("replaced"));  // it was there before: not the run's to remove
    EXPECT_TRUE(QFileInfo(dir.path("out")).isDir());    // existed before too

    // A file in the way of a folder is an error naming it, and the system's reason.
    ASSERT_TRUE(writeBytes(dir.path("out/blocked"), "x"));
    EXPECT_EQ(messageOf([&] { folder.makeFolderOf(dir.path("out/blocked/1-2.png")); }),
              msg::CannotCreateDir.arg(dir.path("out/blocked")) + QStringLiteral("\r\nФайл уже существует"));
}

TEST(OutputFolder, LeftoversOfKilledRunsAreRemovedFromFoldersItUses)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/3"));
    // A process that has ended: its temporary file can only be a leftover.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const QString dead = dir.path(QStringLiteral("out/3/.1-1.png.tessaryx-%1.tmp").arg(child));
    const QString alive = dir.path(QStringLiteral("out/3/.1-2.png.tessaryx-%1.tmp").arg(getppid()));
    const QString userFile = dir.path("out/3/notes.tmp");
    for (const QString& f : {dead, alive, userFile})
        ASSERT_TRUE(writeBytes(f, "x"));
    OutputFolder folder(dir.path("out"));
    folder.makeFolderOf(dir.path("out/3/1-1.png"));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(alive));    // another run still at work
    EXPECT_TRUE(QFileInfo::exists(userFile));
}

}  // namespace
