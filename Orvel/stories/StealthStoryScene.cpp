/*
 * Draws one frame of the stealth story, where a wall of bricks throws one chip back and lets a
 * card through. timeline() turns the scene's time into heights, flash, window and flip, and draw()
 * hands them on to the lanes, the wall, the chip and the card so that these meet at the same
 * moments. Painting goes from back to front, ending with the chip and the card. Parts that no
 * longer change go through still() or the kept wall layer, so a new input to such a part has to
 * enter its key too.
 */
#include "stories/StealthStoryScene.h"

#include "resources/L10n.h"
#include "stories/StoryChipBackground.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "raster/DeviceBlit.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPaintDevice>

#include <optional>

using namespace storykit;

namespace {

// The second argument is a length of time, not an end: ramp(2.45, 0.4, T) rises from 2.45 to 2.85.
// Subtracting a later ramp from an earlier one gives a value that goes up, holds and comes back to
// 0.
double ramp(double from, double over, double T)
{
    return smoothstep(from, from + over, T);
}

QColor sweepColor(bool dark)
{
    return dark ? StoryColors::rose() : rgb(201, 67, 80);
}

// A soft horizontal ellipse: a radial glow of a diameter, squeezed vertically, its colour at the
// centre fading to clear at the rim. Worked out here pixel by pixel into a small layer put on
// the device in short bands: Qt's raster engine hands a gradient fill this wide to its thread
// pool, and the sweeping glow moves on every frame.
void burst(QPainter& painter, QPointF at, double diameter, double squeeze, const QColor& color, double opacity)
{
    // The painter's opacity is taken in here because the layer is put down at full opacity further
    // on. Written as !(x > 0), the test below also turns away NaN.
    const double strength = std::min(1.0, painter.opacity() * opacity);
    if (!(strength > 0) || !(diameter > 0) || !(squeeze > 0))
        return;
    const QTransform device = painter.deviceTransform();
    const QPointF centre = device.map(at);
    // Of the transform's matrix just the two scale factors are used, so the painter may be moved
    // and scaled here but not rotated or sheared.
    const double rx = diameter / 2 * device.m11(), ry = diameter / 2 * squeeze * device.m22();
    QRect area = QRectF(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry).toAlignedRect();
    // Trimming to the clip saves pixels without moving the glow, since u and v are measured from
    // the centre and not from the trimmed area.
    if (painter.hasClipping())
        area &= device.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty())
        return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    const double alpha = rgb.alphaF() * strength;
    for (int y = 0; y < layer.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
        const double v = (area.top() + y + 0.5 - centre.y()) / ry;
        for (int x = 0; x < layer.width(); ++x) {
            const double u = (area.left() + x + 0.5 - centre.x()) / rx;
            // Falls in a straight line from the centre: halfway out the alpha is halved, and the
            // max keeps the corners beyond the rim at 0.
            const double a = alpha * std::max(0.0, 1 - std::sqrt(u * u + v * v));
            // The format is premultiplied, so each colour channel carries the factor a as well;
            // the 0.5 rounds to the nearest value.
            row[x] = qRgba(int(rgb.redF() * a * 255 + 0.5), int(rgb.greenF() * a * 255 + 0.5), int(rgb.blueF() * a * 255 + 0.5),
                           int(a * 255 + 0.5));
        }
    }
    painter.save();
    painter.setOpacity(1);
    DeviceBlit::draw(painter, area.topLeft(), layer);
    painter.restore();
}

// A turn about the horizontal axis seen in perspective from `distance` away. Qt's own turn looks
// from 1024 points: scaling by 1024 / distance around it moves the eye.
QTransform turnedOver(double degrees, double distance)
{
    // Points are enlarged by k, turned and shrunk again, because QTransform applies the last call
    // first. At 0 degrees the scalings cancel; a distance of 0 or less leaves Qt's own view.
    const double k = distance > 0 ? 1024 / distance : 1;
    return QTransform().scale(1 / k, 1 / k).rotate(degrees, Qt::XAxis).scale(k, k);
}

QFont tracked(QFont font, double spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

} // namespace

const std::array<double, 2>& StealthStoryScene::blockTimes()
{
    static const std::array<double, 2> times {1.5, 3.3};
    return times;
}

const std::array<QColor, 3>& stealthBrickPalette()
{
    static const std::array<QColor, 3> palette {red(), rgb(201, 67, 80), StoryColors::crimson()};
    return palette;
}

// Every value follows from T, the scale and the centre, with y growing downwards. Under reduce
// motion T is 8, where flash, window and flip are back at 0 and chip and card stand at their final
// heights.
StealthStoryScene::Timeline StealthStoryScene::timeline(const StorySceneInputs& in)
{
    const double s = in.scale();
    const double cy = in.center().y();
    Timeline l;
    l.T = in.timeline();
    const double T = l.T;
    for (const double b : blockTimes())
        l.flash = std::max(l.flash, storyPulse(T, b));
    l.hit = ramp(1.5, 0.12, T);
    // The chip climbs from 56 points below the centre to 4 below, arriving at 1.5 with the first
    // flash. It is knocked back 10 points and returns by 1.8, sinks 18 from 2.75 to 3.1 for a
    // second run, meets the wall again at 3.3 and rests at 4 below from 3.6 on. The times 1.5 and
    // 3.3 repeat those in blockTimes(), so they have to be moved together.
    l.blockedY = cy + 56 * s - 52 * s * ramp(0.7, 0.8, T)
        + s * (10 * (ramp(1.5, 0.08, T) - ramp(1.58, 0.22, T)) + 18 * (ramp(2.75, 0.35, T) - ramp(3.1, 0.2, T))
               + 10 * (ramp(3.3, 0.08, T) - ramp(3.38, 0.22, T)));
    l.stealthY = cy + 56 * s - 166 * s * ramp(2.2, 1.6, T);
    // The window is fully open from 3.15 to 3.55 and shut at 3.9. The card is fully turned over
    // from 2.85 to 3.45 and face up again at 3.8, when its climb ends 110 points above the centre.
    l.window = ramp(2.9, 0.25, T) - ramp(3.55, 0.35, T);
    l.flip = ramp(2.45, 0.4, T) - ramp(3.45, 0.35, T);
    return l;
}

void drawStealthLanes(QPainter& painter, double s, QPointF center, double T, const StorySceneInputs& scene,
                      double stealthY, double flash)
{
    const bool dark = scene.theme.isDark;
    const double cx = center.x(), cy = center.y();
    const double base = painter.opacity();
    painter.save();
    // Lanes, still once faded in.
    const double lanesIn = ramp(0.2, 0.5, T);
    painter.setOpacity(base * lanesIn);
    const auto lanes = [&](QPainter& p) {
        QPen lane(ink(dark, 0.2), 1.5 * s, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
        lane.setDashPattern({2 / 1.5, 7 / 1.5});
        p.setPen(lane);
        p.drawLine(QPointF(cx - 90 * s, cy + 74 * s), QPointF(cx - 90 * s, cy - 18 * s));
        p.drawLine(QPointF(cx + 90 * s, cy + 74 * s), QPointF(cx + 90 * s, cy - 141 * s));
    };
    if (lanesIn < 1)
        lanes(painter);
    else
        still(painter, QStringLiteral("stealth-lanes/%1/%2/%3/%4").arg(dark).arg(s).arg(cx).arg(cy),
              QRectF(cx - 92 * s, cy - 143 * s, 184 * s, 219 * s).adjusted(-1, -1, 1, 1), lanes);
    // The tunnel line following the card, then growing on to the top, where it stands still.
    const double arrived = ramp(3.8, 0.3, T);
    painter.setOpacity(base * ramp(2.2, 0.2, T));
    // Until 3.8 the tip sits at the card's height; arrived then moves it from 110 to 141 points
    // above the centre, where it no longer depends on stealthY and the still picture holds.
    const double top = stealthY + (cy - 141 * s - stealthY) * arrived;
    const QPointF from(cx + 90 * s, cy + 74 * s), to(cx + 90 * s, top);
    const auto tunnel = [&](QPainter& p) {
        p.setPen(QPen(faded(green(), 0.35), 9 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, to);
        p.setPen(QPen(green(), 2.5 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, to);
    };
    const QRectF tunnelReach = QRectF(cx + 85 * s, cy - 146 * s, 10 * s, 225 * s).adjusted(-1, -1, 1, 1);
    // Growing, in bands: an upright line makes three spans a row.
    if (arrived < 1)
        inBands(painter, tunnelReach, [&] { tunnel(painter); }, 24);
    else
        still(painter, QStringLiteral("stealth-tunnel/%1/%2/%3").arg(s).arg(cx).arg(cy), tunnelReach, tunnel);
    // Dots climbing it.
    if (arrived > 0) {
        painter.setOpacity(base * arrived);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink(dark));
        // The dots move 64 points a second and stand 26 apart; taking the distance modulo 26 puts
        // the next dot where the last one was, so the stream shows no seam. At a scale of 0 the
        // condition fails at once and the loop ends.
        for (double y = cy + 74 * s - std::fmod(64 * T, 26) * s; y > cy - 139 * s; y -= 26 * s)
            painter.drawEllipse(QPointF(cx + 90 * s, y), 3 * s, 3 * s);
    }
    // The firewall, its sweeping glow and the bursts.
    const double wall = ramp(0.4, 0.4, T);
    painter.setOpacity(base * wall);
    const double reach = std::min(0.5 * scene.metrics.size.width(), 300 * s);
    QLinearGradient line(QPointF(cx - reach, 0), QPointF(cx + reach, 0));
    line.setColorAt(0, Qt::transparent);
    line.setColorAt(1 / 3.0, faded(red(), 0.55));
    line.setColorAt(2 / 3.0, faded(red(), 0.55));
    line.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(cx - reach, cy - 22.75 * s, 2 * reach, 1.5 * s), line);
    // Back to the plain base: burst() multiplies in the painter's opacity and gets wall through
    // its own argument, so leaving it set would count the fade twice.
    painter.setOpacity(base);
    burst(painter, QPointF(cx + 150 * s * std::sin(2.1 * T), cy - 22 * s), 90 * s, 8.0 / 90, sweepColor(dark), 0.9 * wall);
    burst(painter, QPointF(cx - 90 * s, cy - 22 * s), 150 * s, 0.2, red(), 0.9 * flash * wall);
    const double crossing = 0.9 * (ramp(2.8, 0.15, T) - ramp(3.15, 0.5, T));
    burst(painter, QPointF(cx + 90 * s, cy - 22 * s), 150 * s, 0.2, green(), crossing * wall);
    painter.restore();
}

// Sets each brick's opacity outright instead of multiplying, so the painter has to come in at full
// opacity; draw() passes a fresh one on the wall's own layer.
void drawStealthWall(QPainter& painter, double s, QPointF center, double T, double window, double flash)
{
    if (!(s > 0))
        return; // no bricks to count at a scale of 0
    const double cx = center.x(), cy = center.y();
    constexpr int k = 8; // whole part of 300 s / 38 s, plus one, for every positive scale
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int r = 0; r < 2; ++r) {
        const double rowTop = cy - 74 * s + 24 * s * r;
        for (int u = -k; u <= k; ++u) {
            const double x = cx + (u + 0.5 * r) * 38 * s;
            // Bricks land from the middle outwards, the lower row 0.1 s later: the centre one is
            // down at 0.4, the last at 0.4 + 0.025 * 8 + 0.1 = 0.7.
            const double c = smoothstep(0.05 + 0.025 * std::abs(u) + 0.1 * r, 0.4 + 0.025 * std::abs(u) + 0.1 * r, T);
            // 1 within 62 points of the right lane and 0 from 74 on, so a fully open window leaves
            // the bricks there at a tenth of their opacity.
            const double gap = std::clamp((74 * s - std::abs(x - (cx + 90 * s))) / (12 * s), 0.0, 1.0);
            const double opacity = c * (1 - gap * 0.9 * window);
            if (opacity <= 0.001)
                continue;
            const QRectF brick(x - 17 * s, rowTop - (1 - c) * 12 * s, 34 * s, 20 * s);
            const QPainterPath shape = ui::continuousRoundedRect(brick, 4 * s);
            painter.setOpacity(opacity);
            // abs keeps the index from going negative left of the centre, which the cast to size_t
            // would turn into a huge number.
            painter.fillPath(shape, stealthBrickPalette()[size_t(std::abs(7 * u + 5 * r) % 3)]);
            painter.fillPath(ui::continuousRoundedRect(QRectF(brick.topLeft(), QSizeF(brick.width(), 5 * s)), 2.5 * s),
                             faded(Qt::white, 0.14));
            // Whitens the bricks near the left lane, where the chip strikes: up to 0.5 at the
            // lane, up to 0.25 at 40 points away, none from 80 on.
            const double strike = std::max(0.0, 1 - std::abs(x - (cx - 90 * s)) / (80 * s));
            if (strike * flash > 0)
                painter.fillPath(shape, faded(Qt::white, strike * 0.5 * flash));
        }
    }
    painter.restore();
}

void StealthStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double cx = c.x(), cy = c.y();
    const Timeline l = timeline(in);
    const double T = l.T;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    drawStealthLanes(painter, s, c, T, in, l.stealthY, l.flash);

    // The wall in a layer of its own, faded out towards both ends. Its bricks have all fallen into
    // place by kWallSettled; from then on the layer changes only while a window opens in it or it
    // flashes, so the last one is kept and drawn again while those stay.
    {
        const double maskWidth = std::min(600 * s, in.metrics.size.width());
        // The 12 extra points at the top hold the bricks while they fall, as they start that far
        // above their place.
        const QRectF band(cx - maskWidth / 2, cy - 74 * s - 12 * s, maskWidth, 24 * s + 20 * s + 12 * s);
        struct Layer {
            QRectF band;
            qreal dpr;
            double s, cx, cy, T, window, flash;
            bool operator==(const Layer&) const = default;
        };
        // T is capped so that it stops changing once the bricks are down; otherwise each frame
        // would ask for a new layer. The bricks take no colour from the theme, and one that did
        // would need a field here.
        const Layer wanted {band, dpr, s, cx, cy, std::min(T, StealthStoryScene::kWallSettled), l.window, l.flash};
        static std::optional<Layer> kept;
        static QImage layer;
        if (wanted != kept) {
            // At least one pixel each way, as a QPainter cannot begin on a null image.
            layer = QImage((band.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(dpr);
            layer.fill(Qt::transparent);
            QPainter wall(&layer);
            wall.setRenderHint(QPainter::Antialiasing);
            wall.translate(-band.topLeft());
            drawStealthWall(wall, s, c, wanted.T, l.window, l.flash);
            wall.resetTransform();
            QLinearGradient mask(QPointF(0, 0), QPointF(band.width(), 0));
            mask.setColorAt(0, Qt::transparent);
            mask.setColorAt(0.12, Qt::black);
            mask.setColorAt(0.88, Qt::black);
            mask.setColorAt(1, Qt::transparent);
            // DestinationIn keeps the bricks in proportion to the mask's alpha and ignores its
            // colour, so the outer 12 percent at either end fade away.
            wall.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            wall.fillRect(QRectF(QPointF(), band.size()), mask);
            wall.end();
            kept = wanted;
        }
        painter.drawImage(band.topLeft(), layer);
    }

    // The block label above the wall on the left lane.
    {
        // Below a scale of 0.9 the label stops shrinking with the scene and stays at a size of
        // 9.9.
        QFont font = tracked(design::Font::system(11 * std::max(0.9, s), QFont::DemiBold), 1.2);
        placed(painter, QPointF(cx - 90 * s, cy - 88 * s), 1, ramp(0.3, 0.4, T), [&] {
            centredText(painter, L10n(QStringLiteral("story_stealth_block"), QStringLiteral("IntroLocalizable")).toUpper(),
                        font, faded(sweepColor(dark), 0.9), {});
        });
    }

    // The app tiles over the top of the right lane, lighting up last one first.
    const auto& tiles = storyAppTiles();
    const int n = int(tiles.size());
    for (int d = 0; d < n; ++d) {
        const double appear = smoothstep(0.1 + 0.06 * d, 0.5 + 0.06 * d, T);
        // With four tiles the rightmost, above the tunnel, starts to light up at 3.9 and the
        // leftmost at 4.23.
        const double L = 3.9 + 0.11 * (n - 1 - d);
        const double lit = smoothstep(L, L + 0.3, T);
        const double bump = lit - smoothstep(L + 0.3, L + 0.55, T);
        const double scale = (1 + 0.1 * bump) * (0.7 + 0.3 * appear);
        placed(painter, QPointF(cx + 62 * s * (d - (n - 1) / 2.0), cy - 172 * s), scale, appear, [&] {
            const auto tile = [&](QPainter& p) {
                const ui::Shape shape = ui::Shape::continuous(square(50 * s), 14 * s);
                p.fillPath(shape.path(), surface(dark));
                ui::strokeInside(p, shape, QPen(hairline(dark), 1));
                if (lit > 0) {
                    p.save();
                    p.setOpacity(p.opacity() * lit);
                    gradientTile(p, square(50 * s), 14 * s, tiles[size_t(d)].from, tiles[size_t(d)].to);
                    p.restore();
                }
                symbol(p, tiles[size_t(d)].symbol, {}, 21 * s, ink(dark, 0.3 * (1 - lit)));
                symbol(p, tiles[size_t(d)].symbol, {}, 21 * s, faded(Qt::white, lit));
            };
            // Shown and not lighting up, the tile stands still.
            if (scale == 1 && (lit == 0 || lit == 1))
                still(painter, QStringLiteral("stealth-tile/%1/%2/%3/%4").arg(dark).arg(d).arg(lit).arg(s),
                      square(50 * s).adjusted(-1, -1, 1, 1), tile);
            else
                tile(painter);
        });
    }

    // The shield badge at the foot of the left lane.
    const double r = ramp(0, 0.4, T);
    placed(painter, QPointF(cx - 90 * s, cy + 112 * s), 0.7 + 0.3 * r, r, [&] {
        const ui::Shape disc = ui::Shape::ellipse(square(64 * s));
        painter.fillPath(disc.path(), surface(dark));
        ui::strokeInside(painter, disc, QPen(hairline(dark), 1));
        symbol(painter, QStringLiteral("shield.fill"), {}, 26 * s, faded(StoryColors::periwinkle(), 0.75));
    });

    // Rings pulsing from the emblem at the foot of the right lane (on the real time).
    if (!in.reduceMotion) {
        for (int i = 0; i < 2; ++i) {
            const double start = 3.9 + 0.5 * i;
            const double p = smoothstep(start, start + 1.6, in.time);
            ripple(painter, QPointF(cx + 90 * s, cy + 112 * s), 70 * s, 2, 1 + 0.8 * p, in.time < start ? 0 : 0.7 * (1 - p));
        }
    }
    const double e = ramp(0.1, 0.4, T);
    placed(painter, QPointF(cx + 90 * s, cy + 112 * s), 0.7 + 0.3 * e, e,
           [&] { StoryEmblem::draw(painter, {}, 76 * s, in.theme, in.haloTime, in.reduceMotion); });

    // The blocked chip, shaking while the firewall flashes.
    {
        const double chip = ramp(0.45, 0.25, T);
        const QPointF at(cx - 90 * s + std::sin(45 * T) * l.flash * 3 * s, l.blockedY);
        const QRectF rect = box(92 * s, 40 * s);
        const auto blocked = [&](QPainter& p) {
            const ui::Shape capsule = ui::Shape::capsule(rect);
            p.fillPath(capsule.path(), dark ? StoryColors::slate() : rgb(213, 220, 230));
            inBands(p, rect.adjusted(-s, -s, s, s), [&] { p.strokePath(capsule.path(), QPen(faded(red(), l.hit), 1.5 * s)); });
            centredText(p, L10n(QStringLiteral("story_stealth_vpn"), QStringLiteral("IntroLocalizable")),
                        tracked(design::Font::custom(QStringLiteral("Oswald-Regular"), 17 * s), 0.6 * s),
                        ink(dark, dark ? 0.85 : 0.75), {});
            cornerBadge(p, rect.topRight(), QPointF(6 * s, -9 * s), 26 * s, red(), QStringLiteral("xmark"), 12 * s,
                        Qt::white, 0.4 + 0.6 * l.hit, l.hit);
        };
        // Once struck, the chip is dimmed to 0.7 of its opacity and comes back to full at the
        // height of a flash.
        placed(painter, at, 0.6 + 0.4 * chip, chip * (1 - 0.3 * l.hit * (1 - l.flash)), [&] {
            // Blocked, struck for the last time and fallen back, the chip stands still.
            if (chip == 1 && l.hit == 1 && l.flash == 0 && T >= kBlockedSettled)
                still(painter, QStringLiteral("stealth-blocked/%1/%2/%3/%4").arg(dark).arg(s).arg(at.x()).arg(at.y()),
                      rect.adjusted(-2, -9 * s - 2, 6 * s + 2, 2), blocked);
            else
                blocked(painter);
        });
    }

    // The stealth card, turning over about its horizontal axis while it crosses the wall.
    {
        const double a = ramp(1.8, 0.4, T);
        const QString label = L10n(QStringLiteral("story_stealth_pill"), QStringLiteral("IntroLocalizable"));
        const QFont font = tracked(design::Font::custom(QStringLiteral("Oswald-Medium"), 17 * s), 0.6 * s);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        // Margin, emblem, gap, text and margin. The text starts 43 points in (6 + 30 + 7), a
        // figure used again where it is drawn.
        const double width = 6 * s + 30 * s + 7 * s + textWidth + 15 * s;
        const QRectF card = box(width, 42 * s);
        const double angle = l.flip * 180;
        const bool back = showsBack(l.flip);
        placed(painter, QPointF(cx + 90 * s, l.stealthY), 0.6 + 0.4 * a, a, [&] {
            // The turn ends with the matching restore, so the check badge further down stays flat
            // and does not flip with the card.
            painter.save();
            // The back face is drawn turned half a turn more, so it reads upright once over.
            painter.setTransform(turnedOver(back ? angle - 180 : angle, 260 * s), true);
            if (!back) {
                StoryChipBackground::draw(painter, card, 1.5 * s, in.theme);
                StoryEmblem::draw(painter, QPointF(card.left() + 6 * s + 15 * s, 0), 30 * s, in.theme, in.haloTime,
                                  in.reduceMotion);
                painter.setFont(font);
                painter.setPen(ink(dark));
                const QFontMetricsF metrics(font);
                painter.drawText(QPointF(card.left() + 43 * s, (metrics.ascent() - metrics.descent()) / 2), label);
            } else {
                const ui::Shape face = ui::Shape::capsule(card);
                painter.fillPath(face.path(), dark ? rgb(225, 235, 254) : QColor(Qt::white));
                if (!dark)
                    ui::strokeInside(painter, face, QPen(hairline(false), 1));
                const QColor mark = faded(StoryColors::blue(), 0.7);
                const double rowWidth = 18 * s + 8 * s + 38 * s;
                const double x = -rowWidth / 2;
                symbol(painter, QStringLiteral("globe"), QPointF(x + 9 * s, 0), 18 * s, mark);
                painter.fillPath(ui::capsule(QRectF(x + 26 * s, -6.5 * s, 38 * s, 4 * s)), mark);
                painter.fillPath(ui::capsule(QRectF(x + 26 * s, 2.5 * s, 24 * s, 4 * s)), mark);
            }
            painter.restore();
            const double q = ramp(3.8, 0.25, T);
            const QColor ring = dark ? QColor(Qt::transparent) : green();
            cornerBadge(painter, card.topRight(), QPointF(6 * s, -9 * s), 26 * s, Qt::white, QStringLiteral("checkmark"),
                        12 * s, green(), 0.4 + 0.6 * q, q);
            if (!dark && q > 0) {
                // The badge hangs by its top right corner from the offset point; half its 26
                // points left and down is its centre, where the ring has to sit.
                placed(painter, card.topRight() + QPointF(6 * s - 13 * s, -9 * s + 13 * s), 0.4 + 0.6 * q, q, [&] {
                    ui::strokeInside(painter, ui::Shape::ellipse(square(26 * s)), QPen(ring, 1.5 * s));
                });
            }
        });
    }
}
