#pragma once

#include <coroutine>

namespace platform {

// Resumes a sleeping coroutine once: when its time comes (wake), or else when the last owner of
// its wake-up lets go of it unrun, as when its clock or the application object goes first. So
// every sleep ends and its coroutine runs to its end and frees its frame; after a sleep the caller
// checks that what it works on is still there, as it must anyway. Not while a clock that is going
// drops new work (Clock::dropsQuietly): waking then would only sleep again.
class SleepWaker {
public:
    explicit SleepWaker(std::coroutine_handle<> handle);
    ~SleepWaker();
    SleepWaker(const SleepWaker&) = delete;
    SleepWaker& operator=(const SleepWaker&) = delete;

    void wake();

private:
    std::coroutine_handle<> m_handle;
};

} // namespace platform
