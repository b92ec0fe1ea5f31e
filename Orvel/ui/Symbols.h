#pragma once

#include <SvgArtwork.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui {

// Symbol pictures by the names the views use ("chevron.left", "heart.fill"), drawn from the
// fetched line-icon set. A ".fill" name is drawn filled: the whole outline, or its largest part
// with the inner marks cut out of it (a filled circle with a cross cut out, say). Symbols are
// single-colour and take the colour they are drawn with.
class Symbols {
public:
    enum class Fill {
        outline,         // as drawn by the icon set
        all,             // every part filled
        largest,         // the largest part filled, the rest drawn as lines
        largestCutOut,   // the largest part filled, the rest cut out of it
    };
    struct Mapping {
        const char* name;
        const char* icon;
        Fill fill;
    };

    // The registry over the fetched symbols folder.
    static Symbols& shared();
    explicit Symbols(const QString& folder);

    // The whole table of names this registry knows.
    static const QList<Mapping>& mappings();

    // An icon prepared for a fill: the picture to draw and the marks to cut out of it (empty when
    // nothing is cut). The icon text comes from the fetched set; anything unreadable gives an
    // empty picture.
    struct Prepared {
        QByteArray drawn;
        QByteArray cut;
    };
    static Prepared prepare(const QByteArray& icon, Fill fill);

    // Whether the name is known and its picture is present.
    bool has(const QString& name) const;
    // The icon-set name a symbol name maps to; empty for an unknown name.
    static QString iconName(const QString& name);

    // The symbol at a logical size and pixel ratio, in one colour; a null image when missing.
    QImage image(const QString& name, const QSizeF& size, qreal devicePixelRatio, const QColor& color) const;
    // Draws the symbol fitted into rect. A missing symbol draws a thin circle in its place, so
    // the layout keeps its rhythm.
    void draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) const;

private:
    struct Parts {
        design::SvgArtwork filled; // drawn normally
        design::SvgArtwork cut;    // erased from the filled part
    };
    const Parts* parts(const QString& name) const;

    QString m_folder;
    mutable QHash<QString, Parts> m_parts;
};

} // namespace ui
