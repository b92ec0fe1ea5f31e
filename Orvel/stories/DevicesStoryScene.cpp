/*
 * Paints one moment of the devices story. Device i starts at 0.3 + 0.27 * i, and its link, its
 * lighting up, its bump and the counter are all offsets from that moment; the expression is
 * repeated in draw() and in connectMoment(), so the copies have to change together. The slots are
 * computed once per frame and shared by links, dots and devices, which keeps them joined while the
 * ring turns. Links go first, so that devices and emblem cover their ends.
 */
#include "stories/DevicesStoryScene.h"

#include "raster/RoundStrokes.h"
#include "stories/SinceStoryScene.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include <QFontMetricsF>

using namespace storykit;

namespace {

// Measures of a device before scaling; drawDevice() multiplies them by s.
struct Drawing {
    QSizeF screen;
    double bezelRadius;
    double screenRadius;
};

Drawing drawingOf(DevicesStoryScene::Device device)
{
    using Device = DevicesStoryScene::Device;
    switch (device) {
    case Device::phone: return {{24, 40}, 6, 4};
    case Device::tablet: return {{34, 44}, 6, 4};
    case Device::laptop: return {{46, 30}, 4, 2};
    case Device::tv: return {{56, 34}, 4, 2};
    case Device::desktop: return {{46, 32}, 4, 2};
    }
    // Reached just for a value outside the enumeration; it gets the phone's measures.
    return {{24, 40}, 6, 4};
}

// Height of the parts below the screen.
double footHeight(DevicesStoryScene::Device device)
{
    using Device = DevicesStoryScene::Device;
    switch (device) {
    case Device::laptop: return 5;
    // A gap of 3 and a foot of 3; the desktop below has a neck of 6 and a base of 4. These sums
    // must match what drawDevice() paints under the screen, or the device is no longer centred.
    case Device::tv: return 3 + 3;
    case Device::desktop: return 6 + 4;
    default: return 0;
    }
}

// The device centred on the origin, s the scale; returns its bounds for the badge.
QRectF drawDevice(QPainter& painter, DevicesStoryScene::Device device, double s, bool dark, const StoryAppTile& tile,
                  double lit)
{
    using Device = DevicesStoryScene::Device;
    const Drawing d = drawingOf(device);
    const double height = (d.screen.height() + footHeight(device)) * s;
    // The laptop's base, 58 wide, reaches past its screen of 46, so the base sets the width of the
    // bounds and with it the place of the badge.
    const double width = std::max(d.screen.width(), device == Device::laptop ? 58.0 : 0.0) * s;
    const QRectF bounds(-width / 2, -height / 2, width, height);
    const QRectF screen(-d.screen.width() * s / 2, bounds.top(), d.screen.width() * s, d.screen.height() * s);
    const QColor bezel = dark ? rgb(225, 235, 254) : navy();
    const QColor unlit = dark ? rgb(26, 35, 80) : rgb(225, 235, 254);
    const QColor base = dark ? rgb(184, 200, 240) : rgb(52, 70, 143);
    painter.fillPath(ui::continuousRoundedRect(screen, d.bezelRadius * s), bezel);
    const QRectF glass = screen.adjusted(2.5 * s, 2.5 * s, -2.5 * s, -2.5 * s);
    painter.fillPath(ui::continuousRoundedRect(glass, d.screenRadius * s), unlit);
    if (lit > 0) {
        painter.save();
        // Multiplied with the current opacity, so the lit screen also follows the device's own
        // fade-in.
        painter.setOpacity(painter.opacity() * lit);
        gradientTile(painter, glass, d.screenRadius * s, tile.from, tile.to);
        painter.restore();
    }
    const double y = screen.bottom();
    switch (device) {
    case Device::laptop:
        painter.fillPath(ui::capsule(QRectF(-29 * s, y, 58 * s, 5 * s)), base);
        break;
    case Device::tv:
        painter.fillPath(ui::capsule(QRectF(-11 * s, y + 3 * s, 22 * s, 3 * s)), base);
        break;
    case Device::desktop:
        painter.fillRect(QRectF(-3.5 * s, y, 7 * s, 6 * s), base);
        painter.fillPath(ui::capsule(QRectF(-12 * s, y + 6 * s, 24 * s, 4 * s)), base);
        break;
    default:
        break;
    }
    return bounds;
}

} // namespace

const std::array<DevicesStoryScene::Device, 10>& DevicesStoryScene::devices()
{
    // The position in this table is the device's slot in the ring and its turn to connect. The
    // loops in this scene count to a literal 10, which has to match its size.
    static const std::array<Device, 10> table {Device::phone, Device::laptop, Device::tablet, Device::tv, Device::phone,
                                               Device::desktop, Device::tablet, Device::laptop, Device::tv, Device::phone};
    return table;
}

int DevicesStoryScene::connectedCount(double T)
{
    int n = 0;
    // Counts by comparing times, so it is right for any T, also after a jump: 0 below 0.7, 1 from
    // 0.7 and 10 from 3.13.
    for (int i = 0; i < 10; ++i)
        n += T >= connectMoment(i);
    return n;
}

QPointF DevicesStoryScene::slot(const StorySceneInputs& in, int i)
{
    // The first slot starts at -72 degrees and the ring takes 90 s for a turn; with reduced motion
    // it stays at the start.
    const double turn = in.reduceMotion ? -0.4 * pi : 2 * pi * in.time / 90 - 0.4 * pi;
    return polar(in.center(), 134 * in.scale(), 2 * pi * i / 10 + turn);
}

void DevicesStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double T = in.timeline();
    const double t = in.time;

    std::array<QPointF, 10> slots;
    for (int i = 0; i < 10; ++i)
        slots[size_t(i)] = slot(in, i);

    // Links growing out to the devices, then the travelling dots.
    {
        RoundStrokes links(painter);
        for (int i = 0; i < 10; ++i) {
            const double a = 0.3 + 0.27 * i;
            // The link arrives at a + 0.4, which is connectMoment(i), so the line touches the
            // device as the counter goes up.
            const double link = smoothstep(a, a + 0.4, T);
            if (link <= 0)
                continue;
            const QPointF end = c + (slots[size_t(i)] - c) * link;
            links.segment(c, end, 6 * s, faded(green(), 0.25));
            links.segment(c, end, 1.5 * s, green());
        }
        links.draw();
    }
    // The last device starts at 2.73 and is fully lit 0.6 later, at 3.33; the dots and the first
    // ripple wait for that.
    if (!in.reduceMotion && t > 3.33) {
        const double u = std::fmod(t - 3.33, 0.9) / 0.9;
        painter.save();
        // The sine is 0 at both ends of the 0.9 s cycle, which hides the dots' jump back to the
        // start.
        painter.setOpacity(painter.opacity() * std::sin(pi * u));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink(dark));
        // The dots run from 0.38 to 0.8 of the way; 0.38 * 134 is about 51, just outside the
        // emblem's half side of 50.
        const double f = 0.38 + 0.42 * u;
        for (const QPointF& p : slots)
            painter.drawEllipse(c + (p - c) * f, 3 * s, 3 * s);
        painter.restore();
    }

    // The devices.
    const auto& tiles = storyAppTiles();
    for (int i = 0; i < 10; ++i) {
        const double a = 0.3 + 0.27 * i;
        const double appear = smoothstep(a, a + 0.25, T);
        const double k = smoothstep(a + 0.4, a + 0.6, T);
        const double bump = storyPulse(T, a + 0.44);
        // Until it is connected, a device that has appeared stays at opacity 0.45; k then brings
        // it to 1 within 0.2.
        placed(painter, slots[size_t(i)], (1 + 0.12 * bump) * (0.6 + 0.4 * appear), (0.45 + 0.55 * k) * appear, [&] {
            const QRectF bounds = drawDevice(painter, devices()[size_t(i)], s, dark, tiles[size_t(i % 4)], k);
            cornerBadge(painter, bounds.topRight(), QPointF(7 * s, -7 * s), 18 * s, green(), QStringLiteral("checkmark"),
                        9 * s, Qt::white, 0.4 + 0.6 * k, k);
        });
    }

    if (!in.reduceMotion) {
        for (int i = 0; i < 2; ++i) {
            const double b = 3.33 + 0.45 * i;
            const double q = smoothstep(b, b + 1.4, t);
            // Before its start a ripple has q = 0 and would show at 0.7, hence the explicit 0.
            ripple(painter, c, 92 * s, 2, 1 + 0.9 * q, t < b ? 0 : 0.7 * (1 - q));
        }
    }

    // The emblem with the counter over its top-right corner.
    const double g = smoothstep(0, 0.4, T);
    const int n = connectedCount(T);
    placed(painter, c, 0.7 + 0.3 * g, g, [&] {
        StoryEmblem::draw(painter, {}, 100 * s, in.theme, in.haloTime, in.reduceMotion);
        const QString text = SinceStoryScene::formatCount(n);
        const QFont font = design::Font::custom(QStringLiteral("Oswald-Medium"), 17 * s);
        // The disc is at least 30 * s wide and grows when the text with its margin needs more.
        const double side = std::max(30 * s, QFontMetricsF(font).horizontalAdvance(text) + 10 * s);
        const QPointF corner(50 * s + 2 * s, -50 * s - 2 * s);
        // Moves the centre in by half a side, so the disc's top and right edges stay 2 * s outside
        // the emblem whatever its width.
        const QPointF at = corner + QPointF(-side / 2, side / 2);
        // The pulse belongs to the device counted last, n - 1, and starts at its connectMoment().
        // With n = 0 there is no such device, and the disc is hidden.
        const double bump = n > 0 ? 1 + 0.15 * storyPulse(T, 0.3 + 0.27 * (n - 1) + 0.4 + 0.04) : 0.4;
        placed(painter, at, bump, n > 0 ? 1 : 0, [&] {
            QPainterPath disc;
            disc.addEllipse(square(side));
            painter.fillPath(disc, Qt::white);
            painter.setPen(QPen(green(), 2 * s));
            painter.setBrush(Qt::NoBrush);
            // The circle is smaller by one pen width, so the outer edge of the stroke meets the
            // edge of the disc.
            painter.drawEllipse(square(side - 2 * s));
            centredText(painter, text, font, StoryColors::night(), {});
        });
    });
}
