#include "Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace platform {

namespace {
std::atomic<Clock*> g_override {nullptr};

struct SleepAwaiter {
    Clock& clock;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The application object outlives every sleeper; a detached task keeps its frame alive.
        clock.schedule(delay, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    co_await SleepAwaiter {*this, delay};
}

Clock& Clock::shared()
{
    static RealClock real;
    Clock* c = g_override.load();
    return c ? *c : real;
}

void Clock::setShared(Clock* clock)
{
    g_override.store(clock);
}

QDateTime RealClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 RealClock::monotonicMs() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void RealClock::schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)
{
    if (!context)
        context = QCoreApplication::instance();
    QTimer::singleShot(delay, context, std::move(fn));
}

FakeClock::FakeClock(QDateTime start)
    : m_start(std::move(start))
{
}

QDateTime FakeClock::now() const
{
    return m_start.addMSecs(m_elapsedMs);
}

qint64 FakeClock::monotonicMs() const
{
    return m_elapsedMs;
}

void FakeClock::schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)
{
    const qint64 due = m_elapsedMs + std::max<qint64>(0, delay.count());
    m_items.emplace(due, Item {QPointer<QObject>(context), context != nullptr, std::move(fn)});
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_elapsedMs + std::max<qint64>(0, by.count());
    while (!m_items.empty() && m_items.begin()->first <= target) {
        auto it = m_items.begin();
        m_elapsedMs = std::max(m_elapsedMs, it->first);
        Item item = std::move(it->second);
        m_items.erase(it);
        if (item.hasContext && !item.context)
            continue;
        item.fn();
    }
    m_elapsedMs = target;
}

void FakeClock::setNow(const QDateTime& now)
{
    m_start = now.addMSecs(-m_elapsedMs);
}

int FakeClock::pendingCount() const
{
    return static_cast<int>(m_items.size());
}

qint64 FakeClock::nextDueInMs() const
{
    return m_items.empty() ? -1 : m_items.begin()->first - m_elapsedMs;
}

} // namespace platform
