// Mesh palettes, the drifting background (mesh and aurora looks) and its frame ticker.
#include <DesktopSettings.h>
#include <DriftingMeshBackground.h>
#include <Gradients.h>
#include <MeshRaster.h>

#include "support/Render.h"

#include <platform/Clock.h>

#include <QGraphicsOpacityEffect>
#include <QtTest>

#include <cmath>

using design::DriftingMeshBackground;
using design::MeshPalette;
using design::Ticker;
using namespace std::chrono_literals;

namespace {

// Goes through the static drawing function with an explicit time, so neither a widget nor the
// clock influences the picture.
QImage renderBackground(const MeshPalette& palette, DriftingMeshBackground::Look look, double t, QSizeF size = {400, 700},
                        qreal dpr = 1)
{
    return renderImage(size, dpr, [&](QPainter& p) {
        DriftingMeshBackground::draw(p, {palette, look, QRectF(QPointF(0, 0), size)}, t);
    });
}

// The pixel under a unit point of a rendering.
QRgb pixelAt(const QImage& image, QPointF unit)
{
    // Scales to the last pixel index and rounds to the nearest. For a width of 400, x = 0.5 gives
    // 0.5 * 399 + 0.5 = 200, and x = 1 gives 399.5, cut to 399.
    return image.pixel(std::min(image.width() - 1, int(unit.x() * (image.width() - 1) + 0.5)),
                       std::min(image.height() - 1, int(unit.y() * (image.height() - 1) + 0.5)));
}

} // namespace

// Drawing is tested through renderBackground() at chosen times, running and freezing through
// widgets whose time comes from the fake clock. That clock only moves forward and is shared by the
// tests, so they compare drift times with one another and do not expect fixed values once a
// background runs.
class TestMeshBackground : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void pointsAtZero();
    void pointsStayInTheirReach();
    void presets();
    void meshPassesThroughItsColours();
    void drawingIsDeterministic();
    void auroraFadesIntoBase();
    void blurredDiscCoverage();
    void freezeResumesFromSamePhase();
    void reduceMotionFreezes();
    void sharedTimeOrigin();
    void framesComeAtTheRateOfTheDrift();
    void tickerFollowsVisibility();
    void coveredFieldRepaintsNothing();
    void fieldUnderANestedCover_data();
    void fieldUnderANestedCover();
    void rendersToFiles();

private:
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
};

void TestMeshBackground::initTestCase()
{
    // Keeps a session bus named in the environment from supplying a reduce motion setting that
    // would freeze the backgrounds.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // One fake clock for the whole run: the shared time origin is fixed at its first use.
    m_clock = std::make_unique<platform::ScopedFakeClock>();
    m_clock->clock.advance(1000s);
}

void TestMeshBackground::cleanup()
{
    // Runs after each test, also after a failed one, so an override left on cannot freeze the
    // backgrounds of the next test.
    design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
}

void TestMeshBackground::pointsAtZero()
{
    const auto p = DriftingMeshBackground::points(0);
    // Nine points row by row, so index = 3 * row + column. Each moving coordinate is 0.5 plus a
    // reach times a sine with its own phase: the centre starts at x = 0.5 + 0.09 * sin(2), about
    // 0.582. Point 1 has phase 0 and starts at exactly 0.5.
    const QPointF expected[9] = {
        {0, 0}, {0.5, 0}, {1, 0}, {0, 0.5 + 0.06 * std::sin(1.0)},
        {0.5 + 0.09 * std::sin(2.0), 0.5 + 0.075 * std::sin(1.0)}, {1, 0.5 + 0.06 * std::sin(3.0)},
        {0, 1}, {0.5 + 0.06 * std::sin(4.0), 1}, {1, 1},
    };
    for (int i = 0; i < 9; ++i) {
        QVERIFY2(std::abs(p[size_t(i)].x() - expected[i].x()) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY2(std::abs(p[size_t(i)].y() - expected[i].y()) < 1e-6, qPrintable(QString::number(i)));
    }
}

void TestMeshBackground::pointsStayInTheirReach()
{
    // The step gives 1082 samples over 400 seconds, enough to meet the sines at many different
    // phases.
    for (double t = 0; t < 400; t += 0.37) {
        const auto p = DriftingMeshBackground::points(t);
        // Corners never move. Index 6 is in column 0 and row 2, so it must be (0, 1); index 2 must
        // be (1, 0).
        for (int corner : {0, 2, 6, 8})
            QCOMPARE(p[size_t(corner)], QPointF(corner % 3 == 0 ? 0 : 1, corner < 3 ? 0 : 1));
        // Edge points slide only along their own edge. If one left it, the mesh would no longer
        // fill the field up to its border.
        QCOMPARE(p[1].y(), 0.0);
        QCOMPARE(p[7].y(), 1.0);
        QCOMPARE(p[3].x(), 0.0);
        QCOMPARE(p[5].x(), 1.0);
        for (int edge : {1, 7})
            QVERIFY(std::abs(p[size_t(edge)].x() - 0.5) <= 0.06 + 1e-6);
        for (int edge : {3, 5})
            QVERIFY(std::abs(p[size_t(edge)].y() - 0.5) <= 0.06 + 1e-6);
        // The centre is the only point that moves both ways, with a larger reach than the edge
        // points.
        QVERIFY(std::abs(p[4].x() - 0.5) <= 0.09 + 1e-6);
        QVERIFY(std::abs(p[4].y() - 0.5) <= 0.075 + 1e-6);
    }
}

void TestMeshBackground::presets()
{
    // Palettes compare by value: two names may share one set of colours, while the next check
    // makes sure that equality does tell different sets apart.
    QCOMPARE(MeshPalette::tvDark(), MeshPalette::mainDark());
    QVERIFY(!(MeshPalette::login() == MeshPalette::serverListLight()));
    QCOMPARE(MeshPalette::mainLight().colors().at(1), QColor(0xE1, 0xEB, 0xFE));
    QCOMPARE(MeshPalette::signUp().colors().at(8), QColor(0x7F, 0xA8, 0xFD));
    QCOMPARE(MeshPalette::serverListDark().colors().at(1), QColor(0x34, 0x46, 0x8F));
    QCOMPARE(MeshPalette::mainDark().base(), QColor(0x0B, 0x10, 0x30));
    // This flag makes the difference that auroraFadesIntoBase() looks for in the pixels.
    QVERIFY(MeshPalette::mainLight().fadesIntoBase());
    QVERIFY(!MeshPalette::serverListLight().fadesIntoBase());
}

void TestMeshBackground::meshPassesThroughItsColours()
{
    // Each mesh point shows its own colour, wherever the drift has moved it.
    for (double t : {0.0, 7.5, 42.0}) {
        // Twice the pixel density puts the sampled pixel closer to the exact mesh point, whose
        // colour changes on all sides; the tolerance of 3 levels covers what distance is left.
        const QImage image = renderBackground(MeshPalette::signUp(), DriftingMeshBackground::Look::mesh, t, {400, 700}, 2);
        const auto points = DriftingMeshBackground::points(t);
        for (int i = 0; i < 9; ++i) {
            const QRgb expected = MeshPalette::signUp().colors()[size_t(i)].rgba();
            QVERIFY2(channelDistance(pixelAt(image, points[size_t(i)]), expected) <= 3,
                     qPrintable(QStringLiteral("point %1 at t=%2").arg(i).arg(t)));
        }
        // An arbitrary place between the points: the patches must leave no transparent gap.
        QCOMPARE(qAlpha(pixelAt(image, {0.37, 0.61})), 255);
    }
}

void TestMeshBackground::drawingIsDeterministic()
{
    for (auto look : {DriftingMeshBackground::Look::mesh, DriftingMeshBackground::Look::aurora}) {
        const QImage a = renderBackground(MeshPalette::mainLight(), look, 12.25);
        QCOMPARE(renderBackground(MeshPalette::mainLight(), look, 12.25), a);
        // Guards the comparison above: a drawing that ignored the time would pass it as well.
        QVERIFY(renderBackground(MeshPalette::mainLight(), look, 20) != a);
    }
}

void TestMeshBackground::auroraFadesIntoBase()
{
    const auto aurora = DriftingMeshBackground::Look::aurora;
    const QImage fading = renderBackground(MeshPalette::mainLight(), aurora, 0);
    const QImage plain = renderBackground(MeshPalette::serverListLight(), aurora, 0);
    // Row 699 is the last of the 700. The fading palette must have reached its white base exactly
    // there, while the other one still shows colour in the same pixel.
    QCOMPARE(fading.pixel(200, 699), QColor(Qt::white).rgba());
    QVERIFY(channelDistance(plain.pixel(200, 699), QColor(Qt::white).rgba()) > 8);
    // The upper half carries the discs' colours in both.
    QVERIFY(channelDistance(fading.pixel(200, 100), QColor(Qt::white).rgba()) > 8);
    // The fallback shows only the discs over the base, not the mesh.
    QVERIFY(fading != renderBackground(MeshPalette::mainLight(), DriftingMeshBackground::Look::mesh, 0));
}

void TestMeshBackground::blurredDiscCoverage()
{
    using design::MeshRaster;
    // At the centre: 1 - exp(-R^2 / (2 sigma^2)) with sigma = R / 2.
    QVERIFY(std::abs(MeshRaster::blurredDiscCoverage(0) - float(1 - std::exp(-2.0))) < 1e-3);
    // Coverage falls with distance and must stay near zero however far out it is asked for, as
    // with 100.
    QVERIFY(MeshRaster::blurredDiscCoverage(1) < MeshRaster::blurredDiscCoverage(0.5));
    QVERIFY(MeshRaster::blurredDiscCoverage(4) < 1e-3);
    QVERIFY(MeshRaster::blurredDiscCoverage(100) < 1e-3);
}

void TestMeshBackground::freezeResumesFromSamePhase()
{
    platform::FakeClock& clock = m_clock->clock;
    DriftingMeshBackground background(MeshPalette::mainDark(), true);
    background.resize(200, 350);
    // Animating was asked for in the constructor, but a background runs only once it is also
    // shown.
    QVERIFY(!background.isRunning());
    QCOMPARE(background.driftTime(), 0.0);
    background.show();
    QVERIFY(background.isRunning());
    // Not necessarily zero: a first start joins the time origin shared with backgrounds of earlier
    // tests. The checks below are therefore relative to it.
    const double started = background.driftTime();
    clock.advance(5s);
    QCOMPARE(background.driftTime(), started + 5);

    background.setAnimating(false);
    QVERIFY(!background.isRunning());
    QVERIFY(!background.ticker().isTicking());
    const double frozen = background.driftTime();
    // grab() paints the widget anew, so two equal pictures a minute apart show that painting uses
    // the frozen time and not the clock.
    const QImage still = background.grab().toImage();
    clock.advance(60s);
    QCOMPARE(background.driftTime(), frozen);
    QCOMPARE(background.grab().toImage(), still);

    background.setAnimating(true);
    QVERIFY(background.ticker().isTicking());
    // The pause is left out of the drift. Started at 0, the background freezes at 5, is still at 5
    // after the 60 seconds, and reaches 7 two seconds after resuming.
    QCOMPARE(background.driftTime(), frozen);
    clock.advance(2s);
    QCOMPARE(background.driftTime(), frozen + 2);
    // The widget draws exactly what the pure drawing gives for its drift time.
    const QImage expected = renderImage({200, 350}, 1, [&](QPainter& p) {
        DriftingMeshBackground::draw(p, {MeshPalette::mainDark(), DriftingMeshBackground::Look::mesh, QRectF(0, 0, 200, 350)},
                                     frozen + 2);
    }).convertToFormat(QImage::Format_RGB32);
    // Image equality includes the pixel format, so both sides are converted to the same one. Two
    // whole seconds after resuming is a frame boundary, so the frame shown is exactly the drift
    // time.
    QCOMPARE(background.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
}

void TestMeshBackground::reduceMotionFreezes()
{
    platform::FakeClock& clock = m_clock->clock;
    DriftingMeshBackground background(MeshPalette::mainLight(), true);
    background.show();
    clock.advance(3s);
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    // The override takes effect at once, without a pass through the event loop.
    QVERIFY(!background.isRunning());
    QVERIFY(!background.ticker().isTicking());
    const double frozen = background.driftTime();
    clock.advance(30s);
    QCOMPARE(background.driftTime(), frozen);
    // An explicit false, not a cleared override, so the background resumes whatever the desktop's
    // own setting is.
    design::DesktopSettings::shared().setReduceMotionOverride(false);
    QVERIFY(background.isRunning());
    clock.advance(1s);
    QCOMPARE(background.driftTime(), frozen + 1);

    // Shown under reduce motion, a background does not start at all.
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    // The override is already on when this one is built, so its drift stays at 0 and does not take
    // up the shared origin.
    DriftingMeshBackground still(MeshPalette::mainLight(), true);
    still.show();
    QVERIFY(!still.isRunning());
    QCOMPARE(still.driftTime(), 0.0);
}

void TestMeshBackground::sharedTimeOrigin()
{
    platform::FakeClock& clock = m_clock->clock;
    DriftingMeshBackground first(MeshPalette::mainLight(), true);
    first.show();
    clock.advance(60s);
    DriftingMeshBackground second(MeshPalette::mainLight(), true);
    second.show();
    // Shown a minute apart, both must still draw the same phase, so that one can replace the other
    // without a jump.
    QCOMPARE(second.driftTime(), first.driftTime());

    // A background with drift of its own starts from that, not from the common origin.
    DriftingMeshBackground third(MeshPalette::mainLight(), true);
    third.show();
    clock.advance(1s);
    third.setAnimating(false);
    third.hide();
    clock.advance(10s);
    // If first and third both stand at F when third is shown, both reach F + 1. After the ten
    // seconds first is at F + 11, while third resumes at F + 1.
    third.setAnimating(true);
    third.show();
    QVERIFY(third.driftTime() != first.driftTime());
}

void TestMeshBackground::framesComeAtTheRateOfTheDrift()
{
    // Within one frame interval no pixel moves by more than one level: fewer frames do not show.
    const double interval = 1.0 / DriftingMeshBackground::kFramesPerSecond;
    // This bounds the frame rate from below: with a lower rate each frame covers more drift, and
    // some pixel would jump by two levels or more. Both looks are checked with a light and a dark
    // palette, at times spread over the drift.
    for (const MeshPalette& palette : {MeshPalette::mainLight(), MeshPalette::mainDark()}) {
        for (auto look : {DriftingMeshBackground::Look::mesh, DriftingMeshBackground::Look::aurora}) {
            for (double t : {0.0, 9.7, 33.3, 61.1, 250.0}) {
                const QImage a = renderBackground(palette, look, t, {420, 680});
                const QImage b = renderBackground(palette, look, t + interval, {420, 680});
                int largest = 0;
                for (int y = 0; y < a.height(); ++y) {
                    for (int x = 0; x < a.width(); ++x) {
                        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                        // Keeps the largest difference of a single channel over the whole picture,
                        // so one jumping pixel is enough to fail.
                        largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                            std::abs(qBlue(p) - qBlue(q))});
                    }
                }
                QVERIFY2(largest <= 1, qPrintable(QStringLiteral("%1 levels at t = %2").arg(largest).arg(t)));
            }
        }
    }

    // The frame moves on once an interval from where the run starts; a repaint in between (a view
    // in front changed) shows the same frame.
    platform::FakeClock& clock = m_clock->clock;
    // Built without animating and switched on after being shown, so that the run, and with it the
    // frame grid, starts at a known moment.
    DriftingMeshBackground background(MeshPalette::mainLight(), false);
    background.resize(200, 350);
    background.show();
    background.setAnimating(true);
    QCOMPARE(background.ticker().intervalMs(), 1000 / DriftingMeshBackground::kFramesPerSecond);
    const double start = background.frameTime();
    const QImage first = background.grab().toImage();
    // One millisecond short of a frame: at a rate of 20 the interval would be 50 ms, so the clock
    // moves 49 here and reaches the next frame with the 1 ms below.
    clock.advance(std::chrono::milliseconds(int(interval * 1000) - 1));
    QCOMPARE(background.frameTime(), start);
    QCOMPARE(background.grab().toImage(), first);
    clock.advance(1ms);
    QCOMPARE(background.frameTime(), start + interval);
    QVERIFY(background.grab().toImage() != first);
}

// A page that paints all of the field: the field's frames leave it alone until part of the field shows.
void TestMeshBackground::coveredFieldRepaintsNothing()
{
    // Counts its own paint events. Qt repaints a child when the area of the parent beneath it is
    // repainted, so the count shows whether the field asked for a repaint.
    struct Page : QWidget {
        using QWidget::QWidget;
        int paints = 0;
        void paintEvent(QPaintEvent*) override
        {
            ++paints;
            QPainter(this).fillRect(rect(), Qt::black);
        }
    };
    DriftingMeshBackground background(MeshPalette::mainLight(), true);
    background.resize(200, 350);
    auto* page = new Page(&background);
    // With this attribute a widget promises to paint all of its area. It is what tells the field
    // that nothing of it can show.
    page->setAttribute(Qt::WA_OpaquePaintEvent);
    page->setGeometry(background.rect());
    background.show();
    // Paint events arrive only once the window is exposed, and the first one has to be over before
    // frames are counted.
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_VERIFY(page->paints > 0);
    // The accessor is const, but the test emits the tick itself so that it need not wait for the
    // timer.
    auto* ticker = const_cast<Ticker*>(&background.ticker());
    QVERIFY(ticker->isTicking());
    // Plays one frame: the tick may post an update, and the two calls after it deliver that before
    // the count is read.
    const auto frame = [&] {
        page->paints = 0;
        Q_EMIT ticker->tick();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return page->paints;
    };
    QCOMPARE(frame(), 0);
    // Without the promise the page may be see-through, so the field has to repaint although the
    // geometry still covers it.
    page->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QVERIFY(frame() > 0);
    page->setAttribute(Qt::WA_OpaquePaintEvent);
    // The promise is back, but a strip 50 pixels high at the bottom is now uncovered.
    page->resize(200, 300);
    QVERIFY(frame() > 0);
}

void TestMeshBackground::fieldUnderANestedCover_data()
{
    QTest::addColumn<bool>("fades");      // the cover has a fade
    QTest::addColumn<bool>("switchedOn"); // and it is on
    QTest::addColumn<bool>("covered");
    QTest::newRow("plain") << false << false << true;
    QTest::newRow("fading") << true << true << false;
    // An effect that is disabled leaves the cover opaque, so it is not enough to look at whether
    // an effect is set.
    QTest::newRow("fade switched off") << true << false << true;
}

// A page that paints nothing itself, holding a cover that paints the whole field (the main screen's
// page colour, under its connection wave): the field neither ticks a repaint nor draws while
// covered, and shows through a cover that fades.
void TestMeshBackground::fieldUnderANestedCover()
{
    QFETCH(bool, fades);
    QFETCH(bool, switchedOn);
    QFETCH(bool, covered);
    struct Cover : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
    };
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Adds one for a paint event and zero for others. Returning false lets the event
            // through, so the field still paints as usual.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    DriftingMeshBackground background(MeshPalette::mainLight(), true);
    background.resize(200, 350);
    PaintCounter counter;
    background.installEventFilter(&counter);
    // This page makes no promise to be opaque, so the field has to look past its direct children
    // to find the cover.
    auto* page = new QWidget(&background);
    page->setGeometry(background.rect());
    auto* cover = new Cover(page);
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setGeometry(page->rect());
    if (fades) {
        auto* fade = new QGraphicsOpacityEffect(cover);
        fade->setOpacity(0.5);
        // Opacity stays at 0.5 in both fading rows; only this switch decides whether it applies.
        fade->setEnabled(switchedOn);
        cover->setGraphicsEffect(fade);
    }
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QCoreApplication::processEvents();
    auto* ticker = const_cast<Ticker*>(&background.ticker());
    // Drops the paints that came with showing the window, so that only the tick's are counted.
    counter.paints = 0;
    Q_EMIT ticker->tick();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints == 0, covered);
    // The field is drawn under a fading cover; under a full one only the cover shows.
    const QRgb shown = background.grab().toImage().pixel(100, 20);
    // Covered, the pixel is the cover's black with red at 0. Under half opacity about half of the
    // light field comes through: near the top middle its red is around 0xE1 (225), which leaves
    // about 112.
    QCOMPARE(qRed(shown) > 40, !covered);
}

void TestMeshBackground::tickerFollowsVisibility()
{
    QWidget window;
    auto* host = new QWidget(&window);
    // The second argument names the pauses this ticker honours. Reduce motion is left out, which
    // the last checks rely on; being hidden stops it all the same.
    Ticker ticker(host, Ticker::Pause::LowPower);
    // Not more than 30 ticks a second: 33 ms would give 990 and fail, 34 ms gives 1020.
    QVERIFY(ticker.intervalMs() * 30 >= 1000);
    QVERIFY(!ticker.isTicking());
    ticker.setActive(true);
    QVERIFY(!ticker.isTicking()); // not shown yet
    QVERIFY(ticker.reasons().testFlag(Ticker::Pause::Hidden));
    window.show();
    QVERIFY(ticker.isTicking());
    QSignalSpy ticks(&ticker, &Ticker::tick);
    // Waits for a real tick: the timer runs on the event loop even though the fake clock stands
    // still.
    QVERIFY(ticks.wait(testbed::kPatienceMs));

    window.hide();
    QVERIFY(!ticker.isTicking());
    window.show();
    QVERIFY(ticker.isTicking());
    window.showMinimized();
    // The change of window state may reach the widget later, so this is waited for, while hide()
    // and show() act at once.
    QTRY_VERIFY(!ticker.isTicking());
    window.showNormal();
    QTRY_VERIFY(ticker.isTicking());
    ticker.setLowPower(true);
    QVERIFY(!ticker.isTicking());
    // Switched off again so that the ticker can run in the checks that follow.
    ticker.setLowPower(false);

    // A host moved into another window follows that window.
    QWidget other;
    host->setParent(&other);
    // Giving a widget a new parent hides it, so the host has to be shown again; it still waits for
    // its new window.
    host->show();
    QVERIFY(!ticker.isTicking());
    other.show();
    QVERIFY(ticker.isTicking());

    // A host whose container is put into a window later follows that window, not the container.
    {
        // The container has no parent yet and is its own window when the ticker is made. Watching
        // that first window for good would miss the frame being minimized.
        auto* container = new QWidget;
        auto* inner = new QWidget(container);
        Ticker framed(inner, Ticker::Pause::LowPower);
        framed.setActive(true);
        QWidget frame;
        container->setParent(&frame);
        frame.show();
        QVERIFY(framed.isTicking());
        frame.showMinimized();
        QTRY_VERIFY(!framed.isTicking());
        frame.hide();
    }

    // Reduce motion stops only tickers that honour it.
    Ticker honouring(host);
    // Same host as the first ticker but with the default pauses, so the override must stop this
    // one and leave the other running.
    honouring.setActive(true);
    QVERIFY(honouring.isTicking());
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    QVERIFY(!honouring.isTicking());
    QVERIFY(ticker.isTicking());
}

// Writes pictures to look at; the only check is that each could be saved.
void TestMeshBackground::rendersToFiles()
{
    const QSizeF size(400, 700);
    struct Case {
        const char* name;
        const MeshPalette& palette;
        DriftingMeshBackground::Look look;
        double t;
    };
    // Covers both looks with light and dark palettes; mainLight is drawn as a mesh at 0 and at 20
    // seconds to show how far the points drift.
    const Case cases[] = {
        {"mesh-mainLight-t0", MeshPalette::mainLight(), DriftingMeshBackground::Look::mesh, 0},
        {"mesh-mainLight-t20", MeshPalette::mainLight(), DriftingMeshBackground::Look::mesh, 20},
        {"mesh-mainDark-t0", MeshPalette::mainDark(), DriftingMeshBackground::Look::mesh, 0},
        {"mesh-signUp-t5", MeshPalette::signUp(), DriftingMeshBackground::Look::mesh, 5},
        {"mesh-login-t5", MeshPalette::login(), DriftingMeshBackground::Look::mesh, 5},
        {"aurora-mainLight-t0", MeshPalette::mainLight(), DriftingMeshBackground::Look::aurora, 0},
        {"aurora-mainDark-t0", MeshPalette::mainDark(), DriftingMeshBackground::Look::aurora, 0},
        {"aurora-serverListLight-t0", MeshPalette::serverListLight(), DriftingMeshBackground::Look::aurora, 0},
    };
    for (const Case& c : cases)
        QVERIFY(saveRendering(renderBackground(c.palette, c.look, c.t, size, 2), QString::fromLatin1(c.name)));
}

// Provides the application object that must exist before the first widget is created.
QTEST_MAIN(TestMeshBackground)
#include "tst_meshbackground.moc"
