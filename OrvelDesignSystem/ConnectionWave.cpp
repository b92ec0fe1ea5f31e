#include "ConnectionWave.h"

#include "DesktopSettings.h"
#include "PixelMath.h"

#include <platform/Clock.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace design {

const ConnectionWave::Tuning ConnectionWave::Tuning::standard{10, 22, 7, 130, 0.22f, 200, 60};
const ConnectionWave::Tuning ConnectionWave::Tuning::television{24, 22, 7, 320, 0.22f, 480, 140};

namespace {

// Below these the wave leaves a pixel as it is.
constexpr float kQuietDisplacement = 1.0f / 8; // device pixels
constexpr float kQuietGlow = 1.0f / 256;
// Added before truncating sample positions so that truncation rounds down for every position the
// wave can reach (it never reads further than its amplitude outside the content).
constexpr float kFloorBias = 1024.0f;

struct Radial {
    double displacement;
    double brightening;
};

// The wave along one radius: a short packet of ripples centred on the front, which travels out
// from the source's rim; decay narrows the packet, and it weakens with the distance from the origin.
Radial radial(const ConnectionWave::Arguments& a, double r)
{
    const double falloff = std::max(1e-3, double(a.falloff));
    const double front = a.radius + double(a.speed) * a.elapsed;
    const double u = (r - front) / falloff;
    const double packet = std::exp(-(double(a.decay) * u) * (double(a.decay) * u));
    const double distance = falloff / (falloff + r);
    const double phase = std::sin(double(a.frequency) * u);
    return {a.amplitude * phase * packet * distance, a.glow * packet * distance * (0.5 + 0.5 * phase)};
}

double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Fades the wave out towards both edges of one axis of the area.
double edgeFactor(double x, double extent, double edgeFade)
{
    if (edgeFade <= 0)
        return x >= 0 && x <= extent ? 1.0 : 0.0;
    return smoothstep(x / edgeFade) * smoothstep((extent - x) / edgeFade);
}

// A premultiplied pixel brightened towards white of its own opacity.
inline quint32 brighten(quint32 pixel, quint32 amount)
{
    const quint32 alpha = pixel >> 24;
    return lerpPixel(pixel, alpha * 0x01010101u, amount);
}

} // namespace

double ConnectionWave::fade(double elapsed)
{
    return std::clamp((kDuration - elapsed) / kFadeDuration, 0.0, 1.0);
}

ConnectionWave::Arguments ConnectionWave::arguments(QPointF origin, double radius, QSizeF size, const Tuning& tuning,
                                                    double elapsed)
{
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
    const double edge = edgeFactor(point.x(), a.size.width(), a.edgeFade) * edgeFactor(point.y(), a.size.height(), a.edgeFade);
    return {wave.displacement * edge, wave.brightening * edge};
}

void ConnectionWave::draw(QPainter& painter, const Inputs& inputs, double t)
{
    if (inputs.source.isNull())
        return;
    const Arguments a = arguments(inputs.origin, inputs.radius, inputs.size, inputs.tuning, t);
    if (a.amplitude <= 0 && a.glow <= 0) {
        painter.drawImage(QPointF(0, 0), inputs.source);
        return;
    }
    Buffers temporary;
    Buffers& b = inputs.buffers ? *inputs.buffers : temporary;
    const QImage source = inputs.source.format() == QImage::Format_ARGB32_Premultiplied
        ? inputs.source
        : inputs.source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = source.devicePixelRatio();
    const int W = source.width(), H = source.height();
    if (b.output.size() != source.size() || b.output.format() != QImage::Format_ARGB32_Premultiplied)
        b.output = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);

    // The wave is round: tabulate it along the radius (half-pixel steps, device pixels).
    const size_t entries = size_t(std::ceil(std::hypot(double(W), double(H)) * 2)) + 4;
    b.offsetPerRadius.resize(entries);
    b.glow.resize(entries);
    double quietInside = -1, quietOutside = -1; // the band where the wave does anything
    const double ox = a.origin.x() * dpr, oy = a.origin.y() * dpr;
    const double farthest = std::max({std::hypot(ox, oy), std::hypot(W - ox, oy), std::hypot(ox, H - oy),
                                      std::hypot(W - ox, H - oy)}) + 2;
    for (size_t k = 0; k < entries; ++k) {
        const double r = double(k) / 2;
        const Radial wave = radial(a, r / dpr);
        const double moved = wave.displacement * dpr;
        // Stored per unit of radius: the sample offset is then (dx, dy) times the entry.
        b.offsetPerRadius[k] = r > 0.5 ? float(moved / r) : 0.0f;
        b.glow[k] = float(wave.brightening);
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
    const int stride = int(source.bytesPerLine() / 4);
    const auto* src = reinterpret_cast<const quint32*>(source.constBits());
    const float* offsetPerRadius = b.offsetPerRadius.data();
    const float* glow = b.glow.data();
    const float* edgeX = b.edgeX.data();
    const int lastEntry = int(entries) - 1;
    const double inner = std::max(0.0, quietInside - block), outer = quietOutside + block;
    if (b.output.devicePixelRatio() != dpr)
        b.output.setDevicePixelRatio(dpr);
    auto* const outBits = reinterpret_cast<quint32*>(b.output.bits());
    const int outStride = int(b.output.bytesPerLine() / 4);
    const auto outLine = [&](int row) { return outBits + qsizetype(row) * outStride; };
    const auto copyRows = [&](int y, int rows, int from, int to) {
        for (int row = y; row < y + rows; ++row)
            std::memcpy(outLine(row) + from, src + qsizetype(row) * stride + from, size_t(to - from) * 4);
    };
    for (int y = 0; y < H; y += block) {
        const int rows = std::min(block, H - y);
        const double dy = y + rows * 0.5 - oy;
        const float ey = b.edgeY[size_t(y)];
        if (quietInside < 0 || std::abs(dy) > outer || ey <= 0) {
            copyRows(y, rows, 0, W);
            continue;
        }
        const float dyf = float(dy), dy2 = dyf * dyf;
        // The active blocks of the row lie between the band's outer circle and its inner one.
        const double reach = std::sqrt(outer * outer - dy * dy);
        const double hole = inner > std::abs(dy) ? std::sqrt(inner * inner - dy * dy) : -1;
        const auto aligned = [&](double x) { return std::clamp(int(std::floor(x / block)) * block, 0, W); };
        const int spans[2][2] = {
            {aligned(ox - reach), aligned((hole >= 0 ? ox - hole : ox + reach) + block)},
            {aligned(hole >= 0 ? ox + hole : ox + reach), aligned(ox + reach + block)},
        };
        int copied = 0;
        for (const auto& span : spans) {
            const int from = std::max(span[0], copied), to = span[1];
            if (from >= to)
                continue;
            copyRows(y, rows, copied, from);
            for (int x = from; x < to; x += block) {
                const int cols = std::min(block, W - x);
                const float dx = float(x + cols * 0.5 - ox);
                const float r = std::sqrt(dx * dx + dy2);
                const int k = std::min(int(r * 2), lastEntry);
                const float e = edgeX[x] * ey;
                const float scale = offsetPerRadius[k] * e;
                const float g = glow[k] * e;
                const bool moves = std::abs(scale * r) >= kQuietDisplacement;
                if (!moves && g < kQuietGlow) {
                    for (int row = y; row < y + rows; ++row) {
                        auto* out = outLine(row);
                        const quint32* in = src + qsizetype(row) * stride;
                        for (int col = x; col < x + cols; ++col)
                            out[col] = in[col];
                    }
                    continue;
                }
                // Where the block's content came from; the bias keeps the truncation a floor.
                const float sx = moves ? kFloorBias - dx * scale : kFloorBias;
                const float sy = moves ? kFloorBias - dyf * scale : kFloorBias;
                const int ix = int(sx), iy = int(sy);
                const quint32 fx = quint32((sx - float(ix)) * 256), fy = quint32((sy - float(iy)) * 256);
                const int left = x + ix - int(kFloorBias), top = y + iy - int(kFloorBias);
                const quint32 brightening = g >= kQuietGlow ? quint32(std::min(g, 1.0f) * 256) : 0;
                auto* out0 = outLine(y);
#if defined(__SSE2__)
                if (block == 2 && rows == 2 && cols == 2 && left >= 0 && top >= 0 && left + 2 < W && top + 2 < H) {
                    // The four pixels read a 3x3 neighbourhood with the same weights: filter
                    // them four lanes at a time.
                    const quint32* s0 = src + qsizetype(top) * stride + left;
                    const quint32* s1 = s0 + stride;
                    const quint32* s2 = s1 + stride;
                    const auto load2 = [](const quint32* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
                    const __m128i upper = lerp4(_mm_unpacklo_epi64(load2(s0), load2(s1)),
                                                _mm_unpacklo_epi64(load2(s0 + 1), load2(s1 + 1)), fx);
                    const __m128i lower = lerp4(load2(s2), load2(s2 + 1), fx);
                    __m128i pixels = lerp4(upper, _mm_unpacklo_epi64(_mm_unpackhi_epi64(upper, upper), lower), fy);
                    if (brightening) {
                        const __m128i alpha = _mm_srli_epi32(pixels, 24);
                        const __m128i white = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(alpha, 8)),
                                                           _mm_or_si128(_mm_slli_epi32(alpha, 16), _mm_slli_epi32(alpha, 24)));
                        pixels = lerp4(pixels, white, brightening);
                    }
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + x), pixels);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(outLine(y + 1) + x), _mm_unpackhi_epi64(pixels, pixels));
                    continue;
                }
#endif
                for (int row = 0; row < rows; ++row) {
                    const int y0 = std::clamp(top + row, 0, H - 1), y1 = std::clamp(top + row + 1, 0, H - 1);
                    const quint32* row0 = src + qsizetype(y0) * stride;
                    const quint32* row1 = src + qsizetype(y1) * stride;
                    auto* out = outLine(y + row);
                    for (int col = 0; col < cols; ++col) {
                        const int x0 = std::clamp(left + col, 0, W - 1), x1 = std::clamp(left + col + 1, 0, W - 1);
                        quint32 pixel = lerpPixel(lerpPixel(row0[x0], row0[x1], fx), lerpPixel(row1[x0], row1[x1], fx), fy);
                        if (brightening)
                            pixel = brighten(pixel, brightening);
                        out[x + col] = pixel;
                    }
                }
            }
            copied = to;
        }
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
    setEnabled(false);
    connect(&m_ticker, &Ticker::tick, this, &QGraphicsEffect::update);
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
    m_trigger = trigger;
    if (DesktopSettings::shared().reduceMotion())
        return;
    m_startedAt = platform::Clock::shared().monotonicMs();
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
    if (!m_startedAt) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (content.isNull())
        return;
    painter->save();
    painter->translate(offset);
    draw(*painter, Inputs{content.toImage(), m_origin - offset, m_radius, m_size, m_tuning, &m_buffers}, elapsed());
    painter->restore();
}

} // namespace design
