#pragma once

#include "Gradients.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace design {

// Renders the smooth colour fields of the backgrounds on the CPU: the field is evaluated into a
// small image (one sample every few logical pixels; it has no detail finer than that) and then
// scaled up to device pixels with bilinear filtering. The buffers are kept between frames.
class MeshRaster {
public:
    // Logical pixels between two samples of the small image.
    static constexpr double kSampleSpacing = 8.0;

    // The 3x3 mesh gradient: smooth (cubic) interpolation of both the point positions and the
    // colours, drawn over the whole rect of the given logical size.
    const QImage& renderMesh(const QSizeF& logicalSize, const std::array<QPointF, 9>& points,
                             const std::vector<QColor>& colors);
    // The fallback look: the base colour under four large blurred discs that sit on the
    // drifting points, and a fade into the base colour towards the bottom when asked.
    const QImage& renderAurora(const QSizeF& logicalSize, const MeshPalette& palette,
                               const std::array<QPointF, 9>& points);
    // The small image scaled to the device size, corner to corner, tagged with the pixel ratio.
    const QImage& upscale(const QSize& deviceSize, qreal devicePixelRatio);

    // Coverage of a disc of radius 1 blurred with a Gaussian of standard deviation 0.5, at a
    // distance from its centre (in radii).
    static float blurredDiscCoverage(float distance);

private:
    void prepareSmall(const QSizeF& logicalSize, bool opaque);

    QImage m_small;
    QImage m_large;
    void expandRow(int row, std::vector<quint32>& line);

    std::vector<int> m_columnIndex;
    std::vector<quint32> m_columnWeight;
    // Two rows of the small image scaled to full width; output rows blend between them.
    std::vector<quint32> m_upper;
    std::vector<quint32> m_lower;
};

} // namespace design
