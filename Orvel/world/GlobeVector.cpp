/*
 * Turns degrees into unit vectors and blends two such vectors along their great circle, with the
 * angle between them taken from their dot product.
 */
#include "world/GlobeVector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GlobeVector GlobeVector::fromCoordinate(double latitude, double longitude)
{
    const double phi = latitude * std::numbers::pi / 180;
    const double lambda = longitude * std::numbers::pi / 180;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

GlobeVector GlobeVector::slerp(const GlobeVector& target, double t) const
{
    // Rounding can push the dot product of two equal vectors just past 1, where acos gives NaN,
    // hence the clamp.
    const double theta = std::acos(std::clamp(dot(target), -1.0, 1.0));
    // Also false for NaN components: such a vector comes back unchanged.
    if (!(theta > 1e-6))
        return *this;
    const double s = std::sin(theta);
    const double a = std::sin((1 - t) * theta) / s;
    const double b = std::sin(t * theta) / s;
    return {a * x + b * target.x, a * y + b * target.y, a * z + b * target.z};
}
