#pragma once

#include "raster/PixelBlend.h"

#include <QImage>
#include <QPointF>

// Antialiased lines one device pixel wide, blended straight into an image: the coasts are
// thousands of short segments a frame, which cost the painter far more in setting up each line
// than in pixels. Each step along a segment's major axis splits the ink between the two pixels
// nearest the line (Wu's way); a segment covers the steps from its start up to, not including,
// its end, so segments of a polyline do not ink their shared points twice.
class Hairlines {
public:
    // `color` is premultiplied; the image must be ARGB32_Premultiplied.
    Hairlines(QImage& image, QRgb color);

    // A polyline in device pixels: start a new one with moveTo, extend it with lineTo.
    void moveTo(QPointF p);
    void lineTo(QPointF p);

private:
    void blend(int x, int y, double coverage)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        const int c = int(coverage * 256 + 0.5);
        if (c > 0) {
            quint32& d = m_bits[y * m_stride + x];
            d = PixelBlend::sourceOver(PixelBlend::scaled(m_color, c), d);
        }
    }

    QRgb m_color;
    quint32* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    QPointF m_last;
};
