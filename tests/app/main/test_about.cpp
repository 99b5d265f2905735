// The About box, the program's version and addresses, the Russian texts and
// the choice of GDAL's data folder.
#include <QApplication>
#include <QDir>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/main/about_dialog.h"
#include "app/main/app_info.h"
#include "app_test_util.h"
#include "app/main/dialog_service.h"
#include "fakeui.h"
#include "app/main/link_label.h"
#include "app/main/main_window.h"
#include "app/main/russian_texts.h"

namespace tessaryx {

// Checks the program information helpers and the About dialog: the four-part version built from
// the project's version macros, the choice of a GDAL data folder, and the dialog's fixed size,
// links, buttons and modal opening from the main window. It then checks the Russian UI texts
// installed over Qt's own translation, and the Russian file-size format both alone and inside a
// non-native QFileDialog. Link clicks go through a FakeUi installed as the dialog service, which
// records each URL instead of opening it. Tests that click need a shown, exposed window, and those
// that wait on deferred work, such as deletion or a folder listing, poll with QTRY_COMPARE.
TEST(AppInfo, VersionIsTheProjectVersionInFourNumbers)
{
    // The expected text is built from the same build macros, while the next line pins the present
    // value.
    const QString expected = QString("%1.%2.%3.%4")
                                 .arg(TESSARYX_VERSION_MAJOR)
                                 .arg(TESSARYX_VERSION_MINOR)
                                 .arg(TESSARYX_VERSION_PATCH)
                                 .arg(TESSARYX_VERSION_TWEAK);
    EXPECT_EQ(programVersion(), expected);
    EXPECT_EQ(programVersion(), QString("1.0.0.0"));
}

TEST(AppInfo, GdalDataFolderOnlyWhenTheProgramFolderCarriesItsFiles)
{
    // There are three folders: one empty, one holding gdalvrt.xsd and one holding
    // tms_NZTM2000.json. Either file alone is enough to make a folder count as GDAL data.
    QTemporaryDir empty, withXsd, withTms;
    ASSERT_TRUE(empty.isValid() && withXsd.isValid() && withTms.isValid());
    // Opening for writing creates each marker file empty, and the temporary QFile closes it at
    // once.
    QFile(withXsd.filePath("gdalvrt.xsd")).open(QIODevice::WriteOnly);
    QFile(withTms.filePath("tms_NZTM2000.json")).open(QIODevice::WriteOnly);

    EXPECT_EQ(gdalDataDirFor(empty.path()), QString());
    // A found folder comes back with one trailing slash, and a path that already ends in a slash
    // does not get a second one.
    EXPECT_EQ(gdalDataDirFor(withXsd.path()), withXsd.path() + "/");
    EXPECT_EQ(gdalDataDirFor(withTms.path() + "/"), withTms.path() + "/");
    // A missing folder and an empty path both give an empty string, meaning there is no data
    // folder.
    EXPECT_EQ(gdalDataDirFor(empty.filePath("missing")), QString());
    EXPECT_EQ(gdalDataDirFor(QString()), QString());
}

// Finds the dialog's OK button by its text, mnemonic ampersand included. Returns null when no
// button has exactly that text.
QPushButton* okButton(const QDialog& dialog)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "&OK")
            return b;
    return nullptr;
}

TEST(About, ShowsVersionAndIsFixedSize)
{
    AboutDialog about;
    about.show();
    // control<> looks the label up by object name. Both the version text and the window title are
    // in Russian.
    EXPECT_EQ(control<QLabel>(&about, "versionLabel")->text(), QString("Версия 1.0.0.0"));
    EXPECT_EQ(about.windowTitle(), QString("О программе"));
    EXPECT_EQ(about.size(), QSize(404, 264));
    // Equal minimum and maximum sizes keep the dialog from being resized away from 404 by 264.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_NE(okButton(about), nullptr);
}

TEST(About, LinksOpenTheirAddresses)
{
    // FakeUi is built before the dialog, so it is the dialog service while the links are clicked
    // and records each URL in openedUrls.
    FakeUi ui;
    AboutDialog about;
    about.show();
    // Mouse clicks reach only an exposed window, so the test waits for exposure before clicking.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The maker, the foundation, the map API and the company's logo, each with its text.
    const struct {
        QString text;
        QString url;
    } expected[] = {{"«Пелмо» ", kMakerUrl},
                    {"Open Source Geospatial Foundation", kOSGeoUrl},
                    {kApiHomeUrl, kApiHomeUrl},
                    {"", kCompanyUrl}};
    const QList<LinkLabel*> links = about.findChildren<LinkLabel*>();
    ASSERT_EQ(links.size(), 4);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.url.toStdString());
        // Links are matched by URL, not by their order among the dialog's children.
        const auto it = std::find_if(links.begin(), links.end(), [&](LinkLabel* l) { return l->url() == e.url; });
        ASSERT_NE(it, links.end());
        LinkLabel* link = *it;
        // The logo's entry expects empty label text.
        EXPECT_EQ(link->label()->text(), e.text);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        // A click at the link's centre must call openUrl. The last recorded URL is the one
        // checked.
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        ASSERT_FALSE(ui.openedUrls.isEmpty());
        EXPECT_EQ(ui.openedUrls.back(), e.url);
    }
    // Four clicks and four URLs means no click opened a second address.
    EXPECT_EQ(ui.openedUrls.size(), 4);
}

TEST(About, OkAcceptsAndEscCloses)
{
    AboutDialog ok;
    ok.show();
    // OK accepts and hides the dialog. Escape goes through QDialog's reject path and also hides
    // it.
    QTest::mouseClick(okButton(ok), Qt::LeftButton);
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_FALSE(ok.isVisible());

    AboutDialog esc;
    esc.show();
    QTest::keyClick(&esc, Qt::Key_Escape);
    EXPECT_EQ(esc.result(), QDialog::Rejected);
    EXPECT_FALSE(esc.isVisible());
}

TEST(About, MainWindowShowsItModally)
{
    MainWindow window;
    window.show();
    // Opened without an event loop of its own: the command returns at once.
    trigger(window, MainWindow::Command::About);
    // The dialog is found as the application's active modal widget, because the command returns no
    // handle to it.
    auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    // WindowModal blocks only the main window, not the whole application.
    EXPECT_EQ(about->windowModality(), Qt::WindowModal);
    EXPECT_EQ(control<QLabel>(about, "versionLabel")->text(), QString("Версия 1.0.0.0"));
    okButton(*about)->click();
    // QTRY_COMPARE keeps spinning the event loop until the count drops, which lets a deferred
    // deletion run.
    QTRY_COMPARE(window.findChildren<AboutDialog*>().size(), 0);   // destroyed once closed
}

TEST(RussianTexts, MessageBoxButtons)
{
    // The texts are installed before the box is built, so its standard buttons pick up the Russian
    // words.
    installRussianTexts();
    QMessageBox box(QMessageBox::Question, "Вопрос", "Текст",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    // Ampersands are stripped so the check ignores where the mnemonic sits. OK keeps Latin
    // letters, as "Ok".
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(russianOverride(QString::fromUtf8(c.english)), QString::fromUtf8(c.russian)) << c.english;
    // A text with no override comes back as a null string, which leaves it to Qt's own
    // translation.
    EXPECT_TRUE(russianOverride("Some text nobody overrides").isNull());

    installRussianTexts();
    installRussianTexts();   // a second call changes nothing
    // The override also reaches Qt's own lookups: QPlatformTheme's "Cancel" now translates to
    // "Отмена".
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    // Texts we do not override come from Qt's Russian translation, which the
    // program requires (qt6-translations-l10n): the file dialogs' own texts too.
    ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
        << "qt6-translations-l10n is missing";
    // These texts are not overridden, so they must come from qtbase_ru.qm.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QString("&Отменить действие"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Detail View"), QString("Подробный вид"));
    // The file dialogs' type column: folders and the root, which Qt's translation leaves in English.
    const QFileIconProvider icons;
    // QFileIconProvider's type text is "Папка" for a folder and "Диск" for the root.
    EXPECT_EQ(icons.type(QFileInfo(QDir::tempPath())), QString("Папка"));
    EXPECT_EQ(icons.type(QFileInfo("/")), QString("Диск"));
}

TEST(RussianTexts, FileSizes)
{
    // Below 1024 the count is in bytes with a word form taken from the last digits. 1 takes
    // "байт", 2 and 1023 take "байта", and 0 and 512 take "байт", since 512 ends in 12. From 1024
    // up, the size is divided by 1024 per unit and shown with one decimal and a comma, so 5000 /
    // 1024 = 4.88 gives "4,9 КБ".
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 байт"},         {1, "1 байт"},        {2, "2 байта"},       {512, "512 байт"},
        {1023, "1023 байта"},  {1024, "1,0 КБ"},     {5000, "4,9 КБ"},     {1048524, "1023,9 КБ"},
        {1048575, "1,0 МБ"},   {1572864, "1,5 МБ"},  {qint64(3) << 30, "3,0 ГБ"},
        {qint64(5) << 50, "5120,0 ТБ"},
    };
    // 1048575 / 1024 = 1023.999 would round to 1024,0 КБ, so it is shown as 1048575 / 1048576 ≈
    // 1,0 МБ, while 1048524 / 1024 = 1023.95 stays "1023,9 КБ". ТБ is the largest unit, so 5 << 50
    // reads "5120,0 ТБ".
    for (const auto& c : cases)
        EXPECT_EQ(fileSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(RussianTexts, FileDialogShowsSizesInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::pair<const char*, qint64> files[] = {{"small.txt", 512}, {"big.txt", 5000}};
    for (const auto& [name, size] : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Files of 512 and 5000 bytes give one size in bytes and one in kilobytes.
        f.write(QByteArray(size, 'x'));
    }
    QDir(dir.path()).mkdir("folder");
    QFileDialog dialog(nullptr, "Открытие", dir.path());
    // Qt's own dialog is needed, because the test reads its item view and proxy model.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    showRussianSizes(dialog);
    dialog.show();   // not modal: the test reads the dialog's own model while it is open
    QAbstractItemModel* model = dialog.proxyModel();
    ASSERT_NE(model, nullptr);
    const auto sizeOf = [&](const QString& name) {
        // The size is read through the dialog's proxy model under the list view's root index.
        // Column 0 holds the name and column 1 the size.
        const QModelIndex root = dialog.findChild<QAbstractItemView*>("listView")->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex i = model->index(r, 0, root);
            if (i.data().toString() == name)
                return model->index(r, 1, root).data().toString();
        }
        return QString("<missing>");
    };
    // QTRY_COMPARE waits because the dialog's file system model lists the folder in the
    // background.
    QTRY_COMPARE(sizeOf("small.txt"), QString("512 байт"));
    EXPECT_EQ(sizeOf("big.txt"), QString("4,9 КБ"));
    EXPECT_EQ(sizeOf("folder"), QString());   // folders show no size, as before
    dialog.close();
}

}  // namespace tessaryx
