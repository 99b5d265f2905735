#pragma once
// Runs one export job and shows how it goes. The run works off the window's
// thread (ExportWorker) and its reports arrive as queued calls; the dialog
// opens with show() and every question during the run opens with open(), so
// no event loop runs inside another. Every cancel request (Esc, the button,
// the close box, closing the main window) is confirmed by a question, with
// the run paused while it is open; files the run would replace are asked
// about the same way, from the run's own pause. A run that ends shows its
// report and offers to open the map page; a cancelled run closes the dialog;
// a failed one closes it too, and the settings dialog shows the error.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include "engine/export/export_job.h"
#include "engine/export/export_runner.h"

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
struct ExportOutcome;

class ExportProgressDialog : public QDialog {
    Q_OBJECT
public:
    // Where the dialog's run is. Every event is handled by what the state
    // allows; nothing else guards against re-entry.
    enum class State {
        Idle,           // no run: none started, or the last one failed or was cancelled
        Running,
        AskingCancel,   // paused: "Отменить операцию?" is open
        AskingReplace,  // paused: the question about files the run would replace is open
        Stopping,       // the user cancelled: the run removes what it wrote
        Finished,       // the run ended as done; its report is shown until the dialog closes
    };

    explicit ExportProgressDialog(QWidget* parent = nullptr);
    ~ExportProgressDialog() override;

    // The job of the last run started.
    const ExportJob& job() const { return m_job; }

    // Shows the dialog and starts the job; returns at once. QDialog::finished
    // comes when the dialog has closed after the run.
    void start(const ExportJob& job);

    State state() const { return m_state; }
    // A run goes on (started, its end not yet handled).
    bool isRunning() const;
    // Opens "Отменить операцию?" with the run paused; "Да" stops the run,
    // which removes what it wrote, and the dialog closes (cancelConfirmed).
    // closeAll: the settings dialog closes after it too, as the main window
    // is being closed. True when the cancellation was confirmed already.
    bool requestCancel(bool closeAll = false);

    // The user confirmed a cancellation, or said no to replacing files.
    bool isCancelled() const { return m_cancelled; }
    // The cancellation came with closing the main window.
    bool closesAll() const { return m_closeAll; }
    // The run ended as done.
    bool isFinished() const { return m_state == State::Finished; }
    // The run failed; the message for the user.
    bool hasFailed() const { return !m_error.isEmpty(); }
    const QString& errorMessage() const { return m_error; }
    // Tiles the run wrote.
    int tileCount() const { return m_tileCount; }
    // A question is open and the run waits for its answer.
    bool isAsking() const { return m_state == State::AskingCancel || m_state == State::AskingReplace; }

    // Closing while the run goes on is a cancel request.
    void done(int r) override;

signals:
    // The user said "Да" to the cancel question; closeAll as requested.
    void cancelConfirmed(bool closeAll);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onButtonClicked();
    void onProgress();
    void onReplaceAsked(const QStringList& existing);
    void askReplace(const QStringList& existing);
    void onCancelAnswered(bool yes);
    void onReplaceAnswered(bool yes);
    void onEnded(const ExportOutcome& outcome);
    void showReport(const ExportResult& result);
    void showRemainingTime();
    // Seconds of the run, the time a question was open left out.
    double runSeconds() const;
    void startAsking(State question);
    void stopAsking();

    ExportJob m_job;
    ExportWorker* m_worker = nullptr;
    std::unique_ptr<ProgressEstimate> m_estimate;
    QElapsedTimer m_clock;
    QElapsedTimer m_asked;            // since the open question came
    qint64 m_pausedMs = 0;            // spent with a question open
    QTimer* m_timeTicker = nullptr;   // the remaining time counts down between reports too

    PathLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_timeLabel = nullptr;
    QCheckBox* m_openPageBox = nullptr;
    QPushButton* m_button = nullptr;

    State m_state = State::Idle;
    bool m_cancelled = false;         // the user cancelled, or refused to replace files
    bool m_closeAll = false;
    bool m_askCloseAll = false;       // the open cancel question came with closing the main window
    QString m_error;                  // the run failed with this message
    // What came while a question was open, handled once it is answered.
    std::unique_ptr<ExportOutcome> m_pendingEnd;
    std::optional<QStringList> m_pendingReplace;
    QString m_pagePath;               // the page written by the run
    int m_tileCount = 0;
};

}  // namespace tessaryx
