#pragma once
// Runs one export job on a thread of its own. Its reports reach the window's
// thread as queued calls, at most one waiting at a time: the latest state is
// read when it is handled, so a run that writes thousands of tiles a second
// never floods the event loop. Pause, resume and cancel go to the run's
// CancelToken.
#include <QObject>
#include <QString>

#include "cancel_token.h"
#include "export_job.h"
#include "export_runner.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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

signals:
    // Something was reported; read it with progress().
    void progressed();
    // The run returned: done, or cancelled (it has removed what it wrote).
    void finished(const tessaryx::ExportResult& result);
    // The run failed with this message (it has removed what it wrote).
    void failed(const QString& message);

private:
    class Sink;
    void post();
    void join();

    std::unique_ptr<CancelToken> m_token;
    std::unique_ptr<Sink> m_sink;
    std::thread m_thread;
    bool m_running = false;
    mutable std::mutex m_mutex;
    ExportProgress m_progress;                // guarded by m_mutex
    std::atomic<bool> m_posted{false};        // a progress call waits in the queue
};

}  // namespace tessaryx
