#pragma once

#include <QThreadPool>

#include <utility>

namespace platform {

// Lets go of a large value on a pool thread: freeing a list of tens of thousands of records (and the
// strings only it still holds) stalls the thread that drops it for tens of milliseconds. Values
// that share data with others are safe to hand over: the share counts are atomic.
template <typename T>
void releaseAside(T value)
{
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace platform
