// The eight story scenes drawn through the scene frame, each a pure function of its time: what
// each places where at the start, middle and end of its story (pixel probes against the bare
// glow), identical pictures for the same time whatever was drawn before, still pictures under reduce motion, nothing and
// no crash at a scale of 0 or in tiny frames, and the counters' texts. Contact sheets of every
// scene, light and dark, go to build/Orvel/renders/stories-scene-*.png.
#include "support/KitThemes.h"
#include "support/ScreenRender.h"

#include "stories/BreachStoryScene.h"
#include "stories/ConnectStoryScene.h"
#include "stories/CountriesStoryScene.h"
#include "stories/DevicesStoryScene.h"
#include "stories/IntroStoryScene.h"
#include "stories/QuantumStoryScene.h"
#include "stories/SinceStoryScene.h"
#include "stories/StealthStoryScene.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StorySceneKit.h"
#include "stories/ThreatsStoryScene.h"

#include <Fonts.h>

#include "platform/Clock.h"
#include "ui/FiguresLabel.h"

#include <QPainter>
#include <QtTest>

namespace {

// The frame the player gives a scene in a 400 x 700 window: 24 points in from each side, the
// band between the logo and the caption.
const QRectF kFrame(0, 0, 352, 700);
const StoryDrawingSpace kBand {73, 458};

QImage render(IntroStory story, double time, bool dark, bool reduceMotion = false, QRectF frame = kFrame,
              std::optional<StoryDrawingSpace> band = kBand, bool drawsBackground = true)
{
    QImage image = kitCanvas(frame.size().expandedTo(QSizeF(1, 1)), 2);
    QPainter painter(&image);
    IntroStoryScene::Inputs in;
    in.story = story;
    in.time = time;
    in.reduceMotion = reduceMotion;
    in.drawingSpace = band;
    in.theme = StoryTheme {dark, drawsBackground};
    in.haloTime = 1.0;
    IntroStoryScene::draw(painter, frame, in);
    return image;
}

QImage glowOnly(bool dark)
{
    QImage image = kitCanvas(kFrame.size(), 2);
    QPainter painter(&image);
    StoryGlowBackground::draw(painter, IntroStoryScene::metrics(kFrame, kBand), StoryTheme {dark, true});
    return image;
}

StorySceneInputs inputs(double time, bool reduceMotion = false)
{
    return {time, IntroStoryScene::metrics(kFrame, kBand), reduceMotion, StoryTheme {}, 1.0};
}

double scale()
{
    return IntroStoryScene::metrics(kFrame, kBand).scale();
}

QPointF center()
{
    return IntroStoryScene::metrics(kFrame, kBand).stageCenter();
}

bool differs(const QImage& image, const QImage& glow, QPointF at, int tolerance = 12)
{
    return !kitNear(kitPixel(image, at), kitPixel(glow, at), tolerance);
}

bool reddish(const QColor& c)
{
    return c.red() > c.green() + 60 && c.red() > c.blue() + 40;
}

bool greenish(const QColor& c)
{
    return c.green() > c.red() + 50 && c.green() > c.blue() + 10;
}

bool bluish(const QColor& c)
{
    return c.blue() > c.red() + 50;
}

} // namespace

class TestStoriesScenes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startsFromTheBareGlow_data();
    void startsFromTheBareGlow();
    void sameTimeSamePicture();
    void stillPiecesAtAnOpacity();
    void reduceMotionIsStill_data();
    void reduceMotionIsStill();
    void scaleZeroAndTinyFramesDrawNothing();
    void connectShieldConnects();
    void countriesFlagsPopInAndTurn();
    void stealthCardCrossesTheWall();
    void threatsAreBlockedAtTheRing();
    void breachTurnsOneTileRed();
    void devicesConnectAndCount();
    void sinceCounters();
    void quantumPillSwitchesOn();
    void contactSheets();
};

void TestStoriesScenes::initTestCase()
{
    design::Fonts::registerBundledFonts();
}

void TestStoriesScenes::startsFromTheBareGlow_data()
{
    QTest::addColumn<IntroStory>("story");
    for (IntroStory story : {IntroStory::stealth, IntroStory::quantum, IntroStory::threats, IntroStory::breach,
                             IntroStory::devices, IntroStory::since2010})
        QTest::newRow(qPrintable(introStory::captionWord(story))) << story;
}

// At time 0 these scenes show nothing but their glow: every piece fades in from 0.
void TestStoriesScenes::startsFromTheBareGlow()
{
    QFETCH(IntroStory, story);
    for (bool dark : {false, true})
        QCOMPARE(render(story, 0, dark), glowOnly(dark));
}

// The same time gives the same picture, whatever moments were drawn in between (the pieces the
// scenes keep from frame to frame included).
void TestStoriesScenes::sameTimeSamePicture()
{
    const std::array times {0.3, 0.9, 1.6, 3.0, 3.4, 4.4};
    for (IntroStory story : introStory::all) {
        QList<QImage> first;
        for (double t : times)
            first << render(story, t, true);
        for (int i = int(times.size()) - 1; i >= 0; --i)
            QVERIFY2(render(story, times[size_t(i)], true) == first[i],
                     qPrintable(QStringLiteral("%1 at %2 s").arg(introStory::captionWord(story)).arg(times[size_t(i)])));
    }
}

// A still piece at a partial opacity is the picture its parts make drawn one over the other at
// that opacity, however often it is drawn and at whatever opacity it was drawn before.
void TestStoriesScenes::stillPiecesAtAnOpacity()
{
    const auto piece = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 40, 60));
        p.drawEllipse(QRectF(10, 10, 40, 40));
        p.setBrush(QColor(40, 200, 120, 160));
        p.drawEllipse(QRectF(30, 20, 40, 40));
    };
    const auto draw = [&](double opacity, bool still) {
        QImage image = kitCanvas(QSizeF(80, 80), 2, QColor(20, 30, 90));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.25, 0.5);
        painter.setOpacity(opacity);
        if (still)
            storykit::still(painter, QStringLiteral("test-piece"), QRectF(9, 9, 62, 52), piece);
        else
            piece(painter);
        return image;
    };
    for (double opacity : {0.6, 0.3, 0.6, 1.0}) {
        const QImage direct = draw(opacity, false), kept = draw(opacity, true);
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x)
                QVERIFY2(kitNear(direct.pixelColor(x, y), kept.pixelColor(x, y), 2),
                         qPrintable(QStringLiteral("at opacity %1, pixel %2, %3").arg(opacity).arg(x).arg(y)));
        }
    }
}

void TestStoriesScenes::reduceMotionIsStill_data()
{
    QTest::addColumn<IntroStory>("story");
    for (IntroStory story : introStory::all) {
        if (story != IntroStory::connect)
            QTest::newRow(qPrintable(introStory::captionWord(story))) << story;
    }
}

// Under reduce motion a scene shows its final picture from the first frame and never moves.
void TestStoriesScenes::reduceMotionIsStill()
{
    QFETCH(IntroStory, story);
    const QImage first = render(story, 0, false, true);
    QCOMPARE(render(story, 2.7, false, true), first);
    QCOMPARE(render(story, 6, false, true), first);
    QVERIFY(first != glowOnly(false));
}

void TestStoriesScenes::scaleZeroAndTinyFramesDrawNothing()
{
    for (IntroStory story : introStory::all) {
        for (const QRectF& frame : {QRectF(0, 0, 0, 0), QRectF(0, 0, 0, 500), QRectF(0, 0, 300, 0), QRectF(0, 0, 1, 1)}) {
            for (double t : {0.0, 2.9, 6.0}) {
                const QImage image = render(story, t, true, false, frame, std::nullopt, false);
                QImage empty = kitCanvas(frame.size().expandedTo(QSizeF(1, 1)), 2);
                QVERIFY2(image == empty, qPrintable(introStory::captionWord(story)));
            }
        }
        // A narrow band keeps the floor scale: drawn, clipped to the frame, no crash.
        render(story, 3, false, false, QRectF(0, 0, 3, 20), StoryDrawingSpace {5, 6});
    }
}

void TestStoriesScenes::connectShieldConnects()
{
    QCOMPARE(ConnectStoryScene::connectedRim(0), 0.0);
    QCOMPARE(ConnectStoryScene::connectedRim(2.0), 1.0);
    QVERIFY(ConnectStoryScene::connectedRim(2.59) < 0.32);
    QCOMPARE(ConnectStoryScene::connectedRim(2.6), 1.0);
    QCOMPARE(ConnectStoryScene::press(1.5, true), 0.0);
    QVERIFY(ConnectStoryScene::press(1.45, false) > 0.05);
    // Somewhere on the shield's rim the disconnected look gives way to the connected one.
    const double half = 115 * scale();
    for (bool dark : {false, true}) {
        const QImage start = render(IntroStory::connect, 0, dark);
        const QImage end = render(IntroStory::connect, 6, dark);
        bool changed = false;
        for (double r = 0.7; r < 1.0 && !changed; r += 0.02) {
            for (int a = 0; a < 36 && !changed; ++a)
                changed = !kitNear(kitPixel(start, storykit::polar(center(), half * r, a * storykit::pi / 18)),
                                   kitPixel(end, storykit::polar(center(), half * r, a * storykit::pi / 18)), 30);
        }
        QVERIFY(changed);
    }
}

void TestStoriesScenes::countriesFlagsPopInAndTurn()
{
    const QImage glow = glowOnly(false);
    const auto first = CountriesStoryScene::flag(inputs(0), false, 0);
    QCOMPARE(first.center, center() + QPointF(0, -100 * scale()));
    QCOMPARE(first.appear, 0.0);
    QVERIFY(!differs(render(IntroStory::locations, 0, false), glow, first.center));
    const QImage later = render(IntroStory::locations, 1.25, false);
    for (int i = 0; i < 16; ++i)
        QVERIFY(differs(later, glow, CountriesStoryScene::flag(inputs(1.25), true, i).center, 6));
    QCOMPARE(CountriesStoryScene::flag(inputs(1.25), true, 15).appear, 1.0);
    // The inner ring turns clockwise, the outer one the other way; not under reduce motion.
    QVERIFY(CountriesStoryScene::flag(inputs(6), false, 0).center.x() > first.center.x());
    QVERIFY(CountriesStoryScene::flag(inputs(6), true, 0).center.x()
            < CountriesStoryScene::flag(inputs(0), true, 0).center.x());
    QCOMPARE(CountriesStoryScene::flag(inputs(6, true), false, 0).center, first.center);
    QCOMPARE(CountriesStoryScene::regionCode(QStringLiteral("United_Kingdom")), QStringLiteral("gb"));
}

void TestStoriesScenes::stealthCardCrossesTheWall()
{
    const double s = scale();
    const QPointF c = center();
    const auto end = StealthStoryScene::timeline(inputs(6));
    QCOMPARE(end.stealthY, c.y() - 110 * s);
    QCOMPARE(end.blockedY, c.y() + 4 * s);
    QCOMPARE(end.flip, 0.0);
    QVERIFY(StealthStoryScene::showsBack(StealthStoryScene::timeline(inputs(2.65)).flip));
    QVERIFY(!StealthStoryScene::showsBack(StealthStoryScene::timeline(inputs(2.6)).flip));
    QCOMPARE(StealthStoryScene::timeline(inputs(3.3)).window, 1.0);
    for (bool dark : {false, true}) {
        const QImage glow = glowOnly(dark);
        const QImage image = render(IntroStory::stealth, 6, dark);
        // The first app tile is lit, the wall stands left of the lanes, the card sits at the top.
        QVERIFY(bluish(kitPixel(image, c + QPointF(-93 * s - 18 * s, -172 * s))));
        QVERIFY(reddish(kitPixel(image, c + QPointF(-38 * s * 3, -64 * s))));
        QVERIFY(differs(image, glow, c + QPointF(90 * s, -110 * s)));
        QVERIFY(differs(image, glow, c + QPointF(-90 * s, 4 * s)));
        // While the card crosses, the wall has a gap at the right lane.
        const QImage crossing = render(IntroStory::stealth, 3.3, dark);
        QVERIFY(!reddish(kitPixel(crossing, c + QPointF(90 * s + 38 * s * 0.5, -40 * s))));
    }
}

void TestStoriesScenes::threatsAreBlockedAtTheRing()
{
    const double s = scale();
    const auto strike = ThreatsStoryScene::flight(inputs(1.2), 0);
    QVERIFY(std::abs(strike.distance - 155 * s) < 1e-6);
    QCOMPARE(strike.blocked, 0.0);
    QCOMPARE(ThreatsStoryScene::flight(inputs(1.35), 0).blocked, 1.0);
    QVERIFY(ThreatsStoryScene::flight(inputs(5.1), 6).opacity <= 0);
    const auto still = ThreatsStoryScene::flight(inputs(0, true), 3);
    QVERIFY(std::abs(still.distance - 155 * s) < 1e-6);
    for (bool dark : {false, true}) {
        const QImage glow = glowOnly(dark);
        const double theta = -95 * storykit::pi / 180;
        const QPointF tile = storykit::polar(center(), ThreatsStoryScene::flight(inputs(1.7), 2).distance, theta);
        // Red while flying in, gone at the end.
        QVERIFY(reddish(kitPixel(render(IntroStory::threats, 1.7, dark), tile + QPointF(-14 * s, 14 * s))));
        QVERIFY(!differs(render(IntroStory::threats, 6, dark), glow, storykit::polar(center(), 170 * s, theta)));
        // The ring is green on its top.
        QVERIFY(greenish(kitPixel(render(IntroStory::threats, 5, dark), center() + QPointF(0, -126 * s))));
    }
}

void TestStoriesScenes::breachTurnsOneTileRed()
{
    const double s = scale();
    QVERIFY(std::abs(BreachStoryScene::scanMoment(-90) - 0.8667) < 1e-3);
    QVERIFY(std::abs(BreachStoryScene::breachMoment() - 43.0 / 15) < 1e-9);
    for (bool dark : {false, true}) {
        const QImage end = render(IntroStory::breach, 6, dark);
        const auto tileAt = [&](double degrees) { return storykit::polar(center(), 128 * s, degrees * storykit::pi / 180); };
        QVERIFY(reddish(kitPixel(end, tileAt(150) + QPointF(-17 * s, 0))));
        const QColor clean = kitPixel(end, tileAt(-90) + QPointF(-17 * s, 0));
        QVERIFY(!reddish(clean));
        QVERIFY(kitNear(clean, storykit::surface(dark), 20));
        // Before the beam reaches it, the breached tile is plain.
        QVERIFY(!reddish(kitPixel(render(IntroStory::breach, 2.5, dark), tileAt(150) + QPointF(-17 * s, 0))));
    }
}

void TestStoriesScenes::devicesConnectAndCount()
{
    QCOMPARE(DevicesStoryScene::connectedCount(0.69), 0);
    QCOMPARE(DevicesStoryScene::connectedCount(0.7), 1);
    QCOMPARE(DevicesStoryScene::connectedCount(3.13), 10);
    const QPointF slot0 = DevicesStoryScene::slot(inputs(0, true), 0);
    const QPointF expected = storykit::polar(center(), 134 * scale(), -0.4 * storykit::pi);
    QVERIFY(std::abs(slot0.x() - expected.x()) < 1e-9 && std::abs(slot0.y() - expected.y()) < 1e-9);
    for (bool dark : {false, true}) {
        const QImage glow = glowOnly(dark);
        // A lit phone screen in the first slot at the end; nothing there before it appears.
        QVERIFY(bluish(kitPixel(render(IntroStory::devices, 6, dark), DevicesStoryScene::slot(inputs(6), 0))));
        QVERIFY(!differs(render(IntroStory::devices, 0.25, dark), glow, DevicesStoryScene::slot(inputs(0.25), 0)));
    }
}

void TestStoriesScenes::sinceCounters()
{
    QCOMPARE(SinceStoryScene::totalPeople(), 48);
    QCOMPARE(SinceStoryScene::countText(3.6), SinceStoryScene::formatCount(1000000));
    QCOMPARE(SinceStoryScene::countText(3.601), SinceStoryScene::formatCount(1000000) + QStringLiteral("+"));
    QCOMPARE(SinceStoryScene::countText(0), QStringLiteral("0"));
    // The counters keep their width as they count: every digit takes the widest digit's cell.
    const QFontMetricsF oswald(design::Font::custom(QStringLiteral("Oswald-Medium"), 19));
    QVERIFY(oswald.horizontalAdvance(QStringLiteral("111")) < oswald.horizontalAdvance(QStringLiteral("888")));
    QCOMPARE(ui::FiguresLabel::width(oswald, QStringLiteral("111,111")), ui::FiguresLabel::width(oswald, QStringLiteral("888,888")));
    QVERIFY(ui::FiguresLabel::width(oswald, QStringLiteral("8")) >= oswald.horizontalAdvance(QStringLiteral("8")));
    QCOMPARE(SinceStoryScene::yearText(2.0, 2025), QStringLiteral("2018"));
    QCOMPARE(SinceStoryScene::yearText(8, 2009), QStringLiteral("2010"));
    QVERIFY(!SinceStoryScene::formatYear(2026).contains(QLatin1Char(',')));
    // The year chip reads the clock's year.
    platform::ScopedFakeClock clock;
    clock.clock.setNow(QDateTime(QDate(2031, 5, 1), QTime(12, 0), Qt::UTC));
    QCOMPARE(SinceStoryScene::yearText(8, platform::Clock::shared().now().date().year()), QStringLiteral("2031"));
    for (bool dark : {false, true}) {
        const QImage end = render(IntroStory::since2010, 6, dark);
        const double s = scale();
        // The user chip is white with a green edge in both themes.
        QVERIFY(kitNear(kitPixel(end, center() + QPointF(-54 * s, 58 * s)), Qt::white, 6));
        QVERIFY(greenish(kitPixel(end, center() + QPointF(0, 58 * s + 16 * s))));
    }
}

void TestStoriesScenes::quantumPillSwitchesOn()
{
    QCOMPARE(QuantumStoryScene::impact(3.34), 1.0);
    QCOMPARE(QuantumStoryScene::impact(2.0), 0.0);
    const double s = scale();
    for (bool dark : {false, true}) {
        const QImage glow = glowOnly(dark);
        const QImage end = render(IntroStory::quantum, 6, dark);
        const QPointF trackLeft = center() + QPointF(155 * s - 14 * s - 46 * s + 6 * s, 154 * s);
        QVERIFY(greenish(kitPixel(end, trackLeft)));
        QVERIFY(!greenish(kitPixel(render(IntroStory::quantum, 4.8, dark), trackLeft)));
        QVERIFY(!differs(render(IntroStory::quantum, 4.2, dark), glow, center() + QPointF(-140 * s, 154 * s)));
        // The line joins the emblem and the server tile.
        QVERIFY(greenish(kitPixel(end, center() + QPointF(0, -125 * s))));
    }
}

void TestStoriesScenes::contactSheets()
{
    for (bool dark : {false, true}) {
        for (IntroStory story : introStory::all) {
            QImage sheet = kitCanvas(QSizeF(kFrame.width() * 3, kFrame.height()), 2);
            QPainter painter(&sheet);
            for (int i = 0; i < 3; ++i) {
                painter.drawImage(QPointF(kFrame.width() * i, 0), render(story, std::array {0.6, 3.0, 6.0}[size_t(i)], dark));
            }
            painter.end();
            QVERIFY(saveRenderImage(sheet, QStringLiteral("stories-scene-%1-%2")
                                               .arg(introStory::captionWord(story), dark ? "dark" : "light")));
        }
    }
}

QTEST_MAIN(TestStoriesScenes)
#include "tst_stories_scenes.moc"
