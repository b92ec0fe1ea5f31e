#include "Clock.h"

#include "SleepWaker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

namespace {
std::atomic<Clock*> g_override {nullptr};
thread_local bool t_dropQuietly = false;

struct SleepAwaiter {
    Clock& clock;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The application object outlives every sleeper; the wake-up goes with it at the latest.
        auto waker = std::make_shared<SleepWaker>(handle);
        clock.schedule(delay, QCoreApplication::instance(), [waker] { waker->wake(); });
    }
    void await_resume() const noexcept {}
};
}

bool Clock::dropsQuietly()
{
    return t_dropQuietly;
}

void Clock::dropQuietly(std::function<void()>& fn)
{
    const bool was = std::exchange(t_dropQuietly, true);
    fn = nullptr;
    t_dropQuietly = was;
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
    if (!context) {
        dropQuietly(fn); // no application (it has gone): nothing would run it
        return;
    }
    if (delay.count() <= 0 || context->thread() != QThread::currentThread()) {
        QTimer::singleShot(delay, context, std::move(fn));
        return;
    }
    // A timer owned by the context dies with it: a wait dropped by deleting its context never wakes
    // the process again (a free-standing single shot would still fire, to do nothing).
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(delay);
}

FakeClock::FakeClock(QDateTime start)
    : m_start(std::move(start))
{
}

FakeClock::~FakeClock()
{
    // What is still scheduled is dropped here, which ends the sleeps among it; what they schedule
    // while this clock goes is dropped quietly.
    m_going = true;
    auto items = std::move(m_items);
    items.clear();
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
    if (m_going) {
        dropQuietly(fn);
        return;
    }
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
        if (!item.isLive())
            continue;
        item.fn();
    }
    m_elapsedMs = target;
}

void FakeClock::setNow(const QDateTime& now)
{
    m_start = now.addMSecs(-m_elapsedMs);
}

bool FakeClock::Item::isLive() const
{
    return !hasContext || context;
}

int FakeClock::pendingCount() const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const auto& item) { return item.second.isLive(); }));
}

qint64 FakeClock::nextDueInMs() const
{
    const auto next = std::find_if(m_items.begin(), m_items.end(), [](const auto& item) { return item.second.isLive(); });
    return next == m_items.end() ? -1 : next->first - m_elapsedMs;
}

} // namespace platform
