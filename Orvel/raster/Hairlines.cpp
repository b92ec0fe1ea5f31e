#include "raster/Hairlines.h"

#include <algorithm>
#include <cmath>

Hairlines::Hairlines(QImage& image, QRgb color)
    : m_color(color)
    , m_bits(reinterpret_cast<quint32*>(image.bits()))
    , m_stride(image.bytesPerLine() / 4)
    , m_width(image.width())
    , m_height(image.height())
{
}

void Hairlines::moveTo(QPointF p)
{
    m_last = p;
}

void Hairlines::lineTo(QPointF p)
{
    const QPointF from = m_last;
    m_last = p;
    // Segments wholly off one side of the image draw nothing.
    if (std::max(from.x(), p.x()) < -1 || std::min(from.x(), p.x()) > m_width + 1 || std::max(from.y(), p.y()) < -1
        || std::min(from.y(), p.y()) > m_height + 1)
        return;
    const double dx = p.x() - from.x();
    const double dy = p.y() - from.y();
    const bool steep = std::abs(dy) > std::abs(dx);
    // Along the major axis a, across it b; pixel centres lie at whole numbers plus a half.
    const double a0 = steep ? from.y() : from.x();
    const double a1 = steep ? p.y() : p.x();
    const double b0 = steep ? from.x() : from.y();
    const double slope = (steep ? dx : dy) / (a1 - a0);
    if (a0 == a1)
        return;
    const int limit = steep ? m_height : m_width;
    // The steps whose centres lie in [a0, a1) going forwards, or in (a1, a0] going backwards.
    int first = 0;
    int last = 0;
    if (a1 > a0) {
        first = int(std::ceil(a0 - 0.5));
        last = int(std::ceil(a1 - 0.5)) - 1;
    } else {
        first = int(std::floor(a1 - 0.5)) + 1;
        last = int(std::floor(a0 - 0.5));
    }
    first = std::max(first, 0);
    last = std::min(last, limit - 1);
    for (int step = first; step <= last; ++step) {
        const double across = b0 + (step + 0.5 - a0) * slope - 0.5;
        const double floor = std::floor(across);
        const double share = across - floor;
        const int cell = int(floor);
        if (steep) {
            blend(cell, step, 1 - share);
            blend(cell + 1, step, share);
        } else {
            blend(step, cell, 1 - share);
            blend(step, cell + 1, share);
        }
    }
}
