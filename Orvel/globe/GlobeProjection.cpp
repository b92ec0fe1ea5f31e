/*
 * Works out the three axes of an orthographic camera once, and uses them to turn a screen point
 * back into a vector on the sphere's near half.
 */
#include "globe/GlobeProjection.h"

#include <numbers>

GlobeProjection::Frame::Frame(const GlobeProjection& projection)
    : m_radius(projection.radius)
    , m_cx(projection.centre.x())
    , m_cy(projection.centre.y())
{
    const double phi = projection.latitude * std::numbers::pi / 180;
    const double lambda = projection.longitude * std::numbers::pi / 180;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    // At latitude 0 and longitude 0, east is (0, 1, 0), north (0, 0, 1) and out (1, 0, 0).
    m_east = {-sinLambda, cosLambda, 0};
    m_north = {-sinPhi * cosLambda, -sinPhi * sinLambda, cosPhi};
    m_out = {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi};
}

std::optional<GlobeVector> GlobeProjection::Frame::unproject(QPointF point) const
{
    const double u = (point.x() - m_cx) / m_radius;
    const double w = (m_cy - point.y()) / m_radius;
    const double q = 1 - u * u - w * w;
    // Negative or not a number (a zero radius): outside the disc.
    if (!(q >= 0))
        return std::nullopt;
    // The positive root picks the near half: half a radius right of the centre, u is 0.5 and s
    // about 0.866.
    const double s = std::sqrt(q);
    return GlobeVector{u * m_east.x + w * m_north.x + s * m_out.x,
                       u * m_east.y + w * m_north.y + s * m_out.y,
                       u * m_east.z + w * m_north.z + s * m_out.z};
}
