#pragma once

#include <SvgArtwork.h>

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui {

// Country flags (4:3 pictures) from the fetched flag set, by lower-case region code ("de",
// "gb", "gb-sct", "eu"). Codes come from server data, so anything but letters, digits and
// dashes is refused rather than looked up. A missing flag draws a plain neutral tile.
class Flags {
public:
    static Flags& shared();
    explicit Flags(const QString& folder);

    // The code as the flag set names it, or empty when it is not a plausible code.
    static QString normalized(const QString& code);

    bool has(const QString& code) const;
    QImage image(const QString& code, const QSizeF& size, qreal devicePixelRatio) const;
    void draw(QPainter& painter, const QString& code, const QRectF& rect) const;
    // Draws the flag covering rect (aspect kept, centred, the overflow cut off); false when missing.
    bool drawCovering(QPainter& painter, const QString& code, const QRectF& rect) const;

private:
    const design::SvgArtwork* artwork(const QString& code) const;

    QString m_folder;
    mutable QHash<QString, design::SvgArtwork> m_artworks;
};

} // namespace ui
