#pragma once

#include "ui/ConfettiBurst.h"

#include <Ticker.h>

#include <QDateTime>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform {
class Clock;
}

namespace ui {

// One confetti shot on screen: its identity, its pieces and when it began.
struct LoginConfettiShot {
    QUuid id;
    ConfettiBurst burst;
    QDateTime start;

    // A shot with a new identity.
    static LoginConfettiShot make(ConfettiBurst burst, QDateTime start);
};

// Plays a shot over the area it is given: frames at most 30 a second while it is visible, never
// a click taken (clicks reach whatever lies beneath). Once the burst's fall time has passed it
// calls its finish action; replacing the shot, or removing the overlay, calls the old shot's
// action at once instead, so each action runs exactly once.
class LoginConfettiOverlay final : public QWidget {
    Q_OBJECT
public:
    LoginConfettiOverlay(LoginConfettiShot shot, std::function<void()> onFinish, QWidget* parent = nullptr,
                         platform::Clock* clock = nullptr);
    ~LoginConfettiOverlay() override;

    // Until when the newest shot is expected to be falling; none at start. The owner sets it.
    static std::optional<QDateTime> runningUntil;

    const LoginConfettiShot& shot() const { return m_shot; }
    // A shot with another identity ends the current one (its action runs now) and starts anew.
    void setShot(LoginConfettiShot shot, std::function<void()> onFinish);

    // Seconds from the shot's start to now.
    double elapsed() const;
    bool isFinished() const { return !m_onFinish; }
    const design::Ticker& ticker() const { return m_ticker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void finish();

    platform::Clock& m_clock;
    LoginConfettiShot m_shot;
    std::function<void()> m_onFinish;
    quint64 m_generation = 0;
    design::Ticker m_ticker;
};

} // namespace ui
