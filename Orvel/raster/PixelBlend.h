#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Premultiplied source over for the pixels the globe blends itself (land dots and coasts).
namespace PixelBlend {

// One pixel, two channels per multiplication.
inline quint32 sourceOver(quint32 s, quint32 d)
{
    const quint32 inverse = 255 - (s >> 24);
    quint32 rb = (d & 0xff00ff) * inverse + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
    quint32 ag = ((d >> 8) & 0xff00ff) * inverse + 0x800080;
    ag = (ag + ((ag >> 8) & 0xff00ff)) & 0xff00ff00;
    return s + rb + ag;
}

// A premultiplied colour at a coverage of c/256.
inline quint32 scaled(quint32 color, int c)
{
    if (c >= 256)
        return color;
    return (((color & 0xff00ff) * quint32(c) >> 8) & 0xff00ff) | ((((color >> 8) & 0xff00ff) * quint32(c)) & 0xff00ff00);
}

// A premultiplied pixel at an opacity of a/255 (destination in).
inline quint32 multiplied(quint32 d, quint32 a)
{
    quint32 rb = (d & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((d >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return rb | ag;
}

#if defined(__SSE2__)
// Four pixels in 16-bit lanes: the same sums, so the same result to the bit.
inline __m128i sourceOver(__m128i s, __m128i d)
{
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    __m128i rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, low), inverse), half);
    __m128i ag = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), low), inverse), half);
    rb = _mm_srli_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), 8);
    ag = _mm_andnot_si128(low, _mm_add_epi16(ag, _mm_srli_epi16(ag, 8)));
    return _mm_add_epi32(s, _mm_or_si128(rb, ag));
}
#endif

#if defined(__SSE2__)
// Four pixels at opacities of a/255, each a in both 16-bit halves of its pixel's lane.
inline __m128i multiplied(__m128i d, __m128i opacity)
{
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, low), opacity);
    __m128i ag = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), low), opacity);
    rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
    ag = _mm_andnot_si128(low, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
    return _mm_or_si128(rb, ag);
}
#endif

// A row of pixels at an opacity of a/255, four at a time where it can.
inline void multiplyRow(quint32* line, int count, quint32 a)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i opacity = _mm_set1_epi16(short(a));
    for (; x + 4 <= count; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(line + x);
        _mm_storeu_si128(p, multiplied(_mm_loadu_si128(p), opacity));
    }
#endif
    for (; x < count; ++x)
        line[x] = multiplied(line[x], a);
}

// A row of pixels at opacities that change linearly along it: pixel i at (start + i * step) / 65536
// of 255, which stays within 0...255.99 over the row.
inline void multiplyRamp(quint32* line, int count, qint32 start, qint32 step)
{
    int x = 0;
#if defined(__SSE2__)
    __m128i level = _mm_setr_epi32(start, start + step, start + 2 * step, start + 3 * step);
    const __m128i four = _mm_set1_epi32(4 * step);
    for (; x + 4 <= count; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(line + x);
        const __m128i d = _mm_loadu_si128(p);
        // Clear pixels stay clear.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) != 0xffff) {
            __m128i opacity = _mm_srli_epi32(level, 16);
            opacity = _mm_or_si128(opacity, _mm_slli_epi32(opacity, 16));
            _mm_storeu_si128(p, multiplied(d, opacity));
        }
        level = _mm_add_epi32(level, four);
    }
#endif
    for (qint32 level = start + x * step; x < count; ++x, level += step)
        line[x] = multiplied(line[x], quint32(level >> 16));
}

} // namespace PixelBlend
