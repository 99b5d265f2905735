#pragma once
// A few threads that run jobs in the order they were given; the run waits for
// them to keep its memory bounded.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaryx {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();  // finishes the jobs given so far
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The job must not throw.
    void submit(std::function<void()> job);
    // Waits until no more than `count` jobs are queued or running.
    void waitUntilPendingAtMost(size_t count);
    void waitAll() { waitUntilPendingAtMost(0); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_jobDone;
    std::deque<std::function<void()>> m_jobs;
    size_t m_pending = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tessaryx
