/*
 * Draws one frame of the quantum story from the clocks it is given, not from the frame before.
 * Each part has its own smoothstep window, and the windows follow one another by hand-set times:
 * line, keys, lock, ring, packets, shots, then the pill. shotTimes() and impact() tie the shots to
 * the ring's flare and the atom tile's shaking. Drawing order is stacking order, so the server
 * tile covers packets reaching the line's top. Under reduce motion the clock stands at 8 s and
 * packets, keys and shots are left out.
 */
#include "stories/QuantumStoryScene.h"

#include "resources/L10n.h"
#include "raster/RoundStrokes.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Shapes.h"
#include "ui/Text.h"

#include <Fonts.h>

using namespace storykit;

// The moments a shot leaves the atom tile. impact() and the shot loop both read them; the blocked
// beam and the pill have fixed times of their own and would not follow a change.
const std::array<double, 2>& QuantumStoryScene::shotTimes()
{
    static const std::array<double, 2> times {2.95, 3.75};
    return times;
}

// Takes the stronger of two pulses, each set 0.35 s after its shot, the time the dot needs to
// reach the ring. The flare peaks at 3.34 and 4.14 s and is back to 0 at 3.75 and 4.55 s.
double QuantumStoryScene::impact(double t)
{
    double value = 0;
    for (const double shot : shotTimes())
        value = std::max(value, storyPulse(t, shot + 0.35));
    return value;
}

void QuantumStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double t = in.timeline();
    const double hit = impact(t);
    const QPointF lock = c + QPointF(0, -82 * s);

    // The green line from the emblem up to the server tile; once drawn whole it stands still.
    const double drawn = smoothstep(0.35, 0.95, t);
    const auto line = [&](QPainter& p) {
        if (!(drawn > 0))
            return;
        RoundStrokes stroke(p);
        // At full length the line ends 166 points up, at the lower edge of the 64 point server
        // tile centred 198 up (198 - 32).
        stroke.glowingSegment(c, c + QPointF(0, -166 * s * std::min(1.0, drawn)), 2.5 * s, green(), faded(green(), 0.6), 6 * s);
        stroke.draw();
    };
    if (drawn < 1)
        line(painter);
    else
        still(painter, QStringLiteral("quantum-line/%1/%2/%3").arg(s).arg(c.x()).arg(c.y()),
              QRectF(c.x() - 9 * s, c.y() - 175 * s, 18 * s, 184 * s).adjusted(-1, -1, 1, 1), line);

    if (!in.reduceMotion) {
        // Packets streaming up, each fading in and out over its trip.
        for (int i = 0; i < 4; ++i) {
            // Starts 0.45 s apart, a quarter of the 1.8 s trip, keep the four packets evenly
            // spaced. At 3.15 s the first is halfway up, the second a quarter up and the third
            // just leaving.
            const double start = 2.25 + 0.45 * i;
            if (t < start)
                continue;
            const double phase = std::clamp(std::fmod(t - start, 1.8) / 1.8, 0.0, 1.0);
            const double y0 = c.y() + 6 * s;
            const double y1 = c.y() - 168 * s;
            // The sine is 0 at both ends of the trip, which hides the jump from the top back to
            // the bottom.
            placed(painter, QPointF(c.x(), y0 + (y1 - y0) * phase), 1, 0.9 * std::sin(pi * phase),
                   [&] { painter.fillPath(ui::capsule(box(7 * s, 14 * s)), dark ? rgb(225, 235, 254) : QColor(Qt::white)); });
        }
    }

    const double e = smoothstep(0, 0.45, t);
    placed(painter, c + QPointF(0, -198 * s), 0.7 + 0.3 * e, e, [&] {
        const auto server = [&](QPainter& p) {
            gradientTile(p, square(64 * s), 17 * s, rgb(50, 141, 234), cornflower());
            symbol(p, QStringLiteral("server.rack"), {}, 26 * s, Qt::white);
        };
        if (e == 1)
            still(painter, QStringLiteral("quantum-server/%1").arg(s), square(64 * s).adjusted(-1, -1, 1, 1), server);
        else
            server(painter);
    });

    if (!in.reduceMotion) {
        // The two keys travelling to the lock's place.
        const double opacity = smoothstep(0.95, 1.10, t) * (1 - smoothstep(1.55, 1.75, t));
        // Both keys cover 82 points, one going up and one coming down, and end level with the
        // lock. They fade from 1.55 s, just as the lock starts to grow.
        const double travel = smoothstep(0.95, 1.65, t);
        for (int i = 0; i < 2; ++i) {
            const double y0 = i == 0 ? c.y() : c.y() - 164 * s;
            const QPointF at(c.x() + (i == 0 ? -16 : 16) * s, y0 + (lock.y() - y0) * travel);
            placed(painter, at, 1, opacity, [&] {
                painter.rotate(i == 0 ? -45 : 135);
                symbol(painter, QStringLiteral("key.fill"), {}, 15 * s, i == 0 ? green() : violet());
            });
        }
    }

    const double k = smoothstep(1.55, 1.85, t);
    placed(painter, lock, 0.6 + 0.4 * k, k, [&] {
        const ui::Shape disc = ui::Shape::ellipse(square(74 * s));
        painter.fillPath(disc.path(), surface(dark));
        ui::strokeInside(painter, disc, QPen(green(), 2.5 * s));
        symbol(painter, QStringLiteral("lock.fill"), {}, 28 * s, ink(dark));
    });

    // The violet ring, flaring and swelling at each impact.
    // Closed and between impacts it stands still.
    placed(painter, lock, 1 + 0.06 * hit, 1, [&] {
        const double arc = smoothstep(1.75, 2.25, t);
        const auto ring = [&](QPainter& p) {
            RoundStrokes stroke(p);
            stroke.glowingArc({}, 104 * s, 0, arc, -pi / 2, 4 * s, violet(), faded(violet(), 0.4 + 0.6 * hit), (6 + 12 * hit) * s);
            stroke.draw();
        };
        // In a flare the glow's reach grows from 6 towards 18 points, past the 10 point margin
        // that the 124 point square leaves around the ring, so a flare is painted directly.
        if (arc < 1 || hit > 0)
            ring(painter);
        else
            still(painter, QStringLiteral("quantum-ring/%1/%2/%3").arg(s).arg(lock.x()).arg(lock.y()),
                  square(124 * s).adjusted(-1, -1, 1, 1), ring);
    });

    if (!in.reduceMotion) {
        for (const double shot : shotTimes()) {
            // Before its time a shot would stand at its starting point at full opacity, as both
            // eased values are then 0.
            if (t < shot)
                continue;
            // The dot runs from 86 to 56 points left of the centre and lands just as its pulse in
            // impact() is due. The first is gone at 3.55 s, before the second leaves.
            const QPointF at(c.x() - 86 * s + 30 * s * smoothstep(shot, shot + 0.35, t), lock.y());
            placed(painter, at, 1, 1 - smoothstep(shot + 0.35, shot + 0.6, t), [&] {
                QRadialGradient halo(QPointF(), 11 * s);
                halo.setColorAt(0.4, faded(violet(), 0.5));
                halo.setColorAt(1, faded(violet(), 0));
                painter.fillRect(square(22 * s), halo);
                QPainterPath dot;
                dot.addEllipse(square(10 * s));
                painter.fillPath(dot, violet());
            });
        }
    }

    const double blocked = smoothstep(4.2, 4.5, t);
    {
        QPen dash(faded(violet(), 0.9 * blocked), 2.5 * s, Qt::CustomDashLine, Qt::RoundCap);
        // A dash pattern counts in pen widths, so dividing by the width of 2.5 gives dashes of 3
        // points and gaps of 4 at any scale.
        dash.setDashPattern({3 / 2.5, 4 / 2.5});
        if (blocked > 0)
            painter.strokePath(trimmedLine(c + QPointF(-82 * s, -82 * s), c + QPointF(-54 * s, -82 * s), 1), dash);
    }
    // The badge hangs from its top right corner: half its 22 points added right and up centres it
    // 58 points left and 82 up, near the beam's end.
    cornerBadge(painter, c + QPointF(-58 * s + 11 * s, -82 * s - 11 * s), {}, 22 * s, red(), QStringLiteral("xmark"),
                10 * s, Qt::white, 0.4 + 0.6 * blocked, blocked);

    // The atom tile, shaking at each impact.
    const double g = smoothstep(2.1, 2.5, t);
    placed(painter, c + QPointF(-116 * s, -82 * s), 0.7 + 0.3 * g, g, [&] {
        // The swing stays within 4 degrees and dies with hit, so between impacts the angle is
        // exactly 0 and the still picture can serve.
        const double angle = in.reduceMotion ? 0 : 4 * hit * std::sin(40 * t);
        const QRectF tile = square(64 * s);
        const auto atom = [&](QPainter& p) {
            const QPainterPath shape = ui::continuousRoundedRect(tile, 14 * s);
            glowStroke(p, shape, QPen(Qt::transparent, 0), faded(violet(), 0.45), 10 * s);
            QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
            fill.setColorAt(0, violet());
            fill.setColorAt(1, rgb(98, 62, 190));
            bandedFill(p, shape, fill);
            symbol(p, QStringLiteral("atom"), {}, 28 * s, Qt::white);
        };
        // Shown and not shaking, the tile and its glow stand still.
        if (g == 1 && angle == 0) {
            still(painter, QStringLiteral("quantum-atom/%1").arg(s), tile.adjusted(-11 * s - 1, -11 * s - 1, 11 * s + 1, 11 * s + 1),
                  atom);
        } else {
            painter.rotate(angle);
            atom(painter);
        }
    });

    placed(painter, c + QPointF(0, 50 * s), 0.7 + 0.3 * e, e,
           [&] { StoryEmblem::draw(painter, {}, 96 * s, in.theme, in.haloTime, in.reduceMotion); });

    // The settings pill with its switch.
    const double m = smoothstep(4.3, 4.7, t);
    placed(painter, c + QPointF(0, 154 * s + 16 * s * (1 - m)), 1, m, [&] {
        const QRectF pill = box(310 * s, 62 * s);
        const ui::Shape shape = ui::Shape::continuous(pill, 16 * s);
        painter.fillPath(shape.path(), surface(dark));
        ui::strokeInside(painter, shape, QPen(hairline(dark), 1));
        double x = pill.left() + 14 * s;
        QPainterPath badge;
        badge.addEllipse(QRectF(x, -15 * s, 30 * s, 30 * s));
        painter.fillPath(badge, faded(violet(), dark ? 0.18 : 0.12));
        symbol(painter, QStringLiteral("atom"), QPointF(x + 15 * s, 0), 15 * s, violet());
        x += 30 * s + 12 * s;
        const double switchLeft = pill.right() - 14 * s - 46 * s;
        ui::TextStyle label;
        label.font = design::Font::system(18 * s, QFont::DemiBold);
        label.color = ink(dark);
        label.lineLimit = 1;
        label.minimumScaleFactor = 0.7;
        // What is left between badge and switch: 310 - 56 - 60 - 8 = 186 points at scale 1.
        const double labelWidth = std::max(0.0, switchLeft - 8 * s - x);
        ui::FitLabel::draw(painter, L10n(QStringLiteral("story_quantum_pill"), QStringLiteral("IntroLocalizable")), label,
                           QRectF(x, -15 * s, labelWidth, 30 * s));
        // The switch: the knob travels 18 points as it turns on.
        const double q = smoothstep(4.85, 5.15, t);
        const QRectF track(switchLeft, -14 * s, 46 * s, 28 * s);
        painter.fillPath(ui::capsule(track), hairline(dark));
        painter.fillPath(ui::capsule(track), faded(green(), q));
        const double knob = 23 * s;
        // The knob leaves the same 2.5 point margin at either end: 2.5 + 18 + 23 = 43.5 of the
        // track's 46.
        const double knobX = track.left() + 2.5 * s + 18 * s * q;
        QPainterPath knobPath;
        knobPath.addEllipse(QRectF(knobX, -knob / 2, knob, knob));
        painter.fillPath(knobPath, Qt::white);
    });
}
