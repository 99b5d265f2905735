#include "app/view/picture_loader.h"

#include "engine/export/export_error.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <new>

namespace tessaryx {

PictureLoader::PictureLoader(QObject* parent) : QObject(parent), m_reader(&readPictureBitmap)
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<PictureBitmap>::finished, this, &PictureLoader::onFutureFinished);
}

PictureLoader::~PictureLoader()
{
    m_cancelled = true;
    m_watcher.disconnect();
    m_watcher.waitForFinished();
}

void PictureLoader::start(const QString& fileName)
{
    m_cancelled = true;
    m_watcher.waitForFinished();
    m_cancelled = false;
    m_result = PictureBitmap();
    m_running = true;
    const unsigned generation = ++m_generation;
    // Setting the new future drops the end the previous one may have queued.
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [this, fileName, generation, reader = m_reader](
                                                        QPromise<PictureBitmap>& promise) {
        int last = -1;
        const auto progress = [this, &last, generation](int percent) {
            if (m_cancelled)
                return false;
            if (percent != last) {
                last = percent;
                // Each percent on its own: a watcher's progress signal would drop some.
                QMetaObject::invokeMethod(
                    this,
                    [this, percent, generation] {
                        if (generation == m_generation)
                            emit progressed(percent);
                    },
                    Qt::QueuedConnection);
            }
            return true;
        };
        PictureBitmap result;
        try {
            result = reader(fileName, progress);
        } catch (const std::bad_alloc&) {
            result = PictureBitmap();
            result.info.outOfMemory = true;
        } catch (...) {
            // Nothing may escape the reading; the window treats it as a file it cannot read.
            result = PictureBitmap();
            result.error = errorMessage(std::current_exception());
        }
        promise.addResult(std::move(result));
    }));
}

void PictureLoader::onFutureFinished()
{
    // The watcher's call is queued behind every report of the reading.
    if (!m_running)
        return;   // waited for already
    m_result = m_watcher.future().result();
    release();
    m_running = false;
    emit finished();
}

void PictureLoader::release()
{
    // The future would otherwise share the picture's pixels until the next reading.
    m_watcher.setFuture(QFuture<PictureBitmap>());
}

void PictureLoader::wait()
{
    m_watcher.waitForFinished();
    if (m_running) {
        // Copied, not taken: a taken result leaves the future invalid for later waits.
        m_result = m_watcher.future().result();
        release();
        m_running = false;
    }
    ++m_generation;   // the reports still queued and the queued end are dropped
}

}  // namespace tessaryx
