/*
 * Draws one frame of the threats story from the scene inputs, keeping no animation state between
 * frames. flight() turns the time since a threat's start into distance, blocked amount and
 * opacity, and draw() places the threat tiles by it, on top of the ring, app tiles and emblem. A
 * strike comes 0.7 seconds after the start, a figure both methods use and must share. Reduced
 * motion swaps the clock for one settled moment.
 */
#include "stories/ThreatsStoryScene.h"

#include "raster/RoundStrokes.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Shapes.h"

using namespace storykit;

const std::array<ThreatsStoryScene::Threat, 7>& ThreatsStoryScene::threats()
{
    // Ordered by start. Qt's y axis points down, so these negative angles lie above the centre;
    // the last threat starts at 3.3 and strikes at 4.0.
    static const std::array<Threat, 7> table {{
        {QStringLiteral("ladybug.fill"), -150, 0.5},
        {QStringLiteral("link"), -35, 0.9},
        {QStringLiteral("exclamationmark.triangle.fill"), -95, 1.4},
        {QStringLiteral("ant.fill"), -178, 1.9},
        {QStringLiteral("ladybug.fill"), -62, 2.3},
        {QStringLiteral("link"), -4, 2.8},
        {QStringLiteral("exclamationmark.triangle.fill"), -124, 3.3},
    }};
    return table;
}

ThreatsStoryScene::Flight ThreatsStoryScene::flight(const StorySceneInputs& in, int j)
{
    const double s = in.scale();
    // With reduced motion, 1.1 falls after the block completes at 0.85 and before the retreat
    // begins at 1.2, so the threat shows opaque and fully blocked.
    const double tau = in.reduceMotion ? 1.1 : in.time - threats()[size_t(j)].start;
    const double p = in.reduceMotion ? 1 : std::clamp(tau / 0.7, 0.0, 1.0);
    const double bounce = in.reduceMotion ? 0 : smoothstep(0.7, 0.78, tau) - smoothstep(0.78, 1.05, tau);
    const double retreat = smoothstep(1.2, 1.8, tau);
    // Squaring p makes the approach speed up: 236 at the start, 215.75 halfway through the 0.7
    // seconds, 155 at the strike. The bounce peaks at 167 at 0.78 and is gone by 1.05; the retreat
    // then ends at 179 at 1.8, all times the scale.
    const double distance = (236 + p * p * (155 - 236) + 12 * bounce + 24 * retreat) * s;
    // The fade-in ends at 0.2, before the retreat starts at 1.2, so the difference stays between 0
    // and 1.
    return {distance, smoothstep(0.7, 0.85, tau), smoothstep(0, 0.2, tau) - retreat};
}

void ThreatsStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double t = in.time;
    const auto& table = threats();

    const double e = in.reduceMotion ? 1 : smoothstep(0.15, 0.75, t);
    double swell = 0;
    if (!in.reduceMotion) {
        // The largest pulse counts, not the sum, so strikes close together do not add up.
        for (const Threat& threat : table)
            swell = std::max(swell, storyPulse(t, threat.start + 0.7));
    }
    const double turn = in.reduceMotion ? 0 : 2 * pi * t / 40;
    const double g = in.reduceMotion ? 1 : smoothstep(0, 0.4, t);

    // The shield ring, drawn in clockwise from the top, swelling at each strike.
    const auto ring = [&](QPainter& p) {
        RoundStrokes arc(p);
        arc.arc({}, 252 * s, 0, e, -pi / 2, 12 * s, faded(green(), 0.2), false);
        arc.arc({}, 252 * s, 0, e, -pi / 2, 2.5 * s, green());
        arc.draw();
    };
    placed(painter, c, 1 + 0.02 * swell, 1, [&] {
        // Closed and between strikes, the ring stands still.
        if (e == 1 && swell == 0)
            still(painter, QStringLiteral("threats-ring/%1").arg(s), square(252 * s + 14 * s), ring);
        else
            ring(painter);
    });
    if (!in.reduceMotion) {
        // Strike arcs where the threats hit, then the two ripples once all are gone.
        for (const Threat& threat : table) {
            const double f = storyPulse(t, threat.start + 0.7);
            placed(painter, c, 1, f, [&] {
                const double centre = threat.angle * pi / 180;
                RoundStrokes strike(painter);
                // The arc spans 0.12 of a turn, 43.2 degrees, centred on the threat: for -150 it
                // runs from -171.6 to -128.4.
                strike.glowingArc({}, 252 * s, 0, 0.12, centre - 0.06 * 2 * pi, 5 * s, dark ? QColor(Qt::white) : green(),
                                  green(), 8 * s);
                strike.draw();
            });
        }
        for (int i = 0; i < 2; ++i) {
            // The ripples start at 4.2 and 4.6, after the last strike at 4.0, and each takes 1.4
            // seconds.
            const double b = 4.2 + 0.4 * i;
            const double q = smoothstep(b, b + 1.4, t);
            ripple(painter, c, 252 * s, 2, 1 + 0.45 * q, t < b ? 0 : 0.7 * (1 - q));
        }
    }

    // The app tiles, turning slowly on the diagonals.
    const auto& tiles = storyAppTiles();
    for (size_t i = 0; i < tiles.size(); ++i) {
        const double a = in.reduceMotion ? 1 : smoothstep(0.25 + 0.08 * i, 0.65 + 0.08 * i, t);
        const double direction = 2 * pi * double(i) / double(tiles.size()) + turn - pi / 4;
        placed(painter, polar(c, 90 * s, direction), 0.6 + 0.4 * a, a, [&] {
            gradientTile(painter, square(34 * s), 10 * s, tiles[i].from, tiles[i].to);
            symbol(painter, tiles[i].symbol, {}, 15 * s, Qt::white);
        });
    }

    placed(painter, c, 0.7 + 0.3 * g, g,
           [&] { StoryEmblem::draw(painter, {}, 104 * s, in.theme, in.haloTime, in.reduceMotion); });

    // The threats: fly in, strike, get blocked, bounce, fall back and fade.
    for (size_t j = 0; j < table.size(); ++j) {
        const Threat& threat = table[j];
        const double theta = threat.angle * pi / 180;
        const Flight f = flight(in, int(j));
        const double tau = in.reduceMotion ? 1.1 : t - threat.start;
        const double shake = in.reduceMotion ? 0 : 3 * s * std::sin(45 * tau) * storyPulse(t, threat.start + 0.7);
        const double retreat = smoothstep(1.2, 1.8, tau);
        // The shake runs at right angles to the flight: at angle 0 it shifts only y.
        const QPointF at(c.x() + f.distance * std::cos(theta) - shake * std::sin(theta),
                         c.y() + f.distance * std::sin(theta) + shake * std::cos(theta));
        const double k = f.blocked;
        placed(painter, at, 1 - 0.15 * retreat, f.opacity, [&] {
            const QRectF rect = square(42 * s);
            const ui::Shape face = ui::Shape::continuous(rect, 12 * s);
            inBands(painter, rect.adjusted(-1, -1, 1, 1), [&] {
                QLinearGradient redTile(rect.topLeft(), rect.bottomLeft());
                redTile.setColorAt(0, red());
                redTile.setColorAt(1, StoryColors::crimson());
                painter.fillPath(face.path(), redTile);
                painter.fillPath(face.path(), faded(surface(dark), k));
                ui::strokeInside(painter, face, QPen(faded(red(), 0.8 * k), 1.5 * s));
            });
            symbol(painter, threat.symbol, {}, 19 * s, k < 0.5 ? QColor(Qt::white) : ink(dark, 0.45));
            cornerBadge(painter, rect.topRight(), QPointF(8 * s, -8 * s), 22 * s, red(), QStringLiteral("xmark"), 10 * s,
                        Qt::white, 0.4 + 0.6 * k, k);
        });
    }
}
