// The connection shield: its glow and rim at fixed times, the eased change between states, what
// it draws, and frames only while connecting (or settling) and visible.
#include <main/ConnectShield.h>

#include "MacTheme.h"
#include "raster/BreathingHaloCenter.h"
#include "platform/Clock.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using ui::ConnectShield;
using Glow = ui::ConnectShield::Glow;

namespace {

constexpr int kMargin = 120; // room for the glow around the 200-point square

QImage render(const ConnectShield::Inputs& inputs, double t)
{
    QImage image(int(inputs.size) + 2 * kMargin, int(inputs.size) + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(kMargin, kMargin);
    ConnectShield::draw(painter, inputs, t);
    return image;
}

// The pixel at a distance from the shield's centre, to its right.
QColor at(const QImage& image, qreal distance)
{
    return image.pixelColor(int(kMargin + 100 + distance), kMargin + 100);
}

ConnectShield::Inputs inputs(ConnectionState state, bool besideGlobe = false)
{
    ConnectShield::Inputs in;
    in.state = state;
    in.size = 200;
    in.besideGlobe = besideGlobe;
    return in;
}

} // namespace

class TestUiShield : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void glowAndRimAtFixedTimes_data();
    void glowAndRimAtFixedTimes();
    void stateChangesEaseOut();
    void drawsGlowOnlyWhileConnecting();
    void rimFadesWhileConnecting();
    void framesOnlyWhileConnectingAndVisible();
    void centreBreathesBesideTheGlobe();
};

void TestUiShield::glowAndRimAtFixedTimes_data()
{
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<double>("t");
    QTest::addColumn<qreal>("strength");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<qreal>("rim");
    QTest::newRow("disconnected") << ConnectionState::disconnected << 1.1 << 0.0 << 0.92 << 1.0;
    QTest::newRow("connected") << ConnectionState::connected << 1.1 << 0.0 << 1.06 << 1.0;
    QTest::newRow("connecting, start") << ConnectionState::connecting << 0.0 << 1.0 << 0.92 << 1.0;
    QTest::newRow("connecting, quarter swell") << ConnectionState::connecting << 0.55 << 1.0 << 0.99 << 1 - 0.375 * (1 - std::cos(2 * M_PI * 0.55 / 4));
    QTest::newRow("connecting, full swell") << ConnectionState::connecting << 1.1 << 1.0 << 1.06 << 1 - 0.375 * (1 - std::cos(M_PI * 0.55));
    QTest::newRow("connecting, faintest rim") << ConnectionState::connecting << 2.0 << 1.0 << 0.92 + 0.07 * (1 - std::cos(2 * M_PI * 2 / 2.2)) << 0.25;
    QTest::newRow("connecting, rim period") << ConnectionState::connecting << 4.0 << 1.0 << 0.92 + 0.07 * (1 - std::cos(2 * M_PI * 4 / 2.2)) << 1.0;
    QTest::newRow("connecting, swell period") << ConnectionState::connecting << 4.4 << 1.0 << 0.92 << 1 - 0.375 * (1 - std::cos(2 * M_PI * 1.1));
}

void TestUiShield::glowAndRimAtFixedTimes()
{
    QFETCH(ConnectionState, state);
    QFETCH(double, t);
    QFETCH(qreal, strength);
    QFETCH(qreal, scale);
    QFETCH(qreal, rim);
    const Glow glow = ConnectShield::glowTarget(state, t);
    QCOMPARE(glow.strength, strength);
    QVERIFY2(std::abs(glow.scale - scale) < 1e-9, qPrintable(QString::number(glow.scale)));
    QVERIFY2(std::abs(ConnectShield::rimOpacity(state, t) - rim) < 1e-9, qPrintable(QString::number(ConnectShield::rimOpacity(state, t))));
}

void TestUiShield::stateChangesEaseOut()
{
    // Connected at t = 10, coming from a full blue glow at scale 1.
    ConnectShield::Inputs in = inputs(ConnectionState::connected);
    in.from = {1, 1.0};
    in.changedAt = 10;
    QCOMPARE(ConnectShield::glow(in, 10), (Glow{1, 1.0}));
    const Glow quarter = ConnectShield::glow(in, 10.125);
    const Glow half = ConnectShield::glow(in, 10.25);
    // Eased out: ahead of a linear change at a quarter and at half of the time.
    QVERIFY(quarter.strength < 0.75 && quarter.strength > 0);
    QVERIFY(half.strength < quarter.strength && half.strength < 0.5);
    QVERIFY(half.scale > quarter.scale && half.scale < 1.06);
    QCOMPARE(ConnectShield::glow(in, 10.5), (Glow{0, 1.06}));
    QCOMPARE(ConnectShield::glow(in, 99), (Glow{0, 1.06}));
    // No change yet: the state's own look.
    QCOMPARE(ConnectShield::glow(inputs(ConnectionState::disconnected), 3), (Glow{0, 0.92}));
}

void TestUiShield::drawsGlowOnlyWhileConnecting()
{
    const QImage disconnected = render(inputs(ConnectionState::disconnected), 1.1);
    const QImage connecting = render(inputs(ConnectionState::connecting), 1.1);
    const QImage connected = render(inputs(ConnectionState::connected), 1.1);
    const QImage beside = render(inputs(ConnectionState::connecting, true), 1.1);

    // Outside the rim (it ends 96 points out) only the glow can paint.
    for (const qreal distance : {104.0, 120.0, 140.0}) {
        QCOMPARE(at(disconnected, distance).alpha(), 0);
        QCOMPARE(at(connected, distance).alpha(), 0);
        QCOMPARE(at(beside, distance).alpha(), 0);
        const QColor glow = at(connecting, distance);
        QVERIFY2(glow.alpha() > 0, qPrintable(QString::number(distance)));
        QVERIFY(glow.blue() > glow.red()); // the palette's blue
    }
    // It fades with the distance and never passes its 0.28 opacity.
    QVERIFY(at(connecting, 104).alpha() > at(connecting, 120).alpha());
    QVERIFY(at(connecting, 120).alpha() > at(connecting, 140).alpha());
    QVERIFY(at(connecting, 104).alpha() <= qRound(255 * 0.28));
    // Its swell: at the full swell (t = 1.1) it reaches further than at rest (t = 0).
    QVERIFY(at(connecting, 140).alpha() > at(render(inputs(ConnectionState::connecting), 0), 140).alpha());
    // And it stays inside the margin the widget leaves for it.
    QVERIFY(ConnectShield::glowMargin(200) < kMargin);
    QCOMPARE(at(connecting, 100 + ConnectShield::glowMargin(200) + 1).alpha(), 0);

    // The rim's picture tells the states apart: grey-blue when disconnected, green otherwise.
    const QColor rimOff = at(disconnected, 92);
    const QColor rimOn = at(connected, 92);
    QVERIFY(rimOn.green() > rimOn.red() + 60);
    QVERIFY(std::abs(rimOff.green() - rimOff.blue()) < 60 && rimOff.blue() >= rimOff.red());
    // The centre follows the scheme.
    ConnectShield::Inputs dark = inputs(ConnectionState::disconnected);
    dark.isDark = true;
    QVERIFY(at(render(dark, 0), 60).lightness() < 90);
    QVERIFY(at(disconnected, 60).lightness() > 200);
}

void TestUiShield::rimFadesWhileConnecting()
{
    const int bright = at(render(inputs(ConnectionState::connecting, true), 0), 92).alpha();
    const int faint = at(render(inputs(ConnectionState::connecting, true), 2), 92).alpha();
    QCOMPARE(bright, 255);
    QVERIFY2(std::abs(faint - 0.25 * 255) < 4, qPrintable(QString::number(faint)));
    QCOMPARE(at(render(inputs(ConnectionState::connected, true), 2), 92).alpha(), 255);
}

void TestUiShield::framesOnlyWhileConnectingAndVisible()
{
    platform::FakeClock clock;
    QWidget window;
    auto* shield = new ConnectShield(200, &window, &clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(shield->size(), QSize(200 + 2 * ConnectShield::glowMargin(200), 200 + 2 * ConnectShield::glowMargin(200)));
    QCOMPARE(shield->shieldRect().size(), QSize(200, 200));
    QVERIFY(shield->testAttribute(Qt::WA_TransparentForMouseEvents));

    QVERIFY(!shield->ticker().isTicking()); // disconnected: no frames
    shield->setState(ConnectionState::connecting);
    QVERIFY(shield->ticker().isTicking());
    QVERIFY(shield->ticker().intervalMs() >= 1000 / 30);
    shield->hide();
    QVERIFY(!shield->ticker().isTicking());
    shield->show();
    QVERIFY(shield->ticker().isTicking());
    window.showMinimized();
    QTRY_VERIFY(!shield->ticker().isTicking());
    window.showNormal();
    QTRY_VERIFY(shield->ticker().isTicking());

    // Connected: the glow settles for half a second, then the frames stop.
    clock.advance(std::chrono::seconds(3));
    shield->setState(ConnectionState::connected);
    QCOMPARE(shield->inputs().changedAt, clock.monotonicMs() / 1000.0);
    QVERIFY(shield->ticker().isTicking());
    clock.advance(std::chrono::milliseconds(600));
    QTRY_VERIFY(!shield->ticker().isTicking());

    // Beside the globe there is no glow to settle.
    shield->setBesideGlobe(true);
    shield->setState(ConnectionState::disconnected);
    QVERIFY(!shield->ticker().isTicking());
}

// Beside the globe the centre is the breathing halo, under the rim, breathing while the shield
// does; away from the globe there is none.
void TestUiShield::centreBreathesBesideTheGlobe()
{
    platform::FakeClock clock;
    QWidget window;
    auto* shield = new ConnectShield(180, &window, &clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!shield->findChild<BreathingHaloCenter*>());
    shield->setBesideGlobe(true);
    auto* halo = shield->findChild<BreathingHaloCenter*>();
    QVERIFY(halo);
    QCOMPARE(halo->geometry(), shield->shieldRect());
    QVERIFY(halo->isStill() && !halo->ticker().isTicking());
    shield->setBreathes(true);
    QVERIFY(halo->ticker().isTicking());
    QVERIFY(halo->ticker().intervalMs() >= 1000 / 30);
    shield->setBreathes(false);
    QVERIFY(!halo->ticker().isTicking());
    shield->setBesideGlobe(false);
    QVERIFY(!shield->findChild<BreathingHaloCenter*>());
}

QTEST_MAIN(TestUiShield)
#include "tst_ui_shield.moc"
