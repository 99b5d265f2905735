// The About box, the program's version and addresses, the Russian texts and
// the choice of GDAL's data folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "LocCxUnit.h"
#include "appinfo.h"
#include "fakeui.h"
#include "frmMain.h"
#include "frmabout.h"
#include "tile_exporter.h"

using namespace tessaryx;

TEST(AppInfo, VersionIsTheProjectVersionInFourNumbers)
{
    const QString expected = QString("%1.%2.%3.%4")
                                 .arg(TESSARYX_VERSION_MAJOR)
                                 .arg(TESSARYX_VERSION_MINOR)
                                 .arg(TESSARYX_VERSION_PATCH)
                                 .arg(TESSARYX_VERSION_TWEAK);
    EXPECT_EQ(GetMyVersion(), expected);
    EXPECT_EQ(GetMyVersion(), QString("1.0.0.0"));
}

TEST(AppInfo, ExceptionMessages)
{
    // make_exception_ptr lets each value reach ExceptionMessage as if it had been thrown. The int
    // 42 is neither ExportError nor a standard exception, so it ends up at the unknown-error text.
    auto message = [](auto e) { return ExceptionMessage(std::make_exception_ptr(e)); };
    EXPECT_EQ(message(ExportError("Ошибка тайлера")), QString("Ошибка тайлера"));
    EXPECT_EQ(message(std::bad_alloc()), QString("Недостаточно памяти"));
    EXPECT_EQ(message(std::runtime_error("Не найден файл")), QString("Не найден файл"));
    EXPECT_EQ(message(42), QString("Неизвестная ошибка"));
}

TEST(AppInfo, GDALDataFolderOnlyWhenTheProgramFolderCarriesItsFiles)
{
    QTemporaryDir empty, withXsd, withTms;
    ASSERT_TRUE(empty.isValid() && withXsd.isValid() && withTms.isValid());
    // Opening a temporary QFile for writing creates an empty file that is closed again at the end
    // of the statement. Only the file's name matters to GDALDataDirFor, and either marker file
    // alone is enough.
    QFile(withXsd.filePath("gdalvrt.xsd")).open(QIODevice::WriteOnly);
    QFile(withTms.filePath("tms_NZTM2000.json")).open(QIODevice::WriteOnly);

    EXPECT_EQ(GDALDataDirFor(empty.path()), QString());
    // The folder comes back with a trailing slash whether or not the given path had one. A folder
    // without the marker files, a missing folder and an empty path all give an empty string.
    EXPECT_EQ(GDALDataDirFor(withXsd.path()), withXsd.path() + "/");
    EXPECT_EQ(GDALDataDirFor(withTms.path() + "/"), withTms.path() + "/");
    EXPECT_EQ(GDALDataDirFor(empty.filePath("missing")), QString());
    EXPECT_EQ(GDALDataDirFor(QString()), QString());
}

TEST(About, ShowsVersionAndIsFixedSize)
{
    Tfabout about;
    about.show();
    EXPECT_EQ(about.lVer->text(), QString("Версия 1.0.0.0"));
    EXPECT_EQ(about.windowTitle(), QString("О программе"));
    EXPECT_EQ(about.size(), QSize(404, 264));
    // Equal minimum and maximum sizes keep the dialog at 404 by 264.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.bOK->text(), QString("&OK"));
}

TEST(About, LinksOpenTheirAddresses)
{
    FakeUi ui;
    Tfabout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // Each clickable label is paired with the address it must open, the logo included. FakeUi
    // records these addresses in openedUrls instead of opening them.
    const struct {
        TLinkLabel* link;
        QString url;
    } links[] = {{about.lMaker, kMakerUrl}, {about.lOSGeo, kOSGeoUrl}, {about.lApi, kApiHomeUrl},
                 {about.imLogo, kCompanyUrl}};
    for (const auto& l : links) {
        EXPECT_EQ(l.link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(l.link, Qt::LeftButton, {}, l.link->rect().center());
        ASSERT_FALSE(ui.openedUrls.isEmpty());
        EXPECT_EQ(ui.openedUrls.back(), l.url);
    }
    // Four clicks gave four addresses, so no click opened more than one.
    EXPECT_EQ(ui.openedUrls.size(), 4);
    EXPECT_EQ(about.lOSGeo->Label()->text(), QString("Open Source Geospatial Foundation"));
    EXPECT_EQ(about.lApi->Label()->text(), kApiHomeUrl);
}

TEST(About, OkAcceptsAndEscCloses)
{
    Tfabout ok;
    ok.show();
    QTest::mouseClick(ok.bOK, Qt::LeftButton);
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_FALSE(ok.isVisible());

    Tfabout esc;
    esc.show();
    QTest::keyClick(&esc, Qt::Key_Escape);
    EXPECT_EQ(esc.result(), QDialog::Rejected);
    EXPECT_FALSE(esc.isVisible());
}

TEST(About, MainWindowShowsItModally)
{
    TfMain window;
    window.show();
    QString version;
    bool modal = false;
    // trigger() does not return until the modal dialog closes. This zero-delay timer therefore
    // fires inside the dialog's own event loop, reads the version there and clicks OK so that the
    // test can go on.
    QTimer::singleShot(0, [&] {
        if (auto* about = qobject_cast<Tfabout*>(QApplication::activeModalWidget())) {
            version = about->lVer->text();
            modal = true;
            about->bOK->click();
        }
    });
    window.aAbout->trigger();
    EXPECT_TRUE(modal);
    EXPECT_EQ(version, QString("Версия 1.0.0.0"));
    EXPECT_EQ(window.findChildren<Tfabout*>().size(), 0);   // destroyed once closed
}

TEST(RussianTexts, MessageBoxButtons)
{
    InstallRussianTexts();
    QMessageBox box(QMessageBox::Question, "Вопрос", "Текст",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    // The '&' is removed before comparing, so a mnemonic marker in a button text does not change
    // the result.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), QString("Ok"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QString("Отмена"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString("Нет"));
}

TEST(RussianTexts, OverridesAndQtsOwnTranslation)
{
    const struct {
        const char* english;
        const char* russian;
    } cases[] = {
        {"OK", "Ok"},
        {"Cancel", "Отмена"},
        {"Black", "Черный"},
        {"Maroon", "Красно-коричневый"},
        {"Fuchsia", "Fuchsia"},
        {"(automatic)", "(авто)"},
        {"(custom)", "(настроить)"},
        {"Today", "Сегодня"},
        {"Select the date", "Выберите дату"},
        {"Are you sure you want to delete the '%s' toolbar?", "Вы подтвержадете удаление панели '%s'?"},
        {"Rename Toolbar", "Переменовать панель"},
    };
    // Each English text must map to exactly the Russian string written here. "Fuchsia" maps to
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(LocCxText(QString::fromUtf8(c.english)), QString::fromUtf8(c.russian)) << c.english;
    // A text without an override gives a null string rather than the input back.
    EXPECT_TRUE(LocCxText("Some text nobody overrides").isNull());

    InstallRussianTexts();
    InstallRussianTexts();   // a second call changes nothing
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    // Texts we do not override come from Qt's Russian translation, when installed.
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm")) {
        EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), QString("&Undo"));
    }
}
