#include "picture_loader.h"

#include "export_error.h"

#include <exception>
#include <new>

namespace tessaryx {

PictureLoader::PictureLoader(QObject* parent) : QObject(parent), m_reader(&readPictureBitmap) {}

PictureLoader::~PictureLoader()
{
    m_cancelled = true;
    join();
}

void PictureLoader::start(const QString& fileName)
{
    m_cancelled = true;
    join();
    m_cancelled = false;
    m_result = PictureBitmap();
    m_running = true;
    const unsigned generation = ++m_generation;
    m_thread = std::thread([this, fileName, generation, reader = m_reader] {
        int last = -1;
        const auto progress = [this, &last, generation](int percent) {
            if (m_cancelled)
                return false;
            if (percent != last) {
                last = percent;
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
            // Nothing may escape the thread; the window treats it as a file it cannot read.
            result = PictureBitmap();
            result.error = errorMessage(std::current_exception());
        }
        m_result = std::move(result);
        // Posted after every report: queued calls keep their order.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation != m_generation || !m_running)
                    return;   // waited for already, or another reading started since
                join();
                m_running = false;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void PictureLoader::wait()
{
    join();
    m_running = false;
    ++m_generation;   // the reports still queued and the queued end are dropped
}

void PictureLoader::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace tessaryx
