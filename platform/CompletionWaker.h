#pragma once

#include <coroutine>

namespace platform {

// What a co_await throws when what it waited for went away unanswered (a reply or a hop back from
// another thread dropped as the program ends): the waiting coroutines unwind up to the task nobody
// awaits and free their frames, and none goes on as if it had been answered or had failed.
struct WaitCancelled {};

// Resumes a coroutine that waits for one answer exactly once: when the answer comes (wake), or else
// when the last owner of the waker lets it go unanswered, with its awaiter marked cancelled (whose
// await_resume then throws WaitCancelled).
class CompletionWaker {
public:
    CompletionWaker(std::coroutine_handle<> handle, bool& cancelled);
    ~CompletionWaker();
    CompletionWaker(const CompletionWaker&) = delete;
    CompletionWaker& operator=(const CompletionWaker&) = delete;

    // Whether the coroutine still waits; an answer that comes after it stopped is dropped.
    bool waiting() const { return bool(m_handle); }
    void wake();

private:
    std::coroutine_handle<> m_handle;
    bool* m_cancelled;
};

} // namespace platform
