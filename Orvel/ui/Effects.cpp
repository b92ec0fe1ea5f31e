#include "Effects.h"

#include "FadeEffect.h"

#include <QCache>
#include <QHash>
#include <QWidget>

#include <array>

#include <cmath>
#include <vector>

namespace ui {

void setFadeOpacity(QWidget* widget, qreal opacity)
{
    widget->setVisible(opacity > 0);
    if (opacity <= 0 || opacity >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new FadeEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

namespace {

// Widths of three box blurs that together approximate a Gaussian of standard deviation sigma.
std::array<int, 3> boxWidths(qreal sigma)
{
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[size_t(i)] = i < m ? lower : upper;
    return widths;
}

// One box pass along rows (or columns), over premultiplied pixels, with transparent outside.
void boxPass(const quint32* in, quint32* out, int length, int count, qsizetype step, qsizetype lineStep, int half)
{
    const int width = 2 * half + 1;
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int n = 0; n < count; ++n) {
        const quint32* src = in + n * lineStep;
        quint32* dst = out + n * lineStep;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = src[i * step];
        quint32 sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const quint32 p = line[size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += quint32(sign) * ((p >> (8 * c)) & 0xff);
        };
        for (int i = -half; i <= half; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            quint32 p = 0;
            for (int c = 0; c < 4; ++c)
                p |= ((sum[c] + quint32(width / 2)) / quint32(width)) << (8 * c);
            dst[i * step] = p;
            add(i + half + 1, 1);
            add(i - half, -1);
        }
    }
}

QString blurKey(const QImage& image, qreal radius)
{
    return QStringLiteral("%1@%2").arg(image.cacheKey()).arg(radius);
}

QCache<QString, QImage>& blurCache()
{
    static QCache<QString, QImage> cache(32 * 1024); // kilobytes
    return cache;
}

} // namespace

int blurMargin(qreal radius)
{
    return radius <= 0 ? 0 : int(std::ceil(3 * radius));
}

QImage blurred(const QImage& image, qreal radius)
{
    const int margin = blurMargin(radius);
    QImage out(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        QImage source = image;
        source.setDevicePixelRatio(1);
        p.drawImage(margin, margin, source);
    }
    if (radius > 0) {
        QImage scratch(out.size(), out.format());
        auto* a = reinterpret_cast<quint32*>(out.bits());
        auto* b = reinterpret_cast<quint32*>(scratch.bits());
        const qsizetype stride = out.bytesPerLine() / 4;
        for (int width : boxWidths(radius)) {
            const int half = (width - 1) / 2;
            boxPass(a, b, out.width(), out.height(), 1, stride, half);
            boxPass(b, a, out.height(), out.width(), stride, 1, half);
        }
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QImage BlurCache::blurred(const QImage& image, qreal radius)
{
    const QString key = blurKey(image, radius);
    if (const QImage* hit = blurCache().object(key))
        return *hit;
    auto* result = new QImage(ui::blurred(image, radius));
    const int cost = std::max<qsizetype>(1, result->sizeInBytes() / 1024);
    const QImage copy = *result;
    blurCache().insert(key, result, cost);
    return copy;
}

void BlurCache::clear()
{
    blurCache().clear();
}

void drawShadow(QPainter& painter, const Shape& shape, const QColor& color, qreal radius, QPointF offset)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF rect = shape.rect();
    const QString key = QStringLiteral("%1:%2x%3:%4:%5:%6@%7")
                            .arg(int(shape.kind()))
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(shape.radius())
                            .arg(color.rgba(), 0, 16)
                            .arg(radius)
                            .arg(dpr);
    static QHash<QString, QImage> shadows;
    auto it = shadows.find(key);
    if (it == shadows.end()) {
        QImage mask((rect.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.translate(-rect.topLeft());
            p.fillPath(shape.path(), color);
        }
        if (shadows.size() > 64)
            shadows.clear();
        it = shadows.insert(key, ui::blurred(mask, radius * dpr));
    }
    const qreal margin = blurMargin(radius * dpr) / dpr;
    QImage shadow = *it;
    shadow.setDevicePixelRatio(dpr);
    painter.drawImage(rect.topLeft() + offset - QPointF(margin, margin), shadow);
}

Layer::Layer(const QRectF& rect, qreal devicePixelRatio) : m_rect(rect)
{
    m_image = QImage((rect.size() * devicePixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(devicePixelRatio);
    m_image.fill(Qt::transparent);
}

Layer::~Layer() = default;

QPainter& Layer::painter()
{
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_image);
        m_painter->setRenderHint(QPainter::Antialiasing);
        m_painter->translate(-m_rect.topLeft());
    }
    return *m_painter;
}

void Layer::composite(QPainter::CompositionMode mode, const std::function<void(QPainter&)>& drawMask)
{
    // The mask is drawn apart and applied over the whole layer: where it is empty counts too.
    QImage mask(m_image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(m_image.devicePixelRatio());
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-m_rect.topLeft());
        drawMask(p);
    }
    QPainter& p = painter();
    p.save();
    p.setCompositionMode(mode);
    p.drawImage(m_rect.topLeft(), mask);
    p.restore();
}

void Layer::keepOnly(const std::function<void(QPainter&)>& drawMask)
{
    composite(QPainter::CompositionMode_DestinationIn, drawMask);
}

void Layer::cutOut(const std::function<void(QPainter&)>& drawMask)
{
    composite(QPainter::CompositionMode_DestinationOut, drawMask);
}

void Layer::end()
{
    m_painter.reset();
}

const QImage& Layer::image()
{
    end();
    return m_image;
}

void Layer::drawOnto(QPainter& target, qreal opacity)
{
    end();
    target.save();
    target.setOpacity(target.opacity() * opacity);
    target.drawImage(m_rect.topLeft(), m_image);
    target.restore();
}

} // namespace ui
