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
    // Logical pixels between two samples of the small image: the fields bend so gently that the
    // scaled-up image stays within two levels of 255 of the exact field.
    static constexpr double kSampleSpacing = 16.0;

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

    void expandRow(int row, std::vector<quint32>& line);

    QImage m_small;
    QImage m_large;
    // The mesh parameters that land on each sample of the small image, from the last mesh drawn.
    std::vector<QPointF> m_meshParameters;

    std::vector<int> m_columnIndex;
    std::vector<quint32> m_columnWeight;
    // Two rows of the small image scaled to full width; output rows blend between them.
    std::vector<quint32> m_upper;
    std::vector<quint32> m_lower;
};

} // namespace design
