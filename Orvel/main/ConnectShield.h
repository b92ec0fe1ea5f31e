#pragma once

#include "app/ConnectionState.h"

#include <Ticker.h>

#include <QWidget>

#include <limits>

class BreathingHaloCenter;
class QPainter;

namespace platform {
class Clock;
}

namespace ui {

// The round shield that shows the connection state: a soft blue glow that swells while
// connecting, the centre picture, and a rim that tells disconnected from connecting or connected
// and fades in and out while connecting. Beside the globe there is no glow and the centre breathes
// (while the shield breathes) in a layer of its own under the rim. The widget is the
// shield's square grown by the glow's margin on every side (shieldRect() is the square), and it
// takes no clicks: the button around it does. Frames come at most
// 30 a second, only while connecting (or while the glow settles after a change) and visible.
class ConnectShield final : public QWidget {
    Q_OBJECT
public:
    // The glow: how much of the blue it shows (0 clear, 1 full) and its scale about the centre.
    struct Glow {
        qreal strength = 0;
        qreal scale = 0.92;
        bool operator==(const Glow&) const = default;
    };

    struct Inputs {
        ConnectionState state = ConnectionState::disconnected;
        bool isDark = false;
        qreal size = 200;
        bool besideGlobe = false;
        bool breathes = false;
        // The glow as it was when the state last changed, and when (in the timeline's seconds):
        // from there it eases to the new state's look.
        Glow from;
        double changedAt = -std::numeric_limits<double>::infinity();
    };

    static constexpr double kChangeSeconds = 0.5;
    static constexpr qreal kGlowOpacity = 0.28;
    static constexpr qreal kGlowBlur = 34;  // standard deviation of the blur, points
    static constexpr qreal kGlowDisc = 0.92; // diameter of the glowing disc, of the size

    // The glow of a state at time t: swelling 0.92 to 1.06 every 2.2 s while connecting.
    static Glow glowTarget(ConnectionState state, double t);
    // The glow drawn at time t, eased out from the last change.
    static Glow glow(const Inputs& inputs, double t);
    // The rim's opacity: 1, or 1 to 0.25 and back every 4 s while connecting.
    static qreal rimOpacity(ConnectionState state, double t);
    static QString centerImage(bool isDark);
    static QString rimImage(ConnectionState state);

    // Draws the shield into the square (0, 0, size, size) at time t (seconds); the glow reaches
    // beyond the square by up to glowMargin(size).
    static void draw(QPainter& painter, const Inputs& inputs, double t);
    static int glowMargin(qreal size);

    explicit ConnectShield(qreal size = 200, QWidget* parent = nullptr, platform::Clock* clock = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    QRect shieldRect() const;
    void setState(ConnectionState state);
    void setDark(bool dark);
    void setBesideGlobe(bool besideGlobe);
    void setSize(qreal size);
    void setBreathes(bool breathes);

    // The timeline's time now, in seconds.
    double now() const;
    const design::Ticker& ticker() const { return m_ticker; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateTicker();
    void updateCentre();

    platform::Clock& m_clock;
    Inputs m_inputs;
    design::Ticker m_ticker;
    BreathingHaloCenter* m_halo = nullptr;
    QWidget* m_rim = nullptr;
};

} // namespace ui
