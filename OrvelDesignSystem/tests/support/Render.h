#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <functional>

// Renders a drawing function into an image of a logical size at a device pixel ratio.
inline QImage renderImage(const QSizeF& logical, qreal dpr, const std::function<void(QPainter&)>& draw,
                          const QColor& fill = Qt::transparent)
{
    QImage image((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(fill);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// Saves a rendering for people to look at, beside the test executable under renders/.
inline bool saveRendering(const QImage& image, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QDir().mkpath(folder);
    return image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The largest difference of any channel between two pixels.
inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}
