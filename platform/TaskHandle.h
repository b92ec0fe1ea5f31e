#pragma once

#include "Clock.h"

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace platform {

// The handle of a task that runs on the GUI thread: whoever holds it can cancel the task, and the
// task tests for that after every sleep. A sleep taken through the handle ends at once when the
// task is cancelled (and does not begin when it already is), so a cancelled task finishes at its
// next turn of the event loop instead of when its sleep would have run out. Copies share one task.
class TaskHandle {
public:
    TaskHandle();

    void cancel() const;
    bool isCancelled() const;

    // Await it from a local variable: `auto nap = handle.sleep(clock, 16ms); co_await nap;`.
    class Sleep {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept;

    private:
        friend class TaskHandle;
        struct State;
        Sleep(std::shared_ptr<State> state, Clock& clock, std::chrono::milliseconds delay);
        std::shared_ptr<State> m_state;
        Clock* m_clock;
        std::chrono::milliseconds m_delay;
    };
    Sleep sleep(Clock& clock, std::chrono::milliseconds delay) const;

private:
    std::shared_ptr<Sleep::State> m_state;
};

} // namespace platform
