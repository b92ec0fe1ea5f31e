#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace design {

// Frames for a view that animates by itself: at most maxFps ticks a second, and none at all
// (the timer is stopped) while any pause reason holds. The host's visibility is followed on
// its own: hidden, minimised or unexposed (unmapped by the desktop, e.g. on another workspace)
// means no frames. Reduce motion is followed from the desktop
// settings when the ticker was asked to pause for it; low power is told by the caller, as is
// whether the view wants frames at all.
class Ticker : public QObject {
    Q_OBJECT
public:
    enum class Pause : unsigned {
        Hidden = 1,       // the host is not visible, or its window is minimised or not exposed
        ReduceMotion = 2, // the desktop or the app asks for less motion
        LowPower = 4,     // the caller reports low-power mode
        Stopped = 8,      // the caller wants no frames
    };
    Q_DECLARE_FLAGS(Pauses, Pause)

    static constexpr int kDefaultMaxFps = 30;

    // Pauses lists the reasons this ticker honours besides Hidden and Stopped, which always apply.
    explicit Ticker(QWidget* host, Pauses pausesOn = Pauses(Pause::ReduceMotion) | Pause::LowPower,
                    int maxFps = kDefaultMaxFps, QObject* parent = nullptr);

    // The caller's wish; a new ticker is stopped.
    void setActive(bool active);
    void setLowPower(bool on);
    // The next tick comes no sooner than ms from now, then ticks resume at the usual rate: for a
    // view that knows nothing it shows changes before then. 0 ends a wait.
    void waitFor(int ms);

    bool isTicking() const { return m_timer.isActive(); }
    bool isHidden() const { return m_reasons.testFlag(Pause::Hidden); }
    Pauses reasons() const { return m_reasons; }
    int intervalMs() const { return m_intervalMs; }

Q_SIGNALS:
    void tick();
    void tickingChanged(bool ticking);
    // The host stopped or started being visible (hidden, minimised or unexposed, or back).
    void hiddenChanged(bool hidden);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setReason(Pause reason, bool on);
    void watchWindow();
    void watchSurface();
    void updateVisibility();
    void apply();

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_surface; // the window's native surface, once it has one
    bool m_unexposed = false;    // the desktop last reported the surface not exposed
    Pauses m_honoured;
    Pauses m_reasons = Pause::Stopped;
    int m_intervalMs;
    QTimer m_timer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Ticker::Pauses)

} // namespace design
