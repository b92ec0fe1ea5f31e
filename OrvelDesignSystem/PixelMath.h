#pragma once

#include <QtGlobal>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// lerpPixel on four pixels at once.
inline __m128i lerp4(__m128i a, __m128i b, quint32 f)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i fw = _mm_set1_epi16(short(f)), gw = _mm_set1_epi16(short(256 - f));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), gw),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), fw)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), gw),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), fw)), 8);
    return _mm_packus_epi16(lo, hi);
}
#endif

// lerpPixel over two rows of n pixels with one weight.
inline void lerpRow(const quint32* a, const quint32* b, quint32* out, size_t n, quint32 f)
{
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= n; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lerp4(pa, pb, f));
    }
#endif
    for (; x < n; ++x)
        out[x] = lerpPixel(a[x], b[x], f);
}

} // namespace design
