#include "stories/StoryGlowBackground.h"

#include <Colors.h>

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void glow(QPainter& painter, const QRectF& area, QPointF unitCenter, double radius, const QColor& from, const QColor& to)
{
    if (!(radius > 0))
        return;
    const QPointF center(area.width() * unitCenter.x(), area.height() * unitCenter.y());
    QRadialGradient gradient(center, radius);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(area, gradient);
}

} // namespace

void StoryGlowBackground::draw(QPainter& painter, const StoryMetrics& metrics, const StoryTheme& theme)
{
    if (!theme.drawsBackground)
        return;
    const QRectF area(QPointF(), metrics.size);
    if (area.isEmpty())
        return;
    const double w = area.width();
    const double centerY = metrics.stageCenter().y() / std::max(1.0, area.height());
    const double innerRadius = 300 * metrics.scale();
    if (theme.isDark) {
        painter.fillRect(area, StoryColors::night());
        glow(painter, area, {0.15, 0}, 0.9 * w, withAlpha(StoryColors::blue(), 0.9), withAlpha(StoryColors::blue(), 0));
        glow(painter, area, {0.95, 0.08}, 0.7 * w, withAlpha(StoryColors::periwinkle(), 0.7),
             withAlpha(StoryColors::periwinkle(), 0));
        glow(painter, area, {0.5, centerY}, innerRadius, StoryColors::indigo(), withAlpha(StoryColors::indigo(), 0));
    } else {
        painter.fillRect(area, design::Color::orvelWhite2().resolve(std::nullopt));
        glow(painter, area, {0.15, 0}, 0.9 * w, QColor(149, 185, 253, 178), Qt::transparent);
        glow(painter, area, {0.95, 0.08}, 0.7 * w, QColor(225, 235, 254), Qt::transparent);
        glow(painter, area, {0.5, centerY}, innerRadius, Qt::white, withAlpha(Qt::white, 0));
    }
}
