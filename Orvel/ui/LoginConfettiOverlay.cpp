#include "LoginConfettiOverlay.h"

#include "platform/Clock.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace ui {

std::optional<QDateTime> LoginConfettiOverlay::runningUntil;

LoginConfettiShot LoginConfettiShot::make(ConfettiBurst burst, QDateTime start)
{
    return {QUuid::createUuid(), std::move(burst), std::move(start)};
}

LoginConfettiOverlay::LoginConfettiOverlay(LoginConfettiShot shot, std::function<void()> onFinish, QWidget* parent,
                                           platform::Clock* clock)
    : QWidget(parent)
    , m_clock(clock ? *clock : platform::Clock::shared())
    , m_shot(std::move(shot))
    , m_onFinish(std::move(onFinish))
    , m_ticker(this, {})
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&m_ticker, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    start();
}

LoginConfettiOverlay::~LoginConfettiOverlay()
{
    // Leaving the screen ends the shot early; the owner still hears of it once.
    if (auto finish = std::exchange(m_onFinish, {}))
        finish();
}

void LoginConfettiOverlay::setShot(LoginConfettiShot shot, std::function<void()> onFinish)
{
    if (shot.id == m_shot.id)
        return;
    auto previous = std::exchange(m_onFinish, std::move(onFinish));
    m_shot = std::move(shot);
    start();
    update();
    if (previous)
        previous();
}

void LoginConfettiOverlay::start()
{
    const quint64 generation = ++m_generation;
    // Whole milliseconds of the fall time still to come from now.
    const double remaining = m_shot.burst.fallTime() - elapsed();
    const auto delay = std::chrono::milliseconds(std::max<qint64>(0, qint64(std::ceil(remaining * 1000))));
    m_ticker.setActive(bool(m_onFinish));
    m_clock.schedule(delay, this, [this, generation] {
        if (generation == m_generation)
            finish();
    });
}

void LoginConfettiOverlay::finish()
{
    m_ticker.setActive(false);
    // The owner usually removes the overlay from its action: nothing of this object is touched after it.
    if (auto finish = std::exchange(m_onFinish, {}))
        finish();
}

double LoginConfettiOverlay::elapsed() const
{
    return m_shot.start.isValid() ? double(m_shot.start.msecsTo(m_clock.now())) / 1000 : 0;
}

void LoginConfettiOverlay::paintEvent(QPaintEvent*)
{
    if (isFinished())
        return;
    QPainter painter(this);
    m_shot.burst.draw(painter, elapsed());
}

} // namespace ui
