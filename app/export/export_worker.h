#pragma once
// Runs one export job off the window's thread (QtConcurrent::run; a
// QFutureWatcher hands its end over). Its reports reach the window's thread
// as queued calls, at most one waiting at a time: the latest state is read
// when it is handled, so a run that writes thousands of tiles a second never
// floods the event loop. Pause, resume and cancel go to the run's CancelToken;
// the question about files the run would replace is asked from the run's
// pause, like the cancel question.
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "engine/export/cancel_token.h"
#include "engine/export/export_job.h"
#include "engine/export/export_runner.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tessaryx {

// What the run has reported so far.
struct ExportProgress {
    ExportStage stage = ExportStage::Reading;  // the latest stage started
    double done[4] = {0, 0, 0, 0};             // each stage's share done, by ExportStage
    int tilesWritten = 0;
    int tilesTotal = 0;
    QString lastTile;                          // the path of the last tile written
    double fraction(ExportStage s) const { return done[int(s)]; }
};

// How a run ended: its result, or the message it failed with.
struct ExportOutcome {
    ExportResult result;
    QString error;  // empty when the run returned
};

class ExportWorker : public QObject {
    Q_OBJECT
public:
    explicit ExportWorker(QObject* parent = nullptr);
    // A run still going is cancelled (it removes what it wrote) and waited for.
    ~ExportWorker() override;

    // Starts the job; the worker must not be running.
    void start(const ExportJob& job);
    // Started, and its end not yet handed to the window's thread.
    bool isRunning() const { return m_running; }
    ExportProgress progress() const;

    // See CancelToken: pause() is false when the run is past its last
    // checkpoint and will end as done.
    bool pause() { return m_token->pause(); }
    void resume() { m_token->resume(); }
    void cancel() { m_token->cancel(); }
    bool isPaused() const { return m_token->isPaused(); }
    // The answer to replaceAsked: true replaces the files and the run goes
    // on; false ends it as cancelled, with nothing written.
    void answerReplace(bool replace);

signals:
    // Something was reported; read it with progress().
    void progressed();
    // The run waits, paused, until answerReplace: files carry names it would
    // write (absolute paths) and the job does not say to replace them.
    void replaceAsked(const QStringList& existing);
    // The run returned or failed; it has removed what it wrote unless it ended as done.
    void ended(const tessaryx::ExportOutcome& outcome);

private:
    class Sink;
    void post();
    void onFutureFinished();

    // A pool of its own: a run holds its thread for minutes, and Qt's image
    // scaling on the window's thread waits for threads of the global pool.
    QThreadPool m_pool;
    std::shared_ptr<CancelToken> m_token;
    std::unique_ptr<Sink> m_sink;
    QFutureWatcher<ExportOutcome> m_watcher;
    bool m_running = false;
    mutable std::mutex m_mutex;
    ExportProgress m_progress;                // guarded by m_mutex
    std::atomic<bool> m_posted{false};        // a progress call waits in the queue
    std::atomic<bool> m_replace{false};       // the answer to replaceAsked
};

}  // namespace tessaryx
