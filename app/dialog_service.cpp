/*
 * Routes message boxes, file and folder pickers, the color picker and URL opening through one
 * replaceable object. instance() returns the object installed with setInstance, or a built-in
 * default that calls Qt directly, so a substitute can answer the dialogs instead. Every box takes
 * the application title when its caption is empty. ask and showMessage block in exec(); askLater
 * returns at once and reports the answer through a callback.
 */
#include "dialog_service.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>

#include "app_info.h"

namespace tessaryx {

namespace {
// Not owned: setInstance never deletes it, so an installed service must outlive its use.
DialogService* g_service = nullptr;
}

DialogService& DialogService::instance()
{
    static DialogService defaultService;
    // setInstance(nullptr) brings back the default.
    return g_service ? *g_service : defaultService;
}

void DialogService::setInstance(DialogService* service) { g_service = service; }

QMessageBox::StandardButton DialogService::ask(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    // A box without a caption of its own would carry the application's bare name.
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, parent);
    // exec() runs a nested event loop until the box closes.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DialogService::askLater(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
                             QMessageBox::StandardButtons buttons,
                             std::function<void(QMessageBox::StandardButton)> answered)
{
    auto* box = new QMessageBox(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, parent);
    // The box deletes itself once closed, so nothing else has to own it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A box of standard buttons finishes with the button's value.
    QObject::connect(box, &QDialog::finished, box, [answered = std::move(answered)](int result) {
        answered(static_cast<QMessageBox::StandardButton>(result));
    });
    // open() shows the box window-modal and returns before any answer.
    box->open();
}

void DialogService::showMessage(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void DialogService::showError(QWidget* parent, const QString& text)
{
    // The caption is always the application title, with the critical icon.
    showMessage(parent, kAppTitle, text, QMessageBox::Critical);
}

QString DialogService::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, QString* selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString DialogService::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, QString* selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString DialogService::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QColor> DialogService::getColor(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // A cancelled picker yields an invalid color, reported as no value.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

bool DialogService::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace tessaryx
