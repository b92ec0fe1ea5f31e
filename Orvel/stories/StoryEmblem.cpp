/*
 * Builds the emblem from artwork made at the painter's pixel ratio, drawing the breathing centre
 * first and the rim over it.
 */
#include "stories/StoryEmblem.h"

#include "raster/BreathingHaloCenter.h"
#include "resources/ShellImages.h"

#include <QPaintDevice>
#include <QPainter>

void StoryEmblem::draw(QPainter& painter, const QPointF& center, double side, const StoryTheme& theme, double haloTime,
                       bool still)
{
    if (!(side >= 1))
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF size(side, side);
    const QString centerName = theme.isDark ? QStringLiteral("statusButtonDarkCenter") : QStringLiteral("statusButtonLightCenter");
    BreathingHaloCenter::Inputs halo;
    halo.center = ShellImages::sharedArtwork(centerName).image(size, dpr);
    // The light centre is passed in both themes, beside the one picked for the current theme.
    halo.lightCenter = ShellImages::sharedArtwork(QStringLiteral("statusButtonLightCenter")).image(size, dpr);
    halo.isDark = theme.isDark;
    painter.save();
    // Puts the origin at the square's top-left corner, which the rim's rectangle below starts
    // from.
    painter.translate(center - QPointF(side / 2, side / 2));
    BreathingHaloCenter::draw(painter, halo, size, haloTime, still);
    // The same rim serves both themes; it goes last so that the halo cannot cover it.
    const QImage rim = ShellImages::sharedArtwork(QStringLiteral("statusButtonDarkRimeConnected")).image(size, dpr);
    BreathingHaloCenter::drawPicture(painter, rim, QRectF(QPointF(), size));
    painter.restore();
}
