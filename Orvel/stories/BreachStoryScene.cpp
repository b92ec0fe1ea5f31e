/*
 * Paints one moment of the breach story from the scene inputs, keeping no state of its own. The
 * alarm hangs off breachMoment(), about 2.87: the tile starts to turn red there, the dashed line
 * and the first red ring follow 0.1 later and the pill's alert 0.35 later, so a change to the
 * sweep moves them together. Painting runs from back to front, which lets the tiles and the pill
 * cover the ends of the line. Parts at rest go through still() under a key that names what their
 * look depends on, while moving parts are painted directly.
 */
#include "stories/BreachStoryScene.h"

#include "raster/RoundStrokes.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include <QConicalGradient>

using namespace storykit;

const std::array<double, 6>& BreachStoryScene::tileAngles()
{
    // The last direction is 210 rather than -150 because scanMoment() turns it into a time: 210
    // gives 3.37, while -150 would give 0.37, before the first tile's 0.87. The entry at kBreached
    // has to stay 150, the value breachMoment() uses.
    static const std::array<double, 6> angles {-90, -30, 30, 90, 150, 210};
    return angles;
}

void BreachStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double T = in.timeline();
    const double B = breachMoment();

    // Radar rings, opening from the inside out; once open they stand still.
    const auto rings = [&](QPainter& p) {
        for (int i = 0; i < 3; ++i) {
            const double a = smoothstep(0.1 + 0.12 * i, 0.5 + 0.12 * i, T);
            placed(p, c, 0.8 + 0.2 * a, a, [&] {
                // The pen width is divided by the same factor the ring is scaled with, so the line
                // stays 1 wide while the ring opens.
                p.setPen(QPen(ink(dark, dark ? 0.1 : 0.12), 1 / std::max(0.01, 0.8 + 0.2 * a)));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(square(300 * s * (i + 1) / 3));
            });
        }
    };
    // These are the edges of the last ring (i = 2: 0.1 + 0.24 and 0.5 + 0.24), so at 1 all three
    // rings are open. The picture's area is the largest ring's radius, 150 * s, plus a margin for
    // the pen.
    if (smoothstep(0.34, 0.74, T) >= 1)
        still(painter, QStringLiteral("breach-rings/%1/%2").arg(dark).arg(s), QRectF(c, c).adjusted(-152 * s - 2, -152 * s - 2, 152 * s + 2, 152 * s + 2), rings);
    else
        rings(painter);

    // The beam with its fading trail, sweeping clockwise once.
    if (!in.reduceMotion) {
        const double opacity = smoothstep(0.5, 0.8, in.time) - smoothstep(3.7, 4.0, in.time);
        // This is scanMoment() solved for the direction, so both must change together: at 2.87 it
        // gives 2.167 * 120 - 110 = 150, the breached tile.
        const double direction = (in.time - 0.7) * 120 - 110;
        placed(painter, c, 1, opacity, [&] {
            painter.rotate(direction);
            // Qt's conical gradient runs anticlockwise; mirrored so the trail ends at the beam.
            QConicalGradient trail(QPointF(), 0);
            trail.setColorAt(0, faded(green(), 0.4));
            trail.setColorAt(0.22, faded(green(), 0));
            trail.setColorAt(1, faded(green(), 0));
            // Clear past 0.22 of the turn: only the sector behind the beam is filled.
            QPainterPath sector;
            sector.moveTo(0, 0);
            // A positive sweep in arcTo runs anticlockwise, as the gradient does, while the
            // painter turns clockwise; the 79 degree sector therefore lies behind the beam.
            sector.arcTo(square(300 * s), 0, 0.22 * 360);
            sector.closeSubpath();
            painter.fillPath(sector, trail);
            painter.fillRect(QRectF(0, -1 * s, 150 * s, 2 * s), green());
        });
    }

    // Radius and angle repeat those of the breached tile below; if they differ, the line and the
    // rings no longer start at the tile.
    const QPointF breached = polar(c, 128 * s, 150 * pi / 180);
    // The red dashed line from the breached tile to the pill.
    {
        const QPainterPath line = trimmedLine(breached, c, smoothstep(B + 0.1, B + 0.45, T));
        QPen pen(red(), 2 * s, Qt::CustomDashLine, Qt::RoundCap);
        // Qt counts dashes in pen widths, so dividing by the width of 2 gives dashes of 3 * s and
        // gaps of 6 * s before the round caps are added.
        pen.setDashPattern({3 / 2.0, 6 / 2.0});
        painter.strokePath(line, pen);
    }
    // Red rings leaving the breached tile.
    if (!in.reduceMotion) {
        for (int i = 0; i < 2; ++i) {
            const double b = B + 0.1 + 0.6 * i;
            const double q = smoothstep(b, b + 1.3, in.time);
            // Before its start a ring has q = 0 and would show at opacity 0.8, so it is skipped
            // until then. The rings start at about 2.97 and 3.57 and last 1.3 each.
            if (in.time < b || q >= 1)
                continue;
            painter.save();
            painter.setOpacity(0.8 * (1 - q));
            RoundStrokes ring(painter);
            ring.circle(breached, 44 * s * (1 + 1.1 * q), 2, red());
            ring.draw();
            painter.restore();
        }
    }

    // The database tiles.
    for (int i = 0; i < 6; ++i) {
        const bool isBreached = i == kBreached;
        const double angle = tileAngles()[size_t(i)];
        const double appear = smoothstep(0.2 + 0.07 * i, 0.6 + 0.07 * i, T);
        // A tile has fully appeared before the beam reaches it: the first is done at 0.6 and
        // passed at 0.87, the last is done at 0.95 and passed at 3.37.
        const double m = scanMoment(angle);
        const double k = smoothstep(m, m + 0.2, T);
        // The pulse's rise begins 0.04 before its centre, so this offset makes the bump start
        // exactly when the beam arrives.
        const double bump = storyPulse(T, m + 0.04);
        const double scale = (1 + (isBreached ? 0.18 : 0.1) * bump) * (0.7 + 0.3 * appear);
        const QRectF rect = square(44 * s);
        const auto tile = [&](QPainter& p) {
            const ui::Shape face = ui::Shape::continuous(rect, 12 * s);
            p.fillPath(face.path(), surface(dark));
            ui::strokeInside(p, face, QPen(hairline(dark), 1));
            if (isBreached) {
                QLinearGradient redTile(rect.topLeft(), rect.bottomLeft());
                redTile.setColorAt(0, faded(red(), k));
                redTile.setColorAt(1, faded(StoryColors::crimson(), k));
                p.fillPath(face.path(), redTile);
                // The icon's colour can't blend with the tile, so it switches to white halfway
                // through the change, 0.1 after the beam passes.
                symbol(p, QStringLiteral("cylinder.split.1x2.fill"), {}, 19 * s, k >= 0.5 ? QColor(Qt::white) : ink(dark, 0.45));
            } else {
                ui::strokeInside(p, face, QPen(faded(green(), 0.7 * k), 1.5 * s));
                symbol(p, QStringLiteral("cylinder.split.1x2.fill"), {}, 19 * s, StoryColors::periwinkle());
                symbol(p, QStringLiteral("cylinder.split.1x2.fill"), {}, 19 * s, faded(green(), k));
            }
            cornerBadge(p, rect.topRight(), QPointF(8 * s, -8 * s), 22 * s, isBreached ? QColor(Qt::white) : green(),
                        isBreached ? QStringLiteral("exclamationmark") : QStringLiteral("checkmark"), 10 * s,
                        isBreached ? red() : QColor(Qt::white), 0.4 + 0.6 * k, k);
        };
        // smoothstep() clamps to exactly 0 and 1, so the exact comparisons inside hold once the
        // tile rests. k is part of the key because the tile rests both before and after the beam,
        // with different looks.
        placed(painter, polar(c, 128 * s, angle * pi / 180), scale, appear, [&] {
            // Shown, not bumping and not lighting up: the tile stands still.
            if (scale == 1 && (k == 0 || k == 1))
                still(painter, QStringLiteral("breach-tile/%1/%2/%3/%4").arg(dark).arg(isBreached).arg(k).arg(s), square(66 * s), tile);
            else
                tile(painter);
        });
    }

    // The address pill: emblem, a redacted name, "@", a redacted domain.
    const double g = smoothstep(0, 0.4, T);
    const double v = smoothstep(B + 0.35, B + 0.5, T);
    // The pulse is exactly 0 outside B + 0.41 to B + 0.9, which ends the shake and lets the
    // settled test below compare with 0.
    const double shake = 3 * s * std::sin(45 * T) * storyPulse(T, B + 0.45);
    const QFont at = design::Font::system(18 * s, QFont::DemiBold);
    const double atWidth = QFontMetricsF(at).horizontalAdvance(QStringLiteral("@"));
    const double gap = 7 * s;
    const double content = 36 * s + gap + 40 * s + gap + atWidth + gap + 52 * s;
    // The fixed parts add up to 174 * s with the margins of 7 on the left and 18 on the right; the
    // width of the "@" comes on top.
    const double width = 7 * s + content + 18 * s;
    placed(painter, c + QPointF(shake, 0), 0.8 + 0.2 * g, g, [&] {
        const QRectF pill = box(width, 50 * s);
        // Once shown and alerted the pill stands still but for its emblem's breath.
        const bool settled = g == 1 && v == 1 && shake == 0;
        const QRectF reach = pill.adjusted(-2, -20 * s - 2, 10 * s + 2, 2);
        // Two arg() calls fill the two lowest markers, and %3 stays open for the name of the
        // layer. The pill has two layers because the emblem, which moves with haloTime, is painted
        // between them.
        const QString key = QStringLiteral("breach-pill/%1/%2/%3").arg(dark).arg(s);
        const auto behind = [&](QPainter& p) {
            const ui::Shape shape = ui::Shape::capsule(pill);
            p.fillPath(shape.path(), surface(dark));
            ui::strokeInside(p, shape, QPen(hairline(dark), 1));
            ui::strokeInside(p, shape, QPen(faded(red(), v), 2 * s));
        };
        double x = pill.left() + 7 * s;
        const double emblemX = x + 18 * s;
        x += 36 * s + gap;
        const auto over = [&](QPainter& p) {
            // A copy, so that each run of this layer starts from the same x.
            double left = x;
            const QColor fore = ink(dark, 0.85);
            p.fillPath(ui::capsule(QRectF(left, -3 * s, 40 * s, 6 * s)), fore);
            left += 40 * s + gap;
            centredText(p, QStringLiteral("@"), at, fore, QPointF(left + atWidth / 2, 0));
            left += atWidth + gap;
            p.fillPath(ui::capsule(QRectF(left, -3 * s, 52 * s, 6 * s)), fore);
            cornerBadge(p, pill.topRight(), QPointF(6 * s, -11 * s), 28 * s, red(), QStringLiteral("exclamationmark"),
                        13 * s, Qt::white, 0.4 + 0.6 * v, v);
        };
        if (settled)
            still(painter, key.arg(QStringLiteral("behind")), reach, behind);
        else
            behind(painter);
        StoryEmblem::draw(painter, QPointF(emblemX, 0), 36 * s, in.theme, in.haloTime, in.reduceMotion);
        if (settled)
            still(painter, key.arg(QStringLiteral("over")), reach, over);
        else
            over(painter);
    });
}
