#pragma once

#include <QPointF>

#include <utility>
#include <vector>

class QImage;

// An opacity that changes along the line from `from` to `to`, as a linear gradient's alpha does:
// the stops (place along the line 0...1, in order; opacity 0...1) joined linearly and held past
// both ends.
struct OpacityRamp {
    QPointF from;
    QPointF to;
    std::vector<std::pair<double, double>> stops;

    // Multiplies the layer's pixels by the opacity at each pixel's centre, as a destination-in fill
    // of the gradient does; `origin` is where the layer's top-left corner lies, in the points the
    // line is given in. Row by row, in runs over which the opacity changes linearly; clear pixels
    // are passed over.
    void apply(QImage& layer, QPointF origin) const;
};
