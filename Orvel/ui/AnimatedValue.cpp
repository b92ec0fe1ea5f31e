#include "ui/AnimatedValue.h"

#include <algorithm>

namespace ui {

void AnimatedValue::animate(double value, double t, double seconds, const QEasingCurve& curve)
{
    const double delta = value - m_value;
    m_value = value;
    if (seconds > 0 && delta != 0)
        m_offsets.append({delta, t, seconds, curve});
}

double AnimatedValue::shown(double t) const
{
    double value = m_value;
    for (const Offset& offset : m_offsets) {
        const double progress = std::clamp((t - offset.start) / offset.seconds, 0.0, 1.0);
        value -= offset.delta * (1 - offset.curve.valueForProgress(progress));
    }
    return value;
}

bool AnimatedValue::settle(double t)
{
    m_offsets.removeIf([t](const Offset& offset) { return t - offset.start >= offset.seconds; });
    return !m_offsets.isEmpty();
}

} // namespace ui
