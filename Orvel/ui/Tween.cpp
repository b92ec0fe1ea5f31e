#include "Tween.h"

#include <QPointF>

namespace ui {

QEasingCurve Curve::cubicBezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve Curve::easeOut()
{
    return cubicBezier(0, 0, 0.58, 1);
}

QEasingCurve Curve::easeIn()
{
    return cubicBezier(0.42, 0, 1, 1);
}

QEasingCurve Curve::easeInOut()
{
    return cubicBezier(0.42, 0, 0.58, 1);
}

QEasingCurve Curve::linear()
{
    return QEasingCurve(QEasingCurve::Linear);
}

Tween::Tween(const QVariant& initial, QObject* parent) : QObject(parent), m_value(initial), m_target(initial)
{
    connect(&m_animation, &QVariantAnimation::valueChanged, this, &Tween::store);
    connect(&m_animation, &QVariantAnimation::finished, this, &Tween::finished);
}

void Tween::animateTo(const QVariant& target, int durationMs, const QEasingCurve& curve)
{
    m_animation.stop();
    m_target = target;
    if (durationMs <= 0 || target == m_value) {
        store(target);
        Q_EMIT finished();
        return;
    }
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(curve);
    m_animation.start();
}

void Tween::setValue(const QVariant& value)
{
    m_animation.stop();
    m_target = value;
    store(value);
}

void Tween::store(const QVariant& value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(value);
}

} // namespace ui
