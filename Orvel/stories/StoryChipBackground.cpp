/*
 * Paints a label's capsule in layers: an opaque base, a green tint over it in the dark theme, and
 * a green outline kept inside the rectangle.
 */
#include "stories/StoryChipBackground.h"

#include "stories/StorySceneKit.h"

#include <Colors.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

void StoryChipBackground::draw(QPainter& painter, const QRectF& rect, double lineWidth, const StoryTheme& theme)
{
    // Phrased as a negated test so that a NaN side is refused along with zero and negative ones.
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    const QColor green = design::Color::orvelGreen2().resolve(std::nullopt);
    const auto capsule = [](const QRectF& r) {
        QPainterPath path;
        const double radius = std::min(r.width(), r.height()) / 2;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    storykit::inBands(painter, rect.adjusted(-1, -1, 1, 1), [&] {
        painter.setPen(Qt::NoPen);
        const QPainterPath shape = capsule(rect);
        painter.fillPath(shape, theme.isDark ? StoryColors::night() : QColor(Qt::white));
        if (theme.isDark) {
            QColor tint = green;
            tint.setAlphaF(0.16f);
            painter.fillPath(shape, tint);
        }
        if (lineWidth > 0) {
            // Inside the edge: the stroke's centre line runs half a width in.
            const double inset = std::min(lineWidth / 2, std::min(rect.width(), rect.height()) / 2);
            painter.setPen(QPen(green, lineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(capsule(rect.adjusted(inset, inset, -inset, -inset)));
        }
    });
    painter.restore();
}
