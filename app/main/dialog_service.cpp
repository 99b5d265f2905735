/*
 * Provides the default DialogService, which shows real Qt dialogs, along with the Russian
 * file-size text used in file dialogs. instance() returns the service installed through
 * setInstance, or else a function-local default. Each message box that is given no caption uses
 * the application title. The three file-dialog methods share runFileDialog, which builds a
 * QFileDialog object so that its size column can be replaced through a proxy model.
 */
#include "app/main/dialog_service.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

#include "app/main/app_info.h"
#include "engine/text/russian_text.h"

namespace tessaryx {

namespace {

// Not owned; null means instance() hands out the built-in default.
DialogService* g_service = nullptr;

// The file dialog's model as it is, but for the size column's texts.
class RussianSizes : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Column 1 of QFileSystemModel is the size column; other roles and columns pass through
        // unchanged.
        if (role == Qt::DisplayRole && index.column() == 1)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                // The proxy's index has to be mapped back to the source before the file model can
                // be asked about it.
                const QModelIndex source = mapToSource(index);
                // Folders keep whatever the model shows for them.
                if (!files->isDir(source))
                    return fileSizeText(files->size(source));
            }
        return QIdentityProxyModel::data(index, role);
    }
};

// What the static QFileDialog functions do, with the sizes in Russian. The
// constructor takes a file name in `dir` as the one selected, as they do.
QString runFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                      QString* selectedFilter, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    // ShowDirsOnly is set only when picking a folder, so file dialogs still list files.
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    // A filter is preselected only when the caller passed a non-empty one.
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    showRussianSizes(dialog);
    // On cancel the result is empty and *selectedFilter is left as it was.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    // value(0) gives an empty string if nothing was selected.
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString fileSizeText(qint64 bytes)
{
    // Below 1024 the count is shown exactly, followed by the word form russianWordForm picks for
    // it.
    if (bytes < 1024)
        return QStringLiteral("%1 %2").arg(bytes).arg(
            russianWordForm(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт")));
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    // Worked examples: 5000 bytes is 4.88 KB, shown as "4,9 КБ"; 1572864 bytes is 1536 KB, which
    // passes the threshold and becomes "1,5 МБ".
    double value = double(bytes) / 1024.0;
    size_t unit = 0;
    // 1023,96 КБ would show as "1024,0 КБ": the next unit from where the rounding gets there.
    while (unit + 1 < std::size(units) && value >= 1023.95) {
        value /= 1024.0;
        ++unit;
    }
    QLocale russian(QLocale::Russian, QLocale::Russia);
    // Without this option a value in the thousands, which only ТБ can reach, would carry a group
    // separator.
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

void showRussianSizes(QFileDialog& dialog)
{
    // Qt's own dialog takes it; a native one ignores it.
    dialog.setProxyModel(new RussianSizes(&dialog));
}

DialogService& DialogService::instance()
{
    // The default is created on first use and is returned whenever no service has been installed.
    static DialogService defaultService;
    return g_service ? *g_service : defaultService;
}

void DialogService::setInstance(DialogService* service) { g_service = service; }

QMessageBox::StandardButton DialogService::ask(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    // A box without a caption of its own would carry the application's bare name.
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, parent);
    // For standard buttons, exec() returns the StandardButton value of the button pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DialogService::askLater(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
                             QMessageBox::StandardButtons buttons,
                             std::function<void(QMessageBox::StandardButton)> answered)
{
    // The box lives on the heap because this call returns at once; WA_DeleteOnClose deletes it
    // once it has closed.
    auto* box = new QMessageBox(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A box of standard buttons finishes with the button's value.
    QObject::connect(box, &QDialog::finished, box, [answered = std::move(answered)](int result) {
        answered(static_cast<QMessageBox::StandardButton>(result));
    });
    // open() shows the box window-modal and returns without waiting for an answer.
    box->open();
}

void DialogService::showMessage(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void DialogService::showError(QWidget* parent, const QString& text)
{
    // The caption is passed as the title here, not left empty.
    showMessage(parent, kAppTitle, text, QMessageBox::Critical);
}

QString DialogService::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, QString* selectedFilter)
{
    return runFileDialog(parent, caption, dir, filter, selectedFilter, QFileDialog::AcceptOpen,
                         QFileDialog::ExistingFile);
}

QString DialogService::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, QString* selectedFilter)
{
    return runFileDialog(parent, caption, dir, filter, selectedFilter, QFileDialog::AcceptSave,
                         QFileDialog::AnyFile);
}

QString DialogService::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return runFileDialog(parent, caption, dir, QString(), nullptr, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

std::optional<QColor> DialogService::getColor(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // The colour dialog returns an invalid colour when cancelled, and that becomes nullopt.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

// Returns whether the desktop managed to open the address.
bool DialogService::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace tessaryx
