#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

// How the account models run a server call: the call starts at once, the model returns, and the
// call's value reaches `then` on the main thread, unless the model is gone by then.
namespace AccountTask {

template <typename T>
QCoro::Task<> deliver(QPointer<QObject> owner, QCoro::Task<T> task, std::function<void(T)> then)
{
    T value = co_await std::move(task);
    if (owner)
        then(std::move(value));
}

template <typename T>
void start(QObject* owner, QCoro::Task<T> task, std::function<void(T)> then)
{
    deliver<T>(QPointer<QObject>(owner), std::move(task), std::move(then));
}

} // namespace AccountTask
