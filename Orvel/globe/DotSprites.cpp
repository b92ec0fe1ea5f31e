/*
 * Renders small discs in advance and copies them into an image. Preparing fills 512 sprites, one
 * for each of 32 depth levels and 16 sub-pixel offsets; blending picks one by level and by the
 * fraction of the position, clips it to the image and composes it. Preparing must come first, as
 * the sprites are empty until then, and both sides must use the same index order.
 */
#include "globe/DotSprites.h"

#include "raster/PixelBlend.h"

#include <algorithm>
#include <cmath>

int DotSprites::level(double depth)
{
    // Depth 0.5 gives level 16; depth 1 would give 32 and is held at 31, and negative depths end
    // at 0.
    return std::clamp(int(depth * kLevels), 0, kLevels - 1);
}

double DotSprites::levelDepth(int level)
{
    return (level + 0.5) / kLevels;
}

void DotSprites::prepare(const Look& look)
{
    // An unchanged look costs only this comparison. The flag is needed because the first look may
    // equal the default one.
    if (m_prepared && look.baseRadius == m_look.baseRadius && look.alphaOffset == m_look.alphaOffset
        && look.color == m_look.color)
        return;
    m_look = look;
    m_prepared = true;
    // The margin holds the sub-pixel shift of up to 0.75 and the half-pixel soft edge. Radius 1.5
    // gives side 6: centre at most 3.75, plus 1.5 and 0.5, is 5.75.
    m_side = int(std::ceil(2 * look.baseRadius)) + 3;
    const QColor c = look.color.toRgb();
    const double half = m_side / 2.0;
    for (int l = 0; l < kLevels; ++l) {
        const double depth = levelDepth(l);
        const double radius = (0.6 + 0.4 * depth) * look.baseRadius;
        const double alpha = std::clamp(0.42 * depth + look.alphaOffset, 0.0, 1.0);
        for (int sy = 0; sy < kSubpixels; ++sy) {
            for (int sx = 0; sx < kSubpixels; ++sx) {
                // Level 2, row offset 1 and column offset 3 give sprite (2 * 4 + 1) * 4 + 3 = 39.
                std::vector<quint32>& mask = m_masks[(l * kSubpixels + sy) * kSubpixels + sx];
                mask.assign(size_t(m_side * m_side), 0);
                // The dot's centre within the sprite for this sub-pixel offset.
                const double cx = half + double(sx) / kSubpixels;
                const double cy = half + double(sy) / kSubpixels;
                std::vector<std::pair<int, int>>& spans = m_spans[(l * kSubpixels + sy) * kSubpixels + sx];
                spans.assign(size_t(m_side), {0, 0});
                for (int y = 0; y < m_side; ++y) {
                    for (int x = 0; x < m_side; ++x) {
                        // Coverage of the pixel by the disc, from the distance of its centre to the edge.
                        const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                        const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
                        const int a = int(std::lround(255 * alpha * coverage));
                        // The colour's own opacity is not used; the dot's comes from depth and
                        // coverage alone.
                        mask[size_t(y * m_side + x)] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
                        if (a > 0) {
                            auto& [first, last] = spans[size_t(y)];
                            // Equal ends mean that no pixel was found in this row yet, so the
                            // start is set once and the end follows the last one.
                            if (first == last)
                                first = x;
                            last = x + 1;
                        }
                    }
                }
            }
        }
    }
}

// The level must lie in 0 to 31, as it goes into the sprite index unchecked.
void DotSprites::blend(QImage& image, double x, double y, int level) const
{
    const double half = m_side / 2.0;
    const double left = x - half;
    const double top = y - half;
    const int ix = int(std::floor(left));
    const int iy = int(std::floor(top));
    // With side 6, x = 10.3 gives left 7.3, column 7 and offset 1, so the dot lands at 10.25. The
    // minimum catches a fraction that rounds up to 1.
    const int sx = std::min(kSubpixels - 1, int((left - ix) * kSubpixels));
    const int sy = std::min(kSubpixels - 1, int((top - iy) * kSubpixels));
    const size_t sprite = size_t((level * kSubpixels + sy) * kSubpixels + sx);
    const std::vector<quint32>& mask = m_masks[sprite];
    const std::vector<std::pair<int, int>>& spans = m_spans[sprite];
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine() / 4;
    // Asking for writable bits detaches an image whose pixels are shared, so other copies stay
    // unchanged.
    quint32* bits = reinterpret_cast<quint32*>(image.bits());
    for (int row = std::max(0, -iy); row < m_side && iy + row < height; ++row) {
        quint32* line = bits + (iy + row) * stride + ix;
        const quint32* source = mask.data() + row * m_side;
        const auto [first, last] = spans[size_t(row)];
        const int end = std::min(last, width - ix);
        // At ix = -2 the columns start at 2, which is the image's column 0; nothing left of it is
        // touched.
        int col = std::max(first, -ix);
#if defined(__SSE2__)
        // Four pixels at a time while the sprite row and the image line go on; the sprite's clear
        // pixels past the span leave the image as it is.
        for (; col < end && col + 4 <= m_side && ix + col + 4 <= width; col += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + col));
            __m128i* d = reinterpret_cast<__m128i*>(line + col);
            _mm_storeu_si128(d, PixelBlend::sourceOver(s, _mm_loadu_si128(d)));
        }
#endif
        // Takes the pixels left over near the sprite's or the image's edge, or the whole span
        // without SSE2.
        for (; col < end; ++col)
            line[col] = PixelBlend::sourceOver(source[col], line[col]);
    }
}
