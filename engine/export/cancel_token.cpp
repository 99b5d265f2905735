/*
 * Implements the token's pause and cancel under one mutex, waking every waiting runner on each
 * change, and keeps a per-thread watched token so work without a token can throw Cancelled.
 */
#include "engine/export/cancel_token.h"

namespace tessaryx {

namespace {
// Nested watches form a chain: each saves the pointer it replaces and puts it back when it ends.
thread_local const CancelToken* tWatched = nullptr;
}

CancelWatch::CancelWatch(const CancelToken& token) : m_previous(tWatched) { tWatched = &token; }

CancelWatch::~CancelWatch() { tWatched = m_previous; }

void stopIfCancelled()
{
    if (tWatched && tWatched->isCancelled())
        throw Cancelled();
}

void CancelToken::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so a runner cannot test the flag and then sleep past this notify.
        m_cancelled.store(true);
    }
    m_wake.notify_all();
}

bool CancelToken::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished)
        return false;
    m_paused = true;
    return true;
}

void CancelToken::resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = false;
    }
    m_wake.notify_all();
}

bool CancelToken::isPaused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paused;
}

bool CancelToken::checkpoint()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Sleeps only while paused and not cancelled.
    m_wake.wait(lock, [this] { return !m_paused || m_cancelled.load(); });
    return m_cancelled.load();
}

bool CancelToken::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_paused || m_cancelled.load(); });
    if (m_cancelled.load())
        return false;
    m_finished = true;
    return true;
}

}  // namespace tessaryx
