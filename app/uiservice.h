#pragma once
// Every question, message box, file dialog, colour dialog and "open in the
// desktop" goes through this service, so that the widget tests can answer
// them headless (they install their own TUiService).
#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

class TUiService {
public:
    virtual ~TUiService() = default;

    // A message box with the given buttons; returns the button pressed.
    virtual QMessageBox::StandardButton Ask(QWidget* parent, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons);
    // A message box with the single button OK.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon);
    // The application's standard error display: the error text, the
    // application's title as caption, the stop icon.
    virtual void ShowError(QWidget* parent, const QString& text);

    // File dialogs: empty result when cancelled. `filter` uses Qt's ";;"
    // syntax; *selectedFilter receives the chosen filter.
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    // Asks before replacing an existing file.
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    virtual std::optional<QColor> GetColor(QWidget* parent, const QColor& initial);
    // The desktop's "open" for pages and addresses.
    virtual bool OpenUrl(const QUrl& url);

    // The service in use; the default one shows real dialogs.
    static TUiService& Instance();
    // Replaces the service (nullptr restores the default); the caller keeps ownership.
    static void SetInstance(TUiService* service);
};

inline TUiService& Ui() { return TUiService::Instance(); }
