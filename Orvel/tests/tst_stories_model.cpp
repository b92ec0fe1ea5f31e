// The intro stories' values: the clock (progress, pause, jumps, an empty clock), the scale rule
// and drawing space, the shared timing curves, the caption keys and the learn-more link.
#include <stories/IntroStory.h>
#include <stories/IntroStoryScene.h>
#include <stories/StoriesScreen.h>
#include <stories/StoryClock.h>
#include <stories/StoryChipBackground.h>
#include <stories/StoryEmblem.h>
#include <stories/StoryGlowBackground.h>
#include <stories/StoryMetrics.h>

#include <support/KitThemes.h>

#include <Colors.h>

#include <devices/DeviceUserCode.h>

#include <QPainter>
#include <QUrlQuery>
#include <QtTest>

#include <cmath>

namespace {

// Every moment in these tests is given as an offset from this fixed UTC time, so no result depends
// on the wall clock or the local time zone.
const QDateTime kStart(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Turns seconds after kStart into a moment. A negative value gives an earlier one: at(-2) is
// 11:59:58.
QDateTime at(double seconds)
{
    // QDateTime holds whole milliseconds. Rounding keeps a product that lands just under a whole
    // number from losing one, as a plain cast would.
    return kStart.addMSecs(qint64(std::llround(seconds * 1000)));
}

// Builds a clock that started at kStart. The count, duration and shows fields keep their defaults,
// and the expected values below rest on these: eight stories of six seconds each, with shows at 0.
StoryClock clockAt(qint64 index, std::optional<double> pausedAt = std::nullopt)
{
    StoryClock clock;
    clock.index = index;
    clock.startedAt = kStart;
    if (pausedAt)
        clock.pausedAt = at(*pausedAt);
    return clock;
}

} // namespace

// QtTest runs each private slot as a test, but a slot ending in _data only supplies the rows for
// the slot with the same name before the suffix.
class TestStoriesModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressAndRemaining_data();
    void progressAndRemaining();
    void pauseKeepsTheFirstMoment();
    void jumpsClampAndRestart();
    void emptyClockNeverDividesByZero();
    void equalityCountsEveryField();
    void captionKeysAndAnalyticsStories();
    void scaleRule_data();
    void scaleRule();
    void drawingSpaceAndStageCentre();
    void timingCurves();
    void sharedPieces();
    void learnMoreLink_data();
    void learnMoreLink();
    void learnMoreQuery();
    void bodySizeAndPadding();
};

// Each row reads a clock that shows story 2. The column names and types must match the QFETCH
// lines in progressAndRemaining().
void TestStoriesModel::progressAndRemaining_data()
{
    QTest::addColumn<std::optional<double>>("pausedAt");
    QTest::addColumn<qint64>("bar");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("progress");
    QTest::addColumn<std::optional<double>>("remaining");
    // The empty optional serves two columns: in the first it means the clock is not paused, in the
    // last that no remaining time is expected.
    const std::optional<double> playing;
    QTest::newRow("at the start") << playing << qint64(2) << 0.0 << 0.0 << std::optional(6.0);
    QTest::newRow("halfway") << playing << qint64(2) << 3.0 << 0.5 << std::optional(3.0);
    QTest::newRow("at the end") << playing << qint64(2) << 6.0 << 1.0 << std::optional(0.0);
    QTest::newRow("past the end") << playing << qint64(2) << 9.0 << 1.0 << std::optional(0.0);
    // Elapsed time stops at zero, so a start two seconds ahead leaves 6 s, not 8.
    QTest::newRow("started in the future") << playing << qint64(2) << -2.0 << 0.0 << std::optional(6.0);
    // The bar column affects progress only. Bar 1 is full because story 2 is showing, while the
    // remaining 5 s belong to story 2 itself.
    QTest::newRow("passed story") << playing << qint64(1) << 1.0 << 1.0 << std::optional(5.0);
    QTest::newRow("later story") << playing << qint64(3) << 1.0 << 0.0 << std::optional(5.0);
    // A paused clock reads as of the pause: 2 of 6 seconds, although three more have passed. It
    // reports no remaining time at all, rather than the 4 s that are left.
    QTest::newRow("paused at 2 s, read at 5 s") << std::optional(2.0) << qint64(2) << 5.0 << (2.0 / 6) << playing;
}

void TestStoriesModel::progressAndRemaining()
{
    QFETCH(std::optional<double>, pausedAt);
    QFETCH(qint64, bar);
    QFETCH(double, now);
    QFETCH(double, progress);
    QFETCH(std::optional<double>, remaining);
    const StoryClock clock = clockAt(2, pausedAt);
    QCOMPARE(clock.isPaused(), pausedAt.has_value());
    // qFuzzyCompare is a relative comparison and does not work when a value is 0, so 1 is added to
    // both sides.
    QVERIFY(qFuzzyCompare(1 + clock.progress(bar, at(now)), 1 + progress));
    QCOMPARE(clock.remaining(at(now)), remaining);
    // elapsed() takes no bar and describes the story showing, so only rows for bar 2 can be
    // checked. Progress times 6 gives seconds: 0.5 becomes 3. The row read at 9 s expects 6, so
    // elapsed time is capped at the duration too.
    if (bar == 2)
        QVERIFY(qFuzzyCompare(1 + clock.elapsed(at(now)), 1 + progress * 6));
}

void TestStoriesModel::pauseKeepsTheFirstMoment()
{
    StoryClock clock = clockAt(0);
    clock.pause(at(2));
    clock.pause(at(4));
    // The second pause must not move the moment to 4 s, or the time between the two calls would
    // count as played.
    QCOMPARE(clock.pausedAt, std::optional(at(2)));
    // Resuming at 10 s continues from 2 s: four seconds are left.
    clock.resume(at(10));
    QVERIFY(!clock.isPaused());
    QCOMPARE(clock.remaining(at(10)), std::optional(4.0));
}

void TestStoriesModel::jumpsClampAndRestart()
{
    StoryClock clock = clockAt(3);
    clock.jump(-1, at(1));
    // Below the range, the index is clamped to the first story instead of wrapping to the last.
    QCOMPARE(clock.index, 0);
    clock.jump(8, at(2));
    QCOMPARE(clock.index, 7);
    // Both jumps count, even though each target was clamped.
    QCOMPARE(clock.shows, 2);
    QCOMPARE(clock.nextIndex(), 0); // the last story wraps to the first
    // A jump to the story showing restarts it.
    clock.jump(7, at(5));
    // The index is still 7, so the restart shows only in the new shows value and the new start.
    QCOMPARE(clock.shows, 3);
    QCOMPARE(clock.startedAt, at(5));
    // While paused a jump stays paused, at the new story's start.
    clock.pause(at(6));
    clock.jump(2, at(7));
    QCOMPARE(clock.pausedAt, std::optional(at(7)));
    // The start and the pause both moved to 7 s, so nothing has elapsed however late the clock is
    // read.
    QCOMPARE(clock.progress(2, at(20)), 0.0);
}

void TestStoriesModel::emptyClockNeverDividesByZero()
{
    StoryClock clock = clockAt(0);
    clock.count = 0;
    clock.duration = 0;
    // With no stories, a wrap by remainder would divide by zero, so nextIndex() has to answer 0 on
    // its own.
    QCOMPARE(clock.nextIndex(), 0);
    clock.jump(clock.nextIndex(), at(1));
    // Here the highest valid index would be -1. The jump must still end at 0, not at a negative
    // index.
    QCOMPARE(clock.index, 0);
    // A zero duration gives 0 progress instead of a division by zero.
    QCOMPARE(clock.progress(0, at(3)), 0.0);
    QCOMPARE(introStory::atIndex(clock.index), IntroStory::connect);
    // atIndex() falls back to the first story for an index out of range, while fromIndex() reports
    // it as nullopt.
    QCOMPARE(introStory::atIndex(42), IntroStory::connect);
    QCOMPARE(introStory::fromIndex(-1), std::nullopt);
}

void TestStoriesModel::equalityCountsEveryField()
{
    StoryClock a = clockAt(1);
    StoryClock b = a;
    QCOMPARE(a, b);
    b.shows = 1;
    QVERIFY(a != b);
    // Starting again from a copy makes pausedAt the only difference in the last check.
    b = a;
    b.pausedAt = kStart;
    QVERIFY(a != b);
}

void TestStoriesModel::captionKeysAndAnalyticsStories()
{
    QCOMPARE(introStory::titleKey(IntroStory::connect), QStringLiteral("story_connect_title"));
    // The key says "since", not the enumerator's name since2010, so keys can't be built from
    // enumerator names alone.
    QCOMPARE(introStory::bodyKey(IntroStory::since2010), QStringLiteral("story_since_body"));
    QCOMPARE(introStory::analyticsStory(IntroStory::since2010), analytics::AnalyticsIntroStory::since2010);
    QCOMPARE(introStory::analyticsStory(IntroStory::locations), analytics::AnalyticsIntroStory::locations);
    // Each story's enum value must also be its index, because the clock holds a plain number that
    // is turned back into a story.
    for (IntroStory story : introStory::all)
        QCOMPARE(introStory::fromIndex(qint64(story)), std::optional(story));
}

void TestStoriesModel::scaleRule_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<std::optional<StoryDrawingSpace>>("band");
    QTest::addColumn<double>("scale");
    const std::optional<StoryDrawingSpace> none;
    QTest::newRow("402 x 874") << QSizeF(402, 874) << none << 1.0;
    QTest::newRow("1000 x 800") << QSizeF(1000, 800) << none << 800.0 / 874;
    QTest::newRow("band 390") << QSizeF(600, 900) << std::optional(StoryDrawingSpace {100, 490}) << 1.0;
    QTest::newRow("band 100: floor") << QSizeF(600, 900) << std::optional(StoryDrawingSpace {100, 200}) << 0.45;
    // 200 / 874 is about 0.23. It stays below 0.45 because the floor applies only when there is a
    // band.
    QTest::newRow("402 x 200: no floor") << QSizeF(402, 200) << none << 200.0 / 874;
    QTest::newRow("zero size") << QSizeF(0, 0) << none << 0.0;
}

void TestStoriesModel::scaleRule()
{
    QFETCH(QSizeF, size);
    QFETCH(std::optional<StoryDrawingSpace>, band);
    QFETCH(double, scale);
    QVERIFY(qFuzzyCompare(1 + StoryMetrics {size, band}.scale(), 1 + scale));
}

void TestStoriesModel::drawingSpaceAndStageCentre()
{
    QCOMPARE(StoryMetrics::drawingSpaceBetween(100, 130), std::nullopt); // 112 ... 106 is no band
    QCOMPARE(StoryMetrics::drawingSpaceBetween(std::nullopt, 500), std::nullopt);
    // The band starts 12 below the upper limit and ends 24 above the lower one: 61 + 12 = 73 and
    // 482 - 24 = 458.
    const auto band = StoryMetrics::drawingSpaceBetween(61, 482);
    QVERIFY(band);
    QCOMPARE(band->lower, 73.0);
    QCOMPARE(band->upper, 458.0);
    // Without a band the centre lies at 37% of the height: 700 * 0.37 = 259. The extra parentheses
    // keep the macro from splitting its arguments at the commas inside the braces.
    QCOMPARE((StoryMetrics {QSizeF(400, 700), std::nullopt}.stageCenter()), QPointF(200, 259));
    QCOMPARE((StoryMetrics {QSizeF(400, 700), band}.stageCenter()), QPointF(200, (73.0 + 458) / 2));
    // The frame moves the band into its own space.
    const StoryMetrics framed = IntroStoryScene::metrics(QRectF(24, 50, 352, 600), band);
    QCOMPARE(framed.size, QSizeF(352, 600));
    // The frame's top is at 50, so the band's 73 becomes 23.
    QCOMPARE(framed.drawingSpace->lower, 23.0);
}

void TestStoriesModel::timingCurves()
{
    QCOMPARE(smoothstep(0, 1, -1), 0.0);
    QCOMPARE(smoothstep(0, 1, 0.5), 0.5);
    QCOMPARE(smoothstep(0, 1, 2), 1.0);
    QCOMPARE(smoothstep(1, 1, 0.99), 0.0); // equal edges: a step
    QCOMPARE(smoothstep(1, 1, 1), 1.0);
    // Reversed edges also act as a step. The usual formula would give (1.5 - 2) / (1 - 2) = 0.5
    // here, and so a result of 0.5.
    QCOMPARE(smoothstep(2, 1, 1.5), 1.0);
    // The pulse rises quickly around its moment and fades slowly: nothing at 2.96, full at 3.04,
    // partly faded at 3.2 and gone at 3.45.
    QCOMPARE(storyPulse(2.96, 3), 0.0);
    QCOMPARE(storyPulse(3.04, 3), 1.0);
    QCOMPARE(storyPulse(3.45, 3), 0.0);
    QVERIFY(storyPulse(3.2, 3) > 0 && storyPulse(3.2, 3) < 1);
    QCOMPARE(storyAppTiles()[2].from, QColor(101, 132, 240));
}

void TestStoriesModel::sharedPieces()
{
    const StoryMetrics metrics {QSizeF(200, 300), std::nullopt};
    // The glow: the night base in the dark, the light base at the bottom corner in the light;
    // nothing at all under a container's own background.
    for (bool dark : {false, true}) {
        QImage glow = kitCanvas(metrics.size, 2);
        QPainter painter(&glow);
        StoryGlowBackground::draw(painter, metrics, StoryTheme {dark, true});
        // The painter must finish before the image is read. The same holds for each painter below.
        painter.end();
        const QColor base = dark ? StoryColors::night() : design::Color::orvelWhite2().resolve(std::nullopt);
        QVERIFY(kitNear(kitPixel(glow, {2, 298}), base, 6));
        QVERIFY(!kitNear(kitPixel(glow, {30, 2}), base, 20)); // the first glow in the top left
        QImage clear = kitCanvas(metrics.size, 2);
        QPainter over(&clear);
        StoryGlowBackground::draw(over, metrics, StoryTheme {dark, false});
        over.end();
        // An untouched canvas is the reference, so a single painted pixel would fail the check.
        QCOMPARE(clear, kitCanvas(metrics.size, 2));
    }
    // The chip: its fill inside, a green edge.
    for (bool dark : {false, true}) {
        QImage chip = kitCanvas(QSizeF(80, 30), 2);
        QPainter painter(&chip);
        StoryChipBackground::draw(painter, QRectF(0, 0, 80, 30), 2, StoryTheme {dark, false});
        painter.end();
        const QColor green = design::Color::orvelGreen2().resolve(std::nullopt);
        QVERIFY(kitNear(kitPixel(chip, {40, 1}), green, 40));
        const QColor inside = kitPixel(chip, {40, 15});
        // The dark fill is checked by range: clearly greener than the night base, with little red.
        // The light fill must be exactly opaque white.
        QVERIFY(dark ? inside.green() > StoryColors::night().green() + 10 && inside.red() < 40 : inside == QColor(Qt::white));
        QCOMPARE(kitPixel(chip, {1, 1}).alpha(), 0); // outside the capsule's corner
    }
    // The emblem fills its square around the centre; a side below a point draws nothing.
    QImage emblem = kitCanvas(QSizeF(100, 100), 2);
    QPainter painter(&emblem);
    StoryEmblem::draw(painter, QPointF(50, 50), 80, StoryTheme {}, 0, true);
    // The centre lies outside the first emblem, which spans 10 to 90, so the check at {5, 5} sees
    // only this call.
    StoryEmblem::draw(painter, QPointF(5, 5), 0.5, StoryTheme {}, 0, true);
    painter.end();
    QCOMPARE(kitPixel(emblem, {50, 50}).alpha(), 255);
    QCOMPARE(kitPixel(emblem, {5, 5}).alpha(), 0);
    QCOMPARE(kitPixel(emblem, {95, 50}).alpha(), 0);
}

// The path depends on the language part alone, so de-CH gives /de/. Some paths differ from the
// language code, such as uk to /ua/. English, languages without a path of their own, and no
// language lead to the root.
void TestStoriesModel::learnMoreLink_data()
{
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<QString>("path");
    QTest::newRow("de-CH") << std::optional<QString>(QStringLiteral("de-CH")) << "/de/";
    QTest::newRow("zh-Hans") << std::optional<QString>(QStringLiteral("zh-Hans")) << "/cn/";
    QTest::newRow("uk") << std::optional<QString>(QStringLiteral("uk")) << "/ua/";
    QTest::newRow("ja") << std::optional<QString>(QStringLiteral("ja")) << "/jp/";
    QTest::newRow("cs") << std::optional<QString>(QStringLiteral("cs")) << "/cz/";
    QTest::newRow("en-GB") << std::optional<QString>(QStringLiteral("en-GB")) << "/";
    QTest::newRow("EN") << std::optional<QString>(QStringLiteral("EN")) << "/";
    QTest::newRow("pt-BR") << std::optional<QString>(QStringLiteral("pt-BR")) << "/";
    QTest::newRow("x") << std::optional<QString>(QStringLiteral("x")) << "/";
    QTest::newRow("none") << std::optional<QString>() << "/";
}

void TestStoriesModel::learnMoreLink()
{
    QFETCH(std::optional<QString>, language);
    QFETCH(QString, path);
    const QUrl url = StoriesScreen::learnMoreURL(language, std::nullopt);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), DeviceUserCode::siteHost());
    QCOMPARE(url.path(), path);
}

void TestStoriesModel::learnMoreQuery()
{
    using Items = QList<QPair<QString, QString>>;
    // The lists are compared in order, so the order of the query items matters as well as their
    // values.
    const Items fixed {{"utm_source", "mac-direct"}, {"utm_medium", "app"}, {"utm_campaign", "stories-learn-more"},
                       {"src", "mac-app"}};
    QCOMPARE(QUrlQuery(StoriesScreen::learnMoreURL(QStringLiteral("fr"), std::nullopt)).queryItems(), fixed);
    const QUrl withStore = StoriesScreen::learnMoreURL(QStringLiteral("fr"), QStringLiteral("FRA"));
    QCOMPARE(QUrlQuery(withStore).queryItems(), (fixed + Items {{"storefront", "FRA"}}));
    // A storefront cannot add items or change the address.
    const QUrl odd = StoriesScreen::learnMoreURL(std::nullopt, QStringLiteral("X&src=evil#frag"));
    QCOMPARE(odd.fragment(), QString());
    QCOMPARE(QUrlQuery(odd).queryItemValue(QStringLiteral("src")), QStringLiteral("mac-app"));
    // FullyDecoded is needed because the default form may leave delimiters such as & and #
    // percent-encoded.
    QCOMPARE(QUrlQuery(odd).queryItemValue(QStringLiteral("storefront"), QUrl::FullyDecoded), QStringLiteral("X&src=evil#frag"));
}

void TestStoriesModel::bodySizeAndPadding()
{
    QCOMPARE(StoriesScreen::bodyFontSize(QSizeF(600, 740)), 15);
    QCOMPARE(StoriesScreen::bodyFontSize(QSizeF(1000, 800)), 20);
    // Height alone does not decide: this window is taller than the one above but narrower, and
    // gets a smaller size.
    QCOMPARE(StoriesScreen::bodyFontSize(QSizeF(650, 900)), 17);
    QCOMPARE(StoriesScreen::actionBottomPadding(StoriesScreen::Actions {true, false, std::nullopt}), 32.0);
    // With neither flag set, the padding grows by 30. Either flag alone brings it back to 32.
    QCOMPARE(StoriesScreen::actionBottomPadding(StoriesScreen::Actions {false, false, std::nullopt}), 62.0);
    QCOMPARE(StoriesScreen::actionBottomPadding(StoriesScreen::Actions {false, true, std::nullopt}), 32.0);
}

// QTEST_MAIN supplies main() and the application object. The moc file is included after it because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestStoriesModel)
#include "tst_stories_model.moc"
