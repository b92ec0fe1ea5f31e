#pragma once

#include "CompletionWaker.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace platform {

// Suspends the awaiting coroutine until the sender next emits a signal without arguments, and
// resumes it once, from the sender's thread's event loop, however often the signal fires before
// then. The connection holds the wait's state, never the awaiter, so no later call of the slot can
// read a freed frame. If the sender goes first (or is gone already), the co_await throws
// WaitCancelled. Await it from a local variable.
template <typename Sender>
class SignalAwaiter {
public:
    SignalAwaiter(Sender* sender, void (Sender::*signal)())
        : m_sender(sender)
        , m_signal(signal)
    {
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // A single-shot connection posts the first emission only. Its slot goes once run, or with
        // the sender, and with it the last owner of the waker, which then ends the wait as cancelled
        // if it was not woken.
        auto waker = std::make_shared<CompletionWaker>(waiter, m_cancelled);
        QObject::connect(
            m_sender.data(), m_signal, m_sender.data(), [waker] { waker->wake(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const
    {
        if (m_cancelled || m_sender.isNull())
            throw WaitCancelled {};
    }

private:
    QPointer<Sender> m_sender;
    void (Sender::*m_signal)();
    bool m_cancelled = false;
};

} // namespace platform
