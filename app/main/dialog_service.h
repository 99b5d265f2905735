#pragma once
// Every question, message box, file dialog, colour dialog and "open in the
// desktop" goes through this service, so that the widget tests can answer
// them headless (they install their own DialogService).
#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace tessaryx {

class DialogService {
public:
    virtual ~DialogService() = default;

    // A message box with the given buttons; returns the button pressed.
    virtual QMessageBox::StandardButton ask(QWidget* parent, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons);
    // The same question opened without an event loop of its own (QDialog::open),
    // for questions while an export runs: the call returns at once, and
    // `answered` gets the button pressed once the box has closed (the escape
    // button's when it is closed otherwise). It is not called when the parent
    // goes first.
    virtual void askLater(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
                          QMessageBox::StandardButtons buttons,
                          std::function<void(QMessageBox::StandardButton)> answered);
    // A message box with the single button OK.
    virtual void showMessage(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon);
    // The application's standard error display: the error text, the
    // application's title as caption, the stop icon.
    virtual void showError(QWidget* parent, const QString& text);

    // File dialogs: empty result when cancelled. `filter` uses Qt's ";;"
    // syntax; *selectedFilter receives the chosen filter.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    // Asks before replacing an existing file.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter = nullptr);
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    virtual std::optional<QColor> getColor(QWidget* parent, const QColor& initial);
    // The desktop's "open" for pages and addresses.
    virtual bool openUrl(const QUrl& url);

    // The service in use; the default one shows real dialogs.
    static DialogService& instance();
    // Replaces the service (nullptr restores the default); the caller keeps ownership.
    static void setInstance(DialogService* service);
};

inline DialogService& Ui() { return DialogService::instance(); }

// A file's size as the program's file dialogs show it: "512 байт", "4,9 КБ",
// "1,5 МБ" (binary units, one decimal, a decimal comma).
QString fileSizeText(qint64 bytes);
// Makes the dialog's size column say fileSizeText instead of the sizes of Qt's
// locale data, which stay English under an English or C system locale. A
// native dialog keeps its own.
void showRussianSizes(QFileDialog& dialog);

}  // namespace tessaryx
