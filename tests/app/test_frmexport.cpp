// The export settings dialog, headless: controls, level lists, settings,
// colour, mask check, the PNG copy and a failed preparation.
#include "exportlogic.h"
#include "apptestutil.h"
#include "frmExport.h"
#include "frmProgress.h"
#include "gdal_setup.h"
#include "tile_exporter.h"
#include "messages.h"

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
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

// About 1.19 m of EPSG:3395 per pixel near the equator: full detail at level 17.
constexpr double kDegPerPixel17 = 1.0729e-5;

// Texts are collected in list order, so comparisons check both the content and the order.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Yields "1" to "n", so n = 11 gives eleven items; n <= 0 gives an empty list.
QStringList Counts(int n)
{
    QStringList items;
    for (int i = 1; i <= n; ++i)
        items << QString::number(i);
    return items;
}

// Each test gets a 200x100 solid-colour picture in the temporary folder; Source describes the
// whole of it for the dialog.
class ExportDialog : public ExportTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportTest::SetUp());
        picture = dir.filePath("picture.png");
        ASSERT_TRUE(WritePicture(picture, QSize(200, 100), QColor(40, 120, 200)));
    }

    TExportSource Source(bool linking, std::vector<TExportPoint> points = {})
    {
        return WholePicture(QSize(200, 100), linking, std::move(points));
    }

    // These are the four corner pixels of the 200x100 picture, from (0,0) to (199,99). x adds d
    // per pixel to 30 and y subtracts d per pixel from 0.0005, so a pixel spans d degrees each
    // way. That detail is what makes the tiler report level 17.
    static std::vector<TExportPoint> Level17Points()
    {
        const double d = kDegPerPixel17;
        return {{30, 0.0005, 0, 0},
                {30 + 199 * d, 0.0005, 199, 0},
                {30, 0.0005 - 99 * d, 0, 99},
                {30 + 199 * d, 0.0005 - 99 * d, 199, 99}};
    }
};

TEST_F(ExportDialog, FirstUseWithoutPoints)
{
    // No linking and no points: the ui.calls check shows construction raises no dialog or message.
    TfExport dlg(Source(false));
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Параметры экспорта тайлов Калвон.Карт");
    EXPECT_EQ(dlg.truefn, picture);
    EXPECT_TRUE(dlg.StubName.isEmpty());
    EXPECT_EQ(ui.calls.size(), 0u);

    EXPECT_TRUE(dlg.eDir->text().isEmpty());
    EXPECT_TRUE(dlg.eDir->isReadOnly());
    // With no folder chosen, both the action and the OK button stay disabled.
    EXPECT_FALSE(dlg.aGo->isEnabled());
    EXPECT_FALSE(dlg.bOK->isEnabled());
    EXPECT_EQ(dlg.bOK->text(), "&Готово");
    EXPECT_EQ(dlg.bCancel->text(), "О&тмена");
    EXPECT_EQ(dlg.eMaskfile->text(), "%z\\tile-%x-%y");
    EXPECT_FALSE(dlg.cbHTML->isChecked());
    EXPECT_EQ(dlg.eHTMLfile->text(), "map.html");
    EXPECT_FALSE(dlg.eHTMLfile->isEnabled());
    EXPECT_EQ(dlg.eName->text(), "Мой слой");
    EXPECT_TRUE(dlg.rbJPEG->isChecked());
    // JPEG is selected, so the fill-colour panel shows and the transparency panel is hidden; PNG
    // reverses this, as the round-trip test shows.
    EXPECT_FALSE(dlg.pColor->isHidden());
    EXPECT_TRUE(dlg.pTransp->isHidden());
    EXPECT_EQ(dlg.gbColorTransp->title(), " Цвет для заполнения пустот ");
    // Colour 0 is black in the 0x00BBGGRR form, so the button text is white.
    EXPECT_EQ(dlg.ColorB(), 0u);
    EXPECT_EQ(dlg.ColorBText(), QColor(Qt::white));
    EXPECT_EQ(dlg.bColor->text(), "Выбрать...");
    EXPECT_EQ(dlg.tbTransparent->value(), 0);
    EXPECT_EQ(dlg.cbLayer->currentText(), "Нет подложки");
    EXPECT_FALSE(dlg.cbLayer->isEnabled());
    for (QCheckBox* b : {dlg.cbItemDir, dlg.cbItemMiniMap, dlg.cbItemToolBar, dlg.cbItemScalemouse,
                         dlg.cbItemScaleSegment}) {
        EXPECT_FALSE(b->isChecked());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(dlg.eAPIkey->isEnabled());

    // Without points every level is offered, 10 by default.
    EXPECT_EQ(Items(dlg.cbMaxZoom), MaxZoomItems());
    EXPECT_EQ(dlg.cbMaxZoom->currentText(), "10 - 152,87 м/пикс");
    // Level 10 allows level counts 1 to 11, one per level from 10 down to 0. Likewise level 17
    // below gives 18 counts.
    EXPECT_EQ(Items(dlg.cbCountZoom), Counts(11));
    EXPECT_EQ(dlg.cbCountZoom->currentText(), "1");
    EXPECT_EQ(int(dlg.frm_progress->kvTiler->controlPoints().size()), 0);
}

TEST_F(ExportDialog, GeoreferencedPictureOffersLevelsFromItsDetail)
{
    TfExport dlg(Source(true, Level17Points()));
    dlg.show();
    ASSERT_EQ(ui.calls.size(), 0u) << ui.calls[0].text.toStdString();
    ASSERT_EQ(dlg.frm_progress->kvTiler->maxZoom(), 17);
    EXPECT_EQ(int(dlg.frm_progress->kvTiler->controlPoints().size()), 4);
    // Dropping the first six entries of the full list leaves level 17, the picture's own detail,
    // at the top and selected.
    EXPECT_EQ(Items(dlg.cbMaxZoom), MaxZoomItems().mid(6));
    EXPECT_EQ(dlg.cbMaxZoom->currentIndex(), 0);
    EXPECT_EQ(dlg.cbMaxZoom->currentText(), "17 - 1,19 м/пикс");
    EXPECT_EQ(Items(dlg.cbCountZoom), Counts(18));

    // The count list follows the level and keeps a selection that still fits.
    dlg.cbCountZoom->setCurrentIndex(11);
    // Index 11 chosen just above means a count of 12. Level 5 only allows 1..6, so the count
    // clamps to 6. Returning to level 17 keeps 6 because it still fits.
    dlg.cbMaxZoom->setCurrentIndex(dlg.cbMaxZoom->findText("5 - 4892 м/пикс"));
    EXPECT_EQ(Items(dlg.cbCountZoom), Counts(6));
    EXPECT_EQ(dlg.cbCountZoom->currentText(), "6");
    dlg.cbMaxZoom->setCurrentIndex(0);
    EXPECT_EQ(Items(dlg.cbCountZoom), Counts(18));
    EXPECT_EQ(dlg.cbCountZoom->currentText(), "6");
}

TEST_F(ExportDialog, SettingsRoundTrip)
{
    {
        // This dialog lives in its own scope, so it is destroyed before the stored settings are
        // read back.
        TfExport dlg(Source(true, Level17Points()));
        dlg.show();
        ui.files.push_back(dir.filePath("tiles"));
        QTest::mouseClick(dlg.bDir, Qt::LeftButton);
        ASSERT_EQ(ui.count("dir"), 1);
        EXPECT_EQ(ui.last("dir")->caption, "Каталог для сохранения тайлов");
        EXPECT_EQ(dlg.eDir->text(), dir.filePath("tiles"));
        EXPECT_TRUE(dlg.bOK->isEnabled());

        dlg.eMaskfile->setText("%z/%x/%y");
        dlg.cbHTML->setChecked(true);
        dlg.eHTMLfile->setText("index");
        dlg.eName->setText("Старый план");
        dlg.eAPIkey->setText("KEY-1");
        dlg.rbPNG->setChecked(true);
        dlg.tbTransparent->setValue(77);
        dlg.cbLayer->setCurrentIndex(2);
        // This queues the colour that the test double's colour dialog returns when bColor is
        // clicked.
        ui.colors.push_back(QColor(200, 10, 10));
        QTest::mouseClick(dlg.bColor, Qt::LeftButton);
        dlg.cbItemMiniMap->setChecked(true);
        dlg.cbItemScaleSegment->setChecked(true);
        dlg.SaveParam();
    }
    // The layer name goes to namelayer rather than to QSettings, as the missing Name key confirms.
    EXPECT_EQ(namelayer, "Старый план");
    QSettings s;
    // Booleans are stored as 0 or 1 and the colour as 0x00BBGGRR.
    EXPECT_EQ(s.value("HTML").toInt(), 1);
    // The PNG choice is stored as 0, and it is read back as PNG below.
    EXPECT_EQ(s.value("Format").toInt(), 0);
    // QColor(200, 10, 10) gives BB=0x0A, GG=0x0A and RR=0xC8, hence 0x0A0AC8.
    EXPECT_EQ(s.value("Color").toInt(), 0x0A0AC8);
    EXPECT_EQ(s.value("Layer").toInt(), 2);
    EXPECT_EQ(s.value("ItemDir").toInt(), 0);
    EXPECT_FALSE(s.contains("Name"));

    // A fresh dialog on the same source must restore every value set above.
    TfExport dlg(Source(true, Level17Points()));
    dlg.show();
    EXPECT_EQ(dlg.eDir->text(), dir.filePath("tiles"));
    EXPECT_EQ(dlg.eMaskfile->text(), "%z/%x/%y");
    EXPECT_TRUE(dlg.cbHTML->isChecked());
    EXPECT_TRUE(dlg.eHTMLfile->isEnabled());
    EXPECT_EQ(dlg.eHTMLfile->text(), "index");
    EXPECT_EQ(dlg.eName->text(), "Старый план");
    EXPECT_TRUE(dlg.eName->isEnabled());
    EXPECT_EQ(dlg.eAPIkey->text(), "KEY-1");
    EXPECT_TRUE(dlg.rbPNG->isChecked());
    EXPECT_TRUE(dlg.pColor->isHidden());
    EXPECT_FALSE(dlg.pTransp->isHidden());
    EXPECT_EQ(dlg.gbColorTransp->title(), " Прозрачность изображения ");
    EXPECT_EQ(dlg.tbTransparent->value(), 77);
    EXPECT_EQ(dlg.cbLayer->currentIndex(), 2);
    EXPECT_TRUE(dlg.cbLayer->isEnabled());
    EXPECT_EQ(dlg.ColorB(), 0x0A0AC8u);
    EXPECT_FALSE(dlg.cbItemDir->isChecked());
    EXPECT_TRUE(dlg.cbItemMiniMap->isChecked());
    EXPECT_TRUE(dlg.cbItemScaleSegment->isChecked());
    EXPECT_TRUE(dlg.bOK->isEnabled());
}

TEST_F(ExportDialog, WithoutPointsLayerIsNeitherShownNorStored)
{
    {
        // These stored values are checked against a source without points and with a blank page
        // name.
        QSettings s;
        s.setValue("Layer", 3);
        s.setValue("HTML", 1);
        s.setValue("HTMLfile", "");
    }
    TfExport dlg(Source(false));
    dlg.show();
    // An empty page name falls back to the default.
    EXPECT_EQ(dlg.eHTMLfile->text(), "map.html");
    // Without points the stored layer 3 is ignored: index 0 is shown and the box is disabled.
    EXPECT_EQ(dlg.cbLayer->currentIndex(), 0);
    EXPECT_FALSE(dlg.cbLayer->isEnabled());
    dlg.cbLayer->setCurrentIndex(1);
    // The key is removed before SaveParam. Its absence afterwards proves SaveParam did not write
    // the layer, although index 1 was set. The ItemScale key proves SaveParam did run.
    QSettings().remove("Layer");
    dlg.SaveParam();
    EXPECT_FALSE(QSettings().contains("Layer"));
    EXPECT_TRUE(QSettings().contains("ItemScale"));
}

TEST_F(ExportDialog, NoStoredLayerWithPointsShowsNoBackground)
{
    // A stored folder makes the settings non-empty while no Layer key exists.
    QSettings().setValue("Dir", "/srv/tiles");
    TfExport dlg(Source(true, Level17Points()));
    dlg.show();
    EXPECT_EQ(dlg.cbLayer->currentIndex(), 0);
    EXPECT_EQ(ui.calls.size(), 0u);
}

TEST_F(ExportDialog, ColourButtonTextFollowsTheColour)
{
    TfExport dlg(Source(false));
    dlg.show();
    struct Case {
        QColor chosen;
        QColor text;
    };
    // The last two colours sit either side of where the text colour switches: grey 127 still gets
    // white text, while 128,128,127 already gets black.
    const Case cases[] = {{QColor(255, 255, 255), Qt::black},
                          {QColor(127, 127, 127), Qt::white},
                          {QColor(128, 128, 127), Qt::black}};
    for (const auto& c : cases) {
        ui.colors.push_back(c.chosen);
        QTest::mouseClick(dlg.bColor, Qt::LeftButton);
        // ColorToBGR gives the same 0x00BBGGRR value that ColorB holds.
        EXPECT_EQ(dlg.ColorB(), ColorToBGR(c.chosen));
        EXPECT_EQ(dlg.ColorBText(), c.text) << c.chosen.name().toStdString();
        EXPECT_TRUE(dlg.bColor->styleSheet().contains(c.chosen.name())) << dlg.bColor->styleSheet().toStdString();
    }
    // A cancelled colour dialog changes nothing.
    QTest::mouseClick(dlg.bColor, Qt::LeftButton);
    // No colour is left queued, so the click cancels and the last colour stays.
    EXPECT_EQ(dlg.ColorB(), ColorToBGR(QColor(128, 128, 127)));
}

TEST_F(ExportDialog, PageControlsNeedANonBlankPageName)
{
    TfExport dlg(Source(false));
    dlg.show();
    dlg.cbHTML->setChecked(true);
    EXPECT_TRUE(dlg.eHTMLfile->isEnabled());
    EXPECT_TRUE(dlg.eName->isEnabled());
    EXPECT_TRUE(dlg.cbItemToolBar->isEnabled());
    EXPECT_TRUE(dlg.cbLayer->isEnabled());  // also without points, though the page then gets no background
    // A blank name of spaces disables the controls that depend on it, but the name field itself
    // stays enabled so it can be corrected.
    dlg.eHTMLfile->setText("   ");
    EXPECT_TRUE(dlg.eHTMLfile->isEnabled());
    EXPECT_FALSE(dlg.eName->isEnabled());
    EXPECT_FALSE(dlg.eAPIkey->isEnabled());
    EXPECT_FALSE(dlg.cbLayer->isEnabled());
    // Typing makes the name "   A", which is no longer blank, so the key field comes back.
    QTest::keyClick(dlg.eHTMLfile, Qt::Key_A);
    EXPECT_TRUE(dlg.eAPIkey->isEnabled());
    dlg.cbHTML->setChecked(false);
    EXPECT_FALSE(dlg.eHTMLfile->isEnabled());
    EXPECT_FALSE(dlg.cbItemDir->isEnabled());
}

TEST_F(ExportDialog, FolderPickerCancelledKeepsTheFolder)
{
    QSettings().setValue("Dir", "/srv/tiles");
    TfExport dlg(Source(false));
    dlg.show();
    // No folder is queued, so the picker is cancelled and the stored folder must survive.
    QTest::mouseClick(dlg.bDir, Qt::LeftButton);
    EXPECT_EQ(ui.last("dir")->text, "/srv/tiles");  // the picker opens at the current folder
    EXPECT_EQ(dlg.eDir->text(), "/srv/tiles");
}

TEST_F(ExportDialog, KeyLinkOpensTheSignUpPage)
{
    TfExport dlg(Source(false));
    dlg.show();
    // Clicking the label opens a URL equal to its own text.
    QTest::mouseClick(dlg.Label12, Qt::LeftButton);
    ASSERT_EQ(ui.openedUrls.size(), 1);
    EXPECT_EQ(ui.openedUrls[0], dlg.Label12->text());
}

TEST_F(ExportDialog, WrongMaskKeepsTheDialogOpenAndSavesNothing)
{
    TfExport dlg(Source(false));
    dlg.show();
    // Making the dialog the active window lets the focus check below hold; focus is only reported
    // inside the active window.
    QApplication::setActiveWindow(&dlg);
    ui.files.push_back(dir.filePath("tiles"));
    QTest::mouseClick(dlg.bDir, Qt::LeftButton);
    // The mask lacks %y, and the expected message is the one for a missing y.
    dlg.eMaskfile->setText("%z\\tile-%x");
    QTest::mouseClick(dlg.bOK, Qt::LeftButton);
    ASSERT_EQ(ui.count("message"), 1);
    EXPECT_EQ(ui.last("message")->caption, "Ошибка в маске имен файлов тайлов");
    EXPECT_EQ(ui.last("message")->text, msg::MaskNoY);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.frm_progress, nullptr);
    EXPECT_FALSE(dlg.frm_progress->isVisible());
    EXPECT_TRUE(dlg.eMaskfile->hasFocus());
    // After the mask error, neither the folder setting nor the tiles folder was written.
    EXPECT_FALSE(QSettings().contains("Dir"));
    EXPECT_FALSE(QDir(dir.filePath("tiles")).exists());
}

TEST_F(ExportDialog, PalettedPictureIsReadFromATemporaryRGBACopy)
{
    // Column x < 32 of row 5 gets palette index 1. The checks below expect blue there and red
    // elsewhere in the copy.
    QImage img = PalettedPicture(QSize(64, 32), qRgb(255, 0, 0), qRgb(0, 0, 255), 0);
    for (int x = 0; x < 32; ++x)
        img.setPixel(x, 5, 1);
    const QString paletted = dir.filePath("paletted.png");
    ASSERT_TRUE(img.save(paletted, "PNG"));
    // The paletted file is not a supported input, which is why the dialog has to make a copy.
    ASSERT_FALSE(isSupportedImageFile(paletted));

    TExportSource src = Source(false);
    src.fileName = paletted;
    src.picture = [paletted] { return QImage(paletted); };
    src.imageSize = QSize(64, 32);
    QString copy;
    {
        TfExport dlg(src);
        // The copy already exists after construction, before show.
        copy = dlg.StubName;
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(dlg.truefn, copy);
        ASSERT_TRUE(QFile::exists(copy));
        EXPECT_TRUE(isSupportedImageFile(copy));
        const QImage back(copy);
        EXPECT_EQ(back.size(), QSize(64, 32));
        EXPECT_TRUE(back.hasAlphaChannel());
        EXPECT_EQ(back.pixelColor(3, 5), QColor(0, 0, 255));
        EXPECT_EQ(back.pixelColor(40, 5), QColor(255, 0, 0));
        dlg.show();
        EXPECT_EQ(ui.calls.size(), 0u);
        // The tiler is expected to read the copy, not the paletted file.
        EXPECT_EQ(dlg.frm_progress->kvTiler->fileName(), copy);
    }
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(ExportDialog, FailedPreparationShowsTheErrorAndClosesTheDialog)
{
    // Four points on one spot give no transformation.
    std::vector<TExportPoint> same(4, TExportPoint{37.5, 55.5, 10, 10});
    // A stored folder lets the test see that settings loaded even though preparation failed.
    QSettings().setValue("Dir", "/srv/tiles");
    TfExport dlg(Source(true, same));
    bool closedByTimeout = false;
    // The timer is parented to the dialog, so it cannot fire after the dialog is gone. It only
    // ends exec() if the dialog fails to close itself; closedByTimeout must stay false.
    QTimer::singleShot(10000, &dlg, [&] {
        closedByTimeout = true;
        dlg.reject();
    });
    EXPECT_EQ(dlg.exec(), int(QDialog::Rejected));
    EXPECT_FALSE(closedByTimeout);
    ASSERT_EQ(ui.count("message"), 1);
    // The error appears as a critical message with an empty caption.
    EXPECT_TRUE(ui.last("message")->caption.isEmpty());
    EXPECT_EQ(ui.last("message")->icon, QMessageBox::Critical);
    EXPECT_FALSE(ui.last("message")->text.isEmpty());
    // The settings were still loaded.
    EXPECT_EQ(dlg.eDir->text(), "/srv/tiles");
}

}  // namespace
