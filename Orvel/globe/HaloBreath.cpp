/*
 * Computes a slow cyclic swell from a time value and paints an image scaled about its own centre
 * by it.
 */
#include "globe/HaloBreath.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace HaloBreath {

Breath at(double t, bool still)
{
    // The still pose is the cycle's midpoint: level 0.5 gives 0.99 + 0.04 * 0.5 = 1.01.
    if (still)
        return {0.5, 1.01};
    const double level = (1 - std::cos(2 * std::numbers::pi * t / kPeriod)) / 2;
    return {level, 0.99 + 0.04 * level};
}

void Breathing::draw(QPainter& painter, const QImage& picture, const QRectF& rect, const Breath& breath) const
{
    if (picture.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * opacity(breath));
    painter.translate(rect.center());
    painter.scale(breath.scale, breath.scale);
    painter.translate(-rect.center());
    painter.drawImage(rect, picture);
    painter.restore();
}

} // namespace HaloBreath
