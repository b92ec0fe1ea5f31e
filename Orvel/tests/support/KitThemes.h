#pragma once

#include "MacTheme.h"

#include <ColorSchemeManager.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>

// A theme fixed to one scheme, for views drawn in light and dark side by side.
class KitScheme final : public design::ColorSchemeManagerProtocol {
public:
    explicit KitScheme(design::OrvelColorScheme scheme) : m_scheme(scheme) { }
    design::OrvelColorScheme currentScheme() const override { return m_scheme; }
    // Flips the scheme and publishes it, as a user's toggle does.
    void toggleScheme() override
    {
        m_scheme = m_scheme == design::OrvelColorScheme::dark ? design::OrvelColorScheme::light : design::OrvelColorScheme::dark;
        Q_EMIT currentSchemePublished(m_scheme);
    }
    std::optional<design::OrvelColorScheme> override() const override { return std::nullopt; }

private:
    design::OrvelColorScheme m_scheme;
};

struct KitThemes {
    MacTheme light {std::make_unique<KitScheme>(design::OrvelColorScheme::light)};
    MacTheme dark {std::make_unique<KitScheme>(design::OrvelColorScheme::dark)};
    MacTheme& operator()(bool isDark) { return isDark ? dark : light; }
};

// A transparent canvas of a logical size at a pixel ratio.
inline QImage kitCanvas(QSizeF size, qreal dpr = 1, QColor fill = Qt::transparent)
{
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(fill);
    return image;
}

// The colour at a logical point of a canvas, un-premultiplied.
inline QColor kitPixel(const QImage& image, QPointF at)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// Whether two colours match within a tolerance per channel (alpha included).
inline bool kitNear(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}
