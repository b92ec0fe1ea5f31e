// The tunnel cord's spring, fill and drawing, and the breathing halo: their values at fixed times,
// what they draw, and frames only while visible and allowed to move.
#include "raster/BreathingHaloCenter.h"
#include "raster/HaloBreath.h"
#include "raster/OpacityRamp.h"
#include "globe/TunnelCordView.h"
#include "platform/Clock.h"
#include "sound/ConnectSoundPlayer.h"

#include <DesktopSettings.h>

#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

QImage render(const TunnelCordView& cord, double t, bool paused, TunnelCordView::Motion& motion)
{
    QImage image(400, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TunnelCordView::draw(painter, cord, t, paused, motion);
    return image;
}

bool isGreen(const QColor& c) { return c.alpha() > 100 && c.green() > c.red() + 40; }
bool isBlue(const QColor& c) { return c.alpha() > 60 && c.blue() > c.red() + 40 && c.blue() > c.green(); }

TunnelCordView cordTo(QPointF server, ConnectionState state)
{
    TunnelCordView cord;
    cord.shield = QRectF(160, 560, 80, 80);
    cord.server = server;
    cord.state = state;
    cord.isDark = true;
    return cord;
}

} // namespace

// Counts a widget's paint events.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget* widget, int& count) : m_count(count) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int& m_count;
};

class TestGlobeMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fillRunsOncePerConnection()
    {
        CordFlow flow;
        // A cord that first sees the connection up is full at once and asks for no sound.
        CordFlow::Step step = flow.advance(ConnectionState::connected, 100);
        QCOMPARE(step.fill, 1.0);
        QVERIFY(!step.startsFill);

        flow = {};
        QCOMPARE(flow.advance(ConnectionState::connecting, 0).fill, 1.0);
        QCOMPARE(flow.advance(ConnectionState::connecting, 0).bow, 0.0);
        step = flow.advance(ConnectionState::connected, 10);
        QVERIFY(step.startsFill);
        QCOMPARE(step.fill, 0.0);
        step = flow.advance(ConnectionState::connected, 10.45);
        QVERIFY(!step.startsFill);
        QCOMPARE(step.fill, 0.75); // ease-out: 1 - (1 - 0.5)^2
        QCOMPARE(step.bow, 0.75);
        QCOMPARE(flow.advance(ConnectionState::connected, 11).fill, 1.0);
        // Disconnecting and connecting again fills again.
        flow.advance(ConnectionState::disconnected, 12);
        QVERIFY(!flow.filledAt);
        QVERIFY(flow.advance(ConnectionState::connected, 13).startsFill);
    }

    void springSteps()
    {
        CordPhysics physics;
        const QPointF middle(100, 100);
        const QPointF target(100, 90);
        // The first frame starts at the middle and does not move.
        QCOMPARE(TunnelCordView::stepSpring(physics, middle, target, 5), middle);
        // A stalled frame moves by 1/30 s at most; a clock step backwards by nothing.
        const QPointF after = TunnelCordView::stepSpring(physics, middle, target, 9);
        const double dt = 1.0 / 30;
        const double velocity = -10 * 55 * dt;
        QVERIFY(std::abs(after.y() - (100 + velocity * dt)) < 1e-9);
        const QPointF again = TunnelCordView::stepSpring(physics, middle, target, 8);
        QCOMPARE(again, after);
        // Left alone it settles on the target.
        for (int i = 1; i < 300; ++i)
            TunnelCordView::stepSpring(physics, middle, target, 8 + i / 30.0);
        QVERIFY(std::abs(physics.belly->y() - 90) < 0.05);
    }

    void geometry()
    {
        QCOMPARE(TunnelCordView::opacity(60, 40), 0.0);
        QCOMPARE(TunnelCordView::opacity(74, 40), 0.5);
        QCOMPARE(TunnelCordView::opacity(200, 40), 1.0);
        // Horizontal chords bow upwards whichever side the server is on; a vertical one bows left
        // when the server is below and right when it is above.
        QCOMPARE(TunnelCordView::bowNormal(QPointF(100, 0)), QPointF(0, -1));
        QCOMPARE(TunnelCordView::bowNormal(QPointF(-100, 0)), QPointF(0, -1));
        QCOMPARE(TunnelCordView::bowNormal(QPointF(0, 100)), QPointF(-1, 0));
        QCOMPARE(TunnelCordView::bowNormal(QPointF(0, -100)), QPointF(1, 0));
    }

    void drawsByState()
    {
        ConnectSoundPlayer::resetForTesting();
        ConnectSoundPlayer::setOutput([](const QUrl&) {});
        const QPointF server(200, 200);
        TunnelCordView::Motion motion;
        // Near the shield nothing is drawn.
        QCOMPARE(render(cordTo(QPointF(200, 640), ConnectionState::connected), 0, true, motion).pixelColor(200, 610).alpha(), 0);

        // Connecting: blue. Then the fill: blue along the whole cord, green growing from the
        // shield, and the connect sound asked for once.
        TunnelCordView cord = cordTo(server, ConnectionState::connecting);
        QVERIFY(isBlue(render(cord, 10, false, motion).pixelColor(200, 300)));
        QVERIFY(!ConnectSoundPlayer::lastPlayed());
        cord.state = ConnectionState::connected;
        render(cord, 10.3, false, motion);
        QTRY_VERIFY(ConnectSoundPlayer::lastPlayed().has_value());
        const auto asked = ConnectSoundPlayer::lastPlayed();
        const QImage rising = render(cord, 10.6, false, motion);
        QTest::qWait(5);
        QCOMPARE(ConnectSoundPlayer::lastPlayed(), asked);
        QVERIFY(isBlue(rising.pixelColor(200, 230)));  // the fill has not reached the server yet
        QVERIFY(isGreen(rising.pixelColor(rising.width() / 2, 470)) || isGreen(rising.pixelColor(195, 470)));

        // Standing still, connected: green through the bowed middle, cut out under the shield and
        // under the server's badge.
        TunnelCordView::Motion still;
        cord.serverShowsFlag = true;
        const QImage image = render(cord, 0, true, still);
        const QPointF belly = QPointF(200, 400) + TunnelCordView::bowNormal(server - QPointF(200, 600)) * 0.06 * 400;
        QVERIFY(isGreen(image.pixelColor(belly.toPoint())));
        QCOMPARE(image.pixelColor(200, 580).alpha(), 0);
        QCOMPARE(image.pixelColor(200, 205).alpha(), 0);
        ConnectSoundPlayer::setOutput({});
    }

    void opacityRampActsAsAGradient_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QList<QPointF>>("stops"); // place along the line, opacity
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("up a slanted chord")
            << QPointF(60, 95) << QPointF(40, 5) << QList<QPointF> {{0, 0.05}, {0.3, 0.12}, {0.55, 0.95}, {1, 1}} << 1.0 << QPointF();
        QTest::newRow("down and left, two pixels a point")
            << QPointF(90, 5) << QPointF(10, 80) << QList<QPointF> {{0, 0.04}, {0.6, 0.11}, {0.9, 0.71}, {1, 0.75}} << 2.0 << QPointF(3.5, -2.25);
        QTest::newRow("level, cut off from a start point")
            << QPointF(0, 50) << QPointF(100, 50) << QList<QPointF> {{0, 1}, {0, 1}, {0.43, 0}, {1, 0}} << 1.0 << QPointF();
        QTest::newRow("straight up, held past both ends")
            << QPointF(50, 60) << QPointF(50, 40) << QList<QPointF> {{0, 0.2}, {1, 0.9}} << 2.0 << QPointF(10, 10);
    }
    // The same pixels as a destination-in fill of the linear gradient, to a level or two.
    void opacityRampActsAsAGradient()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QList<QPointF>, stops);
        QFETCH(qreal, dpr);
        QFETCH(QPointF, origin);
        QImage layer(QSize(100, 100) * dpr, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x) {
                const int a = (x * 7 + y * 13) % 256;
                layer.setPixel(x, y, qRgba(a * (x % 256) / 255, a * (y % 256) / 255, a / 2, a));
            }
        }
        QImage expected = layer;
        {
            QPainter p(&expected);
            p.translate(-origin);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient gradient(from, to);
            for (const QPointF& stop : stops)
                gradient.setColorAt(stop.x(), QColor::fromRgbF(0, 0, 0, float(stop.y())));
            p.fillRect(QRectF(origin, QSizeF(100, 100)), gradient);
        }
        OpacityRamp ramp {from, to, {}};
        for (const QPointF& stop : stops)
            ramp.stops.emplace_back(stop.x(), stop.y());
        ramp.apply(layer, origin);
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x) {
                const QRgb got = layer.pixel(x, y);
                const QRgb want = expected.pixel(x, y);
                const int apart = std::max({std::abs(qAlpha(got) - qAlpha(want)), std::abs(qRed(got) - qRed(want)),
                                            std::abs(qGreen(got) - qGreen(want)), std::abs(qBlue(got) - qBlue(want))});
                QVERIFY2(apart <= 2, qPrintable(QStringLiteral("%1,%2: %3 for %4").arg(x).arg(y).arg(got, 8, 16).arg(want, 8, 16)));
            }
        }
    }

    void breath()
    {
        const HaloBreath::Breathing dark {0.08, 0.22};
        const HaloBreath::Breathing light {0.2, 0.7};
        QCOMPARE(HaloBreath::at(4.4 * 3, false).scale, 0.99);
        QCOMPARE(dark.opacity(HaloBreath::at(4.4 * 3, false)), 0.08);
        QVERIFY(std::abs(HaloBreath::at(4.4 * 3 + 2.2, false).scale - 1.03) < 1e-12);
        QVERIFY(std::abs(light.opacity(HaloBreath::at(2.2, false)) - 0.7) < 1e-12);
        QCOMPARE(HaloBreath::at(1.234, true).scale, 1.01);
        QCOMPARE(dark.opacity(HaloBreath::at(1.234, true)), 0.15);
        QCOMPARE(light.opacity(HaloBreath::at(1.234, true)), 0.45);

        using M = BreathingHaloCenter::Mask;
        QCOMPARE(BreathingHaloCenter::maskCoverage(M::outerRingDark, 0.5), 0.0);
        QCOMPARE(BreathingHaloCenter::maskCoverage(M::outerRingDark, 0.9), 1.0);
        // The light scheme's disc and ring overlap between 0.855 and 0.875, where both fade.
        QVERIFY(std::abs(BreathingHaloCenter::maskCoverage(M::innerDiscLight, 0.865) - 0.5) < 1e-9);
        QVERIFY(std::abs(BreathingHaloCenter::maskCoverage(M::outerRingLight, 0.865) - 0.5) < 1e-9);
        QCOMPARE(BreathingHaloCenter::maskCoverage(M::innerDiscLight, 0.5), 1.0);
    }

    void haloDrawsItsRings()
    {
        QImage white(100, 100, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        BreathingHaloCenter::Inputs in {white, white, false, false};
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            BreathingHaloCenter::draw(painter, in, QSizeF(100, 100), 0, true);
        }
        // Light: the inner disc whole, the outer ring at 0.45 (still), the corners too.
        QCOMPARE(image.pixelColor(50, 50).alpha(), 255);
        QVERIFY(std::abs(image.pixelColor(2, 2).alpha() - 115) < 6);
        in.isDark = true;
        in.center = QImage();
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            BreathingHaloCenter::draw(painter, in, QSizeF(100, 100), 0, true);
        }
        // Dark: only the light picture's outer ring, at 0.15.
        QCOMPARE(image.pixelColor(50, 50).alpha(), 0);
        QVERIFY(std::abs(image.pixelColor(2, 2).alpha() - 38) < 6);
    }

    // The breath is shown in steps: over a whole breath at thirty ticks a second the halo is
    // repainted only when its step changes, and a step's frame looks like the breath drawn afresh.
    void haloPaintsOnlyItsSteps()
    {
        platform::FakeClock clock;
        QWidget window;
        QImage white(100, 100, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        auto* halo = new BreathingHaloCenter({white, white, false, false}, &window, &clock);
        halo->resize(100, 100);
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int paints = 0;
        PaintCounter counter(halo, paints);
        QCoreApplication::sendPostedEvents();
        paints = 0;
        const int ticks = int(HaloBreath::kPeriod * 30);
        for (int i = 0; i < ticks; ++i) {
            clock.advance(std::chrono::milliseconds(1000 / 30));
            Q_EMIT const_cast<design::Ticker&>(halo->ticker()).tick();
            QCoreApplication::sendPostedEvents();
        }
        QVERIFY2(paints >= BreathingHaloCenter::kSteps && paints <= 2 * BreathingHaloCenter::kSteps + 2, qPrintable(QString::number(paints)));
        // Mid-breath the next step is a few frames away; at a turn the breath waits longer.
        QVERIFY(BreathingHaloCenter::untilNextStep(HaloBreath::kPeriod / 4) < 0.1);
        QVERIFY(BreathingHaloCenter::untilNextStep(0) > 0.2);

        for (int i = 0; i < 5; ++i) {
            clock.advance(std::chrono::milliseconds(730));
            const double now = double(clock.monotonicMs()) / 1000;
            QImage shown(halo->size(), QImage::Format_ARGB32_Premultiplied);
            shown.fill(Qt::transparent);
            halo->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
            QImage fresh(shown.size(), QImage::Format_ARGB32_Premultiplied);
            fresh.fill(Qt::transparent);
            {
                QPainter painter(&fresh);
                BreathingHaloCenter::draw(painter, {white, white, false, false}, QSizeF(100, 100), now, false);
            }
            int worst = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x)
                    worst = std::max(worst, std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(fresh.pixel(x, y))));
            }
            QVERIFY2(worst <= 12, qPrintable(QStringLiteral("%1 at %2 s").arg(worst).arg(now)));
        }
    }

    // Drawing aside, the halo's first frame is made on a pool thread: until it comes the halo shows
    // nothing, then exactly what it draws at once; a frame for pictures changed meanwhile is dropped.
    void haloFirstFrameAside()
    {
        platform::FakeClock clock;
        clock.advance(std::chrono::milliseconds(1300)); // mid-breath
        QImage white(100, 100, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        QImage grey = white;
        grey.fill(Qt::gray);
        QWidget window;
        window.resize(240, 120);
        auto* aside = new BreathingHaloCenter({white, white, false, false}, &window, &clock);
        auto* atOnce = new BreathingHaloCenter({white, white, false, false}, &window, &clock);
        for (BreathingHaloCenter* halo : {aside, atOnce})
            halo->resize(100, 100);
        atOnce->move(120, 0);
        aside->setDrawsAside(true);
        // As the window draws it: into an image, where a frame is copied pixel for pixel.
        const auto shown = [](BreathingHaloCenter* halo) {
            QImage image(halo->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            halo->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        const auto centre = [&](BreathingHaloCenter* halo) { return shown(halo).pixelColor(50, 50); };
        window.show();
        QVERIFY(!aside->isStill());

        QCOMPARE(centre(aside).alpha(), 0);
        aside->setDark(true, grey); // the frame on its way is for the light pictures
        atOnce->setDark(true, grey);
        QTRY_VERIFY(centre(aside).alpha() > 0);
        QCOMPARE(shown(aside), shown(atOnce));
    }

    void haloFramesOnlyWhileBreathing()
    {
        platform::FakeClock clock;
        QWidget window;
        auto* halo = new BreathingHaloCenter({}, &window, &clock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(halo->ticker().isTicking());
        QVERIFY(!halo->isStill());
        window.showMinimized();
        QTRY_VERIFY(!halo->ticker().isTicking());
        window.showNormal();
        QTRY_VERIFY(halo->ticker().isTicking());
        halo->setLowPower(true);
        QVERIFY(!halo->ticker().isTicking());
        QVERIFY(halo->isStill());
        halo->setLowPower(false);
        design::DesktopSettings::shared().setReduceMotionOverride(true);
        QVERIFY(!halo->ticker().isTicking());
        QVERIFY(halo->isStill());
        design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
        halo->setPaused(true);
        QVERIFY(!halo->ticker().isTicking());
        halo->setPaused(false);
        QVERIFY(halo->ticker().isTicking());
    }
};

QTEST_MAIN(TestGlobeMotion)
#include "tst_globe_motion.moc"
