/*
 * Paints one moment of the connect story as a function of the scene time, with the connection
 * wave's buffers as the one thing kept between calls. The tap at about 1.35 leads to the
 * connecting phase at kConnectingAt and the connected state at kConnectedAt, and rims, word and
 * wave take their times from these two constants or from literals that match them. The background
 * comes first, then the shield, the ripple over it and the word below.
 */
#include "stories/ConnectStoryScene.h"

#include "raster/BreathingHaloCenter.h"
#include "resources/L10n.h"
#include "resources/ShellImages.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"

#include <ConnectionWave.h>
#include <Fonts.h>

#include <QPaintDevice>

using namespace storykit;

namespace {

QImage picture(const QString& name, double side, qreal dpr)
{
    return ShellImages::sharedArtwork(name).image(QSizeF(side, side), dpr);
}

// smoothstep() given by a start and a duration instead of two edges: ramp(1.4, 0.25, t) runs from
// 1.4 to 1.65.
double ramp(double from, double over, double t)
{
    return smoothstep(from, from + over, t);
}

} // namespace

double ConnectStoryScene::connectedRim(double time)
{
    if (time >= kConnectedAt)
        return 1;
    // The period of 1.2 equals the connecting phase, so the rim blinks once: 0.3 at 1.4, 1 at 2.0
    // and 0.3 again at 2.6, where the branch above takes it to 1.
    if (time >= kConnectingAt)
        return 0.3 + 0.7 * (0.5 - 0.5 * std::cos(2 * pi * (time - kConnectingAt) / 1.2));
    return 0;
}

double ConnectStoryScene::press(double time, bool reduceMotion)
{
    // Goes in from 1.35 to 1.45 and back out until 1.7; at its deepest the shield is drawn at 0.94
    // of its size.
    return reduceMotion ? 0 : 0.06 * (ramp(1.35, 0.1, time) - ramp(1.45, 0.25, time));
}

void ConnectStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double time = in.time;
    const double side = 230 * s;
    const double half = side / 2;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    // The glow, with the connection wave running out from the shield once it connects.
    const double waveTime = time - kConnectedAt;
    // The wave is given the glow's picture as its source and takes the place of the plain glow, so
    // exactly one of the two branches paints the background.
    if (in.theme.drawsBackground && !in.reduceMotion && waveTime >= 0 && waveTime < design::ConnectionWave::kDuration) {
        // The wave's buffers are kept from frame to frame, as the glow's picture is.
        static design::ConnectionWave::Buffers buffers;
        design::ConnectionWave::Inputs wave;
        wave.source = StoryGlowBackground::picture(in.metrics, in.theme, dpr);
        wave.origin = c;
        wave.radius = half;
        wave.size = in.metrics.size;
        wave.buffers = &buffers;
        design::ConnectionWave::draw(painter, wave, waveTime);
    } else {
        StoryGlowBackground::draw(painter, in.metrics, in.theme);
    }

    // The shield: breathing centre, the disconnected rim fading out, the connected rim blinking in.
    placed(painter, c, 1 - press(time, in.reduceMotion), 1, [&] {
        // The shield is painted from its top-left corner, so the origin moves back by half a side
        // to keep it centred on c.
        painter.translate(-half, -half);
        BreathingHaloCenter::Inputs halo;
        halo.center = picture(dark ? QStringLiteral("statusButtonDarkCenter") : QStringLiteral("statusButtonLightCenter"),
                              side, dpr);
        halo.lightCenter = picture(QStringLiteral("statusButtonLightCenter"), side, dpr);
        halo.isDark = dark;
        BreathingHaloCenter::draw(painter, halo, QSizeF(side, side), in.haloTime, in.reduceMotion);
        const QRectF frame(0, 0, side, side);
        // The rims' opacities are multiplied by the one already set, since setOpacity() replaces
        // the value rather than combining it.
        const double base = painter.opacity();
        painter.setOpacity(base * (1 - ramp(1.4, 0.25, time)));
        BreathingHaloCenter::drawPicture(painter, picture(QStringLiteral("statusButtonLightRimeDisconnected"), side, dpr), frame);
        painter.setOpacity(base * connectedRim(time));
        BreathingHaloCenter::drawPicture(painter, picture(QStringLiteral("statusButtonDarkRimeConnected"), side, dpr), frame);
    });

    // The tap ripple.
    if (!in.reduceMotion) {
        const double g = ramp(1.25, 0.5, time);
        // At g = 0 the formula 1 - g would show a full disc before the tap, so the opacity is
        // forced to 0 outside the ripple's run from 1.25 to 1.75.
        placed(painter, c, 0.5 + g, g > 0 && g < 1 ? 1 - g : 0, [&] {
            QPainterPath disc;
            disc.addEllipse(square(60 * s));
            painter.fillPath(disc, dark ? faded(Qt::white, 0.55) : faded(navy(), 0.25));
        });
    }

    // The status word under the shield.
    const QFont font = design::Font::custom(QStringLiteral("Oswald-Light"), 28 * s);
    const QColor color = dark ? faded(Qt::white, 0.78) : faded(navy(), 0.6);
    const QPointF wordAt = c + QPointF(0, half + 40 * s);
    // The connecting word is cut off at kConnectedAt, the moment the connected word starts to fade
    // in.
    const bool connecting = time >= kConnectingAt && time < kConnectedAt;
    const std::array<std::pair<QString, double>, 3> words {{
        {QStringLiteral("statusDisconnected"), 1 - ramp(1.4, 0.15, time)},
        {QStringLiteral("statusConnecting"), connecting ? ramp(1.5, 0.15, time) : 0},
        {QStringLiteral("statusConnected"), ramp(kConnectedAt, 0.2, time)},
    }};
    for (const auto& word : words)
        placed(painter, wordAt, 1, word.second, [&] { centredText(painter, L10n(word.first), font, color, {}); });
}
