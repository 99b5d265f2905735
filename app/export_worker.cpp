/*
 * Runs the export on a std::thread of its own and hands its reports to the window's thread. Sink
 * writes into m_progress under m_mutex and calls post, which keeps at most one progressed call
 * queued. The thread's end is queued as one more call, which joins the thread, clears m_running
 * and emits finished or failed. Queued calls to one object keep their order, so the end comes
 * after every progress call posted before it.
 */
#include "export_worker.h"

#include "export_error.h"

#include <exception>

namespace tessaryx {

// Called by the run's threads one call at a time; keeps the state and asks for
// one queued call when none waits.
class ExportWorker::Sink : public ProgressSink {
public:
    explicit Sink(ExportWorker& worker) : m_worker(worker) {}

    void stageStarted(ExportStage stage) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_worker.m_mutex);
            m_worker.m_progress.stage = stage;
        }
        m_worker.post();
    }
    void stageProgress(ExportStage stage, double fraction) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_worker.m_mutex);
            m_worker.m_progress.done[int(stage)] = fraction;
        }
        m_worker.post();
    }
    void tileWritten(const QString& path, int, int, int, int written, int total) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_worker.m_mutex);
            // The tile's level and coordinates are dropped; only the path and the counts are kept.
            m_worker.m_progress.lastTile = path;
            m_worker.m_progress.tilesWritten = written;
            m_worker.m_progress.tilesTotal = total;
        }
        m_worker.post();
    }

private:
    ExportWorker& m_worker;
};

ExportWorker::ExportWorker(QObject* parent) : QObject(parent) {}

ExportWorker::~ExportWorker()
{
    // The thread is joinable from start until the queued end call joins it. Cancelling first lets
    // runExport return early instead of making join wait out the whole run.
    if (m_thread.joinable()) {
        m_token->cancel();
        m_thread.join();
    }
}

void ExportWorker::start(const ExportJob& job)
{
    // A previous run's thread is joined before its token and sink are replaced.
    join();
    m_token = std::make_unique<CancelToken>();
    m_sink = std::make_unique<Sink>(*this);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress = ExportProgress();
    }
    m_posted = false;
    m_running = true;
    // The job is captured by copy, so the caller's object may go away while the run reads it.
    m_thread = std::thread([this, job] {
        ExportResult result;
        QString error;
        bool ok = true;
        try {
            result = runExport(job, *m_sink, *m_token);
        } catch (...) {
            ok = false;
            error = errorMessage(std::current_exception());
        }
        // The end is handed over after every report: queued calls keep their order.
        QMetaObject::invokeMethod(
            this,
            [this, ok, result, error] {
                join();
                m_running = false;
                if (ok)
                    emit finished(result);
                else
                    emit failed(error);
            },
            Qt::QueuedConnection);
    });
}

ExportProgress ExportWorker::progress() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

void ExportWorker::post()
{
    // exchange returns the old flag, so only the call that turns it from false to true queues a
    // new call.
    if (m_posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first: a report arriving while this one is handled asks for the next call.
            m_posted = false;
            emit progressed();
        },
        Qt::QueuedConnection);
}

void ExportWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace tessaryx
