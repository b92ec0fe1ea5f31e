#include "SvgArtwork.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace design {

namespace {
constexpr int kCacheLimit = 24;
}

struct SvgArtwork::Data {
    explicit Data(const QByteArray& svg) : renderer(svg) { }
    QSvgRenderer renderer;
    QHash<QString, QImage> cache;
};

SvgArtwork SvgArtwork::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromData(file.readAll());
}

SvgArtwork SvgArtwork::fromData(const QByteArray& svg)
{
    auto data = std::make_shared<Data>(svg);
    SvgArtwork artwork;
    if (data->renderer.isValid())
        artwork.m_data = std::move(data);
    return artwork;
}

QSizeF SvgArtwork::naturalSize() const
{
    return m_data ? m_data->renderer.viewBoxF().size() : QSizeF();
}

void SvgArtwork::draw(QPainter& painter, const QRectF& rect, const QColor& tint) const
{
    if (!m_data || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(rect.size(), dpr, tint);
    const QSizeF drawn = picture.deviceIndependentSize();
    painter.drawImage(QRectF(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture);
}

QImage SvgArtwork::image(const QSizeF& logicalSize, qreal devicePixelRatio, const QColor& tint) const
{
    if (!m_data || logicalSize.isEmpty())
        return {};
    QSizeF fitted = naturalSize();
    if (fitted.isEmpty())
        fitted = logicalSize;
    fitted.scale(logicalSize, Qt::KeepAspectRatio);
    const QSize pixels(std::max(1, int(std::lround(fitted.width() * devicePixelRatio))),
                       std::max(1, int(std::lround(fitted.height() * devicePixelRatio))));
    const QString key = QStringLiteral("%1x%2@%3:%4")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(devicePixelRatio)
                            .arg(tint.isValid() ? tint.rgba() : 0u, 0, 16);
    if (const auto it = m_data->cache.constFind(key); it != m_data->cache.cend())
        return *it;

    QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter p(&rendered);
        p.setRenderHint(QPainter::Antialiasing);
        m_data->renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint.isValid()) {
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(rendered.rect(), tint);
        }
    }
    rendered.setDevicePixelRatio(devicePixelRatio);
    if (m_data->cache.size() >= kCacheLimit)
        m_data->cache.clear();
    m_data->cache.insert(key, rendered);
    return rendered;
}

} // namespace design
