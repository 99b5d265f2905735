// The window program's command line: what "tessaryx [PICTURE [POINTS]]" asks
// for, and the files it names opened with the same messages and questions as
// the "Открыть изображение" and "Загрузить точки" commands.
#include "app/main/app_info.h"
#include "app_test_util.h"
#include "app/main/command_line.h"
#include "app/points/point_editor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaryx {

namespace {

// Checks how the start arguments are parsed into an action, a picture, a points file or an error,
// along with the help and version texts, and how openStartFiles opens the named files in a shown
// MainWindow. The file tests share a fixture holding a temporary folder, a FakeUi and the window.
// They are declared in that order, so the FakeUi is the dialog service before the window exists
// and outlives it. Each file test reads the fake's recorded calls: none for a good start, one
// message for a bad picture, one error for a bad points file, and one question for a point off the
// picture, answered from the fake's queue.
TEST(StartArguments, WhatTheCommandLineAsksFor)
{
    // Each row gives the arguments after the program name and the expected request. The fields the
    // action does not use stay empty.
    struct Case {
        QStringList args;   // after the program's name
        StartAction action;
        QString picture;
        QString points;
        QString error;
    } cases[] = {
        {{}, StartAction::Open, "", "", ""},
        {{"map.png"}, StartAction::Open, "map.png", "", ""},
        {{"map.png", "map.csv"}, StartAction::Open, "map.png", "map.csv", ""},
        {{"--", "-odd.png", "--help"}, StartAction::Open, "-odd.png", "--help", ""},
        {{"-"}, StartAction::Open, "-", "", ""},
        {{"-h"}, StartAction::Help, "", "", ""},
        {{"map.png", "--help"}, StartAction::Help, "", "", ""},
        // Help and version answer before Qt took its own options out.
        {{"-style", "fusion", "--help"}, StartAction::Help, "", "", ""},
        {{"--version"}, StartAction::Version, "", "", ""},
        {{"--bogus", "map.png"}, StartAction::BadUsage, "", "", "неизвестный параметр: --bogus"},
        {{"a.png", "b.csv", "c.txt"}, StartAction::BadUsage, "", "", "лишний аргумент: c.txt"},
        {{""}, StartAction::BadUsage, "", "", "пустое имя файла"},
    };
    // "--" ends the options, so "-odd.png" and "--help" become file names, and a lone "-" is also
    // a file name. -h or --help gives Help even after a file. An unknown option, a third name or
    // an empty name is BadUsage with its own Russian error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The parser takes the full argument list starting with the program name, so one is put in
        // front.
        const StartRequest r = parseStartArguments(QStringList{"tessaryx"} + c.args);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.picture, c.picture);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(StartArguments, HelpNamesTheArgumentsAndVersionTheProgram)
{
    // Only the first line of the help is checked.
    EXPECT_TRUE(startHelpText().startsWith("Использование: tessaryx [параметры] [PICTURE [POINTS]]\n"));
    // The version text is the program name followed by programVersion.
    EXPECT_EQ(startVersionText(), "tessaryx " + programVersion());
}

class StartFilesTest : public ::testing::Test {
protected:
    // Each test starts with the window shown at 800 by 600 and exposed.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Writes bytes into a file in the temporary folder and returns its full path. It uses EXPECT
    // because gtest's ASSERT works only in void functions.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    bool loaded() const { return window.picture().isLoaded(); }
    int pointCount() const { return window.points().count(); }

    QTemporaryDir dir;
    FakeUi ui;
    MainWindow window;
};

TEST_F(StartFilesTest, PictureAndPointsOpenAsFromTheMenu)
{
    // A well-formed picture and points file open without any message or question.
    openStartFiles(window, samplePicturePath(), samplePointsPath());

    EXPECT_TRUE(ui.calls.empty());
    ASSERT_TRUE(loaded());
    // The stored name is made absolute, and the title shows only the file name before the program
    // title.
    EXPECT_EQ(window.picture().fileName(), QFileInfo(samplePicturePath()).absoluteFilePath());
    EXPECT_EQ(window.windowTitle(), "sample-map.png - " + kAppTitle);
    EXPECT_EQ(window.picture().size(), QSize(1200, 800));
    // Loading points puts the editor into linking mode.
    EXPECT_TRUE(window.points().isLinking());
    const std::vector<ControlPoint> expected = samplePoints();
    ASSERT_EQ(window.points().model().points().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only x and lat are compared, one pixel column and one geographic column, in file order.
        EXPECT_EQ(window.points().model().points()[i].x, expected[i].x);
        EXPECT_EQ(window.points().model().points()[i].lat, expected[i].lat);
    }
}

TEST_F(StartFilesTest, NamesRelativeToTheCurrentFolder)
{
    ASSERT_TRUE(writePicture(dir.filePath("plan.png"), QSize(100, 50), Qt::darkCyan));
    write("plan.csv", "10,20,37.5,55.5\r\n90,10,37.6,55.5\r\n90,40,37.6,55.4\r\n10,40,37.5,55.4\r\n");
    const QString before = QDir::currentPath();
    // Relative names are resolved against the current folder, so the test switches into the
    // temporary one.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    openStartFiles(window, "plan.png", "plan.csv");
    // The old folder is restored right after the call and before the checks, so later tests run in
    // the folder they expect.
    QDir::setCurrent(before);

    EXPECT_TRUE(ui.calls.empty());
    EXPECT_TRUE(loaded());
    EXPECT_EQ(pointCount(), 4);
}

TEST_F(StartFilesTest, PictureAloneAndNothingAtAll)
{
    // Empty names open nothing and leave the plain program title.
    openStartFiles(window, QString(), QString());
    EXPECT_FALSE(loaded());
    EXPECT_EQ(window.windowTitle(), kAppTitle);

    openStartFiles(window, samplePicturePath(), QString());
    EXPECT_TRUE(loaded());
    EXPECT_EQ(pointCount(), 0);
    // A picture without points does not start linking.
    EXPECT_FALSE(window.points().isLinking());
    EXPECT_TRUE(ui.calls.empty());
}

// A picture that does not open gets the dialog's message, and its points are not read.
TEST_F(StartFilesTest, BadPictureGivesTheOpenCommandsMessage)
{
    const QString kNotPicture =
        QStringLiteral("Не удалось открыть файл %1. Файл не является изображением или его формат не поддерживается.");
    const QString text = write("notes.png", "Это не картинка\n");
    // A missing file and a text file named .png give the same message, which names the file
    // without its folder.
    for (const QString& picture : {dir.filePath("missing.png"), text}) {
        SCOPED_TRACE(picture.toStdString());
        // Calls are cleared for each row, so the single-call check covers only this attempt.
        ui.calls.clear();
        openStartFiles(window, picture, samplePointsPath());
        ASSERT_EQ(ui.calls.size(), 1u);
        EXPECT_EQ(ui.calls[0].kind, "message");
        EXPECT_EQ(ui.calls[0].caption, "Открытие изображения");
        EXPECT_EQ(ui.calls[0].text, kNotPicture.arg(QFileInfo(picture).fileName()));
        EXPECT_EQ(ui.calls[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(loaded());
        // The points file is a good one, so zero points shows it was not read after the picture
        // failed.
        EXPECT_EQ(pointCount(), 0);
    }
}

TEST_F(StartFilesTest, BadPointFileIsReportedAndThePictureStays)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // empty: the file is not written
        QString says;       // a part of the error shown
    } cases[] = {
        {"missing.csv", {}, "missing.csv"},
        {"points.dat", "10,20,37.5,55.5\r\n", "Неизвестный формат файла точек (нужен .txt, .csv или .xml): "},
        {"broken.csv", "10,20,37.5,abc\r\n", "broken.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.calls.clear();
        const QString points = c.bytes.isEmpty() ? dir.filePath(c.name) : write(c.name, c.bytes);
        openStartFiles(window, samplePicturePath(), points);
        // Each bad points file gives exactly one error and no other dialog, and the picture opened
        // just before stays loaded under its absolute name.
        ASSERT_EQ(ui.count("error"), 1);
        EXPECT_EQ(ui.calls.size(), 1u);
        EXPECT_TRUE(ui.last("error")->text.contains(c.says)) << ui.last("error")->text.toStdString();
        EXPECT_TRUE(loaded());
        EXPECT_EQ(window.picture().fileName(), QFileInfo(samplePicturePath()).absoluteFilePath());
    }
}

// A point outside the picture brings the load command's question.
TEST_F(StartFilesTest, PointOutsideThePictureIsAskedAbout)
{
    // The second point, (1300, 900), lies outside the 1200 by 800 sample picture.
    const QString points = write("p.csv", "200,80,37.25,56\r\n1300,900,38.25,56\r\n200,720,37.25,55.5\r\n");
    // Yes is queued as the answer to the question about that point.
    ui.answers = {QMessageBox::Yes};
    openStartFiles(window, samplePicturePath(), points);

    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->caption, "Загрузка точек привязки");
    EXPECT_TRUE(ui.last("ask")->text.startsWith("Координаты точки (1300, 900) выходят за границы изображения."));
    ASSERT_EQ(pointCount(), 3);
    // After Yes the point is kept but moved to the last pixel, 1199 by 799, one less than each
    // side of the picture.
    EXPECT_EQ(window.points().model().points()[1].x, 1199);
    EXPECT_EQ(window.points().model().points()[1].y, 799);
}

}  // namespace

}  // namespace tessaryx
