#pragma once
// Runs one export job and shows how it goes. The run starts once the dialog
// is on screen and the event loop is back; it works on a thread of its own
// while the dialog's event loop goes on, and its reports arrive as calls
// queued to the dialog. Every cancel request is confirmed by a question, with the run paused
// while it is open; at the end the dialog reports the tiles written and offers
// to open the map page.
#include <QDialog>
#include <QString>

#include "export_job.h"
#include "export_settings.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaryx {

class CancelToken;
enum class ExportStage;
class PathLabel;

class ExportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressDialog(QWidget* parent = nullptr);
    ~ExportProgressDialog() override;

    // The picture and its control points (filled in by the settings dialog);
    // a run adds the settings' choices.
    ExportJob& job() { return m_job; }
    const ExportJob& job() const { return m_job; }
    // The page template; beside the program unless a caller points elsewhere.
    void setTemplatePath(const QString& path) { m_templatePath = path; }

    // Runs the export; returns when the dialog has closed.
    int execute(const ExportSettings& settings);

    // The user confirmed a cancellation.
    bool isCancelled() const { return m_cancelled; }
    // The run ended and its report is shown.
    bool isFinished() const { return m_finished; }
    // Tiles the run writes.
    int tileCount() const { return m_tileCount; }
    // Thousandths of a day from the start of the first run to its first warp
    // report; measured once, the estimates of later runs reuse it.
    double preparationTime() const { return m_preparationTime; }

    // Closing while the run goes on waits until the run returns.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run();
    void exportTiles();
    void onButtonClicked();
    // The cancel question, asked with the run paused; true when the user confirmed it.
    bool cancelConfirmed();
    void onProgress(ExportStage stage, double completed);
    void onTileWritten(const QString& fileName, int written, int total);
    void updateBar();

    ExportJob m_job;
    ExportSettings m_settings;
    CancelToken* m_token = nullptr;   // the running job's
    bool m_asking = false;
    double m_warpFraction = 0;
    QString m_templatePath;
    PathLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_timeLabel = nullptr;
    QCheckBox* m_openPageBox = nullptr;
    QPushButton* m_button = nullptr;

    bool m_cancelRequested = false;   // a cancel request waits for its question
    bool m_cancelled = false;         // the user confirmed the cancellation
    bool m_finished = false;          // the run ended and its report is shown
    bool m_running = false;
    bool m_closeRequested = false;
    QString m_pagePath;               // the page written by the run
    int m_tileCount = 0;
    int m_tileNumber = 0;             // tiles written so far
    double m_startTime = 0;           // days
    double m_preparationTime = 0;
};

}  // namespace tessaryx
