/*
 * Paints the flags of both rings and then the emblem in the middle. Each flag's place comes from
 * flag(), a pure function of the inputs, so nothing is carried from frame to frame. The name lists
 * set the number and order of the flags, and regionCode() turns a name into the code under which
 * the flag is drawn; a name added to a list needs an entry there too.
 */
#include "stories/CountriesStoryScene.h"

#include "stories/StoryEmblem.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "ui/Flags.h"
#include "ui/Shapes.h"

#include <QHash>

using namespace storykit;

const QStringList& CountriesStoryScene::outerFlags()
{
    static const QStringList names {"Brazil", "Italy", "Spain", "Netherlands", "Sweden", "Australia", "Hong_Kong",
                                    "South_Korea", "India", "Mexico", "Argentina", "Turkey", "United_Arab_Emirates",
                                    "South_Africa", "Poland", "Norway"};
    return names;
}

const QStringList& CountriesStoryScene::innerFlags()
{
    static const QStringList names {"United_States", "United_Kingdom", "France", "Germany", "Japan", "Canada",
                                    "Singapore", "Switzerland"};
    return names;
}

QString CountriesStoryScene::regionCode(const QString& flagName)
{
    static const QHash<QString, QString> codes {
        {"Brazil", "br"}, {"Italy", "it"}, {"Spain", "es"}, {"Netherlands", "nl"}, {"Sweden", "se"},
        {"Australia", "au"}, {"Hong_Kong", "hk"}, {"South_Korea", "kr"}, {"India", "in"}, {"Mexico", "mx"},
        {"Argentina", "ar"}, {"Turkey", "tr"}, {"United_Arab_Emirates", "ae"}, {"South_Africa", "za"},
        {"Poland", "pl"}, {"Norway", "no"}, {"United_States", "us"}, {"United_Kingdom", "gb"}, {"France", "fr"},
        {"Germany", "de"}, {"Japan", "jp"}, {"Canada", "ca"}, {"Singapore", "sg"}, {"Switzerland", "ch"},
    };
    return codes.value(flagName);
}

CountriesStoryScene::Placed CountriesStoryScene::flag(const StorySceneInputs& in, bool outer, int i)
{
    const double s = in.scale();
    // With reduced motion the rings stay at their starting angle and the flags are there from the
    // first frame.
    const double t = in.reduceMotion ? 0 : in.time;
    const int n = int((outer ? outerFlags() : innerFlags()).size());
    const double start = outer ? -pi / 2 + 0.2 : -pi / 2;
    // The rings turn against each other: the outer one anticlockwise in 70 s, the inner one
    // clockwise in 46 s.
    const double turn = outer ? -2 * pi * t / 70 : 2 * pi * t / 46;
    // The inner ring starts first. Its last flag is in at 0.28 + 0.4 = 0.68, the outer ring's last
    // at 0.25 + 0.6 + 0.4 = 1.25.
    const double delay = (outer ? 0.25 : 0.0) + 0.04 * i;
    const double appear = in.reduceMotion ? 1 : smoothstep(delay, delay + 0.4, in.time);
    const double angle = 2 * pi * i / n + start + turn;
    return {polar(in.center(), (outer ? 165 : 100) * s, angle), (outer ? 36 : 44) * s, appear};
}

void CountriesStoryScene::draw(QPainter& painter, const StorySceneInputs& in)
{
    StoryGlowBackground::draw(painter, in.metrics, in.theme);
    for (const bool outer : {true, false}) {
        const QStringList& names = outer ? outerFlags() : innerFlags();
        for (int i = 0; i < names.size(); ++i) {
            const Placed at = flag(in, outer, i);
            placed(painter, at.center, 0.6 + 0.4 * at.appear, at.appear, [&] {
                // 4:3 flags fitted into the square, with softly rounded corners.
                const QRectF rect = box(at.side, at.side * 0.75);
                // The area is 1 larger on each side than the flag, which leaves room for its
                // smoothed edge.
                inBands(painter, rect.adjusted(-1, -1, 1, 1), [&] {
                    painter.save();
                    // Intersecting keeps the clip to the story's frame that
                    // IntroStoryScene::draw() has set; replacing it would let flags paint outside
                    // the frame.
                    painter.setClipPath(ui::continuousRoundedRect(rect, at.side * 0.12), Qt::IntersectClip);
                    ui::Flags::shared().drawCovering(painter, regionCode(names[i]), rect);
                    painter.restore();
                }, 16);
            });
        }
    }
    StoryEmblem::draw(painter, in.center(), 110 * in.scale(), in.theme, in.haloTime, in.reduceMotion);
}
