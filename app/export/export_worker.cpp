#include "app/export/export_worker.h"

#include "engine/export/export_error.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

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
            m_worker.m_progress.lastTile = path;
            m_worker.m_progress.tilesWritten = written;
            m_worker.m_progress.tilesTotal = total;
        }
        m_worker.post();
    }
    bool replaceExisting(const QStringList& existing) override
    {
        // Paused before the window hears of it: the answer resumes or cancels.
        CancelToken& token = *m_worker.m_token;
        if (!token.pause())
            return false;
        m_worker.m_replace = false;
        QMetaObject::invokeMethod(
            &m_worker, [worker = &m_worker, existing] { emit worker->replaceAsked(existing); },
            Qt::QueuedConnection);
        if (token.checkpoint())
            return false;
        return m_worker.m_replace.load();
    }

private:
    ExportWorker& m_worker;
};

ExportWorker::ExportWorker(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<ExportOutcome>::finished, this, &ExportWorker::onFutureFinished);
}

ExportWorker::~ExportWorker()
{
    if (m_token)
        m_token->cancel();
    m_watcher.disconnect();
    m_watcher.waitForFinished();
}

void ExportWorker::start(const ExportJob& job)
{
    m_watcher.waitForFinished();
    m_token = std::make_shared<CancelToken>();
    m_sink = std::make_unique<Sink>(*this);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress = ExportProgress();
    }
    m_posted = false;
    m_running = true;
    // The run has the worker's thread to itself; its own workers are its WorkerPool's.
    m_watcher.setFuture(QtConcurrent::run(
        &m_pool, [job, sink = m_sink.get(), token = m_token](QPromise<ExportOutcome>& promise) {
            ExportOutcome outcome;
            try {
                outcome.result = runExport(job, *sink, *token);
            } catch (...) {
                outcome.error = errorMessage(std::current_exception());
            }
            promise.addResult(outcome);
        }));
}

void ExportWorker::answerReplace(bool replace)
{
    if (!m_token)
        return;
    m_replace = replace;
    if (replace)
        m_token->resume();
    else
        m_token->cancel();
}

void ExportWorker::onFutureFinished()
{
    // The end comes after every report: the watcher's call is queued behind them.
    if (!m_running)
        return;
    m_running = false;
    // The run's function catches everything, so it always leaves its outcome.
    emit ended(m_watcher.future().result());
}

ExportProgress ExportWorker::progress() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

void ExportWorker::post()
{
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

}  // namespace tessaryx
