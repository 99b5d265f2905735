#pragma once
// TfProgress: runs one export through its tiler and shows how it goes. The run
// starts from an event the dialog posts to itself when shown, so the dialog is
// on screen first; the tiler's reports let Qt process events, which keeps the
// window alive and lets Esc and the button reach the dialog.
#include "tile_exporter.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QString>

#include <memory>

class QCheckBox;
class QProgressBar;
class QPushButton;
class TfExport;

// A label that shortens a long text in the middle, so that the end of a file
// path stays visible; text() keeps the whole text.
class TPathLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TfProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int WM_GOEXPORT = QEvent::User + 200;

    explicit TfProgress(QWidget* parent = nullptr);
    ~TfProgress() override;

    TPathLabel* lbProgress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* ltime = nullptr;
    QCheckBox* cbOpen = nullptr;
    QPushButton* bOc = nullptr;

    std::unique_ptr<tessaryx::TileExporter> kvTiler;
    TfExport* fexp = nullptr;
    bool escape = false;    // a cancel request waits for its question
    bool isescape = false;  // the user confirmed the cancellation
    bool isfinish = false;  // the run ended and its report is shown
    QString fnHTML;         // the page written by the run
    int counttile = 0;      // tiles the run writes
    // The page template; beside the program unless a caller points elsewhere.
    QString templatePath;

    // Runs the export; returns when the dialog has closed.
    int Execute();
    void bOcClick();

    // Closing while the run is inside the tiler waits until the run returns.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void WMGoExport();
    void Go();
    // The cancel question; true when the user confirmed it (cancel is then set).
    bool CancelConfirmed(bool& cancel);
    void kvTilerPrepareProgress(double Completed, bool& DoCancel);
    void kvTilerWarpProgress(double Completed, bool& DoCancel);
    void kvTilerCreateTile(const QString& FileName, bool& doCancel);

    bool FRunning = false;
    bool FCloseRequested = false;
};
