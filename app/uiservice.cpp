/*
 * Default dialog service: each virtual method opens the matching modal Qt dialog directly.
 * Instance returns either the service installed by SetInstance or a function-local default.
 * Callers reach it through Ui(), so installing another instance redirects every dialog without
 * changing the callers.
 */
#include "uiservice.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>

namespace {
TUiService* g_service = nullptr;
}

TUiService& TUiService::Instance()
{
    static TUiService defaultService;
    // The pointer is read on every call, so SetInstance takes effect at once; the default object
    // is built on first use.
    return g_service ? *g_service : defaultService;
}

void TUiService::SetInstance(TUiService* service) { g_service = service; }

QMessageBox::StandardButton TUiService::Ask(QWidget* parent, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    // exec returns the pressed standard button's value, cast back to the enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TUiService::ShowMessage(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void TUiService::ShowError(QWidget* parent, const QString& text)
{
    ShowMessage(parent, QApplication::applicationDisplayName(), text, QMessageBox::Critical);
}

QString TUiService::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString TUiService::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString TUiService::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QColor> TUiService::GetColor(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // A cancelled colour dialog yields an invalid colour, reported as nullopt.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

bool TUiService::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }
