#pragma once

#include <QImage>
#include <QRectF>


// The slow breath of the connection shield's rim, shared by the halo and the tunnel cord's root:
// a function of the clock alone, so every breathing view on screen is in the same phase.
namespace HaloBreath {

constexpr double kPeriod = 4.4; // seconds

struct Breath {
    double level = 0.5; // 0 at the bottom of a breath, 1 at its top
    double scale = 1.01;
};

// The breath at time t (seconds); a still breath stands at its middle and at scale 1.01.
Breath at(double t, bool still);

// Content that breathes: its opacity swells from faint to strong and back, its scale about its
// centre with it.
struct Breathing {
    double faint = 0;
    double strong = 1;

    double opacity(const Breath& breath) const { return faint + (strong - faint) * breath.level; }
    // The rect grown or shrunk about its centre as at `breath`.
    static QRectF scaled(const QRectF& rect, const Breath& breath);
};

} // namespace HaloBreath
