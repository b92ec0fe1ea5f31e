/*
 * Maps time to a cosine wave's level and scale, then sizes rects by that scale.
 */
#include "raster/HaloBreath.h"

#include <cmath>
#include <numbers>

namespace HaloBreath {

Breath at(double t, bool still)
{
    if (still)
        return {0.5, 1.01};
    // At t = 1.1 the cosine is 0, giving level 0.5 and scale 1.01.
    const double level = (1 - std::cos(2 * std::numbers::pi * t / kPeriod)) / 2;
    return {level, 0.99 + 0.04 * level};
}

QRectF Breathing::scaled(const QRectF& rect, const Breath& breath)
{
    const QSizeF size = rect.size() * breath.scale;
    return {rect.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

} // namespace HaloBreath
