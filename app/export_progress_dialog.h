#pragma once
// Runs one export job and shows how it goes. The run works on a thread of its
// own (ExportWorker) while the dialog's event loop goes on, and its reports
// arrive as queued calls. Every
// cancel request (Esc, the button, the close box, closing the main window) is
// confirmed by a question, with the run paused while it is open. A run that
// ends shows its report and offers to open the map page; a cancelled run
// closes the dialog; a failed one closes it too, and the settings dialog shows
// the error.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include "export_job.h"
#include "export_runner.h"
#include "export_settings.h"

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tessaryx {

class ExportWorker;
class PathLabel;
class ProgressEstimate;

class ExportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressDialog(QWidget* parent = nullptr);
    ~ExportProgressDialog() override;

    // The picture, its control points and their system (filled in by the
    // settings dialog); a run adds the settings' choices (jobFor).
    ExportJob& job() { return m_job; }
    const ExportJob& job() const { return m_job; }
    // The page template; beside the program unless a caller points elsewhere.
    void setTemplatePath(const QString& path) { m_templatePath = path; }
    // The job a run of these settings does.
    ExportJob jobFor(const ExportSettings& settings) const;

    // Runs the job (settings: what the report and the page offer need);
    // returns when the dialog has closed.
    int execute(const ExportJob& job, const ExportSettings& settings);

    // A run goes on (started, its end not yet handled).
    bool isRunning() const;
    // Asks "Отменить операцию?" with the run paused; true when the user
    // confirmed (the run then stops, removes what it wrote and the dialog
    // closes). closeAll: the settings dialog closes after it too, as the main
    // window is being closed.
    bool requestCancel(bool closeAll = false);

    // The user confirmed a cancellation.
    bool isCancelled() const { return m_cancelled; }
    // The cancellation came with closing the main window.
    bool closesAll() const { return m_closeAll; }
    // The run ended and its report is shown.
    bool isFinished() const { return m_finished; }
    // The run failed; the message for the user.
    bool hasFailed() const { return !m_error.isEmpty(); }
    const QString& errorMessage() const { return m_error; }
    // Tiles the run wrote.
    int tileCount() const { return m_tileCount; }
    // The question is open and the run waits for its answer.
    bool isAsking() const { return m_asking; }

    // Closing while the run goes on is a cancel request.
    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void start();
    void onButtonClicked();
    void onProgress();
    void onFinished(const ExportResult& result);
    void onFailed(const QString& message);
    void showRemainingTime();
    // Seconds of the run, the time a question was open left out.
    double runSeconds() const;

    ExportJob m_job;
    ExportSettings m_settings;
    QString m_templatePath;
    ExportWorker* m_worker = nullptr;
    std::unique_ptr<ProgressEstimate> m_estimate;
    QElapsedTimer m_clock;
    qint64 m_pausedMs = 0;            // spent with the question open
    QTimer* m_timeTicker = nullptr;   // the remaining time counts down between reports too

    PathLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_timeLabel = nullptr;
    QCheckBox* m_openPageBox = nullptr;
    QPushButton* m_button = nullptr;

    bool m_asking = false;
    bool m_cancelled = false;         // the user confirmed the cancellation
    bool m_closeAll = false;
    bool m_finished = false;          // the run ended and its report is shown
    QString m_error;                  // the run failed with this message
    // The run's end, when it came while the question was open.
    std::optional<ExportResult> m_pendingResult;
    std::optional<QString> m_pendingError;
    QString m_pagePath;               // the page written by the run
    int m_tileCount = 0;
};

}  // namespace tessaryx
