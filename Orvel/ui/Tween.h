#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <QVariantAnimation>

namespace ui {

// The timing curves of the app's animations, as cubic Bezier curves through (0,0) and (1,1).
struct Curve {
    static QEasingCurve easeOut();   // cubic-bezier(0, 0, 0.58, 1)
    static QEasingCurve easeIn();    // cubic-bezier(0.42, 0, 1, 1)
    static QEasingCurve easeInOut(); // cubic-bezier(0.42, 0, 0.58, 1)
    static QEasingCurve linear();
    static QEasingCurve cubicBezier(double x1, double y1, double x2, double y2);
};

// Length of an animation when none is given.
constexpr int kDefaultDurationMs = 350;

// A value that moves to new targets smoothly. A new target mid-flight starts from wherever the
// value is at that moment, so retargeting never jumps. Values are anything QVariantAnimation can
// interpolate (numbers, colours, points, sizes, rects).
class Tween : public QObject {
    Q_OBJECT
public:
    explicit Tween(const QVariant& initial, QObject* parent = nullptr);

    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

    void animateTo(const QVariant& target, int durationMs = kDefaultDurationMs,
                   const QEasingCurve& curve = Curve::easeInOut());
    // Jumps to the value at once, ending any animation.
    void setValue(const QVariant& value);

    // The running animation, for driving time by hand in tests.
    QVariantAnimation& animation() { return m_animation; }

Q_SIGNALS:
    void valueChanged(const QVariant& value);
    void finished();

private:
    void store(const QVariant& value);

    QVariant m_value;
    QVariant m_target;
    QVariantAnimation m_animation;
};

} // namespace ui
