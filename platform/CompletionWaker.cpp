/*
 * Resumes the stored handle through wake(), which the destructor also uses when no answer came.
 */
#include "CompletionWaker.h"

#include <utility>

namespace platform {

CompletionWaker::CompletionWaker(std::coroutine_handle<> handle, bool& cancelled)
    : m_handle(handle)
    , m_cancelled(&cancelled)
{
}

CompletionWaker::~CompletionWaker()
{
    if (!m_handle)
        return;
    *m_cancelled = true;
    wake();
}

void CompletionWaker::wake()
{
    // Emptied before resuming: the coroutine may destroy this waker while it runs.
    if (auto handle = std::exchange(m_handle, {}))
        handle.resume();
}

} // namespace platform
