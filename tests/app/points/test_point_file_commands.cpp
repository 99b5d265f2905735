// Point files from the main window: the open and save dialogs, the question
// for points outside the picture, the format by extension or by file type,
// and the offer to save before another picture replaces the points.
#include "app_test_util.h"
#include "app/points/point_file_commands.h"
#include "app/points/point_history.h"
#include "app/points/point_markers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

class PointFilesWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showWithPicture(QSize(800, 600), QSize(100, 50), Qt::darkCyan));
    }

    // A 100 x 50 picture.
    void openPicture(const QString& name) { PictureWindowTest::openPicture(name, QSize(100, 50), Qt::darkCyan); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    QByteArray read(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Loads through the command, the way the user does.
    void load(const QString& path)
    {
        ui.files.push_back(path);
        trigger(*w, Command::LoadPoints);
    }
    struct Seen {
        int n, x, y;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> rows() const
    {
        std::vector<Seen> r;
        for (const ControlPoint& p : model->points())
            r.push_back({p.number, p.x, p.y});
        return r;
    }
};

const QString kQuestion = "Координаты точки (%1, %2) выходят за границы изображения. "
                          "Поставить точку на границе изображения?";

} // namespace

TEST_F(PointFilesWindow, EachFormatLoadsWithTheOutOfPictureQuestion)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<Seen> yes;   // answers: Yes to the first question, No to the second
        int current;
    };
    const Case cases[] = {
        {"p.csv", "10,20,37.5,55.5\r\n100,10,1,1\r\n150,60,2,2\r\n5,5,3,3\r\n",
         {{1, 10, 20}, {2, 99, 10}, {3, 5, 5}}, 0},
        {"p.txt",
         "[GCP0]\nPixel=10\nLine=20\nX=37,5\nY=55.5\n[GCP1]\nPixel=100\nLine=10\nX=1\nY=1\n"
         "[GCP2]\nPixel=150\nLine=60\nX=2\nY=2\n[GCP3]\nPixel=5\nLine=5\nX=3\nY=3\n",
         {{1, 10, 20}, {2, 99, 10}, {4, 5, 5}}, 2},
        {"p.xml",
         "<any><a x=\"10\" y=\"20\" long=\"37.5\" lat=\"55.5\"/><b x=\"100\" y=\"10\" long=\"1\" lat=\"1\"/>"
         "<c x=\"150\" y=\"60\" long=\"2\" lat=\"2\"/><d x=\"5\" y=\"5\" long=\"3\" lat=\"3\"/></any>",
         {{1, 10, 20}, {2, 99, 10}, {3, 5, 5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->points().setLinking(false);
        ui.calls.clear();
        ui.answers = {QMessageBox::Yes, QMessageBox::No};
        load(write(c.name, c.text));
        EXPECT_EQ(ui.count("error"), 0);
        ASSERT_EQ(ui.count("ask"), 2);
        EXPECT_EQ(ui.calls[1].caption, "Загрузка точек привязки");
        EXPECT_EQ(ui.calls[1].text, kQuestion.arg(100).arg(10));
        EXPECT_EQ(ui.calls[2].text, kQuestion.arg(150).arg(60));
        EXPECT_EQ(rows(), c.yes);
        EXPECT_DOUBLE_EQ(*model->point(0).lon, 37.5);
        EXPECT_EQ(w->points().currentRow(), c.current);
        // The current point's marker is the one highlighted, and the only one.
        EXPECT_EQ(view->overlays()->chosenItems(), QList<OverlayItem*>{w->points().markers().markerOf(c.current)});
        EXPECT_TRUE(w->points().isLinking());
        EXPECT_EQ(markerCount(), 3);
    }
}

TEST_F(PointFilesWindow, NegativeCoordinatesGoToTheLeftAndTopBorder)
{
    ui.answers = {QMessageBox::Yes};
    load(write("n.csv", "-5,-3,1,1\r\n"));
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->text, kQuestion.arg(-5).arg(-3));
    EXPECT_EQ(rows(), (std::vector<Seen>{{1, 0, 0}}));
}

TEST_F(PointFilesWindow, LoadingReplacesPointsAndEndsAddMode)
{
    w->points().setLinking(true);
    w->points().appendPoint({1, 1, 1, std::nullopt, std::nullopt});
    w->points().appendPoint({2, 2, 2, std::nullopt, std::nullopt});
    trigger(*w, Command::AddPoint);
    load(write("r.csv", "7,8,1,2\r\n"));
    EXPECT_FALSE(w->points().isAdding());
    EXPECT_EQ(rows(), (std::vector<Seen>{{1, 7, 8}}));
    EXPECT_EQ(markerCount(), 1);
}

TEST_F(PointFilesWindow, ReadErrorIsShownAndThePointsStayAsTheyWere)
{
    // A file that fails half-way loads nothing: the table keeps what it had,
    // whatever kind of file and wherever it fails.
    load(write("good.csv", "1,2,3,4\r\n9,8,7,6\r\n"));
    const std::vector<Seen> good{{1, 1, 2}, {2, 9, 8}};
    ASSERT_EQ(rows(), good);
    const std::pair<const char*, QByteArray> broken[] = {
        {"bad.csv", "11,12,3,4\r\n5,6,x,8\r\n"},
        {"bad.txt", "[GCP0]\r\nPixel=11\r\nLine=12\r\nX=3\r\nY=4\r\n[GCP1]\r\nPixel=x\r\nLine=8\r\nX=37\r\nY=56\r\n"},
        {"bad.xml", "<?xml version=\"1.0\"?><points><point><x>11</x></point><broken"},
    };
    for (const auto& [name, bytes] : broken) {
        ui.calls.clear();
        load(write(name, bytes));
        EXPECT_EQ(ui.count("error"), 1) << name;
        EXPECT_EQ(rows(), good) << name;
        EXPECT_FALSE(model->isBatching());
    }

    // A file of another kind loads nothing and says nothing.
    ui.calls.clear();
    load(write("p.dat", "9,9,9,9\r\n"));
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(rows(), good);

    // What the readers refuse rather than guess reaches the user as it is.
    const std::pair<const char*, QByteArray> refused[] = {
        {"comma.csv", "20,8,37,25,56,0\r\n"},
        {"pixel.txt", "[GCP0]\r\nPixel=20.5\r\nLine=8\r\nX=37\r\nY=56\r\n"},
    };
    for (const auto& [name, bytes] : refused) {
        ui.calls.clear();
        load(write(name, bytes));
        ASSERT_EQ(ui.count("error"), 1) << name;
        const QString text = ui.calls.back().text;
        EXPECT_TRUE(text.contains(name) && (text.contains("строка 1: 6 полей") || text.contains("[GCP0] (точка 1)")))
            << qPrintable(text);
    }
}

TEST_F(PointFilesWindow, SaveFormatByExtensionOrByFileType)
{
    load(write("in.csv", "1,2,37.5,55.5\r\n3,4,-1,-1\r\n"));
    const QByteArray csv = "1,2,37.5,55.5\r\n3,4,-1,-1\r\n";
    struct Case {
        const char* typed;
        const char* filter;
        const char* written;   // file that must appear
        QByteArray start;
    };
    const Case cases[] = {
        {"a.XML", "Текстовый файл (*.txt)", "a.XML", "<gcps>\r\n<gcp order=\"0\""},
        {"b.csv", "XML (*.xml)", "b.csv", csv},
        {"c", "XML (*.xml)", "c.xml", "<gcps>\r\n"},
        {"d", "CSV (*.csv)", "d.csv", csv},
        {"e", "Текстовый файл (*.txt)", "e.txt", "[GCP0]\r\nPixel=1\r\n"},
        // Not a point file's extension: the type chosen decides, its extension is added.
        {"pts4.dat", "CSV (*.csv)", "pts4.dat.csv", csv},
        {"f.points", "Текстовый файл (*.txt)", "f.points.txt", "[GCP0]\r\nPixel=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.files.push_back(dir.filePath(c.typed));
        ui.filters.push_back(c.filter);
        trigger(*w, Command::SavePoints);
        EXPECT_TRUE(read(c.written).startsWith(c.start)) << read(c.written).constData();
    }
    EXPECT_EQ(ui.last("save")->text, "Текстовый файл (*.txt);;XML (*.xml);;CSV (*.csv)");

    EXPECT_FALSE(QFile::exists(dir.filePath("pts4.dat")));
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(model->count(), 2);   // saving leaves the points as they were

    // What was saved under an added extension loads again.
    load(dir.filePath("pts4.dat.csv"));
    EXPECT_EQ(rows(), (std::vector<Seen>{{1, 1, 2}, {2, 3, 4}}));
}

TEST_F(PointFilesWindow, FailedSaveIsReported)
{
    load(write("in.csv", "1,2,3,4\r\n"));
    ui.files.push_back(dir.filePath("no/such/folder/p.txt"));
    trigger(*w, Command::SavePoints);
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("p.txt"));
    EXPECT_FALSE(model->isBatching());
}

TEST_F(PointFilesWindow, OfferToSaveOnlyUnsavedPointsBeforeAnotherPicture)
{
    // Points just loaded are in their file: nothing to ask.
    load(write("first.csv", "1,2,3,4\r\n"));
    ui.calls.clear();
    openPicture("first.png");
    EXPECT_EQ(ui.count("ask"), 0);
    EXPECT_EQ(model->count(), 0);

    // An edit undone leaves the points as loaded: nothing to ask either.
    load(write("in.csv", "1,2,3,4\r\n5,6,7,8\r\n"));
    w->points().history().addPoint({3, 9, 9, std::nullopt, std::nullopt});
    w->points().history().undo();
    ui.calls.clear();
    ui.answers = {QMessageBox::Cancel};
    openPicture("second.png");
    EXPECT_EQ(ui.count("ask"), 0);
    load(write("in.csv", "1,2,3,4\r\n5,6,7,8\r\n"));

    // An edit since the load is asked about; Cancel keeps picture and points.
    w->points().history().addPoint({3, 9, 9, 5.0, 6.0});
    ui.calls.clear();
    ui.answers = {QMessageBox::Cancel};
    openPicture("second.png");
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->text, "Точки привязки не были сохранены. Сохранить точки? ");
    EXPECT_EQ(model->count(), 3);

    // Yes shows the save dialog, the points are written, then the new picture replaces them.
    ui.answers = {QMessageBox::Yes};
    ui.files.push_back(dir.filePath("kept"));
    ui.filters.push_back("CSV (*.csv)");
    openPicture("second.png");
    EXPECT_EQ(read("kept.csv"), "1,2,3,4\r\n5,6,7,8\r\n9,9,5,6\r\n");
    EXPECT_EQ(model->count(), 0);
    EXPECT_EQ(markerCount(), 0);
    EXPECT_FALSE(w->points().isLinking());

    // Points saved are in their file too: the next picture asks nothing.
    load(write("in2.csv", "1,2,3,4\r\n"));
    w->points().history().addPoint({2, 9, 9, 5.0, 6.0});
    ui.files.push_back(dir.filePath("saved.csv"));
    trigger(*w, Command::SavePoints);
    EXPECT_EQ(read("saved.csv"), "1,2,3,4\r\n9,9,5,6\r\n");
    ui.calls.clear();
    openPicture("third.png");
    EXPECT_EQ(ui.count("ask"), 0);
    EXPECT_EQ(model->count(), 0);

    // A save that fails stops the opening, so the points are not lost.
    load(write("in2.csv", "1,2,3,4\r\n"));
    w->points().history().addPoint({2, 9, 9, std::nullopt, std::nullopt});
    ui.calls.clear();
    ui.answers = {QMessageBox::Yes};
    ui.files.push_back(dir.filePath("no/such/folder/p.txt"));
    try {
        w->openPicture(dir.filePath("map.png"));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(model->count(), 2);
}

// The point file dialogs start where the last point file was, before any in the picture's folder.
TEST_F(PointFilesWindow, DialogsStartInTheFolderUsedLast)
{
    QSettings().remove("PointsFolder");
    trigger(*w, Command::LoadPoints);
    ASSERT_EQ(ui.count("open"), 1);
    EXPECT_EQ(ui.last("open")->dir, dir.path());

    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QFile f(other.filePath("p.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1,2,3,4\r\n");
    f.close();
    load(other.filePath("p.csv"));
    ASSERT_EQ(model->count(), 1);
    trigger(*w, Command::LoadPoints);
    EXPECT_EQ(ui.last("open")->dir, other.path());
    trigger(*w, Command::SavePoints);
    EXPECT_EQ(ui.last("save")->dir, other.path());
}

TEST_F(PointFilesWindow, AddedExtensionDoesNotReplaceAFileUnasked)
{
    load(write("in.csv", "1,2,3,4\r\n"));
    write("old.xml", "precious");
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ui.calls.clear();
        ui.answers = {answer};
        ui.files.push_back(dir.filePath("old"));
        ui.filters.push_back("XML (*.xml)");
        trigger(*w, Command::SavePoints);
        ASSERT_EQ(ui.count("ask"), 1);
        EXPECT_TRUE(ui.last("ask")->text.startsWith("old.xml уже существует."));
        EXPECT_EQ(read("old.xml").startsWith("<gcps>"), answer == QMessageBox::Yes);
    }
    // The same for an extension added to a name with another one.
    write("pts.dat.txt", "precious");
    ui.calls.clear();
    ui.answers = {QMessageBox::No};
    ui.files.push_back(dir.filePath("pts.dat"));
    ui.filters.push_back("Текстовый файл (*.txt)");
    trigger(*w, Command::SavePoints);
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_TRUE(ui.last("ask")->text.startsWith("pts.dat.txt уже существует."));
    EXPECT_EQ(read("pts.dat.txt"), "precious");
}

TEST_F(PointFilesWindow, MarkersAreOnTheirPointsAfterLoadingAndAfterRenumbering)
{
    // Every point's marker sits on its point, carries its number and can be picked and moved.
    const PointMarkers& markers = w->points().markers();
    auto expectMarkersOnPoints = [&] {
        ASSERT_EQ(markerCount(), model->count());
        for (int i = 0; i < model->count(); ++i) {
            SCOPED_TRACE(i);
            const ControlPoint& p = model->point(i);
            const PointMarkerItem* marker = markers.markerOf(i);
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->scene(), view->overlays());
            EXPECT_EQ(marker->corners(), pointBox(p.x, p.y));
            EXPECT_EQ(marker->number(), p.number);
            EXPECT_EQ(marker->style(), PointMarkers::kStyle);
        }
    };
    load(write("six.csv", "1,1,1,1\r\n20,10,2,2\r\n30,40,3,3\r\n99,49,4,4\r\n0,49,5,5\r\n50,25,6,6\r\n"));
    ASSERT_EQ(rows(), (std::vector<Seen>{{1, 1, 1}, {2, 20, 10}, {3, 30, 40}, {4, 99, 49}, {5, 0, 49}, {6, 50, 25}}));
    expectMarkersOnPoints();

    // A marker knocked off its point in the view alone is put back by the renumbering.
    markers.markerOf(4)->setCorners(pointBox(60, 5));
    markers.markerOf(5)->setStyle(OverlayStyles());
    w->points().setCurrentRowQuietly(1);
    ui.answers = {QMessageBox::Yes};
    trigger(*w, Command::DeletePoint);
    EXPECT_EQ(rows(), (std::vector<Seen>{{1, 1, 1}, {2, 30, 40}, {3, 99, 49}, {4, 0, 49}, {5, 50, 25}}));
    EXPECT_FALSE(model->isBatching());
    expectMarkersOnPoints();
}

}  // namespace tessaryx
