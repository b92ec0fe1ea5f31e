#pragma once

// A point of the unit sphere: x towards latitude 0 / longitude 0, y towards longitude 90 east,
// z towards the north pole. Nothing renormalises a vector: those built from coordinates have
// length 1 and every operation works on the components as they are.
struct GlobeVector {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr GlobeVector() = default;
    constexpr GlobeVector(double x, double y, double z) : x(x), y(y), z(z) {}

    // Degrees in (latitude positive north, longitude positive east).
    static GlobeVector fromCoordinate(double latitude, double longitude);

    constexpr double dot(const GlobeVector& other) const { return x * other.x + y * other.y + z * other.z; }

    // Spherical interpolation towards `target` by t along the great circle (t outside 0...1
    // extrapolates). Vectors within 1e-6 radians of each other give this vector unchanged.
    GlobeVector slerp(const GlobeVector& target, double t) const;

    friend constexpr bool operator==(const GlobeVector&, const GlobeVector&) = default;
};
