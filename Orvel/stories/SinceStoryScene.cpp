/*
 * Draws one frame of the last story from the clocks and the current year. progress() is the shared
 * measure, running from 0 at 0.4 s to 1 at 3.6 s: the year follows it straight and the user count
 * follows its square. The arrival times in draw() are the inverse of that square, so the people
 * and the count grow together. The rings turn on the real time and stand still under reduce
 * motion, which also drops the ripples.
 */
#include "stories/SinceStoryScene.h"

#include "resources/L10n.h"
#include "stories/StoryChipBackground.h"
#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include "platform/Clock.h"

#include <numeric>

using namespace storykit;

namespace {

// Built once: a change of language takes effect at the next launch.
const QLocale& numberLocale()
{
    static const QLocale locale = l10n::locale();
    return locale;
}

double progress(double t)
{
    return std::clamp((t - 0.4) / 3.2, 0.0, 1.0);
}

QFont digits(double size)
{
    return design::Font::custom(QStringLiteral("Oswald-Medium"), size);
}

} // namespace

const std::array<SinceStoryScene::Ring, 3>& SinceStoryScene::rings()
{
    static const std::array<Ring, 3> table {{{10, 86, 23, 60}, {16, 120, 21, -80}, {22, 152, 19, 100}}};
    return table;
}

int SinceStoryScene::totalPeople()
{
    return std::accumulate(rings().begin(), rings().end(), 0, [](int sum, const Ring& ring) { return sum + ring.people; });
}

QString SinceStoryScene::formatCount(qint64 n)
{
    const QString text = numberLocale().toString(n);
    return text.isEmpty() ? QString::number(n) : text;
}

QString SinceStoryScene::formatYear(int year)
{
    // A copy, so leaving out the separator does not reach formatCount(), which reads the same
    // numberLocale().
    QLocale locale = numberLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString text = locale.toString(year);
    return text.isEmpty() ? QString::number(year) : text;
}

QString SinceStoryScene::yearText(double t, int currentYear)
{
    // A clock set before 2010 holds the chip at 2010 instead of counting backwards. With a current
    // year of 2030, t = 2.0 gives a progress of 0.5 and shows 2020.
    const int years = currentYear > 2010 ? currentYear - 2010 : 0;
    return formatYear(2010 + int(std::round(years * progress(t))));
}

QString SinceStoryScene::countText(double t)
{
    const double p = progress(t);
    // Squared, the count starts slowly: at t = 2.0, p is 0.5 and n is 250000. The plus waits until
    // t is past 3.6, when the full million has been reached.
    const auto n = qint64(1'000'000 * p * p);
    return formatCount(n) + (t > 3.6 ? QStringLiteral("+") : QString());
}

void SinceStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    const bool dark = in.theme.isDark;
    const double s = in.scale();
    const QPointF c = in.center();
    const double t = in.timeline();
    const auto& tiles = storyAppTiles();
    const int total = totalPeople();

    // The people, scattered seven slots apart around each ring.
    int before = 0;
    for (size_t rho = 0; rho < rings().size(); ++rho) {
        const Ring& ring = rings()[rho];
        const double turnAngle = in.reduceMotion ? 0 : 2 * pi * in.time / ring.turn;
        for (int i = 0; i < ring.people; ++i) {
            // 7 shares no factor with 10, 16 or 22, so each slot is taken once: the first ring
            // fills 0, 7, 4, 1, 8 and so on. A ring of 14 people would pile up on two slots.
            const int j = (7 * i) % ring.people;
            const int k = before + i + 1;
            // The moment the count reaches k / total of a million: person 12 of 48 arrives at 0.4
            // + 3.2 * 0.5 = 2.0, with the count at a quarter, and the last at 3.6. As k runs on
            // across the rings, they fill from the inside out.
            const double arrival = 0.4 + 3.2 * std::sqrt(double(k) / total);
            const double appear = smoothstep(arrival - 0.25, arrival, t);
            const double theta = turnAngle + 2 * pi * (j + 0.5 * double(rho)) / ring.people;
            const StoryAppTile& tile = tiles[size_t(j + int(rho)) % tiles.size()];
            const double scale = (0.4 + 0.6 * appear) * (1 + 0.2 * storyPulse(t, arrival));
            placed(painter, polar(c, ring.radius * s, theta), scale, appear, [&] {
                const QRectF disc = square(ring.side * s);
                QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
                gradient.setColorAt(0, tile.from);
                gradient.setColorAt(1, tile.to);
                QPainterPath circle;
                circle.addEllipse(disc);
                bandedFill(painter, circle, gradient);
                symbol(painter, QStringLiteral("person.fill"), {}, 0.5 * ring.side * s, Qt::white);
            });
        }
        before += ring.people;
    }

    if (!in.reduceMotion) {
        for (int i = 0; i < 2; ++i) {
            const double start = 3.6 + 0.45 * i;
            const double q = smoothstep(start, start + 1.4, in.time);
            // Before its start q is 0, which would show the ripple at 0.7, so the opacity is held
            // at 0.
            ripple(painter, c, 96 * s, 2, 1 + 2.4 * q, in.time < start ? 0 : 0.7 * (1 - q));
        }
    }

    const double e = smoothstep(0, 0.4, t);
    placed(painter, c, 0.7 + 0.3 * e, e,
           [&] { StoryEmblem::draw(painter, {}, 104 * s, in.theme, in.haloTime, in.reduceMotion); });

    // The year chip over the emblem's top edge.
    const int year = platform::Clock::shared().now().date().year();
    placed(painter, c + QPointF(0, -56 * s), 1, smoothstep(0.2, 0.5, t), [&] {
        StoryChipBackground::draw(painter, box(62 * s, 28 * s), 1.5 * s, in.theme);
        centredFigures(painter, yearText(t, year), digits(16 * s), ink(dark), {});
    });

    // The user chip below it, swelling once as the count reaches a million.
    const double swell = 1 + 0.08 * (smoothstep(3.61, 3.69, t) - smoothstep(3.69, 4.10, t));
    placed(painter, c + QPointF(0, 58 * s), swell, smoothstep(0.3, 0.6, t), [&] {
        const ui::Shape chip = ui::Shape::capsule(box(118 * s, 34 * s));
        inBands(painter, box(118 * s, 34 * s).adjusted(-1, -1, 1, 1), [&] {
            painter.fillPath(chip.path(), Qt::white);
            ui::strokeInside(painter, chip, QPen(green(), 2 * s));
        });
        // The chip is white in both themes, so its figures do not take their colour from the
        // theme.
        centredFigures(painter, countText(t), digits(19 * s), StoryColors::night(), {});
    });
}
