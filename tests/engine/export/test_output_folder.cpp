// The run's output folder: names kept inside it, symbolic links refused, files
// written under a temporary name and renamed, and only what the run created
// removed again.
#include "engine_test_util.h"
#include "engine/export/export_error.h"
#include "engine/text/messages.h"
#include "engine/io/file_system.h"
#include "engine/export/output_folder.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaryx;
using namespace tessaryx::test_util;

namespace {

// Runs the action and returns the message of the ExportError it throws, or an empty string when it
// returns normally. Any other exception passes through, so an empty result always means the action
// did not fail with an ExportError.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ExportError& e) {
        return e.message();
    }
    return QString();
}

// Each case pairs a requested name with where it must land under the folder, or with an empty
// string meaning fileInside must throw. Backslashes act as separators, and a leading slash does
// not escape the folder. A name whose ".." climbs above the folder, or that resolves to the folder
// itself, is refused.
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
    // Worked example: "10/../3-4.png" cleans to "3-4.png", so the expected path is out +
    // "/3-4.png". "10/.." cleans to the folder itself and is refused.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // An empty inside string starts with '\0', so dereferencing the pointer picks the refusal
        // branch.
        if (*c.inside) {
            EXPECT_EQ(folder.fileInside(name), out + QLatin1Char('/') + QString::fromUtf8(c.inside)) << c.name;
        } else {
            const QString message = messageOf([&] { folder.fileInside(name); });
            // The refusal message must name the folder in native separators and begin with the
            // literal prefix checked on the next line.
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(out))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.startsWith(QStringLiteral("Файл "))) << c.name;
        }
    }
    // A relative folder is made absolute against the current directory and then cleaned, so
    // "rel/../x" becomes currentPath + "/x".
    EXPECT_EQ(OutputFolder(QStringLiteral("rel/../x")).path(), QDir::cleanPath(QDir::currentPath() + "/x"));
}

// The setup makes out/9 a link to another folder, out/10/1-2.png a link to a user's file, and
// linked-out a link to out itself.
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
    // checkTarget returns false for a name not yet taken and true for an existing regular file. A
    // link anywhere below the folder makes it throw instead.
    EXPECT_FALSE(folder.checkTarget(dir.path("out/10/3-4.png")));
    ASSERT_TRUE(writeBytes(dir.path("out/10/5-6.png"), "old tile"));
    EXPECT_TRUE(folder.checkTarget(dir.path("out/10/5-6.png")));
    // A linked folder on the way is reported by the link's own path, not by its target. This holds
    // whether the file sits directly in it or deeper, as with out/9/sub.
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/9/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/9")));
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/9/sub/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/9")));
    // A final component that is itself a link is refused too, so replacing that name could not
    // write through to the user's file.
    EXPECT_EQ(messageOf([&] { folder.checkTarget(dir.path("out/10/1-2.png")); }),
              msg::LinkOnPath.arg(dir.path("out/10/1-2.png")));
    // The output folder itself may be reached through a link: that is the user's choice.
    OutputFolder linked(dir.path("linked-out"));
    // Only components below the output folder are checked. The folder path the user gave is not,
    // so this returns false rather than throwing.
    EXPECT_FALSE(linked.checkTarget(dir.path("linked-out/10/3-4.png")));
    // No check touched the file behind the links.
    EXPECT_EQ(readBytes(dir.path("elsewhere/precious.png")), QByteArray("user's file"));
}

// Every file under root, links and the work folder's files included, as
// relative path -> bytes (a link as "-> target").
std::map<QString, QByteArray> contentsUnder(const QString& root)
{
    // Keyed by relative path, the map is a sorted snapshot, so a whole tree can be compared in one
    // EXPECT_EQ.
    std::map<QString, QByteArray> out;
    // Hidden and System are included so the run's work folder and link entries are listed.
    // Subdirectories makes the walk recursive.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        // isSymLink is tested before isFile because isFile follows links. A link is recorded by
        // its target and never read through. Directories match neither branch and are not
        // recorded, so an empty folder left behind does not show up here.
        if (info.isSymLink())
            out[rel] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isFile())
            out[rel] = readBytes(info.filePath());
    }
    return out;
}

// Both the empty name and a name of only spaces are rejected by the constructor itself, before any
// open.
TEST(OutputFolder, EmptyFolderNameIsRefused)
{
    for (const char* dir : {"", "  "})
        EXPECT_EQ(messageOf([&] { OutputFolder folder{QString::fromUtf8(dir)}; }), msg::NoOutputFolder) << dir;
}

// The same run is done twice, first undone and then committed, to show what each leaves in the
// folder.
TEST(OutputFolder, FilesAreRenamedIntoPlaceAndOnlyNewOnesAreRemoved)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/5"));
    ASSERT_TRUE(writeBytes(dir.path("out/5/old.png"), "user's"));
    const QString fresh = dir.path("out/6/7/1-2.png");
    const QString old = dir.path("out/5/old.png");
    {
        OutputFolder folder(dir.path("out"));
        // Passing true with {old} permits replacing and lists old as a file that will be replaced.
        // The checks below show that its original content is kept aside so undo can restore it.
        folder.open(true, {old});
        folder.writeFile(fresh, "new tile");
        folder.writeFile(old, "replaced");
        EXPECT_EQ(readBytes(fresh), QByteArray("new tile"));
        EXPECT_EQ(readBytes(old), QByteArray("replaced"));
        // Only fresh counts as created, because old existed before the run. Created folders are
        // listed deepest first, out/6/7 before out/6, which is the order in which they can be
        // removed.
        EXPECT_EQ(folder.createdFiles(), QStringList{fresh});
        EXPECT_EQ(folder.createdFolders(), (QStringList{dir.path("out/6/7"), dir.path("out/6")}));
        // 6 is the size of "user's", the original content of old that was kept aside.
        EXPECT_EQ(folder.keptBytes(), 6);
        EXPECT_TRUE(folder.undo());
    }
    // Undone: the replaced file is back, what the run made is gone, and so is its work folder.
    EXPECT_EQ(contentsUnder(dir.path("out")), (std::map<QString, QByteArray>{{"5/old.png", "user's"}}));
    // contentsUnder skips empty folders, so this listing, with hidden entries included, is what
    // proves the work folder and out/6 were removed as well.
    EXPECT_EQ(QDir(dir.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"5"});

    {
        OutputFolder folder(dir.path("out"));
        folder.open(true, {old});
        folder.writeFile(fresh, "new tile");
        folder.writeFile(old, "replaced");
        // commit keeps the new contents and drops the kept-aside copy. The tree check below shows
        // no work-folder file survives.
        EXPECT_TRUE(folder.commit());
    }
    // Done: the new files stay and nothing kept aside is left behind.
    EXPECT_EQ(contentsUnder(dir.path("out")),
              (std::map<QString, QByteArray>{{"5/old.png", "replaced"}, {"6/7/1-2.png", "new tile"}}));
}

// The run is opened and written to but neither committed nor undone. Destroying the folder object
// must undo it.
TEST(OutputFolder, AnUnfinishedRunIsUndoneWhenItsFolderGoes)
{
    TempFolder dir;
    {
        OutputFolder folder(dir.path("a/out"));
        folder.open(false);
        folder.writeFile(dir.path("a/out/1/2.png"), "x");
    }
    // The parent folder "a" goes too, since it did not exist before the run.
    EXPECT_FALSE(QFileInfo::exists(dir.path("a")));  // made by the run, so removed with it
}

TEST(OutputFolder, ANameTakenDuringTheRunIsNotReplacedUnlessAsked)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/3"));
    OutputFolder folder(dir.path("out"));
    EXPECT_FALSE(folder.checkTarget(dir.path("out/3/1.png")));
    // With overwrite off, a name taken after the checks is still refused when it is written.
    folder.open(false);
    // Someone puts a file there after the checks.
    ASSERT_TRUE(writeBytes(dir.path("out/3/1.png"), "user's"));
    // The message counts one file and names it. The user's file keeps its bytes, and undo leaves
    // it in place because the run did not create it.
    EXPECT_EQ(messageOf([&] { folder.writeFile(dir.path("out/3/1.png"), "tile"); }),
              msg::ExistingTileFiles.arg(1).arg(dir.path("out/3/1.png")));
    EXPECT_EQ(readBytes(dir.path("out/3/1.png")), QByteArray("user's"));
    EXPECT_TRUE(folder.undo());
    EXPECT_EQ(contentsUnder(dir.path("out")), (std::map<QString, QByteArray>{{"3/1.png", "user's"}}));
}

// Links put in after the checks: a folder swapped for a link is refused when
// it is written through, a link with a tile's name is replaced as a name (and
// put back), never followed.
TEST(OutputFolder, LinksSwappedInAfterTheChecksAreNeverFollowed)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/10"));
    QDir().mkpath(dir.path("elsewhere"));
    ASSERT_TRUE(writeBytes(dir.path("elsewhere/1.png"), "user's"));
    // The same swap is tried without and with overwrite. The links are cleared at the end of each
    // pass so both passes start from the same tree.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        OutputFolder folder(dir.path("out"));
        EXPECT_FALSE(folder.checkTarget(dir.path("out/10/1.png")));
        EXPECT_FALSE(folder.checkTarget(dir.path("out/11/1.png")));
        folder.open(overwrite);
        // Swapped in between the checks and the writes.
        ASSERT_TRUE(QFile::link(dir.path("elsewhere"), dir.path("out/11")));
        ASSERT_TRUE(QFile::link(dir.path("elsewhere/1.png"), dir.path("out/10/1.png")));
        EXPECT_EQ(messageOf([&] { folder.writeFile(dir.path("out/11/1.png"), "tile"); }),
                  msg::LinkOnPath.arg(dir.path("out/11")));
        // With overwrite, the link is replaced as a name: the result is a plain file and
        // elsewhere/1.png is untouched. Without overwrite, the link counts as a taken name.
        const QString message = messageOf([&] { folder.writeFile(dir.path("out/10/1.png"), "tile"); });
        if (overwrite) {
            EXPECT_EQ(message, QString());
            EXPECT_FALSE(QFileInfo(dir.path("out/10/1.png")).isSymLink());
            EXPECT_EQ(readBytes(dir.path("out/10/1.png")), QByteArray("tile"));
        } else {
            EXPECT_EQ(message, msg::ExistingTileFiles.arg(1).arg(dir.path("out/10/1.png")));
        }
        EXPECT_EQ(contentsUnder(dir.path("elsewhere")), (std::map<QString, QByteArray>{{"1.png", "user's"}}));
        // undo puts the link itself back with its old target, rather than a copy of what it
        // pointed to.
        EXPECT_TRUE(folder.undo());
        // The link is back as it was.
        EXPECT_EQ(QFileInfo(dir.path("out/10/1.png")).symLinkTarget(), dir.path("elsewhere/1.png"));
        QFile::remove(dir.path("out/10/1.png"));
        QFile::remove(dir.path("out/11"));
    }
    EXPECT_EQ(contentsUnder(dir.path("elsewhere")), (std::map<QString, QByteArray>{{"1.png", "user's"}}));
}

// A run killed after it replaced files leaves its journal; the next run into
// the folder (even one that only checks) puts the files back first.
TEST(OutputFolder, WhatAKilledRunReplacedIsPutBackByTheNext)
{
    TempFolder dir;
    QDir().mkpath(dir.path("out/4"));
    std::map<QString, QByteArray> before;
    QStringList replacing;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("4/%1.png").arg(i);
        before[name] = "user's " + QByteArray::number(i);
        ASSERT_TRUE(writeBytes(dir.path("out/" + name), before[name]));
        replacing << dir.path("out/" + name);
    }
    for (const bool onlyChecks : {false, true}) {
        SCOPED_TRACE(onlyChecks);
        // The run happens in a forked child killed with SIGKILL, so no destructor or undo runs.
        // The parent then sees exactly what a crash leaves behind.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFolder folder(dir.path("out"));
            folder.open(true, replacing);
            // Three of the five replaceable files are overwritten and 5/0.png is created new, so
            // the journal holds both replacements and a creation.
            for (int i = 0; i < 3; ++i)
                folder.writeFile(dir.path(QStringLiteral("out/4/%1.png").arg(i)), "new");
            folder.writeFile(dir.path("out/5/0.png"), "new");
            raise(SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The journal outlives the kill and the overwritten content is still in place. Recovery is
        // therefore left to the next folder object.
        ASSERT_TRUE(QFileInfo(dir.path("out/" + OutputFolder::workFolderName() + "/" + OutputFolder::journalName()))
                        .isFile());
        EXPECT_EQ(readBytes(dir.path("out/4/0.png")), QByteArray("new"));
        OutputFolder next(dir.path("out"));
        // Both lockExisting and open first restore what the journal recorded, before doing
        // anything else.
        if (onlyChecks)
            next.lockExisting();
        else
            next.open(false);
        std::map<QString, QByteArray> expected = before;
        expected["5/0.png"] = "new";  // a file the killed run created is no one's to put back
        EXPECT_EQ(contentsUnder(dir.path("out")), expected);
        // Removed so the next pass starts from the same files as before.
        QFile::remove(dir.path("out/5/0.png"));
    }
}

// While first holds the folder after open, a second object is refused with FolderInUse, whether it
// only locks or opens.
TEST(OutputFolder, OneRunAtATimeInAFolder)
{
    TempFolder dir;
    OutputFolder first(dir.path("out"));
    first.open(false);
    for (const bool onlyChecks : {false, true}) {
        OutputFolder second(dir.path("out"));
        EXPECT_EQ(messageOf([&] { onlyChecks ? second.lockExisting() : second.open(false); }),
                  msg::FolderInUse.arg(dir.path("out")))
            << onlyChecks;
    }
    first.writeFile(dir.path("out/1.png"), "x");
    EXPECT_TRUE(first.commit());
    OutputFolder later(dir.path("out"));
    // commit does not release the hold. As long as first exists, a later run into the folder is
    // still refused.
    EXPECT_EQ(messageOf([&] { later.open(false); }), msg::FolderInUse.arg(dir.path("out")));  // first still holds it
}

// A path component that is a regular file gives CannotCreateDir for that path, followed by a line
// break and PathIsAFile. open, lockExisting and writeFile all report it the same way.
TEST(OutputFolder, NamesTakenByFilesAreNamedAsSuch)
{
    TempFolder dir;
    ASSERT_TRUE(writeBytes(dir.path("file"), "x"));
    QDir().mkpath(dir.path("out"));
    ASSERT_TRUE(writeBytes(dir.path("out/blocked"), "x"));
    const QString isFile = QStringLiteral("\r\n") + msg::PathIsAFile;
    OutputFolder onFile(dir.path("file"));
    EXPECT_EQ(messageOf([&] { onFile.open(false); }), msg::CannotCreateDir.arg(dir.path("file")) + isFile);
    EXPECT_EQ(messageOf([&] { onFile.lockExisting(); }), msg::CannotCreateDir.arg(dir.path("file")) + isFile);
    OutputFolder below(dir.path("file/out"));
    EXPECT_EQ(messageOf([&] { below.open(false); }), msg::CannotCreateDir.arg(dir.path("file/out")) + isFile);
    OutputFolder folder(dir.path("out"));
    folder.open(false);
    EXPECT_EQ(messageOf([&] { folder.writeFile(dir.path("out/blocked/1-2.png"), "x"); }),
              msg::CannotCreateDir.arg(dir.path("out/blocked")) + isFile);
}

TEST(OutputFolder, LongestNamesAndNamesThatAreNoUtf8)
{
    TempFolder dir;
    // 251 + 4 ASCII characters make 255 bytes in UTF-8, the length the trailing comment names as
    // NAME_MAX.
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".png");  // 255 bytes, NAME_MAX
    // These bytes are not valid UTF-8. pathFromBytes turns them into text that pathToBytes maps
    // back to the same bytes.
    const QByteArray odd("out\xff\xfe");
    const QString oddFolder = dir.path(pathFromBytes(odd));
    OutputFolder folder(oddFolder);
    folder.open(true);
    folder.writeFile(oddFolder + "/1/" + longName, "long");
    folder.writeFile(oddFolder + "/" + pathFromBytes("\xe0\xe1.png"), "cp1251");
    EXPECT_TRUE(folder.commit());
    // The files are checked with raw stat on the byte path, so the result does not depend on how
    // Qt encodes names.
    const QByteArray root = QFile::encodeName(dir.root()) + "/" + odd;
    struct stat st {};
    EXPECT_EQ(::stat((root + "/1/" + longName.toUtf8()).constData(), &st), 0);
    EXPECT_EQ(::stat((root + "/\xe0\xe1.png").constData(), &st), 0);
    // Qt's own removal would look for the folder under another name.
    std::filesystem::remove_all(std::filesystem::path(root.toStdString()));
}

TEST(FileNameBytes, EveryByteSequenceSurvivesTheRoundTrip)
{
    const struct {
        QByteArray bytes;
        QString text;  // empty: only the round trip is checked
    } cases[] = {
        {"plain/ascii.png", QStringLiteral("plain/ascii.png")},
        {"\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0", QStringLiteral("карта")},
        {"\xf0\x9f\x97\xba", QString::fromUtf8("\xf0\x9f\x97\xba")},
        {"out\xff\xfe", QStringLiteral("out") + QChar(0xDCFF) + QChar(0xDCFE)},
        {"\xea\xe0\xf0\xf2\xe0", {}},          // cp1251
        {"\xc0\xaf", {}},                      // overlong "/"
        {"\xed\xb2\x80", {}},                  // an encoded surrogate
        {"\xf4\x90\x80\x80", {}},              // past U+10FFFF
        {"\xe2\x82", {}},                      // cut short
    };
    for (const auto& c : cases) {
        // The exact text is compared only where a case gives one, but the round trip back to the
        // original bytes is checked for every case.
        const QString text = pathFromBytes(c.bytes);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text) << c.bytes.toHex().constData();
        }
        EXPECT_EQ(pathToBytes(text), c.bytes) << c.bytes.toHex().constData();
    }
    // As with 0xFF and 0xFE above, each byte that cannot be decoded becomes 0xDC00 plus its value:
    // 0xC0 gives U+DCC0 and 0xAF gives U+DCAF.
    EXPECT_EQ(pathFromBytes("\xc0\xaf"), QString() + QChar(0xDCC0) + QChar(0xDCAF));
}

}  // namespace
