#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace platform {

// The source of time for everything that waits or stamps: the real clock in the app,
// a fake clock in tests so whole schedules run without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time.
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never goes back.
    virtual qint64 monotonicMs() const = 0;

    // Runs fn once after the delay on the context's thread, unless the context is gone by then
    // (deleting the context drops the wait).
    virtual void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) = 0;

    // Suspends the caller for the delay. Resumes on the thread that runs the event loop of the app;
    // a sleep whose wake-up is dropped unrun ends then (see SleepWaker).
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // Whether a sleep whose wake-up is dropped now stays suspended: while a clock that is going, or
    // a real clock without an application, drops new work (waking it would only sleep again).
    static bool dropsQuietly();

    // The process-wide clock: the real one unless a test installed another (not owned).
    static Clock& shared();
    static void setShared(Clock* clock);

protected:
    // Drops fn without waking a sleep it would have ended.
    static void dropQuietly(std::function<void()>& fn);
};

class RealClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override;
};

// A clock that moves only when told. Scheduled work runs inside advance(), in order of due time,
// with now() set to each item's due time as it runs; work scheduled while advancing also runs
// when it falls due within the same advance.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    QDateTime now() const override;
    qint64 monotonicMs() const override;
    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds by);
    // Runs everything due now (delays of zero) without moving time.
    void runDue() { advance(std::chrono::milliseconds(0)); }
    void setNow(const QDateTime& now);
    // Items still to run: the work of a deleted context is dropped, as the real clock drops it.
    int pendingCount() const;
    // Milliseconds until the next scheduled item, -1 when nothing is scheduled.
    qint64 nextDueInMs() const;

private:
    struct Item {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
        bool isLive() const;
    };
    qint64 m_elapsedMs = 0;
    bool m_going = false;
    QDateTime m_start;
    std::multimap<qint64, Item> m_items;
};

// Installs a FakeClock as the shared clock for the life of the object (tests).
class ScopedFakeClock {
public:
    ScopedFakeClock() { Clock::setShared(&clock); }
    ~ScopedFakeClock() { Clock::setShared(nullptr); }
    FakeClock clock;
};

} // namespace platform
