#pragma once
// Reads a picture off the window's thread (QtConcurrent::run on a pool of its
// own; a QFutureWatcher hands its end over), so that the window keeps drawing
// while a big picture comes in. Every percent the reading reports reaches the
// window's thread as a queued signal, in order, followed by finished();
// cancel() stops the reading at its next report.
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

#include "app/view/picture_bitmap.h"

namespace tessaryx {

class PictureLoader : public QObject {
    Q_OBJECT
public:
    // How the picture is read: readPictureBitmap, or a stand-in in tests.
    using Reader = std::function<PictureBitmap(const QString& fileName, const std::function<bool(int)>& progress)>;

    explicit PictureLoader(QObject* parent = nullptr);
    // A reading still going is cancelled and waited for.
    ~PictureLoader() override;

    void setReader(Reader reader) { m_reader = std::move(reader); }

    // Starts reading fileName; a reading still going is cancelled first and
    // its result dropped.
    void start(const QString& fileName);
    // Started, and its end not yet handed to the window's thread.
    bool isRunning() const { return m_running; }
    void cancel() { m_cancelled = true; }
    // Blocks until the reading has returned; its reports still queued and its
    // finished() are then dropped. The result is there as after finished().
    void wait();

    // After finished() or wait(): what was read; the loader keeps nothing.
    PictureBitmap takeResult() { return std::move(m_result); }
    // The reading was cancelled: its result is to be dropped, whatever it holds.
    bool wasCancelled() const { return m_cancelled; }

signals:
    // 0..100, each value the reading reported once.
    void progressed(int percent);
    // The reading returned: read, refused or cancelled.
    void finished();

private:
    void onFutureFinished();
    void release();

    Reader m_reader;
    // A pool of its own: Qt's image scaling on the window's thread waits for
    // threads of the global pool, which a long reading must not hold.
    QThreadPool m_pool;
    QFutureWatcher<PictureBitmap> m_watcher;
    std::atomic<bool> m_cancelled{false};
    bool m_running = false;
    // Tells the current reading's queued reports from those of one dropped before.
    unsigned m_generation = 0;
    PictureBitmap m_result;   // copied from the future once it has finished
};

}  // namespace tessaryx
