#include "TaskHandle.h"

#include "SleepWaker.h"

#include <QCoreApplication>

namespace platform {

struct TaskHandle::Sleep::State {
    bool cancelled = false;
    std::function<void()> wake; // ends the sleep in progress early
};

TaskHandle::TaskHandle() : m_state(std::make_shared<Sleep::State>()) { }

void TaskHandle::cancel() const
{
    m_state->cancelled = true;
    if (auto wake = std::move(m_state->wake)) {
        m_state->wake = nullptr;
        wake();
    }
}

bool TaskHandle::isCancelled() const
{
    return m_state->cancelled;
}

TaskHandle::Sleep TaskHandle::sleep(Clock& clock, std::chrono::milliseconds delay) const
{
    return Sleep(m_state, clock, delay);
}

TaskHandle::Sleep::Sleep(std::shared_ptr<State> state, Clock& clock, std::chrono::milliseconds delay)
    : m_state(std::move(state)), m_clock(&clock), m_delay(delay)
{
}

bool TaskHandle::Sleep::await_ready() const noexcept
{
    return m_state->cancelled;
}

void TaskHandle::Sleep::await_suspend(std::coroutine_handle<> handle)
{
    // Resumed once, by whichever comes first, the clock or a cancel.
    auto sleeper = std::make_shared<SleepWaker>(handle);
    Clock* clock = m_clock;
    // The early end is queued too: a cancel from inside a handler never runs the task under it.
    m_state->wake = [sleeper, clock] {
        clock->schedule(std::chrono::milliseconds(0), QCoreApplication::instance(), [sleeper] { sleeper->wake(); });
    };
    clock->schedule(m_delay, QCoreApplication::instance(), [sleeper] { sleeper->wake(); });
}

void TaskHandle::Sleep::await_resume() const noexcept
{
    m_state->wake = nullptr;
}

} // namespace platform
