// Point files from the main window: the open and save dialogs, the question
// for points outside the picture, the format by extension or by file type,
// and the offer to save before another picture replaces the points.
#include "apptestutil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test starts with an 800 by 600 window showing a 100 by 50 picture, so valid picture
// coordinates are x 0 to 99 and y 0 to 49.
class PointFilesWindow : public PictureWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowWithPicture(QSize(800, 600), QSize(100, 50), Qt::darkCyan));
    }

    // A 100 x 50 picture.
    void OpenPicture(const QString& name) { PictureWindowTest::OpenPicture(name, QSize(100, 50), Qt::darkCyan); }
    // Writes the given bytes under a name in the temporary folder and returns the full path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    // Returns "<missing>" when the file cannot be opened, so a comparison fails visibly instead of
    // matching empty contents.
    QByteArray Read(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Loads through the command, the way the user does.
    void Load(const QString& path)
    {
        // The queued path answers the load dialog. updateActions runs first because triggering a
        // disabled QAction does nothing.
        ui.files.push_back(path);
        w->updateActions();
        w->aLoadPoints->trigger();
    }
    // One table row reduced to its number and picture coordinates; the defaulted equality lets
    // whole row lists be compared at once.
    struct TSeen {
        int n, x, y;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> Rows() const
    {
        std::vector<TSeen> r;
        for (int i = 0; i < table->RecordCount(); ++i)
            r.push_back({table->Row(i).Number, table->Row(i).imgx, table->Row(i).imgy});
        return r;
    }
};

// %1 and %2 take the coordinates as read from the file, before any clamping.
const QString kQuestion = "Координаты точки (%1, %2) выходят за границы изображения. "
                          "Поставить точку на границе изображения?";

} // namespace

TEST_F(PointFilesWindow, EachFormatLoadsWithTheOutOfPictureQuestion)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<TSeen> yes;   // answers: Yes to the first question, No to the second
        int current;
    };
    // In a 100 by 50 picture, (100, 10) is clamped to (99, 10) after Yes and (150, 60) is dropped
    // after No. The text format keeps the GCP index plus one, so GCP3 becomes row 4, while CSV and
    // XML renumber 1, 2, 3.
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
        // The linking box is cleared before each round, so its checked state afterwards shows that
        // loading turns it back on.
        w->cblinking->setChecked(false);
        ui.calls.clear();
        ui.answers = {QMessageBox::Yes, QMessageBox::No};
        Load(Write(c.name, c.text));
        EXPECT_EQ(ui.count("error"), 0);
        ASSERT_EQ(ui.count("ask"), 2);
        // calls[0] is the load dialog, so the two questions are calls[1] and calls[2].
        EXPECT_EQ(ui.calls[1].caption, "Загрузка точек привязки");
        EXPECT_EQ(ui.calls[1].text, kQuestion.arg(100).arg(10));
        EXPECT_EQ(ui.calls[2].text, kQuestion.arg(150).arg(60));
        EXPECT_EQ(Rows(), c.yes);
        // Each format yields 37.5 for the first point, including the text file's "37,5" written
        // with a decimal comma.
        EXPECT_DOUBLE_EQ(*table->Row(0).geox, 37.5);
        EXPECT_EQ(table->CurrentRow(), c.current);
        EXPECT_TRUE(w->cblinking->isChecked());
        EXPECT_EQ(MarkerCount(), 3);
    }
}

TEST_F(PointFilesWindow, NegativeCoordinatesGoToTheLeftAndTopBorder)
{
    ui.answers = {QMessageBox::Yes};
    // (-5, -3) is clamped to the left and top border, giving (0, 0).
    Load(Write("n.csv", "-5,-3,1,1\r\n"));
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->text, kQuestion.arg(-5).arg(-3));
    EXPECT_EQ(Rows(), (std::vector<TSeen>{{1, 0, 0}}));
}

TEST_F(PointFilesWindow, LoadingReplacesPointsAndEndsAddMode)
{
    w->cblinking->setChecked(true);
    w->TableAppendPoint(1, 1, 1);
    w->TableAppendPoint(2, 2, 2);
    // Add mode is entered before loading to show that loading ends it and that the two earlier
    // rows are replaced, not kept.
    w->aAddPoint->trigger();
    Load(Write("r.csv", "7,8,1,2\r\n"));
    EXPECT_FALSE(w->appendpoint);
    EXPECT_EQ(Rows(), (std::vector<TSeen>{{1, 7, 8}}));
    EXPECT_EQ(MarkerCount(), 1);
}

TEST_F(PointFilesWindow, ReadErrorIsShownAndEarlierRowsStay)
{
    // The second row has "x" where a number belongs: the error is shown once, the row read before
    // it stays, and table updates are not left suspended.
    Load(Write("bad.csv", "1,2,3,4\r\n5,6,x,8\r\n"));
    EXPECT_EQ(ui.count("error"), 1);
    EXPECT_EQ(Rows(), (std::vector<TSeen>{{1, 1, 2}}));
    EXPECT_FALSE(table->UpdatesSuspended());

    // A file of another kind loads nothing and says nothing.
    ui.calls.clear();
    // An unknown extension loads nothing and reports nothing, so the earlier row survives.
    Load(Write("p.dat", "9,9,9,9\r\n"));
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(Rows(), (std::vector<TSeen>{{1, 1, 2}}));
}

TEST_F(PointFilesWindow, SaveFormatByExtensionOrByFileType)
{
    Load(Write("in.csv", "1,2,37.5,55.5\r\n3,4,-1,-1\r\n"));
    const QByteArray csv = "1,2,37.5,55.5\r\n3,4,-1,-1\r\n";
    struct Case {
        const char* typed;
        const char* filter;
        const char* written;   // file that must appear
        QByteArray start;
    };
    // A typed extension wins over the chosen filter, in any letter case ("a.XML" with the text
    // filter writes XML); a name without an extension takes the filter's extension ("c" with the
    // XML filter becomes "c.xml").
    const Case cases[] = {
        {"a.XML", "Текстовый файл (*.txt)", "a.XML", "<gcps>\r\n<gcp order=\"0\""},
        {"b.csv", "XML (*.xml)", "b.csv", csv},
        {"c", "XML (*.xml)", "c.xml", "<gcps>\r\n"},
        {"d", "CSV (*.csv)", "d.csv", csv},
        {"e", "Текстовый файл (*.txt)", "e.txt", "[GCP0]\r\nPixel=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.files.push_back(dir.filePath(c.typed));
        ui.filters.push_back(c.filter);
        w->updateActions();
        w->aSavePoints->trigger();
        EXPECT_TRUE(Read(c.written).startsWith(c.start)) << Read(c.written).constData();
    }
    EXPECT_EQ(ui.last("save")->text, "Текстовый файл (*.txt);;XML (*.xml);;CSV (*.csv)");

    // Another extension writes nothing.
    ui.files.push_back(dir.filePath("points.dat"));
    w->aSavePoints2->trigger();
    EXPECT_FALSE(QFile::exists(dir.filePath("points.dat")));
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(table->RecordCount(), 2);   // saving leaves the table as it was
}

TEST_F(PointFilesWindow, FailedSaveIsReported)
{
    Load(Write("in.csv", "1,2,3,4\r\n"));
    ui.files.push_back(dir.filePath("no/such/folder/p.txt"));
    w->updateActions();
    w->aSavePoints->trigger();
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("p.txt"));
    EXPECT_FALSE(table->UpdatesSuspended());
}

TEST_F(PointFilesWindow, OfferToSaveBeforeAnotherPicture)
{
    Load(Write("in.csv", "1,2,3,4\r\n5,6,7,8\r\n"));

    // Cancel keeps picture and points.
    ui.calls.clear();
    // Cancel on the save question keeps the current picture and both points.
    ui.answers = {QMessageBox::Cancel};
    OpenPicture("second.png");
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->text, "Точки привязки не были сохранены. Сохранить точки? ");
    EXPECT_EQ(table->RecordCount(), 2);

    // Yes shows the save dialog, the points are written, then the new picture replaces them.
    ui.answers = {QMessageBox::Yes};
    // "kept" with the CSV filter becomes kept.csv, holding the rows exactly as they were loaded.
    ui.files.push_back(dir.filePath("kept"));
    ui.filters.push_back("CSV (*.csv)");
    OpenPicture("second.png");
    EXPECT_EQ(Read("kept.csv"), "1,2,3,4\r\n5,6,7,8\r\n");
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(MarkerCount(), 0);
    // The new picture empties the table, removes the markers and clears the linking box.
    EXPECT_FALSE(w->cblinking->isChecked());

    // A save that fails stops the opening, so the points are not lost.
    Load(Write("in2.csv", "1,2,3,4\r\n"));
    ui.calls.clear();
    ui.answers = {QMessageBox::Yes};
    ui.files.push_back(dir.filePath("no/such/folder/p.txt"));
    // Any exception escaping OpenImg is caught, so the row count can still be checked.
    try {
        w->OpenImg(dir.filePath("map.png"));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(table->RecordCount(), 1);
}

TEST_F(PointFilesWindow, AddedExtensionDoesNotReplaceAFileUnasked)
{
    Load(Write("in.csv", "1,2,3,4\r\n"));
    // An existing old.xml is what the appended ".xml" would hit, so the overwrite question must
    // come first.
    Write("old.xml", "precious");
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ui.calls.clear();
        ui.answers = {answer};
        ui.files.push_back(dir.filePath("old"));
        ui.filters.push_back("XML (*.xml)");
        w->updateActions();
        w->aSavePoints->trigger();
        ASSERT_EQ(ui.count("ask"), 1);
        EXPECT_TRUE(ui.last("ask")->text.startsWith("old.xml уже существует."));
        // No keeps the earlier contents; Yes lets the XML output replace them.
        EXPECT_EQ(Read("old.xml").startsWith("<gcps>"), answer == QMessageBox::Yes);
    }
}

TEST_F(PointFilesWindow, MarkersAreOnTheirPointsAfterLoadingAndAfterRenumbering)
{
    // Every row's marker sits on its point, carries its number and can be picked and moved.
    auto expectMarkersOnPoints = [this] {
        ASSERT_EQ(MarkerCount(), table->RecordCount());
        for (int i = 0; i < table->RecordCount(); ++i) {
            SCOPED_TRACE(i);
            const TPointRow& r = table->Row(i);
            ASSERT_TRUE(view->IsObject(r.hBitmap));
            EXPECT_EQ(view->ObjRect(r.hBitmap), (TObjRect{r.imgx, r.imgy, r.imgx, r.imgy}));
            EXPECT_EQ(view->ObjText(r.hBitmap), QString::number(r.Number));
            EXPECT_EQ(view->ObjStyle(r.hBitmap),
                      TImageView::osSelectable | TImageView::osMovable | TImageView::osShown);
        }
    };
    // Six points inside the 100 by 50 picture, including the corners (99, 49) and (0, 49).
    Load(Write("six.csv", "1,1,1,1\r\n20,10,2,2\r\n30,40,3,3\r\n99,49,4,4\r\n0,49,5,5\r\n50,25,6,6\r\n"));
    ASSERT_EQ(Rows(), (std::vector<TSeen>{{1, 1, 1}, {2, 20, 10}, {3, 30, 40}, {4, 99, 49}, {5, 0, 49}, {6, 50, 25}}));
    expectMarkersOnPoints();

    // A marker knocked off its point in the view alone is put back by the posts of the renumbering.
    view->SetObjRect(table->Row(4).hBitmap, TObjRect{60, 5, 60, 5});
    view->SetObjStyle(table->Row(5).hBitmap, 0);
    table->SetCurrentRow(1);
    ui.answers = {QMessageBox::Yes};
    w->updateActions();
    // Deleting the second row, (20, 10), renumbers the remaining rows 1 to 5. The marker checks
    // then show that every marker is back on its point with its style restored.
    w->aDelPoint->trigger();
    EXPECT_EQ(Rows(), (std::vector<TSeen>{{1, 1, 1}, {2, 30, 40}, {3, 99, 49}, {4, 0, 49}, {5, 50, 25}}));
    EXPECT_FALSE(table->UpdatesSuspended());
    expectMarkersOnPoints();
}
