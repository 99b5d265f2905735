#pragma once
// Cancel and pause shared between whoever runs an export (the window, a signal
// handler's watcher) and the run itself. Every member is thread-safe.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

namespace tessaryx {

class CancelToken {
public:
    // Asks the run to stop; also wakes a paused run.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // The run stops at its next checkpoint until resume() or cancel(). False
    // when the run has already passed its last checkpoint (finish()): then
    // nothing can stop it any more and a cancel would come too late.
    bool pause();
    void resume();
    bool isPaused() const;
    // Runner side: waits while paused; true when the run is to stop.
    bool checkpoint();
    // Runner side, the last checkpoint before a run reports success: waits
    // while paused; true when the run may end as done, after which pause()
    // refuses. False when it is to stop.
    bool finish();

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_paused = false;
    bool m_finished = false;
};

// Work that takes no token of its own (checking and fitting a million
// control points while a run is planned) stops for the token its thread
// watches: a CancelWatch names it for a scope, and the work calls
// stopIfCancelled() every few thousand steps, which throws Cancelled. Without
// a watch on the thread it never throws.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class CancelWatch {
public:
    explicit CancelWatch(const CancelToken& token);
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    const CancelToken* m_previous;
};

void stopIfCancelled();
// The same at every 4096th step of a loop.
inline void stopIfCancelledEvery(size_t step)
{
    if ((step & 4095) == 0)
        stopIfCancelled();
}

}  // namespace tessaryx
