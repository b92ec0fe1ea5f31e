#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;

namespace design {

// A vector picture (SVG) with a small cache of rendered images. Copies share the picture.
// A tint paints every visible pixel of the picture in one colour, keeping its coverage: that is
// how single-colour symbols take the colour of the text around them.
class SvgArtwork {
public:
    SvgArtwork() = default;
    // A null artwork when the file is missing or is not a picture.
    static SvgArtwork fromFile(const QString& path);
    static SvgArtwork fromData(const QByteArray& svg);

    bool isNull() const { return !m_data; }
    QSizeF naturalSize() const;

    // Draws the picture fitted into rect (aspect kept, centred). A null artwork draws nothing.
    void draw(QPainter& painter, const QRectF& rect, const QColor& tint = QColor()) const;
    // The picture rendered at a logical size for a device pixel ratio; cached per size, ratio and tint.
    QImage image(const QSizeF& logicalSize, qreal devicePixelRatio, const QColor& tint = QColor()) const;

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};

} // namespace design
