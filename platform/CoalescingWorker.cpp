/*
 * One mutex guards the due time, flags and run count that callers share with the worker thread.
 * Callers set a due time and wake the loop in run(), which calls the job with the mutex released.
 * Each finished run raises the count that flush() waits on.
 */
#include "CoalescingWorker.h"

namespace platform {

CoalescingWorker::CoalescingWorker(std::function<void()> job)
    : m_job(std::move(job))
{
}

CoalescingWorker::~CoalescingWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CoalescingWorker::schedule(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    const Clock::time_point due = Clock::now() + delay;
    if (m_due && *m_due <= due)
        return;
    m_due = due;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
}

void CoalescingWorker::flush()
{
    std::unique_lock lock(m_mutex);
    // With 4 runs finished, one running and one due, the wait ends when the count reaches 6.
    const quint64 until = m_finished + (m_running ? 1 : 0) + (m_due ? 1 : 0);
    if (m_due) {
        m_due = Clock::now();
        m_wake.notify_one();
    }
    m_idle.wait(lock, [this, until] { return m_finished >= until; });
}

void CoalescingWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_due) {
            if (m_stopping)
                return;
            m_wake.wait(lock);
            continue;
        }
        if (!m_stopping && Clock::now() < *m_due) {
            m_wake.wait_until(lock, *m_due);
            continue;
        }
        // Cleared before the job starts, so an ask made during the run sets a new due time.
        m_due.reset();
        m_running = true;
        lock.unlock();
        m_job();
        lock.lock();
        m_running = false;
        ++m_finished;
        m_idle.notify_all();
    }
}

} // namespace platform
