#pragma once

#include "SvgArtwork.h"

#include <QString>

namespace design {

// A named picture of the design system's asset catalogue. A name the catalogue lacks gives a
// null image, which draws nothing.
class Image {
public:
    static const Image& orvelLogo();
    static const Image& orvelBack();

    QString name() const { return m_name; }
    bool isNull() const { return m_artwork.isNull(); }
    const SvgArtwork& artwork() const { return m_artwork; }

    void draw(QPainter& painter, const QRectF& rect) const { m_artwork.draw(painter, rect); }

private:
    explicit Image(const QString& name);

    QString m_name;
    SvgArtwork m_artwork;
};

} // namespace design
