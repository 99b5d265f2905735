#pragma once
// Cancel and pause shared between whoever runs an export (the window, a signal
// handler's watcher) and the run itself. Every member is thread-safe.
#include <atomic>
#include <condition_variable>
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

}  // namespace tessaryx
