#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// Runs one job on a thread of its own a while after it is asked for; asks that come in meanwhile
// are folded into that one run, so a burst of changes costs one write. The thread starts at the
// first ask and sleeps without wake-ups while there is nothing to do.
class CoalescingWorker {
public:
    explicit CoalescingWorker(std::function<void()> job);
    // Runs a job still asked for, then ends the thread.
    ~CoalescingWorker();
    CoalescingWorker(const CoalescingWorker&) = delete;
    CoalescingWorker& operator=(const CoalescingWorker&) = delete;

    // The job runs at most `delay` from now (an earlier time already asked for stands). Once the
    // worker is ending, nothing more is taken: a job that asks for itself again cannot keep it.
    void schedule(std::chrono::milliseconds delay);
    // Runs a job asked for at once and waits until it, and one running, are done; a later run the
    // job asks for itself (a retry) is not waited for.
    void flush();

private:
    using Clock = std::chrono::steady_clock;
    void run();

    const std::function<void()> m_job;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Clock::time_point> m_due;
    bool m_running = false;
    quint64 m_finished = 0; // runs done
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform
