/*
 * Projects pixel centres onto the line in steps of tx and ty, cuts each row where it crosses a
 * stop, and passes each run to PixelBlend::multiplyRamp as a fixed-point start and step.
 */
#include "raster/OpacityRamp.h"

#include "raster/PixelBlend.h"

#include <QImage>

#include <algorithm>
#include <cmath>

void OpacityRamp::apply(QImage& layer, QPointF origin) const
{
    const qreal dpr = layer.devicePixelRatio();
    const QPointF d = to - from;
    const double squared = QPointF::dotProduct(d, d);
    // The place along the line of a device pixel's centre: t0 + x tx + y ty.
    const double tx = d.x() / squared / dpr;
    const double ty = d.y() / squared / dpr;
    const double t0 = QPointF::dotProduct(origin + QPointF(0.5, 0.5) / dpr - from, d) / squared;
    constexpr double kLevel = 255 * 65536.0; // opacity 1 in PixelBlend::multiplyRamp's units
    const qsizetype stride = layer.bytesPerLine() / 4;
    quint32* const bits = reinterpret_cast<quint32*>(layer.bits());
    const int width = layer.width();
    for (int y = 0; y < layer.height(); ++y) {
        const double rowT = t0 + y * ty;
        quint32* const line = bits + y * stride;
        for (int x = 0; x < width;) {
            const double t = rowT + x * tx;
            // Between stops i - 1 and i (before the first when 0, past the last at the end).
            size_t i = 0;
            // Stops sharing a place are passed together, so stops[i] lies beyond t and the slope's
            // divisor is not zero.
            while (i < stops.size() && stops[i].first <= t)
                ++i;
            const bool inside = i > 0 && i < stops.size();
            const auto& [place, opacity] = stops[i > 0 ? i - 1 : 0];
            const double slope = inside ? (stops[i].second - opacity) / (stops[i].first - place) : 0;
            // With tx = 0 one run fills the row. With rowT = 0, tx = 0.1 and the next stop at
            // 0.25, ceil(2.5) ends the run before pixel 3; the x + 1 bound keeps the loop
            // advancing despite rounding.
            int end = width;
            if (tx > 0 && i < stops.size())
                end = int(std::clamp(std::ceil((stops[i].first - rowT) / tx), double(x + 1), double(width)));
            else if (tx < 0 && i > 0)
                end = int(std::clamp(std::floor((place - rowT) / tx) + 1, double(x + 1), double(width)));
            const double level = std::clamp(inside ? opacity + (t - place) * slope : opacity, 0.0, 1.0);
            // Adding 32768, half a unit, rounds to nearest: level 0.5 starts at 128 of 255.
            PixelBlend::multiplyRamp(line + x, end - x, qint32(level * kLevel + 32768), qint32(std::lround(slope * tx * kLevel)));
            x = end;
        }
    }
}
