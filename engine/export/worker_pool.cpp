/*
 * Runs submitted jobs on a fixed set of threads that all pull from one shared FIFO queue under a
 * single mutex. m_pending counts jobs that are queued or running. It rises in submit and falls
 * only after a job has returned and its function object has been destroyed, and each fall wakes
 * every waiter on m_jobDone. The destructor drains the queue before it sets m_stopping, so every
 * job submitted before destruction still runs.
 */
#include "engine/export/worker_pool.h"

#include <algorithm>
#include <utility>

namespace tessaryx {

WorkerPool::WorkerPool(int threads)
{
    // A count below one still starts one thread, so a submitted job always has a worker to run it.
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    waitAll();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::submit(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_pending;
    }
    m_jobReady.notify_one();
}

void WorkerPool::waitUntilPendingAtMost(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [&] { return m_pending <= count; });
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Only an empty queue ends a worker, so setting m_stopping never drops a job that is
            // still queued.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
        job = nullptr;  // what the job held goes before it counts as done
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_pending;
        }
        m_jobDone.notify_all();
    }
}

}  // namespace tessaryx
