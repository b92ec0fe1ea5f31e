#pragma once

#include <QList>
#include <QPointF>

class QImage;

// A straight piece of line with round ends: the points within `radius` of the segment from `from`
// to `to`.
struct RoundSegment {
    QPointF from;
    QPointF to;
    qreal radius = 0;

    // Paints the union of the segments, given in the layer's device pixels, in a premultiplied
    // colour over the layer. Each pixel is covered by how far its centre lies inside the edge of the
    // segment it is deepest in: solid from half a pixel inside, ramped over the pixel across the
    // edge. Worked out line by line (rows or columns), with distances only on the ramp, all on the
    // calling thread (Qt's raster engine hands an antialiased fill taller than about a hundred rows
    // to its thread pool).
    static void paintUnion(QImage& layer, const QList<RoundSegment>& segments, quint32 color);
};
