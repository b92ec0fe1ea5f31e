#pragma once

#include "CompletionWaker.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Suspends the awaiting coroutine while work runs on a pool's thread, then resumes it on its own
// thread through that thread's event loop (which must run). Await it from a local variable. If the
// resumption is dropped unrun (the application goes first), the co_await throws WaitCancelled.
class PoolHop {
public:
    PoolHop(QThreadPool& pool, std::function<void()> work)
        : m_pool(pool)
        , m_work(std::move(work))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Made here, so it belongs to the awaiting thread and the resumption is queued to it; it goes
        // with the resumption, run or dropped.
        std::shared_ptr<QObject> home = std::make_shared<QObject>();
        auto waker = std::make_shared<CompletionWaker>(waiter, m_cancelled);
        m_pool.start([work = std::move(m_work), home = std::move(home), waker = std::move(waker)]() mutable {
            work();
            QObject* context = home.get();
            QMetaObject::invokeMethod(context, [home = std::move(home), waker = std::move(waker)] { waker->wake(); },
                                      Qt::QueuedConnection);
        });
    }
    void await_resume() const
    {
        if (m_cancelled)
            throw WaitCancelled {};
    }

private:
    QThreadPool& m_pool;
    std::function<void()> m_work;
    bool m_cancelled = false;
};

// The result of work run on a pool's thread, handed to the awaiting coroutine on its own thread:
// a GUI thread goes on with its events instead of waiting for slow work.
template <typename T>
QCoro::Task<T> offload(QThreadPool& pool, std::function<T()> work)
{
    std::optional<T> result;
    PoolHop hop(pool, [&result, &work] { result.emplace(work()); });
    co_await hop;
    co_return std::move(*result);
}

} // namespace platform
