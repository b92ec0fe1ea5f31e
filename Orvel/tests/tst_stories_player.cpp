// The intro story player on the fake clock: six seconds a story and round again, every story
// reported once in order, pausing while the pointer holds and while the window is hidden (with
// the same time left afterwards), taps, swipes, arrow keys and the caption's adjust actions
// through real events, Return and the learn-more pill, the drawing space, and renders of the
// page light and dark at the start and middle of a story (build/Orvel/renders/stories-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/ScreenRender.h"

#include "resources/L10n.h"
#include "stories/IntroStoryScene.h"
#include "stories/StoriesScreen.h"
#include "stories/StoryTapZone.h"
#include "stories/StoryTheme.h"
#include "ui/StyledButton.h"

#include <Colors.h>
#include <Fonts.h>

#include <QAccessible>
#include <QtTest>

using namespace appmodeltest;

namespace {

// The tests do their arithmetic from this size. A third of the width is 133.33, and a pill with
// its bottom edge 32 points above the page's ends at 668.
constexpr QSize kPage(400, 700);

// A page in a window of its own, shown; the clock is the fixture's fake one.
struct Player {
    // The order of these members matters. They are destroyed in reverse, so the window and the
    // screen parented to it go before the themes and the fixture that made the model. The screen's
    // callbacks capture this object, so it has to stay where it was built.
    Fixture f;
    KitThemes themes;
    QWidget window;
    StoriesScreen* screen = nullptr;
    int logins = 0;
    QList<QUrl> opened;

    explicit Player(StoriesScreen::Options options = StoriesScreen::Options(), bool dark = false)
    {
        AppModel& model = f.make();
        // A test builds its clock before the fixture's fake clock exists, so the start is stamped
        // here, once that clock runs. Without it the first story's played time would not count
        // from the fake now.
        if (options.clock)
            options.clock->startedAt = platform::Clock::shared().now();
        // Links land in a list instead of a browser, so a test can count them and look inside
        // them.
        options.openURL = [this](const QUrl& url) { opened << url; };
        // Fixed to off, so that stories move in these tests whatever the machine is set to.
        options.reduceMotion = [] { return false; };
        window.resize(kPage);
        screen = new StoriesScreen(model, themes(dark), [this] { ++logins; }, std::move(options), &window);
        screen->resize(kPage);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        f.settle();
    }

    void advance(int ms) { f.advance(ms); }
    qint64 index() const { return screen->clock().index; }
    // Picks the story reports out of everything the spy recorded, in the order they came. The
    // reported index counts from one, so the story at clock index 0 appears as 1. A report with a
    // missing or non-integer index becomes -1, which makes a comparison fail visibly rather than
    // drop the entry.
    QList<qint64> reportedIndexes() const
    {
        QList<qint64> indexes;
        for (const auto& reported : f.spy->events()) {
            if (reported.event == analytics::AnalyticsEvent::introStoryViewed)
                indexes << reported.parameters->value(QStringLiteral("index")).intValue().value_or(-1);
        }
        return indexes;
    }
    // Events go straight to the screen widget in its own coordinates, and toPoint rounds to whole
    // pixels. A press at x 133.73 therefore arrives at 134.
    void press(QPointF at) { QTest::mousePress(screen, Qt::LeftButton, {}, at.toPoint()); }
    void release(QPointF at) { QTest::mouseRelease(screen, Qt::LeftButton, {}, at.toPoint()); }
};

// A clock at a story; the player starts it at its fake clock's now.
StoryClock startingAt(qint64 index)
{
    StoryClock clock;
    clock.index = index;
    return clock;
}

} // namespace

// QtTest runs initTestCase first and then the tests in declared order. A slot ending in _data only
// supplies rows, and the test it is named for runs once per row. Each run builds its own Player,
// so clock, reports and logins start anew.
class TestStoriesPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void playsSixSecondsEachAndWraps();
    void holdingPausesWithoutMoving();
    void hiddenWindowFreezesAndKeepsTheTimeLeft();
    void tapsAndSwipes_data();
    void tapsAndSwipes();
    void arrowKeys();
    void captionForAssistiveTechnology();
    void tapAreasForAssistiveTechnology();
    void returnAndThePillSignIn();
    void learnMoreOpensOnlyOnClick();
    void drawingSpaceFollowsTheLayout();
    void scenesStayInTheRepaintedArea();
    void renders_data();
    void renders();
};

void TestStoriesPlayer::initTestCase()
{
    // Sends the standard writable locations to test folders, so a run leaves the user's own
    // settings and data alone.
    QStandardPaths::setTestModeEnabled(true);
    design::Fonts::registerBundledFonts();
}

void TestStoriesPlayer::playsSixSecondsEachAndWraps()
{
    Player p;
    QCOMPARE(p.index(), 0);
    QCOMPARE(p.reportedIndexes(), QList<qint64> {1});
    QVERIFY(p.screen->frames().isTicking());
    QVERIFY(p.screen->frames().intervalMs() >= 33); // at most 30 frames a second
    // The change falls exactly at 6000 ms: one millisecond earlier the first story is still up.
    p.advance(5999);
    QCOMPARE(p.index(), 0);
    p.advance(1);
    QCOMPARE(p.index(), 1);
    // From the start of story 1, 35,999 ms is one short of six whole stories, so the clock stands
    // at the very end of story 6. One jump crosses five changes, and the report list below shows
    // that none of them was skipped.
    p.advance(6 * 6000 - 1);
    QCOMPARE(p.index(), 6);
    p.advance(1);
    QCOMPARE(p.index(), 7);
    // Just before the wrap: seven bars full, the last one nearly.
    p.advance(5900);
    // Story 7 has played 5900 of 6000 ms here, about 0.983. The same moment is used again after
    // the wrap, where bar 1 is empty because its story lies ahead of the current one, whatever the
    // time.
    const QDateTime now = platform::Clock::shared().now();
    for (qint64 i = 0; i < 7; ++i)
        QCOMPARE(p.screen->clock().progress(i, now), 1.0);
    QVERIFY(p.screen->clock().progress(7, now) > 0.98);
    p.advance(100);
    QCOMPARE(p.index(), 0);
    QCOMPARE(p.screen->clock().progress(1, now), 0.0);
    p.advance(6000);
    QCOMPARE(p.index(), 1);
    // Every story once, in order; wrapping reports nothing again.
    QCOMPARE(p.reportedIndexes(), (QList<qint64> {1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(p.f.last(analytics::AnalyticsEvent::introStoryViewed)->value(QStringLiteral("story")).stringValue(),
             std::optional<QString>(QStringLiteral("since_2010")));
}

void TestStoriesPlayer::holdingPausesWithoutMoving()
{
    Player p;
    p.advance(1000);
    // The point is in the right two thirds, where a short tap would go to the next story, so an
    // unchanged index shows that the hold was not taken for a tap.
    p.press({300, 300});
    QVERIFY(p.screen->isHolding());
    QVERIFY(p.screen->clock().isPaused());
    QVERIFY(!p.screen->frames().isTicking()); // a held page draws nothing
    p.advance(10000);
    QCOMPARE(p.index(), 0);
    QCOMPARE(p.screen->sceneTime(), 1.0);
    p.release({300, 300}); // held far longer than a tap: only the pause
    QVERIFY(!p.screen->clock().isPaused());
    QCOMPARE(p.index(), 0);
    QCOMPARE(p.screen->clock().shows, 0);
    // One second was played before the hold, so five remain. The ten seconds held count for
    // nothing.
    p.advance(4999);
    QCOMPARE(p.index(), 0);
    p.advance(1);
    QCOMPARE(p.index(), 1);
}

void TestStoriesPlayer::hiddenWindowFreezesAndKeepsTheTimeLeft()
{
    Player p;
    p.advance(2000);
    p.window.hide();
    p.f.settle();
    QVERIFY(!p.screen->windowVisible());
    QVERIFY(p.screen->clock().isPaused());
    QVERIFY(!p.screen->frames().isTicking());
    QCOMPARE(p.f.clock.clock.nextDueInMs(), -1); // no wait left to wake the process
    // A minute would be ten stories on a running clock. Two seconds had been played before hiding,
    // so exactly four must remain once the window is back.
    p.advance(60000);
    QCOMPARE(p.index(), 0);
    p.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.window));
    p.f.settle();
    QVERIFY(!p.screen->clock().isPaused());
    QCOMPARE(p.screen->sceneTime(), 2.0);
    p.advance(3999);
    QCOMPARE(p.index(), 0);
    p.advance(1);
    QCOMPARE(p.index(), 1);
}

void TestStoriesPlayer::tapsAndSwipes_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    // Fake-clock time between press and release. The rows show 100 ms still counting as a tap and
    // 350 ms as a hold.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<qint64>("index");
    // The index alone can't tell a restart of the first story from nothing happening, as both
    // leave it at 0. The clock's shows count can: it is 1 after a restart and 0 when the gesture
    // was ignored.
    QTest::addColumn<qint64>("shows");
    const qreal third = kPage.width() / 3.0;
    // A drift of 5 across and 10 down is still a tap.
    QTest::newRow("tap right") << qint64(2) << QPointF(300, 300) << QPointF(305, 310) << 100 << qint64(3) << qint64(1);
    QTest::newRow("tap left third") << qint64(2) << QPointF(50, 300) << QPointF(50, 300) << 100 << qint64(1) << qint64(1);
    QTest::newRow("tap left on the first restarts it") << qint64(0) << QPointF(50, 300) << QPointF(50, 300) << 0
                                                       << qint64(0) << qint64(1);
    // The left area ends at 133.33 and this point rounds to 134, the first whole pixel clearly
    // past it.
    QTest::newRow("tap at a third goes on") << qint64(2) << QPointF(third + 0.4, 300) << QPointF(third + 0.4, 300) << 0
                                            << qint64(3) << qint64(1);
    QTest::newRow("long press") << qint64(2) << QPointF(300, 300) << QPointF(300, 300) << 350 << qint64(2) << qint64(0);
    // Moves 60 left and 10 down, which is far enough across and mostly sideways. Going on from the
    // last story wraps to the first.
    QTest::newRow("swipe left on the last") << qint64(7) << QPointF(300, 300) << QPointF(240, 310) << 200 << qint64(0)
                                            << qint64(1);
    QTest::newRow("swipe right on the first") << qint64(0) << QPointF(100, 300) << QPointF(160, 300) << 200 << qint64(0)
                                              << qint64(1);
    QTest::newRow("50 across is no swipe nor tap") << qint64(2) << QPointF(300, 300) << QPointF(250, 300) << 100
                                                   << qint64(2) << qint64(0);
    // Goes 60 across, enough for a swipe, but 70 down, so the vertical part wins. It has also
    // travelled too far for a tap.
    QTest::newRow("mostly down is no swipe") << qint64(2) << QPointF(300, 300) << QPointF(240, 370) << 100 << qint64(2)
                                             << qint64(0);
}

void TestStoriesPlayer::tapsAndSwipes()
{
    QFETCH(qint64, start);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, heldMs);
    QFETCH(qint64, index);
    QFETCH(qint64, shows);
    StoriesScreen::Options options;
    options.clock = startingAt(start);
    Player p(std::move(options));
    // No move event is sent in between, so the gesture has to be judged from the two points and
    // the time between them.
    p.press(from);
    p.advance(heldMs);
    p.release(to);
    QCOMPARE(p.index(), index);
    QCOMPARE(p.screen->clock().shows, shows);
    QVERIFY(!p.screen->clock().isPaused()); // the new story starts fresh and playing
    QCOMPARE(p.screen->sceneTime(), 0.0); // pressed at the start: the held time is not played time
}

void TestStoriesPlayer::arrowKeys()
{
    Player p;
    QWidget* focus = p.screen->loginButton();
    focus->setFocus();
    // The first key goes to the focused pill and the later ones to the window, so the arrows must
    // work wherever the focus is. Shift makes no difference.
    QTest::keyClick(focus, Qt::Key_Right);
    QCOMPARE(p.index(), 1);
    QTest::keyClick(&p.window, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(p.index(), 2);
    QTest::keyClick(&p.window, Qt::Key_Left);
    QCOMPARE(p.index(), 1);
    // Combinations with these modifiers are left alone, since they commonly belong to the system
    // or to other shortcuts.
    for (auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        QTest::keyClick(&p.window, Qt::Key_Right, modifier);
        QCOMPARE(p.index(), 1);
    }
    // Another window's keys are not the page's.
    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Right);
    QCOMPARE(p.index(), 1);
    // Right, Shift+Right and Left make three. The modified keys and the other window's key added
    // none.
    QCOMPARE(p.screen->clock().shows, 3);
}

void TestStoriesPlayer::captionForAssistiveTechnology()
{
    StoriesScreen::Options options;
    options.clock = startingAt(7);
    Player p(std::move(options));
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(p.screen->caption());
    QVERIFY(caption);
    // The name holds several lines with the title first, so only the text before the first line
    // break is compared.
    QCOMPARE(caption->text(QAccessible::Name).section(QLatin1Char('\n'), 0, 0),
             L10n(QStringLiteral("story_since_title"), StoriesScreen::tableName));
    QCOMPARE(caption->text(QAccessible::Value), QStringLiteral("8 of 8"));
    QAccessibleActionInterface* actions = caption->actionInterface();
    QVERIFY(actions);
    // The interface fetched at the start is kept throughout, so its name and value must follow the
    // story without a new query.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(p.index(), 0); // wraps
    QCOMPARE(caption->text(QAccessible::Value), QStringLiteral("1 of 8"));
    QCOMPARE(caption->text(QAccessible::Name).section(QLatin1Char('\n'), 0, 0),
             L10n(QStringLiteral("story_connect_title"), StoriesScreen::tableName));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    QCOMPARE(p.index(), 0);
    QCOMPARE(p.screen->clock().shows, 2); // restarted
    // Press is not an action of the caption: the count stays at 2, one from the wrap and one from
    // the restart.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(p.screen->clock().shows, 2);
}

// The tap areas are where a tap does what they name, named in words, and let the pointer
// through to the page (which tells taps, holds and swipes apart).
void TestStoriesPlayer::tapAreasForAssistiveTechnology()
{
    Player p;
    const struct {
        QWidget* area;
        const char* key;
    } areas[] {{p.screen->previousZone(), "story_previous"}, {p.screen->nextZone(), "story_next"},
               {p.screen->holdZone(), "story_hold"}};
    for (const auto& [area, key] : areas) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(area);
        QCOMPARE(face->text(QAccessible::Name), L10n(QString::fromLatin1(key), StoriesScreen::tableName));
        QVERIFY(!face->state().invisible);
        // childAt skips widgets that are transparent for mouse events, so null means that a press
        // here reaches the page itself.
        QCOMPARE(p.screen->childAt(area->geometry().center()), nullptr);
    }
    const int third = kPage.width() / 3;
    // QRect's right edge is the last pixel inside, hence the + 1. The left area covers 0 to 132
    // and the next begins at 133, without gap or overlap.
    QCOMPARE(p.screen->previousZone()->geometry().right() + 1, third);
    QCOMPARE(p.screen->nextZone()->geometry().left(), third);
    QCOMPARE(p.screen->nextZone()->geometry().right() + 1, kPage.width());
    QVERIFY(p.screen->nextZone()->geometry().bottom() < p.screen->loginButton()->geometry().top());
    QCOMPARE(p.screen->holdZone()->geometry(), p.screen->sceneArea());
    QCOMPARE(QAccessible::queryAccessibleInterface(p.screen->holdZone())->role(), QAccessible::CheckBox);
}

void TestStoriesPlayer::returnAndThePillSignIn()
{
    Player p;
    QCOMPARE(p.screen->loginButton()->text(), L10n(QStringLiteral("intro_login"), StoriesScreen::tableName));
    QVERIFY(!p.screen->learnMoreButton());
    // The pill sits 32 points above the bottom.
    QCOMPARE(p.screen->loginButton()->geometry().bottom() + 1, kPage.height() - 32);
    QTest::mouseClick(p.screen->loginButton(), Qt::LeftButton);
    QCOMPARE(p.logins, 1);
    QCOMPARE(p.index(), 0); // the press on the pill is not a tap on the page
    p.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    QTest::keyClick(&p.window, Qt::Key_Return);
    QCOMPARE(p.logins, 2);
}

void TestStoriesPlayer::learnMoreOpensOnlyOnClick()
{
    StoriesScreen::Options options;
    options.actions = {false, true, QStringLiteral("FRA")};
    Player p(std::move(options));
    QCOMPARE(p.screen->loginButton()->text(), L10n(QStringLiteral("loginAction")));
    QVERIFY(p.screen->learnMoreButton());
    QCOMPARE(p.screen->learnMoreButton()->geometry().bottom() + 1, kPage.height() - 32);
    QVERIFY(p.screen->loginButton()->geometry().bottom() < p.screen->learnMoreButton()->geometry().top());
    // Two whole stories go by, so neither showing the button nor changing stories may open the
    // link.
    p.advance(12000);
    QVERIFY(p.opened.isEmpty());
    QTest::mouseClick(p.screen->learnMoreButton(), Qt::LeftButton);
    QCOMPARE(p.opened.size(), 1);
    QCOMPARE(p.opened.first().scheme(), QStringLiteral("https"));
    QCOMPARE(QUrlQuery(p.opened.first()).queryItemValue(QStringLiteral("storefront")), QStringLiteral("FRA"));
    QCOMPARE(p.screen->learnMoreButton()->toolTip(), p.opened.first().host());
    QCOMPARE(p.logins, 0);
}

void TestStoriesPlayer::drawingSpaceFollowsTheLayout()
{
    Player p;
    const auto band = p.screen->drawingSpace();
    QVERIFY(band);
    // The sum is 73. The upper edge depends on the caption's height, so it is taken from the
    // laid-out caption instead.
    QCOMPARE(band->lower, 20.0 + 3 + 14 + 24 + 12);
    QCOMPARE(band->upper, p.screen->caption()->geometry().top() - 24.0);
    QCOMPARE(p.screen->caption()->geometry().bottom() + 1 + 24, p.screen->loginButton()->geometry().top());
    // A page with no room has no band.
    p.screen->resize(400, 0);
    QCOMPARE(p.screen->drawingSpace(), std::nullopt);
}

// Frames repaint the scene's area only: whatever a scene draws, at any time of its story, lies in it.
void TestStoriesPlayer::scenesStayInTheRepaintedArea()
{
    Player p;
    const QRectF frame = QRectF(p.screen->rect()).adjusted(StoriesScreen::kScenePadding, 0, -StoriesScreen::kScenePadding, 0);
    for (qint64 index = 0; index < p.screen->clock().count; ++index) {
        const QRect area = p.screen->sceneArea();
        QVERIFY(area.bottom() < p.screen->caption()->geometry().top());
        IntroStoryScene::Inputs in;
        in.story = p.screen->story();
        in.drawingSpace = p.screen->drawingSpace();
        // Dark, with the background left out. The canvas then stays transparent except where the
        // scene draws, so any alpha outside the area is a stray mark.
        in.theme = StoryTheme {true, false};
        // Steps 0 to 60 cover the six seconds in tenths. Step 61 draws the 6.0 s moment again
        // under reduce motion.
        for (int step = 0; step <= 61; ++step) {
            in.reduceMotion = step == 61;
            in.time = in.haloTime = std::min(step, 60) / 10.0;
            QImage image = kitCanvas(kPage, 2);
            QPainter painter(&image);
            IntroStoryScene::draw(painter, frame, in);
            painter.end();
            for (int y = 0; y < image.height(); ++y) {
                // The image has two pixel rows per point and bottom() is inclusive, so an area
                // ending at point 457 reaches up to row 915.
                if (y >= 2 * area.top() && y < 2 * (area.bottom() + 1))
                    continue;
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                const bool clear = std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 0; });
                if (!clear)
                    QFAIL(qPrintable(QStringLiteral("story %1 at %2 s draws on row %3, outside %4...%5")
                                         .arg(index).arg(in.time).arg(y / 2.0).arg(area.top()).arg(area.bottom())));
            }
        }
        // The area and the band are read afresh for each story, because the caption they depend on
        // changes with it.
        p.screen->showNext();
    }
}

void TestStoriesPlayer::renders_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("ms");
    QTest::newRow("light-start") << false << 0;
    QTest::newRow("light-middle") << false << 3000;
    QTest::newRow("dark-start") << true << 0;
    QTest::newRow("dark-middle") << true << 3000;
}

void TestStoriesPlayer::renders()
{
    QFETCH(bool, dark);
    QFETCH(int, ms);
    StoriesScreen::Options options;
    // Starting at the second story puts a finished, a running and an untouched bar in one picture.
    options.clock = startingAt(1);
    Player p(std::move(options), dark);
    p.advance(ms);
    QImage image = kitCanvas(kPage, 2);
    ui::Environment::setSnapshotting(p.screen, true);
    p.screen->render(&image);
    ui::Environment::setSnapshotting(p.screen, false);
    QVERIFY(saveRenderImage(image, QStringLiteral("stories-%1").arg(QString::fromLatin1(QTest::currentDataTag()))));

    const QColor ink = dark ? QColor(Qt::white) : design::Color::brandNavy().resolve(std::nullopt);
    // The bars: the first full, the second filled as far as the story played, the third empty.
    const qreal barWidth = (kPage.width() - 72 - 4 * 7) / 8.0;
    const qreal barY = 21.5;
    QVERIFY(kitNear(kitPixel(image, {36 + barWidth / 2, barY}), ink, 8));
    // The second bar starts at 77.5. After 3000 ms it is filled to 96.25, so the probe at a
    // quarter, 86.9, has ink and the one at three quarters, 105.6, has none. At 0 ms both are
    // empty.
    QCOMPARE(kitNear(kitPixel(image, {36 + barWidth + 4 + barWidth * 0.25, barY}), ink, 8), ms > 0);
    QVERIFY(!kitNear(kitPixel(image, {36 + barWidth + 4 + barWidth * 0.75, barY}), ink, 8));
    QVERIFY(!kitNear(kitPixel(image, {36 + 2 * (barWidth + 4) + barWidth / 2, barY}), ink, 8));
    // The base colour at the bottom corner, under the glows.
    const QColor base = dark ? StoryColors::night() : design::Color::orvelWhite2().resolve(std::nullopt);
    QVERIFY(kitNear(kitPixel(image, {2, kPage.height() - 2}), base, 12));
    // The logo's ink somewhere in its box.
    bool logoInk = false;
    // Looks along one row for a single matching pixel. The tolerance is wide because thin
    // antialiased strokes rarely reach the full ink colour.
    for (int x = 36; x < 36 + 104 && !logoInk; ++x)
        logoInk = kitNear(kitPixel(image, {qreal(x), 49}), ink, 40);
    QVERIFY(logoInk);
    // The caption shows the stealth story.
    QCOMPARE(p.screen->caption()->title(), L10n(QStringLiteral("story_stealth_title"), StoriesScreen::tableName));
}

QTEST_MAIN(TestStoriesPlayer)
#include "tst_stories_player.moc"
