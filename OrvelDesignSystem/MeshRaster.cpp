#include "MeshRaster.h"

#include "PixelMath.h"

#include <algorithm>
#include <cmath>

namespace design {

namespace {

// Weights of the three nodes (at 0, 0.5 and 1) of a cubic Hermite spline with Catmull-Rom
// tangents (one-sided at the ends), and their derivatives, at parameter s in [0, 1]. Linear
// data is reproduced exactly, so an undisturbed mesh is the identity map.
void splineWeights(double s, double w[3], double dw[3])
{
    const bool first = s < 0.5;
    const double tau = first ? 2 * s : 2 * s - 1;
    const double t2 = tau * tau;
    const double t3 = t2 * tau;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + tau, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    // d/ds = 2 d/dtau
    const double d00 = 2 * (6 * t2 - 6 * tau), d10 = 2 * (3 * t2 - 4 * tau + 1), d01 = 2 * (-6 * t2 + 6 * tau),
                 d11 = 2 * (3 * t2 - 2 * tau);
    if (first) {
        w[0] = h00 - h10 - h11 / 2, w[1] = h10 + h01, w[2] = h11 / 2;
        dw[0] = d00 - d10 - d11 / 2, dw[1] = d10 + d01, dw[2] = d11 / 2;
    } else {
        w[0] = -h10 / 2, w[1] = h00 - h11, w[2] = h10 / 2 + h01 + h11;
        dw[0] = -d10 / 2, dw[1] = d00 - d11, dw[2] = d10 / 2 + d01 + d11;
    }
}

quint32 packPremultiplied(float r, float g, float b, float a)
{
    const auto channel = [](float v) { return quint32(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    const float alpha = std::clamp(a, 0.0f, 1.0f);
    return (channel(alpha * 255) << 24) | (channel(r * alpha) << 16) | (channel(g * alpha) << 8) | channel(b * alpha);
}

struct Rgba {
    float r, g, b, a;
};

Rgba toRgba(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return {float(rgb.redF() * 255), float(rgb.greenF() * 255), float(rgb.blueF() * 255), float(rgb.alphaF())};
}

bool allOpaque(const std::vector<QColor>& colors)
{
    return std::all_of(colors.begin(), colors.end(), [](const QColor& c) { return c.alpha() == 255; });
}

} // namespace

void MeshRaster::prepareSmall(const QSizeF& logicalSize, bool opaque)
{
    const QSize size(std::max(2, int(std::ceil(logicalSize.width() / kSampleSpacing)) + 1),
                     std::max(2, int(std::ceil(logicalSize.height() / kSampleSpacing)) + 1));
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (m_small.size() != size || m_small.format() != format)
        m_small = QImage(size, format);
}

const QImage& MeshRaster::renderMesh(const QSizeF& logicalSize, const std::array<QPointF, 9>& points,
                                     const std::vector<QColor>& colors)
{
    prepareSmall(logicalSize, allOpaque(colors));
    const int sw = m_small.width(), sh = m_small.height();
    Rgba c[9];
    for (int i = 0; i < 9; ++i)
        c[i] = toRgba(colors[size_t(i)]);

    // The mesh drifts slowly: each sample's parameters of the last frame are the best start.
    const bool warm = m_meshParameters.size() == size_t(sw) * size_t(sh);
    if (!warm)
        m_meshParameters.resize(size_t(sw) * size_t(sh));
    double u = 0, v = 0;
    for (int j = 0; j < sh; ++j) {
        const double qy = double(j) / (sh - 1);
        auto* line = reinterpret_cast<quint32*>(m_small.scanLine(j));
        for (int i = 0; i < sw; ++i) {
            const double qx = double(i) / (sw - 1);
            // Find the mesh parameters that land on this sample: Newton's method, starting from
            // the last frame's answer, or else the neighbour's. The mesh is a gentle warp of the
            // unit square, so a few steps reach well under a sample's width.
            QPointF& parameters = m_meshParameters[size_t(j) * size_t(sw) + size_t(i)];
            if (warm)
                u = parameters.x(), v = parameters.y();
            else if (i == 0)
                u = qx, v = qy;
            double wu[3], dwu[3], wv[3], dwv[3];
            for (int step = 0; step < 6; ++step) {
                splineWeights(u, wu, dwu);
                splineWeights(v, wv, dwv);
                double px = 0, py = 0, pux = 0, puy = 0, pvx = 0, pvy = 0;
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        const QPointF& p = points[size_t(row * 3 + col)];
                        px += wu[col] * wv[row] * p.x(), py += wu[col] * wv[row] * p.y();
                        pux += dwu[col] * wv[row] * p.x(), puy += dwu[col] * wv[row] * p.y();
                        pvx += wu[col] * dwv[row] * p.x(), pvy += wu[col] * dwv[row] * p.y();
                    }
                }
                const double fx = px - qx, fy = py - qy;
                const double det = pux * pvy - pvx * puy;
                if (std::abs(det) < 1e-12)
                    break;
                const double du = (pvy * fx - pvx * fy) / det, dv = (pux * fy - puy * fx) / det;
                u = std::clamp(u - du, 0.0, 1.0), v = std::clamp(v - dv, 0.0, 1.0);
                if (std::abs(du) + std::abs(dv) < 1e-5)
                    break;
            }
            parameters = QPointF(u, v);
            splineWeights(u, wu, dwu);
            splineWeights(v, wv, dwv);
            Rgba out{0, 0, 0, 0};
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 3; ++col) {
                    const float w = float(wu[col] * wv[row]);
                    const Rgba& k = c[row * 3 + col];
                    out.r += w * k.r, out.g += w * k.g, out.b += w * k.b, out.a += w * k.a;
                }
            }
            line[i] = packPremultiplied(out.r, out.g, out.b, out.a);
        }
    }
    return m_small;
}

float MeshRaster::blurredDiscCoverage(float distance)
{
    // Tabulated once: coverage(r) = integral over the unit disc of the Gaussian (sigma 0.5)
    // centred r away, written radially with the Bessel function I0.
    static constexpr int kEntries = 1024;
    static constexpr float kRange = 4.0f;
    static const std::vector<float> table = [] {
        std::vector<float> values(kEntries + 1);
        const double sigma2 = 0.25;
        const int steps = 400;
        for (int e = 0; e <= kEntries; ++e) {
            const double r = kRange * e / kEntries;
            double sum = 0;
            for (int k = 0; k <= steps; ++k) {
                const double rho = double(k) / steps;
                const double f = rho / sigma2 * std::exp(-(r * r + rho * rho) / (2 * sigma2))
                    * std::cyl_bessel_i(0.0, r * rho / sigma2);
                sum += f * (k == 0 || k == steps ? 1 : (k % 2 ? 4 : 2));
            }
            values[size_t(e)] = float(sum / (3.0 * steps));
        }
        return values;
    }();
    const float x = std::clamp(distance, 0.0f, kRange) * (kEntries / kRange);
    const int i = std::min(int(x), kEntries - 1);
    const float f = x - float(i);
    return table[size_t(i)] * (1 - f) + table[size_t(i + 1)] * f;
}

const QImage& MeshRaster::renderAurora(const QSizeF& logicalSize, const MeshPalette& palette,
                                       const std::array<QPointF, 9>& points)
{
    const bool opaque = palette.base().alpha() == 255;
    prepareSmall(logicalSize, opaque);
    const int sw = m_small.width(), sh = m_small.height();
    const double w = logicalSize.width(), h = logicalSize.height();
    const double d = 0.9 * std::max(w, h);
    struct Disc {
        Rgba color;
        double cx, cy, radius;
    };
    // Back to front: the blur of each disc is half its radius, so one coverage table serves all.
    const Disc discs[4] = {
        {toRgba(palette.colors()[0]), points[1].x() * w, points[1].y() * h, d / 2},
        {toRgba(palette.colors()[2]), points[5].x() * w, points[5].y() * h, d / 2},
        {toRgba(palette.colors()[4]), points[4].x() * w, points[4].y() * h, d / 2},
        {toRgba(palette.colors()[3]), points[3].x() * w, points[3].y() * h, 0.4 * d},
    };
    const Rgba base = toRgba(palette.base());
    for (int j = 0; j < sh; ++j) {
        const double y = h * j / (sh - 1);
        auto* line = reinterpret_cast<quint32*>(m_small.scanLine(j));
        for (int i = 0; i < sw; ++i) {
            const double x = w * i / (sw - 1);
            // Premultiplied accumulation, source over.
            float r = base.r * base.a, g = base.g * base.a, b = base.b * base.a, a = base.a;
            for (const Disc& disc : discs) {
                const float distance = float(std::hypot(x - disc.cx, y - disc.cy) / disc.radius);
                const float cover = blurredDiscCoverage(distance) * disc.color.a;
                r = disc.color.r * cover + r * (1 - cover);
                g = disc.color.g * cover + g * (1 - cover);
                b = disc.color.b * cover + b * (1 - cover);
                a = cover + a * (1 - cover);
            }
            if (palette.fadesIntoBase() && y > h / 2) {
                const float fade = float(std::min(1.0, (y - h / 2) / (h / 2))) * base.a;
                r = base.r * fade + r * (1 - fade);
                g = base.g * fade + g * (1 - fade);
                b = base.b * fade + b * (1 - fade);
                a = fade + a * (1 - fade);
            }
            line[i] = a > 0 ? packPremultiplied(r / a, g / a, b / a, a) : 0;
        }
    }
    return m_small;
}

void MeshRaster::expandRow(int row, std::vector<quint32>& line)
{
    const auto* small = reinterpret_cast<const quint32*>(m_small.constScanLine(row));
    const int* index = m_columnIndex.data();
    const quint32* weight = m_columnWeight.data();
    quint32* out = line.data();
    for (size_t x = 0, n = line.size(); x < n; ++x)
        out[x] = lerpPixel(small[index[x]], small[index[x] + 1], weight[x]);
}

const QImage& MeshRaster::upscale(const QSize& deviceSize, qreal devicePixelRatio)
{
    if (m_large.size() != deviceSize || m_large.format() != m_small.format()) {
        m_large = QImage(deviceSize, m_small.format());
        m_columnIndex.clear();
    }
    m_large.setDevicePixelRatio(devicePixelRatio);
    const int sw = m_small.width(), sh = m_small.height();
    const int W = deviceSize.width(), H = deviceSize.height();
    if (W <= 0 || H <= 0)
        return m_large;
    if (int(m_columnIndex.size()) != W || m_upper.size() != size_t(W)) {
        m_columnIndex.resize(size_t(W));
        m_columnWeight.resize(size_t(W));
        for (int x = 0; x < W; ++x) {
            const double sx = W > 1 ? double(x) * (sw - 1) / (W - 1) : 0.0;
            const int i = std::min(int(sx), sw - 2);
            m_columnIndex[size_t(x)] = i;
            m_columnWeight[size_t(x)] = quint32(std::lround((sx - i) * 256));
        }
        m_upper.resize(size_t(W));
        m_lower.resize(size_t(W));
    }
    int upperRow = -1;
    for (int y = 0; y < H; ++y) {
        const double sy = H > 1 ? double(y) * (sh - 1) / (H - 1) : 0.0;
        const int j = std::min(int(sy), sh - 2);
        const quint32 fy = quint32(std::lround((sy - j) * 256));
        if (j != upperRow) {
            if (upperRow >= 0 && j == upperRow + 1) {
                m_upper.swap(m_lower);
            } else {
                expandRow(j, m_upper);
            }
            expandRow(j + 1, m_lower);
            upperRow = j;
        }
        lerpRow(m_upper.data(), m_lower.data(), reinterpret_cast<quint32*>(m_large.scanLine(y)), size_t(W), fy);
    }
    return m_large;
}

} // namespace design
