/*
 * Measures and paints a capsule holding a small flag and one line of capitals. draw takes its
 * rectangle from size, and both use the same text, font and spacing, so the capsule fits what is
 * put in it.
 */
#include "globe/PlaceLabel.h"

#include "MacTheme.h"
#include "ui/Effects.h"
#include "ui/FlagView.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr qreal kLeading = 6;
constexpr qreal kSpacing = 6;
constexpr qreal kTrailing = 12;

const QFont& labelFont()
{
    // Built on the first call, when the application is running, and reused afterwards.
    static const QFont font = design::Font::custom(QStringLiteral("Oswald-Light"), 14);
    return font;
}

} // namespace

QString PlaceLabel::text(const GlobePlace& place)
{
    return place.row.server.country().toUpper();
}

QSizeF PlaceLabel::size(const GlobePlace& place)
{
    const qreal textWidth = QFontMetricsF(labelFont()).horizontalAdvance(text(place));
    // The fixed parts add up to 6 + 16 + 6 + 12 = 40 points, so a text of 60 gives a label 100
    // wide.
    return {kLeading + kFlagSize + kSpacing + textWidth + kTrailing, kHeight};
}

void PlaceLabel::draw(QPainter& painter, const PlaceLabel& label, QPointF centre)
{
    const QSizeF extent = size(label.place);
    const QRectF rect(centre - QPointF(extent.width() / 2, extent.height() / 2), extent);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    ui::drawShadow(painter, ui::Shape::capsule(rect), QColor(0, 0, 0, 46), 4, QPointF(0, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(MacTheme::skyBlue());
    painter.drawPath(ui::capsule(rect));

    painter.save();
    painter.translate(rect.left() + kLeading, rect.center().y() - kFlagSize / 2);
    ui::FlagView::draw(painter, {label.place.row.server.flagAssetName(&ui::FlagView::catalogueHasImage), kFlagSize, dpr, false});
    // Undoes the move to the flag's corner; the text below is placed in the label's own
    // coordinates.
    painter.restore();

    // Drawn as a run of glyphs: no markup, no line breaks, no wrapping.
    const QFontMetricsF metrics(labelFont());
    painter.setFont(labelFont());
    painter.setPen(MacTheme::snow());
    // Centres the line's ascent and descent about the middle: with 16 and 4 the baseline lies 6
    // below the centre, and the line covers 10 above to 10 below.
    const qreal baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(rect.left() + kLeading + kFlagSize + kSpacing, baseline), text(label.place));
    painter.restore();
}
