#pragma once

#include <QEasingCurve>
#include <QList>

namespace ui {

// A number whose value changes at once while the value shown eases over from where it was: each
// animated change leaves an offset that shrinks to nothing along its curve. Changes made during
// an animation add up, so the shown value never jumps and the value read is always the latest.
// Time is the caller's (seconds on the app's clock), so tests choose the moment they look at.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : m_value(value) { }

    double value() const { return m_value; }
    // A change without animation: the shown value moves with it, running offsets go on.
    void set(double value) { m_value = value; }
    void animate(double value, double t, double seconds, const QEasingCurve& curve);
    // The value shown at time t.
    double shown(double t) const;
    // Whether an offset is still running at time t; finished ones are dropped.
    bool settle(double t);

private:
    struct Offset {
        double delta;
        double start;
        double seconds;
        QEasingCurve curve;
    };
    double m_value;
    QList<Offset> m_offsets;
};

} // namespace ui
