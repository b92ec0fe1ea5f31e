/*
 * Renders a ripple spreading from a point over an image, and runs it as a widget effect. A changed
 * trigger records a start time, enables the effect and starts the ticker; each tick requests a
 * repaint, which hands the widget's content and the elapsed time to the static draw. That function
 * tabulates the round wave by radius, finds the ring where it is noticeable, copies the pixels
 * outside the ring and resamples blocks inside it. A delayed step switches the effect off unless a
 * newer wave has begun. Member buffers carry tables and output from frame to frame.
 */
#include "ConnectionWave.h"

#include "DesktopSettings.h"
#include "PixelMath.h"

#include <platform/Clock.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace design {

// Values follow the field order of Tuning. Over the full 2.8 s the front travels 130 * 2.8 = 364
// points here and 320 * 2.8 = 896 points with the television set.
const ConnectionWave::Tuning ConnectionWave::Tuning::standard{10, 22, 7, 130, 0.22f, 200, 60};
const ConnectionWave::Tuning ConnectionWave::Tuning::television{24, 22, 7, 320, 0.22f, 480, 140};

namespace {

// Below these the wave leaves a pixel as it is.
constexpr float kQuietDisplacement = 1.0f / 8; // device pixels
// Below this the weight g * 256 truncates to 0, so brightening would change nothing.
constexpr float kQuietGlow = 1.0f / 256;
// Added before truncating sample positions so that truncation rounds down for every position the
// wave can reach (it never reads further than its amplitude outside the content).
constexpr float kFloorBias = 1024.0f;

// Displacement is in points and signed: positive moves content outwards, negative inwards.
struct Radial {
    double displacement;
    double brightening;
};

// The wave along one radius: a short packet of ripples centred on the front, which travels out
// from the source's rim; decay narrows the packet, and it weakens with the distance from the origin.
Radial radial(const ConnectionWave::Arguments& a, double r)
{
    // The lower bound keeps the divisions by falloff finite when the tuning gives zero.
    const double falloff = std::max(1e-3, double(a.falloff));
    const double front = a.radius + double(a.speed) * a.elapsed;
    // Signed distance from the front in falloff lengths. With falloff 200 and decay 7, a point 200
    // / 7 = 28.6 points from the front has packet = exp(-1), about 0.37, so the ripple stays close
    // to the front.
    const double u = (r - front) / falloff;
    const double packet = std::exp(-(double(a.decay) * u) * (double(a.decay) * u));
    // Halves the wave at r = falloff: 200 / (200 + 200) = 0.5.
    const double distance = falloff / (falloff + r);
    const double phase = std::sin(double(a.frequency) * u);
    // The phase swings between -1 and 1; 0.5 + 0.5 * phase maps it to 0..1, so the glow does not
    // darken pixels. At the front itself the phase is 0: no displacement, half the glow.
    return {a.amplitude * phase * packet * distance, a.glow * packet * distance * (0.5 + 0.5 * phase)};
}

double smoothstep(double x)
{
    // Clamping first makes positions before the ramp give 0 and those past it give 1.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Fades the wave out towards both edges of one axis of the area.
double edgeFactor(double x, double extent, double edgeFade)
{
    // Without a fade width the division below has no meaning, so the area gets a hard border
    // instead.
    if (edgeFade <= 0)
        return x >= 0 && x <= extent ? 1.0 : 0.0;
    // With edgeFade 60 and extent 400, x = 30 gives 0.5 * 1 = 0.5. In an area narrower than two
    // fade widths both ramps overlap: extent 60 gives 0.5 * 0.5 = 0.25 at its centre.
    return smoothstep(x / edgeFade) * smoothstep((extent - x) / edgeFade);
}

// A premultiplied pixel brightened towards white of its own opacity.
inline quint32 brighten(quint32 pixel, quint32 amount)
{
    // Repeating alpha in all four bytes gives premultiplied white: alpha 0x80 becomes 0x80808080.
    // The alpha channel is blended with itself and stays as it was.
    const quint32 alpha = pixel >> 24;
    return lerpPixel(pixel, alpha * 0x01010101u, amount);
}

// The wave's tables for one frame and the block size.
struct Field {
    // The pointers refer to the vectors in Buffers, so those must not be resized while a Field is
    // in use. Radius entries are half a device pixel apart; edgeX has one entry per pixel column.
    const float* offsetPerRadius;
    const float* glow;
    const float* edgeX;
    int lastEntry;
    double ox;
    int block;
};

// What one block draws: where its content comes from (the top left of the filter's reach), the
// filter weights and the brightening; a still block keeps its pixels.
struct Step {
    // left and top may lie outside the picture, so the caller must check them before taking an
    // unclamped path. fx and fy are weights of 0..255 for the right and lower neighbour;
    // brightening runs from 0 to 256.
    int left, top;
    quint32 fx, fy, brightening;
    bool still;
};

Step stepOf(const Field& f, int x, int cols, int y, float dy, float dy2, float ey)
{
    // Measured from the block's centre, so all its pixels share one offset. The edge factor, by
    // contrast, is read at the block's left column and top row.
    const float dx = float(x + cols * 0.5 - f.ox);
    const float r = std::sqrt(dx * dx + dy2);
    // Two entries per pixel of radius, hence r * 2; radii past the table use its last entry.
    const int k = std::min(int(r * 2), f.lastEntry);
    const float e = f.edgeX[x] * ey;
    const float scale = f.offsetPerRadius[k] * e;
    const float g = f.glow[k] * e;
    // The table holds displacement per unit of radius, so multiplying by r gives back the
    // displacement in device pixels.
    const bool moves = std::abs(scale * r) >= kQuietDisplacement;
    // Where the block's content came from; the bias keeps the truncation a floor.
    const float sx = moves ? kFloorBias - dx * scale : kFloorBias;
    const float sy = moves ? kFloorBias - dy * scale : kFloorBias;
    // For dx * scale = 2.25, sx is 1021.75: ix is 1021, left becomes x - 3 and fx is 0.75 * 256 =
    // 192, which samples at x - 2.25. The offset is subtracted because content pushed outwards
    // came from nearer the origin.
    const int ix = int(sx), iy = int(sy);
    return {x + ix - int(kFloorBias),
            y + iy - int(kFloorBias),
            quint32((sx - float(ix)) * 256),
            quint32((sy - float(iy)) * 256),
            g >= kQuietGlow ? quint32(std::min(g, 1.0f) * 256) : 0,
            !moves && g < kQuietGlow};
}

// Bilinear reads clamped to the picture: blocks whose reach crosses its edge, and blocks of one pixel.
void filterBlockClamped(const quint32* src, int stride, int W, int H, const Step& step, quint32* out, int outStride,
                        int rows, int cols)
{
    for (int row = 0; row < rows; ++row) {
        // Both rows are clamped separately, so past an edge they become the same row and the blend
        // returns the border pixel.
        const int y0 = std::clamp(step.top + row, 0, H - 1), y1 = std::clamp(step.top + row + 1, 0, H - 1);
        const quint32* row0 = src + qsizetype(y0) * stride;
        const quint32* row1 = src + qsizetype(y1) * stride;
        for (int col = 0; col < cols; ++col) {
            const int x0 = std::clamp(step.left + col, 0, W - 1), x1 = std::clamp(step.left + col + 1, 0, W - 1);
            // Across first, then down, in the same order as filterBlock2x2, so that rounding does
            // not differ between neighbouring blocks on different paths.
            quint32 pixel = lerpPixel(lerpPixel(row0[x0], row0[x1], step.fx), lerpPixel(row1[x0], row1[x1], step.fx), step.fy);
            if (step.brightening)
                pixel = brighten(pixel, step.brightening);
            out[qsizetype(row) * outStride + col] = pixel;
        }
    }
}

#if defined(__SSE2__)
// stepOf for four whole blocks of two pixels side by side, lane by lane the same arithmetic.
struct Steps4 {
    // The aligned stores that fill these arrays need 16-byte addresses. still holds 0 or -1, a
    // comparison mask, and is to be tested for non-zero.
    alignas(16) qint32 left[4];
    alignas(16) qint32 top[4];
    alignas(16) qint32 fx[4];
    alignas(16) qint32 fy[4];
    alignas(16) qint32 brightening[4];
    alignas(16) qint32 still[4];
};

// Reads edgeX up to x + 6, so the caller must have four whole blocks, eight columns, left from x.
Steps4 stepsOf4(const Field& f, int x, int y, float dy, float ey)
{
    const __m128d centre = _mm_set1_pd(1.0), ox = _mm_set1_pd(f.ox);
    // The centres are computed in double and narrowed afterwards, as in stepOf, so both paths get
    // the same dx. Lane 0 is the leftmost block; the set intrinsics list the highest lane first.
    const __m128 dx = _mm_movelh_ps(
        _mm_cvtpd_ps(_mm_sub_pd(_mm_add_pd(_mm_set_pd(x + 2, x), centre), ox)),
        _mm_cvtpd_ps(_mm_sub_pd(_mm_add_pd(_mm_set_pd(x + 6, x + 4), centre), ox)));
    const __m128 dyv = _mm_set1_ps(dy);
    const __m128 r = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dyv, dyv)));
    const __m128i last = _mm_set1_epi32(f.lastEntry);
    __m128i k = _mm_cvttps_epi32(_mm_mul_ps(r, _mm_set1_ps(2)));
    // SSE2 has no minimum for signed 32-bit lanes, so the clamp to the last entry is a compare and
    // a masked merge.
    const __m128i over = _mm_cmpgt_epi32(k, last);
    k = _mm_or_si128(_mm_andnot_si128(over, k), _mm_and_si128(over, last));
    alignas(16) qint32 ks[4];
    // SSE2 cannot load from four separate indices, so they go through memory and the tables are
    // read one lane at a time.
    _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
    const __m128 e = _mm_mul_ps(_mm_set_ps(f.edgeX[x + 6], f.edgeX[x + 4], f.edgeX[x + 2], f.edgeX[x]), _mm_set1_ps(ey));
    const __m128 scale = _mm_mul_ps(_mm_set_ps(f.offsetPerRadius[ks[3]], f.offsetPerRadius[ks[2]], f.offsetPerRadius[ks[1]],
                                               f.offsetPerRadius[ks[0]]), e);
    const __m128 g = _mm_mul_ps(_mm_set_ps(f.glow[ks[3]], f.glow[ks[2]], f.glow[ks[1]], f.glow[ks[0]]), e);
    // -0.0f has just the sign bit set; clearing that bit gives the absolute value.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_mul_ps(scale, r));
    const __m128 moves = _mm_cmpge_ps(magnitude, _mm_set1_ps(kQuietDisplacement));
    const __m128 bias = _mm_set1_ps(kFloorBias);
    // The mask turns the offset of lanes that do not move into 0, which leaves the bare bias and
    // thus the block's own position.
    const __m128 sx = _mm_sub_ps(bias, _mm_and_ps(moves, _mm_mul_ps(dx, scale)));
    const __m128 sy = _mm_sub_ps(bias, _mm_and_ps(moves, _mm_mul_ps(dyv, scale)));
    const __m128i ix = _mm_cvttps_epi32(sx), iy = _mm_cvttps_epi32(sy);
    const __m128 levels = _mm_set1_ps(256);
    const __m128 quietGlow = _mm_cmplt_ps(g, _mm_set1_ps(kQuietGlow));
    const __m128i unbias = _mm_set1_epi32(int(kFloorBias));
    Steps4 out;
    _mm_store_si128(reinterpret_cast<__m128i*>(out.left),
                    _mm_add_epi32(_mm_set_epi32(x + 6, x + 4, x + 2, x), _mm_sub_epi32(ix, unbias)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.top), _mm_add_epi32(_mm_set1_epi32(y), _mm_sub_epi32(iy, unbias)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.fx), _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(sx, _mm_cvtepi32_ps(ix)), levels)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.fy), _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(sy, _mm_cvtepi32_ps(iy)), levels)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.brightening),
                    _mm_andnot_si128(_mm_castps_si128(quietGlow),
                                     _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(g, _mm_set1_ps(1)), levels))));
    // Computes (not moves) and quietGlow, the same condition as still in stepOf.
    _mm_store_si128(reinterpret_cast<__m128i*>(out.still), _mm_castps_si128(_mm_andnot_ps(moves, quietGlow)));
    return out;
}

void copyBlock2x2(const quint32* in, int stride, quint32* out, int outStride)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + outStride), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + stride)));
}

// lerpPixel on the channels of two pixels widened to 16 bits; the result stays widened.
inline __m128i lerpWide(__m128i a, __m128i b, __m128i f, __m128i g)
{
    // The weights f and g must add up to 256. The largest sum is then 255 * 256 = 65280, which
    // fits an unsigned 16-bit lane; the shift has to be the logical one, since such sums have the
    // top bit set.
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

// A 2x2 block whose 3x3 neighbourhood (from s0) lies inside the picture: the four pixels share
// their weights, so the rows are filtered across once each and then down, in 16-bit lanes.
void filterBlock2x2(const quint32* s0, int stride, quint32 fx, quint32 fy, quint32 brightening, quint32* out, int outStride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i fxw = _mm_set1_epi16(short(fx)), gxw = _mm_set1_epi16(short(256 - fx));
    // Loads pixels p, p + 1 and p + 2 as two overlapping pairs, which is why the block needs a
    // third column and a third row.
    const auto across = [&](const quint32* p) {
        const __m128i left = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        const __m128i right = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)), zero);
        return lerpWide(left, right, fxw, gxw);
    };
    const __m128i h0 = across(s0), h1 = across(s0 + stride), h2 = across(s0 + 2 * stride);
    const __m128i fyw = _mm_set1_epi16(short(fy)), gyw = _mm_set1_epi16(short(256 - fy));
    // The middle row h1 serves both output rows: as the lower neighbour of the first and the upper
    // neighbour of the second.
    __m128i upper = lerpWide(h0, h1, fyw, gyw), lower = lerpWide(h1, h2, fyw, gyw);
    if (brightening) {
        // Towards white of each pixel's own opacity: its alpha in every channel.
        const __m128i fb = _mm_set1_epi16(short(brightening)), gb = _mm_set1_epi16(short(256 - brightening));
        // In an ARGB32 pixel on x86 alpha is the highest byte, so after widening it is the fourth
        // lane of each half; selector 0xff copies that lane over the other three.
        const auto white = [](__m128i p) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xff), 0xff); };
        upper = lerpWide(upper, white(upper), fb, gb);
        lower = lerpWide(lower, white(lower), fb, gb);
    }
    const __m128i pixels = _mm_packus_epi16(upper, lower);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + outStride), _mm_unpackhi_epi64(pixels, pixels));
}
#endif

} // namespace

double ConnectionWave::fade(double elapsed)
{
    // At 2.5 s this is 0.3 / 0.6 = 0.5; the clamp holds it at 1 earlier and at 0 once the wave is
    // over.
    return std::clamp((kDuration - elapsed) / kFadeDuration, 0.0, 1.0);
}

ConnectionWave::Arguments ConnectionWave::arguments(QPointF origin, double radius, QSizeF size, const Tuning& tuning,
                                                    double elapsed)
{
    // Only amplitude and glow are scaled, so the front keeps its speed while the wave dies away.
    const float f = float(fade(elapsed));
    return {origin,           float(radius),    size,          float(elapsed), tuning.amplitude * f, tuning.frequency,
            tuning.decay,     tuning.speed,     tuning.glow * f, tuning.falloff, tuning.edgeFade};
}

QSizeF ConnectionWave::maxSampleOffset(const Tuning& tuning)
{
    return QSizeF(tuning.amplitude + 2.0, tuning.amplitude + 2.0);
}

ConnectionWave::Sample ConnectionWave::sampleAt(const Arguments& a, QPointF point)
{
    const QPointF d = point - a.origin;
    const Radial wave = radial(a, std::hypot(d.x(), d.y()));
    // The edge fades use the point's position in the area and not its radius, so they are
    // multiplied in after the radial part.
    const double edge = edgeFactor(point.x(), a.size.width(), a.edgeFade) * edgeFactor(point.y(), a.size.height(), a.edgeFade);
    return {wave.displacement * edge, wave.brightening * edge};
}

void ConnectionWave::draw(QPainter& painter, const Inputs& inputs, double t)
{
    if (inputs.source.isNull())
        return;
    const Arguments a = arguments(inputs.origin, inputs.radius, inputs.size, inputs.tuning, t);
    // Once both strengths are gone the source can be drawn as it is, without building any table.
    if (a.amplitude <= 0 && a.glow <= 0) {
        painter.drawImage(QPointF(0, 0), inputs.source);
        return;
    }
    Buffers temporary;
    Buffers& b = inputs.buffers ? *inputs.buffers : temporary;
    // The loops below read 32-bit words, and brighten relies on premultiplied channels.
    const QImage source = inputs.source.format() == QImage::Format_ARGB32_Premultiplied
        ? inputs.source
        : inputs.source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = source.devicePixelRatio();
    const int W = source.width(), H = source.height();
    // A reused image is not cleared: each row is written over its full width below, by copying or
    // by filtering.
    if (b.output.size() != source.size() || b.output.format() != QImage::Format_ARGB32_Premultiplied)
        b.output = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);

    // The wave is round: tabulate it along the radius (half-pixel steps, device pixels).
    const size_t entries = size_t(std::ceil(std::hypot(double(W), double(H)) * 2)) + 4;
    // Entry k stands for radius k / 2. A picture of 800 x 600 has a diagonal of 1000, so 2004
    // entries reach radius 1001.5.
    b.offsetPerRadius.resize(entries);
    b.glow.resize(entries);
    // A negative quietInside means that no entry was strong enough, and the whole picture is then
    // copied.
    double quietInside = -1, quietOutside = -1; // the band where the wave does anything
    const double ox = a.origin.x() * dpr, oy = a.origin.y() * dpr;
    // Distance to the corner farthest from the origin. Stronger entries beyond it touch no pixel
    // and must not widen the band.
    const double farthest = std::max({std::hypot(ox, oy), std::hypot(W - ox, oy), std::hypot(ox, H - oy),
                                      std::hypot(W - ox, H - oy)}) + 2;
    for (size_t k = 0; k < entries; ++k) {
        const double r = double(k) / 2;
        // radial works in points, so the radius is divided by the pixel ratio on the way in and
        // the displacement multiplied by it on the way out.
        const Radial wave = radial(a, r / dpr);
        const double moved = wave.displacement * dpr;
        // Stored per unit of radius: the sample offset is then (dx, dy) times the entry.
        b.offsetPerRadius[k] = r > 0.5 ? float(moved / r) : 0.0f;
        b.glow[k] = float(wave.brightening);
        // Edge factors are left out here. They are at most 1 and can only weaken the wave, so the
        // band still encloses all active blocks.
        if (r <= farthest && (std::abs(moved) >= kQuietDisplacement || b.glow[k] >= kQuietGlow)) {
            if (quietInside < 0)
                quietInside = r;
            quietOutside = r;
        }
    }
    b.edgeX.resize(size_t(W));
    b.edgeY.resize(size_t(H));
    for (int x = 0; x < W; ++x)
        b.edgeX[size_t(x)] = float(edgeFactor((x + 0.5) / dpr, a.size.width(), a.edgeFade));
    for (int y = 0; y < H; ++y)
        b.edgeY[size_t(y)] = float(edgeFactor((y + 0.5) / dpr, a.size.height(), a.edgeFade));

    // One displacement per point: at two device pixels per point, each 2x2 block shares its
    // sample offset and so its filter weights.
    const int block = dpr >= 1.5 ? 2 : 1;
    // Counted in pixels, not bytes; it may exceed W when the rows are padded.
    const int stride = int(source.bytesPerLine() / 4);
    const auto* src = reinterpret_cast<const quint32*>(source.constBits());
    const Field field {b.offsetPerRadius.data(), b.glow.data(), b.edgeX.data(), int(entries) - 1, ox, block};
    // One block of margin on both sides covers the half-pixel rounding of the table lookup and
    // blocks that straddle the band's border.
    const double inner = std::max(0.0, quietInside - block), outer = quietOutside + block;
    if (b.output.devicePixelRatio() != dpr)
        b.output.setDevicePixelRatio(dpr);
    // Taken after the last change to the image object: a detach would move the pixels and leave
    // this pointer on the old ones.
    auto* const outBits = reinterpret_cast<quint32*>(b.output.bits());
    const int outStride = int(b.output.bytesPerLine() / 4);
    const auto outLine = [&](int row) { return outBits + qsizetype(row) * outStride; };
    // Copies columns from..to - 1 of the given rows; an empty range copies nothing.
    const auto copyRows = [&](int y, int rows, int from, int to) {
        for (int row = y; row < y + rows; ++row)
            std::memcpy(outLine(row) + from, src + qsizetype(row) * stride + from, size_t(to - from) * 4);
    };
    for (int y = 0; y < H; y += block) {
        // With an odd height the last block has one row, which sends it to the clamped filter.
        const int rows = std::min(block, H - y);
        const double dy = y + rows * 0.5 - oy;
        const float ey = b.edgeY[size_t(y)];
        // Rows beyond the outer circle must leave here, because the square root for reach below
        // would otherwise get a negative argument.
        if (quietInside < 0 || std::abs(dy) > outer || ey <= 0) {
            copyRows(y, rows, 0, W);
            continue;
        }
        const float dyf = float(dy), dy2 = dyf * dyf;
        // The active blocks of the row lie between the band's outer circle and its inner one.
        const double reach = std::sqrt(outer * outer - dy * dy);
        // A row that misses the inner circle gets -1 and a single span. With outer 100 and inner
        // 60, dy = 0 gives two spans, 60 to 100 pixels either side of the origin; dy = 80 gives
        // one, 60 pixels to both sides.
        const double hole = inner > std::abs(dy) ? std::sqrt(inner * inner - dy * dy) : -1;
        // Rounds down to a block start within the row, so that blocks keep the same grid in each
        // frame: with blocks of 2, 7 becomes 6 and -3 becomes -4, then 0.
        const auto aligned = [&](double x) { return std::clamp(int(std::floor(x / block)) * block, 0, W); };
        const int spans[2][2] = {
            {aligned(ox - reach), aligned((hole >= 0 ? ox - hole : ox + reach) + block)},
            {aligned(hole >= 0 ? ox + hole : ox + reach), aligned(ox + reach + block)},
        };
        // Columns left of this are already written. Starting each span no earlier keeps touching
        // or overlapping spans from being drawn twice, and makes the second one empty when there
        // is no hole.
        int copied = 0;
        for (const auto& span : spans) {
            const int from = std::max(span[0], copied), to = span[1];
            if (from >= to)
                continue;
            copyRows(y, rows, copied, from);
            int x = from;
#if defined(__SSE2__)
            // x carries on into the loop below, which takes the blocks that do not fill a group of
            // four.
            if (block == 2 && rows == 2) {
                // Four blocks' offsets and weights at once, then their pixels.
                for (; x + 4 * block <= std::min(to, W); x += 4 * block) {
                    const Steps4 steps = stepsOf4(field, x, y, dyf, ey);
                    for (int i = 0; i < 4; ++i) {
                        const int bx = x + i * block;
                        // Still blocks are copied. Moving ones take the fast filter if columns
                        // left to left + 2 and rows top to top + 2 all exist, and the clamped one
                        // otherwise.
                        if (steps.still[i])
                            copyBlock2x2(src + qsizetype(y) * stride + bx, stride, outLine(y) + bx, outStride);
                        else if (steps.left[i] >= 0 && steps.top[i] >= 0 && steps.left[i] + 2 < W && steps.top[i] + 2 < H)
                            filterBlock2x2(src + qsizetype(steps.top[i]) * stride + steps.left[i], stride,
                                           quint32(steps.fx[i]), quint32(steps.fy[i]), quint32(steps.brightening[i]),
                                           outLine(y) + bx, outStride);
                        else
                            filterBlockClamped(src, stride, W, H, Step {steps.left[i], steps.top[i], quint32(steps.fx[i]),
                                               quint32(steps.fy[i]), quint32(steps.brightening[i]), false},
                                               outLine(y) + bx, outStride, block, block);
                    }
                }
            }
#endif
            // Also does the whole span when blocks are one pixel, when the row is a single line,
            // or when SSE2 is not available.
            for (; x < to; x += block) {
                const int cols = std::min(block, W - x);
                const Step step = stepOf(field, x, cols, y, dyf, dy2, ey);
                if (step.still) {
                    for (int row = y; row < y + rows; ++row)
                        std::memcpy(outLine(row) + x, src + qsizetype(row) * stride + x, size_t(cols) * 4);
                    continue;
                }
#if defined(__SSE2__)
                if (block == 2 && rows == 2 && cols == 2 && step.left >= 0 && step.top >= 0 && step.left + 2 < W
                    && step.top + 2 < H) {
                    filterBlock2x2(src + qsizetype(step.top) * stride + step.left, stride, step.fx, step.fy,
                                   step.brightening, outLine(y) + x, outStride);
                    continue;
                }
#endif
                filterBlockClamped(src, stride, W, H, step, outLine(y) + x, outStride, rows, cols);
            }
            copied = to;
        }
        // Finishes the row to the right of the last span, or copies all of it if both spans were
        // empty.
        copyRows(y, rows, copied, W);
    }
    painter.drawImage(QPointF(0, 0), b.output);
}

ConnectionWave::ConnectionWave(QWidget* host, QPointF origin, double radius, QSizeF size, int trigger, const Tuning& tuning)
    : m_origin(origin)
    , m_radius(radius)
    , m_size(size)
    , m_trigger(trigger)
    , m_tuning(tuning)
    , m_ticker(host, Ticker::Pauses())
{
    // Starts disabled, so the host paints directly until setTrigger starts a wave.
    setEnabled(false);
    connect(&m_ticker, &Ticker::tick, this, &QGraphicsEffect::update);
    // The widget takes ownership of the effect and deletes one set earlier, so this object must be
    // created with new and host must not be null.
    host->setGraphicsEffect(this);
}

double ConnectionWave::elapsed() const
{
    return m_startedAt ? double(platform::Clock::shared().monotonicMs() - *m_startedAt) / 1000.0 : 0.0;
}

void ConnectionWave::setTrigger(int trigger)
{
    if (trigger == m_trigger)
        return;
    // Stored before the reduce motion check, so a change made while motion is reduced counts as
    // seen and does not play later.
    m_trigger = trigger;
    if (DesktopSettings::shared().reduceMotion())
        return;
    m_startedAt = platform::Clock::shared().monotonicMs();
    // Marks this wave for its end step. If a second wave starts 1 s after the first, the first
    // one's step at 2.8 s finds a newer number and returns; the second one's step at 3.8 s does
    // the switching off.
    const quint64 generation = ++m_generation;
    setEnabled(true);
    m_ticker.setActive(true);
    update();
    platform::Clock::shared().schedule(std::chrono::milliseconds(qint64(kDuration * 1000)), this, [this, generation] {
        if (generation != m_generation)
            return;
        m_startedAt.reset();
        m_ticker.setActive(false);
        setEnabled(false);
    });
}

void ConnectionWave::draw(QPainter* painter)
{
    // Covers a repaint with the effect enabled but no wave under way.
    if (!m_startedAt) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    // offset receives the pixmap's top left corner in logical coordinates; NoPad keeps the pixmap
    // to the content without a border.
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (content.isNull())
        return;
    painter->save();
    painter->translate(offset);
    // The painter has moved to the pixmap's corner, so the origin moves the other way: origin (50,
    // 40) with offset (-5, 0) becomes (55, 40).
    draw(*painter, Inputs{content.toImage(), m_origin - offset, m_radius, m_size, m_tuning, &m_buffers}, elapsed());
    painter->restore();
}

} // namespace design
