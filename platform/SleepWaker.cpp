#include "SleepWaker.h"

#include "Clock.h"

#include <utility>

namespace platform {

SleepWaker::SleepWaker(std::coroutine_handle<> handle)
    : m_handle(handle)
{
}

SleepWaker::~SleepWaker()
{
    if (!Clock::dropsQuietly())
        wake();
}

void SleepWaker::wake()
{
    if (auto handle = std::exchange(m_handle, {}))
        handle.resume();
}

} // namespace platform
