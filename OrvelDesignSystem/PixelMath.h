#pragma once

#include <QtGlobal>

namespace design {

// Blends two packed premultiplied ARGB pixels with an 8-bit weight (0..256) of the second.
// Two channels share each multiply; no channel can carry into its neighbour.
inline quint32 lerpPixel(quint32 a, quint32 b, quint32 f)
{
    const quint32 g = 256 - f;
    const quint32 rb = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    const quint32 ag = (((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
    return rb | ag;
}

} // namespace design
