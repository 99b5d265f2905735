// The export settings dialog, headless: controls, level lists, settings,
// colour, mask check, the PNG copy and a failed preparation.
#include "app_test_util.h"
#include "export_test_util.h"
#include "app/export/export_dialog.h"
#include "app/export/export_progress_dialog.h"
#include "app/export/export_rules.h"
#include "engine/io/gdal_setup.h"
#include "engine/text/messages.h"
#include "engine/export/export_runner.h"
#include "engine/export/resume_record.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <QDirIterator>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tessaryx {

namespace {

// About 1.19 m of EPSG:3395 per pixel near the equator: full detail at level 17.
constexpr double kDegPerPixel17 = 1.0729e-5;

QStringList items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The text colour a button's style gives it.
QColor textColour(const QPushButton* button)
{
    const QRegularExpressionMatch m = QRegularExpression("; color: (#[0-9a-f]{6})").match(button->styleSheet());
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

QStringList counts(int n)
{
    QStringList items;
    for (int i = 1; i <= n; ++i)
        items << QString::number(i);
    return items;
}

class ExportDialogTest : public ExportTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportTest::SetUp());
        picture = dir.filePath("picture.png");
        ASSERT_TRUE(writePicture(picture, QSize(200, 100), QColor(40, 120, 200)));
    }

    ExportSource source(bool linking, std::vector<ControlPoint> points = {})
    {
        return wholePicture(QSize(200, 100), linking, std::move(points));
    }

    static std::vector<ControlPoint> level17Points()
    {
        const double d = kDegPerPixel17;
        return {{1, 0, 0, 30, 0.0005},
                {2, 199, 0, 30 + 199 * d, 0.0005},
                {3, 0, 99, 30, 0.0005 - 99 * d},
                {4, 199, 99, 30 + 199 * d, 0.0005 - 99 * d}};
    }
};

TEST_F(ExportDialogTest, FirstUseWithoutPoints)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_EQ(dlg.windowTitle(), "Параметры экспорта тайлов Калвон.Карт");
    EXPECT_EQ(dlg.job().picturePath, picture);
    EXPECT_EQ(ui.calls.size(), 0u);

    EXPECT_TRUE(c.folder->text().isEmpty());
    EXPECT_FALSE(c.folder->isReadOnly());   // typed or pasted as well as chosen
    EXPECT_FALSE(c.ok->isEnabled());
    EXPECT_EQ(c.ok->text(), "&Готово");
    EXPECT_EQ(c.cancel->text(), "О&тмена");
    EXPECT_EQ(c.mask->text(), "%z\\tile-%x-%y");
    EXPECT_FALSE(c.page->isChecked());
    EXPECT_EQ(c.pageFile->text(), "map.html");
    EXPECT_FALSE(c.pageFile->isEnabled());
    EXPECT_EQ(c.layerTitle->text(), "Мой слой");
    EXPECT_TRUE(c.jpeg->isChecked());
    EXPECT_FALSE(c.colorPanel->isHidden());
    EXPECT_TRUE(c.transparencyPanel->isHidden());
    EXPECT_EQ(c.fillGroup->title(), " Цвет для заполнения пустот ");
    // White, as tessaryx-tile fills them.
    EXPECT_EQ(dlg.fillColor(), (Rgb{255, 255, 255}));
    EXPECT_EQ(dlg.fillColor(), ExportJob().fillColor);
    EXPECT_EQ(dlg.job().fillColor, (Rgb{255, 255, 255}));
    EXPECT_EQ(textColour(c.color), QColor(Qt::black));
    EXPECT_EQ(c.color->text(), "Выбрать...");
    EXPECT_EQ(c.transparency->value(), 0);
    EXPECT_EQ(c.background->currentText(), "Нет подложки");
    EXPECT_FALSE(c.background->isEnabled());
    for (QCheckBox* b : {c.typeControl, c.miniMap, c.toolBar, c.scrollZoom,
                         c.scaleLine}) {
        EXPECT_FALSE(b->isChecked());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(c.apiKey->isEnabled());

    // Without points every level is offered, 10 by default.
    EXPECT_EQ(items(c.maxZoom), maxZoomItems());
    EXPECT_EQ(c.maxZoom->currentText(), "10 - 152,87 м/пикс");
    EXPECT_EQ(items(c.zoomCount), counts(11));
    EXPECT_EQ(c.zoomCount->currentText(), "1");
    EXPECT_EQ(dlg.job().points.size(), 0u);
}

TEST_F(ExportDialogTest, GeoreferencedPictureOffersLevelsFromItsDetail)
{
    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
    ASSERT_EQ(dlg.job().maxZoom, 17);
    EXPECT_EQ(dlg.job().points.size(), 4u);
    EXPECT_EQ(items(c.maxZoom), maxZoomItems().mid(6));
    EXPECT_EQ(c.maxZoom->currentIndex(), 0);
    EXPECT_EQ(c.maxZoom->currentText(), "17 - 1,19 м/пикс");
    // Each item carries its level: the settings never read it back out of the text.
    for (int i = 0; i < c.maxZoom->count(); ++i)
        EXPECT_EQ(c.maxZoom->itemData(i).toInt(), 17 - i);
    EXPECT_EQ(items(c.zoomCount), counts(18));

    // The count list follows the level and keeps a selection that still fits.
    c.zoomCount->setCurrentIndex(11);
    c.maxZoom->setCurrentIndex(c.maxZoom->findText("5 - 4892 м/пикс"));
    EXPECT_EQ(dlg.job().maxZoom, 5);
    EXPECT_EQ(items(c.zoomCount), counts(6));
    EXPECT_EQ(c.zoomCount->currentText(), "6");
    c.maxZoom->setCurrentIndex(0);
    EXPECT_EQ(items(c.zoomCount), counts(18));
    EXPECT_EQ(c.zoomCount->currentText(), "6");
}

// The job a run gets is what the controls show, with the picture, its points
// and the frame the window handed over.
TEST_F(ExportDialogTest, JobFromTheControls)
{
    ExportSource src = source(true, level17Points());
    src.frame = QRect(-10, 0, 300, 50);   // reaching past the picture: clamped as drawn
    ExportDialog dlg(src);
    dlg.setTemplatePath("/share/map-template.html");
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    c.folder->setText("/srv/tiles");
    c.mask->setText("%z/%x/%y");
    c.png->setChecked(true);
    c.maxZoom->setCurrentIndex(c.maxZoom->findData(12));
    c.zoomCount->setCurrentIndex(2);
    c.transparency->setValue(40);
    ui.colors.push_back(QColor(0x56, 0x34, 0x12));
    QTest::mouseClick(c.color, Qt::LeftButton);
    c.smooth->setChecked(false);
    c.skipEmpty->setChecked(true);
    c.pointsCrs->setCurrentText("другая, по коду EPSG");
    c.epsgCode->setText("4284");
    c.page->setChecked(true);
    c.pageFile->setText("index");
    c.layerTitle->setText("Слой");
    c.apiKey->setText("KEY");
    c.background->setCurrentIndex(2);
    c.typeControl->setChecked(false);
    c.toolBar->setChecked(false);
    c.miniMap->setChecked(true);
    c.scrollZoom->setChecked(true);

    ExportJob job = dlg.job();
    EXPECT_EQ(job.picturePath, picture);
    EXPECT_EQ(job.points.size(), 4u);
    EXPECT_EQ(job.format, TileFormat::Png);
    EXPECT_EQ(job.outputDir, "/srv/tiles");
    EXPECT_EQ(job.nameMask, "%z/%x/%y");
    EXPECT_EQ(job.maxZoom, 12);
    EXPECT_EQ(job.levelCount, 3);
    EXPECT_EQ(job.transparency, 40);
    EXPECT_EQ(job.fillColor, (Rgb{0x56, 0x34, 0x12}));
    EXPECT_EQ(job.frame, (PixelRect{0, 0, 199, 49}));
    EXPECT_EQ(job.resampling, LowerLevelResampling::Nearest);
    EXPECT_TRUE(job.skipEmpty);
    EXPECT_EQ(job.pointsCrs, PointsCrs::epsg(4284));
    EXPECT_FALSE(job.overwrite);   // only the user's answer to the question sets it
    ASSERT_TRUE(job.page.has_value());
    EXPECT_EQ(job.page->path, "/srv/tiles/index.html");
    EXPECT_EQ(job.page->templatePath, "/share/map-template.html");
    EXPECT_EQ(job.page->title, "Слой");
    EXPECT_EQ(job.page->apiKey, "KEY");
    EXPECT_EQ(job.page->background, MapType::Satellite);
    EXPECT_EQ(job.page->controls, MapControls(MapControl::MiniMap) | MapControl::ScrollZoom);

    // JPEG tiles are never made transparent; smoothing is the default; no page without its name.
    c.jpeg->setChecked(true);
    c.smooth->setChecked(true);
    c.pageFile->clear();
    job = dlg.job();
    EXPECT_EQ(job.format, TileFormat::Jpeg);
    EXPECT_EQ(job.transparency, 0);
    EXPECT_EQ(job.resampling, LowerLevelResampling::Average);
    EXPECT_FALSE(job.page.has_value());
    // The page's fields stay in the dialog while its box is unticked.
    c.pageFile->setText("index");
    c.page->setChecked(false);
    EXPECT_FALSE(dlg.job().page.has_value());
    c.page->setChecked(true);
    ASSERT_TRUE(dlg.job().page.has_value());
    EXPECT_EQ(dlg.job().page->title, "Слой");
}

// The levels come from a plan off the window's thread: the dialog is up and
// usable at once, "Готово" waits for the plan, and the list shows the plan as
// soon as it is back.
TEST_F(ExportDialogTest, LevelsComeFromAPlanOffTheWindowsThread)
{
    QSettings().setValue("Dir", dir.filePath("tiles"));
    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    QSignalSpy planned(&dlg, &ExportDialog::planned);
    dlg.show();
    // The event loop has not run since: nothing of the plan can be back.
    EXPECT_TRUE(dlg.isPlanning());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(c.folder->text(), dir.filePath("tiles"));   // the settings are there meanwhile
    EXPECT_TRUE(c.folder->isEnabled());
    EXPECT_TRUE(c.page->isEnabled());
    EXPECT_FALSE(c.maxZoom->isEnabled());
    EXPECT_FALSE(c.zoomCount->isEnabled());
    EXPECT_FALSE(c.ok->isEnabled());
    QTest::mouseClick(c.ok, Qt::LeftButton);   // starts nothing before the plan
    EXPECT_FALSE(dlg.progressDialog()->isVisible());
    EXPECT_TRUE(dlg.isVisible());

    ASSERT_TRUE(planned.wait(60000));
    EXPECT_EQ(planned.count(), 1);
    EXPECT_FALSE(dlg.isPlanning());
    EXPECT_TRUE(c.ok->isEnabled());
    EXPECT_TRUE(c.maxZoom->isEnabled());
    EXPECT_TRUE(c.zoomCount->isEnabled());
    EXPECT_EQ(c.maxZoom->currentText(), "17 - 1,19 м/пикс");
    EXPECT_EQ(dlg.job().maxZoom, 17);
    EXPECT_EQ(ui.calls.size(), 0u);

    // A dialog closed while it plans goes without waiting for the event loop or saying anything.
    {
        ExportDialog gone(source(true, level17Points()));
        gone.show();
        EXPECT_TRUE(gone.isPlanning());
    }
    QTest::qWait(0);
    EXPECT_EQ(ui.calls.size(), 0u);
}

TEST_F(ExportDialogTest, SettingsRoundTrip)
{
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        ui.files.push_back(dir.filePath("tiles"));
        QTest::mouseClick(c.folderButton, Qt::LeftButton);
        ASSERT_EQ(ui.count("dir"), 1);
        EXPECT_EQ(ui.last("dir")->caption, "Каталог для сохранения тайлов");
        EXPECT_EQ(c.folder->text(), dir.filePath("tiles"));
        EXPECT_TRUE(c.ok->isEnabled());

        c.mask->setText("%z/%x/%y");
        c.page->setChecked(true);
        c.pageFile->setText("index");
        c.layerTitle->setText("Старый план");
        c.apiKey->setText("KEY-1");
        c.png->setChecked(true);
        c.transparency->setValue(77);
        c.background->setCurrentIndex(2);
        ui.colors.push_back(QColor(200, 10, 10));
        QTest::mouseClick(c.color, Qt::LeftButton);
        c.miniMap->setChecked(true);
        c.scaleLine->setChecked(true);
        dlg.saveSettings();
    }
    EXPECT_EQ(layerName, "Старый план");
    QSettings s;
    // Booleans are stored as 0 or 1 and the colour as 0x00BBGGRR.
    EXPECT_EQ(s.value("HTML").toInt(), 1);
    EXPECT_EQ(s.value("Format").toInt(), 0);
    EXPECT_EQ(s.value("Color").toInt(), 0x0A0AC8);
    EXPECT_EQ(s.value("Layer").toInt(), 2);
    EXPECT_EQ(s.value("ItemDir").toInt(), 0);
    EXPECT_FALSE(s.contains("Name"));

    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_EQ(c.folder->text(), dir.filePath("tiles"));
    EXPECT_EQ(c.mask->text(), "%z/%x/%y");
    EXPECT_TRUE(c.page->isChecked());
    EXPECT_TRUE(c.pageFile->isEnabled());
    EXPECT_EQ(c.pageFile->text(), "index");
    EXPECT_EQ(c.layerTitle->text(), "Старый план");
    EXPECT_TRUE(c.layerTitle->isEnabled());
    EXPECT_EQ(c.apiKey->text(), "KEY-1");
    EXPECT_TRUE(c.png->isChecked());
    EXPECT_TRUE(c.colorPanel->isHidden());
    EXPECT_FALSE(c.transparencyPanel->isHidden());
    EXPECT_EQ(c.fillGroup->title(), " Прозрачность изображения ");
    EXPECT_EQ(c.transparency->value(), 77);
    EXPECT_EQ(c.background->currentIndex(), 2);
    EXPECT_TRUE(c.background->isEnabled());
    EXPECT_EQ(dlg.fillColor(), (Rgb{0xC8, 0x0A, 0x0A}));  // stored as 0x00BBGGRR
    EXPECT_FALSE(c.typeControl->isChecked());
    EXPECT_TRUE(c.miniMap->isChecked());
    EXPECT_TRUE(c.scaleLine->isChecked());
    EXPECT_TRUE(c.ok->isEnabled());
}

TEST_F(ExportDialogTest, WithoutPointsLayerIsNeitherShownNorStored)
{
    {
        QSettings s;
        s.setValue("Layer", 3);
        s.setValue("HTML", 1);
        s.setValue("HTMLfile", "");
    }
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    // An empty page name falls back to the default.
    EXPECT_EQ(c.pageFile->text(), "map.html");
    EXPECT_EQ(c.background->currentIndex(), 0);
    EXPECT_FALSE(c.background->isEnabled());
    c.background->setCurrentIndex(1);
    QSettings().remove("Layer");
    dlg.saveSettings();
    EXPECT_FALSE(QSettings().contains("Layer"));
    EXPECT_TRUE(QSettings().contains("ItemScale"));
}

TEST_F(ExportDialogTest, NoStoredLayerWithPointsShowsNoBackground)
{
    QSettings().setValue("Dir", "/srv/tiles");
    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_EQ(c.background->currentIndex(), 0);
    EXPECT_EQ(ui.calls.size(), 0u);
}

TEST_F(ExportDialogTest, ColourButtonTextFollowsTheColour)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    struct Case {
        QColor chosen;
        QColor text;
    };
    const Case cases[] = {{QColor(255, 255, 255), Qt::black},
                          {QColor(127, 127, 127), Qt::white},
                          {QColor(128, 128, 127), Qt::black}};
    for (const auto& k : cases) {
        ui.colors.push_back(k.chosen);
        QTest::mouseClick(c.color, Qt::LeftButton);
        EXPECT_EQ(dlg.fillColor(), rgbOf(k.chosen));
        EXPECT_EQ(textColour(c.color), k.text) << k.chosen.name().toStdString();
        EXPECT_TRUE(c.color->styleSheet().contains(k.chosen.name())) << c.color->styleSheet().toStdString();
    }
    // A cancelled colour dialog changes nothing.
    QTest::mouseClick(c.color, Qt::LeftButton);
    EXPECT_EQ(dlg.fillColor(), (Rgb{128, 128, 127}));
}

TEST_F(ExportDialogTest, PageControlsNeedANonBlankPageName)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    c.page->setChecked(true);
    EXPECT_TRUE(c.pageFile->isEnabled());
    EXPECT_TRUE(c.layerTitle->isEnabled());
    EXPECT_TRUE(c.toolBar->isEnabled());
    EXPECT_TRUE(c.background->isEnabled());  // also without points, though the page then gets no background
    c.pageFile->setText("   ");
    EXPECT_TRUE(c.pageFile->isEnabled());
    EXPECT_FALSE(c.layerTitle->isEnabled());
    EXPECT_FALSE(c.apiKey->isEnabled());
    EXPECT_FALSE(c.background->isEnabled());
    QTest::keyClick(c.pageFile, Qt::Key_A);
    EXPECT_TRUE(c.apiKey->isEnabled());
    c.page->setChecked(false);
    EXPECT_FALSE(c.pageFile->isEnabled());
    EXPECT_FALSE(c.typeControl->isEnabled());
}

TEST_F(ExportDialogTest, FolderPickerCancelledKeepsTheFolder)
{
    QSettings().setValue("Dir", "/srv/tiles");
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    QTest::mouseClick(c.folderButton, Qt::LeftButton);
    EXPECT_EQ(ui.last("dir")->text, "/srv/tiles");  // the picker opens at the current folder
    EXPECT_EQ(c.folder->text(), "/srv/tiles");
}

TEST_F(ExportDialogTest, KeyLinkOpensTheSignUpPage)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    QTest::mouseClick(c.keyLink, Qt::LeftButton);
    ASSERT_EQ(ui.openedUrls.size(), 1);
    EXPECT_EQ(ui.openedUrls[0], c.keyLink->label()->text());
}

TEST_F(ExportDialogTest, WrongMaskKeepsTheDialogOpenAndSavesNothing)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    QApplication::setActiveWindow(&dlg);
    ui.files.push_back(dir.filePath("tiles"));
    QTest::mouseClick(c.folderButton, Qt::LeftButton);
    c.mask->setText("%z\\tile-%x");
    QTest::mouseClick(c.ok, Qt::LeftButton);
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Ошибка в маске имен файлов тайлов");
    EXPECT_EQ(ui.last("message")->text, msg::MaskNoY);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.progressDialog(), nullptr);
    EXPECT_FALSE(dlg.progressDialog()->isVisible());
    EXPECT_TRUE(c.mask->hasFocus());
    EXPECT_FALSE(QSettings().contains("Dir"));
    EXPECT_FALSE(QDir(dir.filePath("tiles")).exists());
}

// A key the page cannot carry is said beside the field and, on "Готово", in
// a message; the dialog stays open with nothing written or stored. A plain
// key passes, also with blanks around it, which the page does not get.
TEST_F(ExportDialogTest, KeyThePageCannotCarryKeepsTheDialogOpen)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    auto* note = dlg.findChild<QLabel*>("apiKeyNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(showPlanned(dlg));
    QApplication::setActiveWindow(&dlg);
    ui.files.push_back(dir.filePath("tiles"));
    QTest::mouseClick(c.folderButton, Qt::LeftButton);
    c.page->setChecked(true);
    c.pageFile->setText("map");
    EXPECT_FALSE(note->isVisible());
    for (const char* key : {"</script><script>alert(1)</script>", "<!--", "a b", "ключ"}) {
        SCOPED_TRACE(key);
        c.apiKey->setText(QString::fromUtf8(key));
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), msg::ApiKeyForbiddenChars);
        ui.calls.clear();
        QTest::mouseClick(c.ok, Qt::LeftButton);
        ASSERT_EQ(ui.count("message"), 1);
        EXPECT_EQ(ui.last("message")->caption, "API-ключ Калвон.Карт");
        EXPECT_EQ(ui.last("message")->text, msg::ApiKeyForbiddenChars);
        EXPECT_EQ(ui.last("message")->icon, QMessageBox::Warning);
        EXPECT_EQ(ui.count("error"), 0);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(c.apiKey->hasFocus());
        EXPECT_FALSE(QSettings().contains("Dir"));
        EXPECT_FALSE(QDir(dir.filePath("tiles")).exists());
    }
    c.apiKey->setText("Ab-9_.~");
    EXPECT_FALSE(note->isVisible());
    c.apiKey->setText(" \tAb-9_.~  ");
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(dlg.job().page->apiKey, "Ab-9_.~");
    // Without a page the key is not used, and says nothing.
    c.apiKey->setText("a b");
    c.page->setChecked(false);
    EXPECT_FALSE(note->isVisible());
}

// The tile grid: its two items, the job and the settings follow it; EPSG:3395
// without a stored choice.
TEST_F(ExportDialogTest, TileGridAndOwnBackgroundAreRememberedAndReachTheJob)
{
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        auto* grid = dlg.findChild<QComboBox*>("tileGridBox");
        auto* url = dlg.findChild<QLineEdit*>("backgroundUrlEdit");
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(url, nullptr);
        EXPECT_TRUE(showPlanned(dlg));
        EXPECT_EQ(items(grid), QStringList({"EPSG:3395 (эллипсоидальный Меркатор)",
                                            "EPSG:3857 (веб-Меркатор: OpenStreetMap, Google, Bing)"}));
        EXPECT_EQ(grid->currentIndex(), 0);
        EXPECT_EQ(dlg.job().grid, TileGridKind::WorldMercator);
        EXPECT_FALSE(url->isEnabled());  // a page's setting
        grid->setCurrentIndex(1);
        // The level is planned again on the new grid.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isPlanning(); }, 60000));
        EXPECT_EQ(ui.calls.size(), 0u);
        EXPECT_EQ(dlg.job().grid, TileGridKind::WebMercator);
        EXPECT_EQ(dlg.job().maxZoom, 17);
        c.page->setChecked(true);
        EXPECT_TRUE(url->isEnabled());
        url->setText("  https://tiles.example.org/{z}/{x}/{y}.png?key={key}  ");
        ASSERT_TRUE(dlg.job().page);
        EXPECT_EQ(dlg.job().page->backgroundUrl, "https://tiles.example.org/{z}/{x}/{y}.png?key={key}");
        dlg.saveSettings();
    }
    QSettings s;
    EXPECT_EQ(s.value("TileGrid").toInt(), 3857);
    EXPECT_EQ(s.value("BackgroundUrl").toString(), "https://tiles.example.org/{z}/{x}/{y}.png?key={key}");

    ExportDialog dlg(source(true, level17Points()));
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_EQ(dlg.findChild<QComboBox*>("tileGridBox")->currentIndex(), 1);
    EXPECT_EQ(dlg.job().grid, TileGridKind::WebMercator);
    EXPECT_EQ(dlg.findChild<QLineEdit*>("backgroundUrlEdit")->text(), "https://tiles.example.org/{z}/{x}/{y}.png?key={key}");
}

// Points past EPSG:3857's latitude limit (85.051 degrees) but inside
// EPSG:3395's (85.084): choosing 3857 says why not and keeps 3395 and its levels.
TEST_F(ExportDialogTest, GridThatCannotHoldThePointsIsTakenBack)
{
    const double d = kDegPerPixel17, dl = d * std::cos(85.07 * M_PI / 180.0);
    const std::vector<ControlPoint> north = {{1, 0, 0, 30, 85.07},
                                             {2, 199, 0, 30 + 199 * d, 85.07},
                                             {3, 0, 99, 30, 85.07 - 99 * dl},
                                             {4, 199, 99, 30 + 199 * d, 85.07 - 99 * dl}};
    ExportDialog dlg(source(true, north));
    const ExportDialogControls c(&dlg);
    auto* grid = dlg.findChild<QComboBox*>("tileGridBox");
    EXPECT_TRUE(showPlanned(dlg));
    ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
    const int level = dlg.job().maxZoom;
    ASSERT_GE(level, 0);
    grid->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isPlanning(); }, 60000));
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("EPSG:3857")) << ui.last("error")->text.toStdString();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(grid->currentIndex(), 0);
    EXPECT_EQ(dlg.job().grid, TileGridKind::WorldMercator);
    EXPECT_EQ(dlg.job().maxZoom, level);
    EXPECT_TRUE(c.maxZoom->isEnabled());
    EXPECT_TRUE(c.zoomCount->isEnabled());
}

// The same points with EPSG:3857 remembered from an earlier export: said once,
// and the dialog opens on EPSG:3395 with its levels rather than closing.
TEST_F(ExportDialogTest, RememberedGridThatCannotHoldThePointsFallsBackToTheDefault)
{
    QSettings().setValue("TileGrid", 3857);
    const double d = kDegPerPixel17, dl = d * std::cos(85.07 * M_PI / 180.0);
    const std::vector<ControlPoint> north = {{1, 0, 0, 30, 85.07},
                                             {2, 199, 0, 30 + 199 * d, 85.07},
                                             {3, 0, 99, 30, 85.07 - 99 * dl},
                                             {4, 199, 99, 30 + 199 * d, 85.07 - 99 * dl}};
    ExportDialog dlg(source(true, north));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_TRUE(ui.last("error")->text.contains("EPSG:3857"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.findChild<QComboBox*>("tileGridBox")->currentIndex(), 0);
    EXPECT_EQ(dlg.job().grid, TileGridKind::WorldMercator);
    EXPECT_GE(dlg.job().maxZoom, 0);
    EXPECT_TRUE(c.maxZoom->isEnabled());
}

// A background address the page cannot use keeps the dialog open, like a key.
TEST_F(ExportDialogTest, BackgroundAddressThePageCannotUseKeepsTheDialogOpen)
{
    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    auto* url = dlg.findChild<QLineEdit*>("backgroundUrlEdit");
    auto* note = dlg.findChild<QLabel*>("backgroundUrlNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(showPlanned(dlg));
    ui.files.push_back(dir.filePath("tiles"));
    QTest::mouseClick(c.folderButton, Qt::LeftButton);
    c.page->setChecked(true);
    for (const char* bad : {"tiles/{z}/{x}/{y}.png", "https://t.example.org/{z}/{x}.png", "https://t/{z}/{x}/{y}/{w}"}) {
        SCOPED_TRACE(bad);
        url->setText(QString::fromUtf8(bad));
        EXPECT_TRUE(note->isVisible());
        ui.calls.clear();
        QTest::mouseClick(c.ok, Qt::LeftButton);
        ASSERT_EQ(ui.count("message"), 1);
        EXPECT_EQ(ui.last("message")->text, msg::BackgroundUrlInvalid);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(QSettings().contains("Dir"));
    }
    url->setText("http://127.0.0.1:8080/{z}/{x}/{y}.png");
    EXPECT_FALSE(note->isVisible());
    url->clear();
    EXPECT_FALSE(note->isVisible());
}

// The run reads a paletted picture from its own file, as the window shows it:
// no copy of the picture is made for it.
TEST_F(ExportDialogTest, PalettedPictureIsExportedFromItsOwnFile)
{
    QImage img = palettedPicture(QSize(64, 32), qRgb(255, 0, 0), qRgb(0, 0, 255), 0);
    for (int x = 0; x < 32; ++x)
        img.setPixel(x, 5, 1);
    const QString paletted = dir.filePath("paletted.png");
    ASSERT_TRUE(img.save(paletted, "PNG"));

    ExportSource src = source(false);
    src.fileName = paletted;
    src.imageSize = QSize(64, 32);
    ExportDialog dlg(src);
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_EQ(ui.calls.size(), 0u);
    EXPECT_EQ(dlg.job().picturePath, paletted);
    const QString tiles = dir.filePath("tiles");
    c.folder->setText(tiles);
    c.mask->setText("%z/%x/%y");
    c.png->setChecked(true);
    Watcher w([&] {
        ExportProgressDialog* p = dlg.progressDialog();
        if (p && p->isFinished() && p->isVisible())
            QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
    });
    runFrom(dlg, c.ok);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    // Level 10 from the world's corner: the picture in the corner of tile 0, 0.
    const QImage tile(tiles + "/10/0/0.png");
    ASSERT_EQ(tile.size(), QSize(256, 256));
    EXPECT_EQ(tile.pixelColor(3, 5), QColor(0, 0, 255));
    EXPECT_EQ(tile.pixelColor(40, 5), QColor(255, 0, 0));
    EXPECT_EQ(tile.pixelColor(3, 6), QColor(255, 0, 0));
}

TEST_F(ExportDialogTest, FailedPreparationShowsTheErrorAndClosesTheDialog)
{
    // Four points on one spot give no transformation.
    std::vector<ControlPoint> same(4, ControlPoint{1, 10, 10, 37.5, 55.5});
    QSettings().setValue("Dir", "/srv/tiles");
    ExportDialog dlg(source(true, same));
    const ExportDialogControls c(&dlg);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.isVisible());
    // The program's standard error display, with its title.
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.count("message"), 0);
    EXPECT_FALSE(ui.last("error")->text.isEmpty());
    // The settings were still loaded.
    EXPECT_EQ(c.folder->text(), "/srv/tiles");
}


TEST_F(ExportDialogTest, LevelsEmptyTilesAndPointsSystemAreStoredWithTheOtherSettings)
{
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        // Smoothing on, every tile kept, the points as typed: until the user says otherwise.
        EXPECT_TRUE(c.smooth->isChecked());
        EXPECT_FALSE(c.skipEmpty->isChecked());
        EXPECT_EQ(c.pointsCrs->currentText(), "как введены (без сдвига датума)");
        EXPECT_EQ(c.pointsCrs->count(), 4);
        EXPECT_FALSE(c.epsgCode->isEnabled());
        EXPECT_EQ(dlg.job().pointsCrs, PointsCrs());

        c.smooth->setChecked(false);
        c.skipEmpty->setChecked(true);
        c.pointsCrs->setCurrentText("другая, по коду EPSG");
        EXPECT_TRUE(c.epsgCode->isEnabled());
        QTest::keyClicks(c.epsgCode, "4200");
        EXPECT_EQ(c.pointsCrsNote->text(), "EPSG:4200 — Pulkovo 1995");
        const ExportJob s = dlg.job();
        EXPECT_EQ(s.resampling, LowerLevelResampling::Nearest);
        EXPECT_TRUE(s.skipEmpty);
        EXPECT_EQ(s.pointsCrs, PointsCrs::epsg(4200));
        dlg.saveSettings();
    }
    QSettings s;
    EXPECT_EQ(s.value("SmoothLevels").toInt(), 0);
    EXPECT_EQ(s.value("SkipEmpty").toInt(), 1);
    EXPECT_EQ(s.value("PointsCRS").toString(), "EPSG:4200");
    // The names kept before stay as they were.
    EXPECT_EQ(s.value("Format").toInt(), 1);
    EXPECT_EQ(s.value("Mask").toString(), "%z\\tile-%x-%y");

    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_FALSE(c.smooth->isChecked());
    EXPECT_TRUE(c.skipEmpty->isChecked());
    EXPECT_EQ(c.pointsCrs->currentText(), "другая, по коду EPSG");
    EXPECT_EQ(c.epsgCode->text(), "4200");
    EXPECT_EQ(dlg.job().pointsCrs, PointsCrs::epsg(4200));
    c.pointsCrs->setCurrentText("Пулково-1942 (со сдвигом датума)");
    EXPECT_FALSE(c.epsgCode->isEnabled());
    dlg.saveSettings();
    EXPECT_EQ(QSettings().value("PointsCRS").toString(), "pulkovo1942");
}

// A code that names no geographic system is refused before anything runs;
// without "Привязка" there are no points and nothing to choose.
TEST_F(ExportDialogTest, PointsSystemCodeIsCheckedBeforeTheRun)
{
    const struct {
        const char* code;
        QString message;
    } cases[] = {
        {"3857", msg::PointsCrsNotGeographic.arg(3857).arg("WGS 84 / Pseudo-Mercator")},
        {"99999", msg::UnknownPointsCrs.arg(99999)},
        {"", "Укажите код EPSG географической системы координат, в которой заданы долгота и широта точек привязки."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        ui.calls.clear();
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        QApplication::setActiveWindow(&dlg);
        c.folder->setText(dir.filePath("tiles"));
        c.pointsCrs->setCurrentText("другая, по коду EPSG");
        QTest::keyClicks(c.epsgCode, k.code);
        if (*k.code) {
            EXPECT_EQ(c.pointsCrsNote->text(), k.message);
        }
        QTest::mouseClick(c.ok, Qt::LeftButton);
        ASSERT_EQ(ui.count("message"), 1);
        EXPECT_EQ(ui.last("message")->caption, "Система координат точек привязки");
        EXPECT_EQ(ui.last("message")->text, k.message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.progressDialog()->isVisible());
        EXPECT_TRUE(c.epsgCode->hasFocus());
        EXPECT_FALSE(QSettings().contains("PointsCRS"));
        EXPECT_FALSE(QDir(dir.filePath("tiles")).exists());
    }
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_FALSE(c.pointsCrs->isEnabled());
    EXPECT_FALSE(c.epsgCode->isEnabled());
}

// Files that already carry the run's names are replaced only after "Да".
TEST_F(ExportDialogTest, ExistingTileFilesAreReplacedOnlyWhenTheUserSaysSo)
{
    const QString tiles = dir.filePath("tiles");
    QStringList written;
    ExportDialog* current = nullptr;
    // Runs the export from a new dialog; the answers are queued beforehand.
    const auto exportOnce = [&] {
        ExportDialog dlg(source(true, level17Points()));
        current = &dlg;
        const auto gone = qScopeGuard([&] { current = nullptr; });
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        c.folder->setText(tiles);
        Watcher w([&] {
            ExportProgressDialog* p = dlg.progressDialog();
            if (p && p->isFinished() && p->isVisible())
                QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        });
        runFrom(dlg, c.ok);
        return dlg.isVisible();
    };
    EXPECT_FALSE(exportOnce());
    EXPECT_EQ(ui.count("ask"), 0);
    QDirIterator it(tiles, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    ASSERT_FALSE(written.isEmpty());
    // The user's own file under a tile's name.
    QFile mine(written.first());
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();

    // Asked from the run, paused, while the progress dialog is up; the
    // settings dialog waits aside.
    bool pausedRunAsks = false;
    ui.whileAsking = [&] {
        const ExportProgressDialog* run = current ? current->progressDialog() : nullptr;
        pausedRunAsks = run && run->isVisible() && !current->isVisible() &&
                        run->state() == ExportProgressDialog::State::AskingReplace;
    };
    ui.answers.push_back(QMessageBox::No);
    EXPECT_TRUE(exportOnce());   // back to the settings
    EXPECT_TRUE(pausedRunAsks);
    ui.whileAsking = nullptr;
    ASSERT_EQ(ui.count("ask"), 1);
    EXPECT_EQ(ui.last("ask")->text, replaceFilesQuestion(written, QString()));
    EXPECT_EQ(ui.last("ask")->icon, QMessageBox::Question);
    QFile check(written.first());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "mine");
    check.close();

    ui.answers.push_back(QMessageBox::Yes);
    EXPECT_FALSE(exportOnce());
    EXPECT_EQ(ui.count("ask"), 2);
    EXPECT_EQ(ui.count("error"), 0);
    EXPECT_EQ(QImage(written.first()).size(), QSize(256, 256));
}

// The level offered and the size follow from the frame, exactly as
// tessaryx-tile plans the same picture, points and --frame.
TEST_F(ExportDialogTest, FrameDecidesTheLevelAsForTessaryxTile)
{
    // A picture whose scale grows sixteenfold from left to right (a second
    // order polynomial through nine points): the left part alone holds far
    // more detail than the whole.
    picture = dir.filePath("stretched.png");
    const QSize size(2000, 100);
    ASSERT_TRUE(writePicture(picture, size, QColor(90, 140, 60)));
    const double a = kDegPerPixel17, b = 15 * a / (2 * 1999);
    std::vector<ControlPoint> points;
    for (int x : {0, 1000, 1999})
        for (int y : {0, 50, 99})
            points.push_back({int(points.size()) + 1, x, y, 30 + a * x + b * x * x, 0.0005 - a * y});

    ExportJob cli;   // what tessaryx-tile stretched.png --points … --frame 0,0,99,99 plans
    cli.picturePath = picture;
    cli.points = points;
    cli.frame = PixelRect{0, 0, 99, 99};
    const ExportPlan framed = planExport(cli);
    cli.frame = PixelRect();
    const int whole = planExport(cli).sourceZoom;
    ASSERT_GT(framed.sourceZoom, whole) << "the case must tell the frame from the whole picture";

    ExportSource src = wholePicture(size, true, points);
    src.frame = QRect(0, 0, 100, 100);
    ExportDialog dlg(src);
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
    EXPECT_EQ(dlg.job().frame, (PixelRect{0, 0, 99, 99}));
    EXPECT_EQ(dlg.job().maxZoom, framed.sourceZoom);
    EXPECT_EQ(c.maxZoom->currentData().toInt(), framed.sourceZoom);
    EXPECT_EQ(c.maxZoom->itemData(0).toInt(), framed.sourceZoom);
    EXPECT_EQ(c.zoomCount->count(), framed.sourceZoom + 1);

    // The whole picture, as before.
    ExportDialog wholeDlg(wholePicture(size, true, points));
    EXPECT_TRUE(showPlanned(wholeDlg));
    EXPECT_EQ(wholeDlg.job().maxZoom, whole);
}

// A folder typed or pasted counts like one chosen; blanks around it are not part of it.
TEST_F(ExportDialogTest, TileFolderCanBeTyped)
{
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    EXPECT_FALSE(c.ok->isEnabled());
    c.folder->setFocus();
    QTest::keyClicks(c.folder, "   ");
    EXPECT_FALSE(c.ok->isEnabled());
    c.folder->clear();
    QTest::keyClicks(c.folder, " " + dir.filePath("typed") + " ");
    EXPECT_TRUE(c.ok->isEnabled());
    EXPECT_EQ(dlg.job().outputDir, dir.filePath("typed"));
    dlg.saveSettings();
    EXPECT_EQ(QSettings().value("Dir").toString(), dir.filePath("typed"));
    // The picker starts at the folder typed.
    QTest::mouseClick(c.folderButton, Qt::LeftButton);
    EXPECT_EQ(ui.last("dir")->text, dir.filePath("typed"));
}

// "Количество уровней" comes back as the user left it, as far as the level allows.
TEST_F(ExportDialogTest, NumberOfLevelsIsRemembered)
{
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        EXPECT_EQ(c.zoomCount->currentText(), "1");
        c.zoomCount->setCurrentIndex(4);
        dlg.saveSettings();
    }
    EXPECT_EQ(QSettings().value("Levels").toInt(), 5);
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        EXPECT_EQ(c.zoomCount->currentText(), "5");
        EXPECT_EQ(dlg.job().levelCount, 5);
    }
    // More levels than level 2 has: as many as it has.
    QSettings().setValue("Levels", 12);
    ExportDialog dlg(source(false));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    c.maxZoom->setCurrentIndex(c.maxZoom->findText("2 - 39136 м/пикс"));
    EXPECT_EQ(c.zoomCount->currentText(), "3");
}

// Two columns well inside a 1366 x 768 screen, resizable; JPEG and PNG share
// one place for their panels, so switching moves nothing.
TEST_F(ExportDialogTest, FitsTheScreenAndSwitchingTheFormatMovesNothing)
{
    ExportDialog dlg(source(true, level17Points()));
    const ExportDialogControls c(&dlg);
    EXPECT_TRUE(showPlanned(dlg));
    QTest::qWait(0);
    const QSize hint = dlg.sizeHint();
    EXPECT_LE(hint.width(), 1366 - 200) << hint.width();
    EXPECT_LE(hint.height(), 768 - 150) << hint.height();
    EXPECT_LE(dlg.height(), 768 - 150);

    const auto geometries = [&] {
        std::map<QString, QRect> g;
        for (QWidget* w : dlg.findChildren<QWidget*>())
            if (w->isVisible() && w != c.colorPanel && w != c.transparencyPanel &&
                !c.colorPanel->isAncestorOf(w) && !c.transparencyPanel->isAncestorOf(w))
                g[w->objectName() + "/" + w->metaObject()->className() + "/" +
                  QString::number(quintptr(w))] = QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size());
        return g;
    };
    const QSize before = dlg.size();
    const auto jpeg = geometries();
    c.png->setChecked(true);
    QTest::qWait(0);
    EXPECT_TRUE(c.colorPanel->isHidden());
    EXPECT_FALSE(c.transparencyPanel->isHidden());
    EXPECT_EQ(dlg.size(), before);
    EXPECT_TRUE(geometries() == jpeg);
    EXPECT_EQ(c.transparencyPanel->geometry(), c.colorPanel->geometry());

    // Not of a fixed size: the user may make it larger.
    dlg.resize(before + QSize(100, 50));
    QTest::qWait(0);
    EXPECT_EQ(dlg.size(), before + QSize(100, 50));
}

// The tiles' format, quality, size and destination reach the job and the
// settings; one file of tiles has no page.
TEST_F(ExportDialogTest, TileEncodingSizeAndDestination)
{
    {
        ExportDialog dlg(source(true, level17Points()));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        auto* webp = dlg.findChild<QRadioButton*>("webpButton");
        auto* quality = dlg.findChild<QSpinBox*>("qualitySpin");
        auto* lossless = dlg.findChild<QCheckBox*>("losslessBox");
        auto* size = dlg.findChild<QComboBox*>("tileSizeBox");
        auto* output = dlg.findChild<QComboBox*>("outputBox");
        ASSERT_TRUE(webp && quality && lossless && size && output);
        EXPECT_EQ(quality->value(), 75);
        EXPECT_FALSE(lossless->isEnabled());
        c.folder->setText("/srv/layer");
        c.page->setChecked(true);

        webp->setChecked(true);
        quality->setValue(60);
        c.transparency->setValue(30);
        ExportJob job = dlg.job();
        EXPECT_EQ(job.format, TileFormat::Webp);
        EXPECT_EQ(job.quality, 60);
        EXPECT_FALSE(job.lossless);
        EXPECT_EQ(job.transparency, 30);  // WebP keeps alpha, as PNG does
        lossless->setChecked(true);
        EXPECT_FALSE(quality->isEnabled());
        EXPECT_TRUE(dlg.job().lossless);

        // 512 tiles: the same detail is one level lower, with its pixel size.
        EXPECT_EQ(dlg.job().maxZoom, 17);
        size->setCurrentIndex(1);
        EXPECT_EQ(dlg.job().tileSize, 512);
        EXPECT_EQ(dlg.job().maxZoom, 16);
        EXPECT_EQ(c.maxZoom->currentText(), "16 - 1,19 м/пикс");
        EXPECT_EQ(c.maxZoom->itemData(0).toInt(), 16);

        // One file: the folder field names it, the page is off.
        EXPECT_TRUE(dlg.job().page.has_value());
        output->setCurrentIndex(1);
        job = dlg.job();
        EXPECT_EQ(job.output, TileOutput::GeoPackage);
        EXPECT_EQ(job.outputDir, "/srv/layer.gpkg");
        EXPECT_FALSE(job.page.has_value());
        EXPECT_FALSE(c.page->isEnabled());
        output->setCurrentIndex(2);
        EXPECT_EQ(dlg.job().outputDir, "/srv/layer.mbtiles");
        dlg.saveSettings();
    }
    // Remembered for the next export.
    ExportDialog dlg(source(true, level17Points()));
    EXPECT_TRUE(showPlanned(dlg));
    const ExportJob job = dlg.job();
    EXPECT_EQ(job.format, TileFormat::Webp);
    EXPECT_TRUE(job.lossless);
    EXPECT_EQ(job.quality, 60);
    EXPECT_EQ(job.tileSize, 512);
    EXPECT_EQ(job.maxZoom, 16);
    EXPECT_EQ(job.output, TileOutput::MbTiles);
}

// A folder holding the tiles of an unfinished run of the same job: the
// dialog asks whether to go on, and going on keeps those tiles.
TEST_F(ExportDialogTest, AnUnfinishedRunOfTheSameJobIsOfferedToGoOn)
{
    const QString tiles = dir.filePath("tiles");
    const auto runOnce = [&](bool expectQuestion) {
        ExportDialog dlg(source(false));
        const ExportDialogControls c(&dlg);
        EXPECT_TRUE(showPlanned(dlg));
        c.folder->setText(tiles);
        c.mask->setText("%z/%x/%y");
        c.png->setChecked(true);
        c.maxZoom->setCurrentIndex(c.maxZoom->findData(9));
        const int asked = ui.count("ask");
        Watcher w([&] {
            ExportProgressDialog* p = dlg.progressDialog();
            if (p && p->isFinished() && p->isVisible())
                QTest::mouseClick(ProgressControls(p).button, Qt::LeftButton);
        });
        const ExportJob job = dlg.job();
        runFrom(dlg, c.ok);
        EXPECT_EQ(ui.count("ask") > asked, expectQuestion);
        return job;
    };
    const ExportJob job = runOnce(false);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    const QStringList written = QDir(tiles + "/9/0").entryList(QDir::Files);
    ASSERT_FALSE(written.isEmpty());
    // What a killed run of the job leaves: its tiles and its record of them.
    {
        ResumeRecord record;
        record.start(tiles, jobFingerprint(job), {});
        for (const QString& name : written)
            record.add("9/0/" + name);
    }
    EXPECT_TRUE(hasUnfinishedRun(job));
    ui.answers.push_back(QMessageBox::Yes);
    runOnce(true);
    ASSERT_EQ(ui.count("error"), 0) << ui.last("error")->text.toStdString();
    EXPECT_TRUE(ui.last("ask")->text.startsWith("Продолжить прерванный экспорт?"));
    EXPECT_FALSE(hasUnfinishedRun(job));
    EXPECT_FALSE(QFile::exists(tiles + "/" + ResumeRecord::fileName()));
    EXPECT_EQ(QDir(tiles + "/9/0").entryList(QDir::Files), written);
}

}  // namespace

}  // namespace tessaryx
