// Confetti: piece counts and layout per area, closed-form motion, fall time, drawing, and the
// overlay's frames, finish action and click transparency.
#include <ui/ConfettiBurst.h>
#include <ui/LoginConfettiOverlay.h>

#include "platform/Clock.h"

#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using ui::ConfettiBurst;
using ui::LoginConfettiOverlay;
using ui::LoginConfettiShot;

namespace {

QImage render(const ConfettiBurst& burst, double t, qreal dpr = 1)
{
    QImage image((burst.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    burst.draw(painter, t);
    return image;
}

// A burst of hand-made pieces over a 100 x 100 area.
ConfettiBurst burstOf(const QList<ConfettiBurst::Piece>& pieces)
{
    return ConfettiBurst(QSizeF(100, 100), pieces);
}

ConfettiBurst::Piece still(QPointF at, QSizeF size, int color, qreal flipPhase)
{
    ConfettiBurst::Piece piece;
    piece.size = size;
    piece.color = color;
    piece.start = at;
    piece.drag = 4;
    piece.flipPhase = flipPhase;
    return piece;
}

} // namespace

class TestUiConfetti : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsFollowTheArea_data();
    void countsFollowTheArea();
    void rootViewBurstLayout();
    void motionIsAClosedFormOfTime();
    void sameBurstSameFrame();
    void fallTime();
    void thinFlipIsDrawnThinInTheFrontColour();
    void overlayFinishesOnceAfterTheFallTime();
    void replacingOrRemovingFinishesAtOnce();
    void overlayTakesNoClicksAndStopsWhenHidden();
};

void TestUiConfetti::countsFollowTheArea_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("perSide");
    QTest::addColumn<int>("rain");
    QTest::newRow("main window") << 400.0 << 700.0 << 1.25 << 45 << 60;
    QTest::newRow("reference area") << 390.0 << 844.0 << 1.0 << 45 << 60;
    QTest::newRow("small area") << 100.0 << 100.0 << 1.0 << 45 << 60;
    QTest::newRow("empty area") << 0.0 << 0.0 << 1.0 << 45 << 60;
    QTest::newRow("one and a half") << 585.0 << 844.0 << 1.0 << 67 << 90;
    QTest::newRow("twice") << 780.0 << 844.0 << 1.0 << 90 << 120;
    QTest::newRow("capped at 2.2") << 1600.0 << 1200.0 << 1.0 << 99 << 132;
    QTest::newRow("larger scale, fewer") << 1600.0 << 1200.0 << 2.0 << 65 << 87;
    QTest::newRow("zero scale") << 400.0 << 700.0 << 0.0 << 99 << 132;
}

void TestUiConfetti::countsFollowTheArea()
{
    QFETCH(qreal, width);
    QFETCH(qreal, height);
    QFETCH(qreal, scale);
    QFETCH(int, perSide);
    QFETCH(int, rain);
    const ConfettiBurst::Counts counts = ConfettiBurst::counts(width, height, scale);
    QCOMPARE(counts.perSide, perSide);
    QCOMPARE(counts.rain, rain);
    QCOMPARE(ConfettiBurst::make(width, height, scale).pieces().size(), 2 * perSide + rain);
}

void TestUiConfetti::rootViewBurstLayout()
{
    const ConfettiBurst burst = ConfettiBurst::make(400, 700, 1.25);
    QCOMPARE(burst.size(), QSizeF(400, 700));
    const auto& pieces = burst.pieces();
    QCOMPARE(pieces.size(), 150);
    for (int i = 0; i < 150; ++i) {
        const ConfettiBurst::Piece& piece = pieces[i];
        if (i < 45) {
            QVERIFY(piece.start.x() < 0);
            QVERIFY(piece.velocity.x() > 0); // toward the top centre
        } else if (i < 90) {
            QVERIFY(piece.start.x() > 400);
            QVERIFY(piece.velocity.x() < 0);
        } else {
            QVERIFY(piece.start.y() < 0);
            QCOMPARE(piece.delay, 0.0);
            QCOMPARE(piece.velocity.y(), piece.fallSpeed);
        }
        if (i < 90) {
            QVERIFY(piece.start.y() >= 0.84 * 700 && piece.start.y() <= 0.96 * 700);
            QVERIFY(piece.velocity.y() < 0);
            QVERIFY(piece.delay >= 0 && piece.delay <= 0.1);
        }
        QVERIFY(piece.color >= 0 && piece.color <= 3);
        QVERIFY(std::abs(piece.spinRate) >= 1.5 && std::abs(piece.spinRate) <= 6);
        if (piece.shape == ConfettiBurst::Shape::dot) {
            QCOMPARE(piece.size.width(), piece.size.height());
            QVERIFY(piece.size.width() >= 6 * 1.25 && piece.size.width() <= 9 * 1.25);
        } else {
            QVERIFY(piece.size.width() >= 3 * 1.25 && piece.size.width() <= 4 * 1.25);
            QVERIFY(piece.size.height() >= 9 * 1.25 && piece.size.height() <= 13 * 1.25);
        }
    }
}

void TestUiConfetti::motionIsAClosedFormOfTime()
{
    ConfettiBurst::Piece piece;
    piece.start = QPointF(10, 20);
    piece.velocity = QPointF(100, -200);
    piece.delay = 0.5;
    piece.drag = 2;
    piece.fallSpeed = 50;
    piece.sway = 8;
    piece.swayRate = 3;
    piece.swayPhase = 0.25;
    piece.angle = 1;
    piece.spinRate = -2;
    piece.flipPhase = 0.5;
    piece.flipRate = 6;

    // Before its delay the piece waits where it started, turned by its angle.
    const ConfettiBurst::Pose waiting = piece.pose(0.3);
    QCOMPARE(waiting.x, 10.0);
    QCOMPARE(waiting.y, 20.0);
    QCOMPARE(waiting.rotation, 1.0);
    QCOMPARE(waiting.flip, std::cos(0.5));

    const double e = 1.5;
    const double q = std::exp(-2 * e);
    const double g = (1 - q) / 2;
    const ConfettiBurst::Pose pose = piece.pose(2.0);
    QCOMPARE(pose.x, 10 + 100 * g + std::sin(3 * e + 0.25) * (1 - q) * 8);
    QCOMPARE(pose.y, 20 + 50 * e + (-200 - 50) * g);
    QCOMPARE(pose.rotation, 1 - 2 * (e + 3 * g));
    QCOMPARE(pose.flip, std::cos(0.5 + 6 * (e + 2 * g)));
    // Long after, the sideways drift has settled and the fall runs at its terminal speed.
    QVERIFY(std::abs((piece.pose(30.1).y - piece.pose(30).y) / 0.1 - 50) < 1e-6);
}

void TestUiConfetti::sameBurstSameFrame()
{
    QRandomGenerator seeded(22);
    const ConfettiBurst burst = ConfettiBurst::make(400, 700, 1.25, &seeded);
    const QImage first = render(burst, 0.8, 2);
    QCOMPARE(render(burst, 0.8, 2), first);
    QVERIFY(render(burst, 0.85, 2) != first);
    // The same seed gives the same burst.
    QRandomGenerator again(22);
    QCOMPARE(render(ConfettiBurst::make(400, 700, 1.25, &again), 0.8, 2), first);
    // Something is on screen mid-flight, and all of it has left after the fall time.
    const QImage done = render(burst, burst.fallTime());
    QVERIFY(std::any_of(reinterpret_cast<const quint32*>(first.constBits()),
                        reinterpret_cast<const quint32*>(first.constBits()) + first.width() * first.height(),
                        [](quint32 pixel) { return qAlpha(pixel) > 0; }));
    QCOMPARE(done, render(burst, 1000));
    for (int y = 0; y < done.height(); ++y) {
        for (int x = 0; x < done.width(); ++x)
            QCOMPARE(qAlpha(done.pixel(x, y)), 0);
    }
}

void TestUiConfetti::fallTime()
{
    QRandomGenerator seeded(5);
    const ConfettiBurst burst = ConfettiBurst::make(400, 700, 1.25, &seeded);
    const double fall = burst.fallTime();
    QVERIFY2(fall > 1 && fall < 7, qPrintable(QString::number(fall)));
    // A multiple of the 0.1 s step: every piece is out then, and one was still in a step before.
    QVERIFY(std::abs(fall * 10 - std::round(fall * 10)) < 1e-9);
    for (const auto& piece : burst.pieces())
        QVERIFY(piece.isOut(fall, 700));
    QVERIFY(!std::all_of(burst.pieces().cbegin(), burst.pieces().cend(),
                         [&](const ConfettiBurst::Piece& piece) { return piece.isOut(fall - 0.1, 700); }));

    // Speeds grow with the area's height, so what keeps pieces inside past 7 s is their size: at a
    // huge scale they must fall thousands of points. The result is the step at or past 7 s.
    QVERIFY(std::abs(ConfettiBurst::make(400, 700, 1000).fallTime() - 7.1) < 1e-6);
    QCOMPARE(burstOf({}).fallTime(), 0.0);
}

void TestUiConfetti::thinFlipIsDrawnThinInTheFrontColour()
{
    // flip = cos(phase) at t = 0: pi/2 gives exactly-zero-ish, pi gives the back face.
    ConfettiBurst::Piece edgeOn = still(QPointF(25, 50), QSizeF(10, 40), 2, std::acos(0.0));
    ConfettiBurst::Piece back = still(QPointF(75, 50), QSizeF(10, 40), 2, M_PI);
    edgeOn.angle = back.angle = 0;
    const QImage image = render(burstOf({edgeOn, back}), 0);
    const auto& colors = ConfettiBurst::palette();
    QCOMPARE(colors[2].front, QColor(30, 154, 255));
    const QRgb backColor = colors[2].back.rgba();
    QVERIFY(std::abs(qRed(backColor) - 22.5) <= 0.5 && std::abs(qGreen(backColor) - 115.5) <= 0.5
            && std::abs(qBlue(backColor) - 191.25) <= 0.5);
    QCOMPARE(qAlpha(backColor), 255);
    // Edge on: 40 points scaled to 0.08, so 3.2 points tall, in the front colour.
    QCOMPARE(image.pixel(25, 50), colors[2].front.rgba());
    QCOMPARE(qAlpha(image.pixel(25, 50 + 3)), 0);
    QCOMPARE(qAlpha(image.pixel(25, 50 - 3)), 0);
    // Turned over: full length in the back colour.
    QCOMPARE(image.pixel(75, 50 + 15), backColor);
}

void TestUiConfetti::overlayFinishesOnceAfterTheFallTime()
{
    platform::FakeClock clock;
    QRandomGenerator seeded(9);
    const LoginConfettiShot shot = LoginConfettiShot::make(ConfettiBurst::make(400, 700, 1.25, &seeded), clock.now());
    const double fall = shot.burst.fallTime();
    int finished = 0;
    LoginConfettiOverlay overlay(shot, [&] { ++finished; }, nullptr, &clock);
    overlay.resize(400, 700);
    overlay.show();
    QVERIFY(overlay.ticker().isTicking());
    QCOMPARE(overlay.ticker().intervalMs(), 34); // at most 30 frames a second

    clock.advance(std::chrono::milliseconds(qint64(fall * 1000) - 50));
    QCOMPARE(finished, 0);
    QCOMPARE(overlay.elapsed(), (qint64(fall * 1000) - 50) / 1000.0);
    clock.advance(std::chrono::milliseconds(100));
    QCOMPARE(finished, 1);
    QVERIFY(overlay.isFinished());
    QVERIFY(!overlay.ticker().isTicking());
}

void TestUiConfetti::replacingOrRemovingFinishesAtOnce()
{
    platform::FakeClock clock;
    QStringList log;
    const LoginConfettiShot first = LoginConfettiShot::make(ConfettiBurst::make(400, 700, 1.25), clock.now());
    auto* overlay = new LoginConfettiOverlay(first, [&] { log << QStringLiteral("first"); }, nullptr, &clock);
    clock.advance(std::chrono::milliseconds(500));

    // The same shot again changes nothing; a new one ends the old at once and starts its own time.
    overlay->setShot(first, [&] { log << QStringLiteral("again"); });
    QVERIFY(log.isEmpty());
    // The same pieces, so the second falls as long as the first and is still falling below.
    const LoginConfettiShot second = LoginConfettiShot::make(ConfettiBurst(first.burst.size(), first.burst.pieces()), clock.now());
    overlay->setShot(second, [&] { log << QStringLiteral("second"); });
    QCOMPARE(log, QStringList{QStringLiteral("first")});
    QCOMPARE(overlay->elapsed(), 0.0);

    // The first shot's time running out later does not end the second.
    clock.advance(std::chrono::milliseconds(qint64(first.burst.fallTime() * 1000) - 400));
    QCOMPARE(log, QStringList{QStringLiteral("first")});

    delete overlay;
    QCOMPARE(log, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    clock.advance(std::chrono::seconds(10));
    QCOMPARE(log.size(), 2);

    // An empty burst finishes as soon as its task runs.
    int finished = 0;
    LoginConfettiOverlay empty(LoginConfettiShot::make(burstOf({}), clock.now()), [&] { ++finished; }, nullptr, &clock);
    clock.runDue();
    QCOMPARE(finished, 1);
}

void TestUiConfetti::overlayTakesNoClicksAndStopsWhenHidden()
{
    platform::FakeClock clock;
    QWidget window;
    window.resize(400, 700);
    auto* beneath = new QPushButton(QStringLiteral("beneath"), &window);
    beneath->setGeometry(150, 300, 100, 40);
    int clicks = 0;
    connect(beneath, &QPushButton::clicked, [&] { ++clicks; });
    auto* overlay = new LoginConfettiOverlay(LoginConfettiShot::make(ConfettiBurst::make(400, 700, 1.25), clock.now()),
                                             [] {}, &window, &clock);
    overlay->setGeometry(window.rect());
    overlay->raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.childAt(200, 320), beneath);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 320));
    QCOMPARE(clicks, 1);
    QCOMPARE(overlay->focusPolicy(), Qt::NoFocus);

    QVERIFY(overlay->ticker().isTicking());
    overlay->hide();
    QVERIFY(!overlay->ticker().isTicking());
    overlay->show();
    QVERIFY(overlay->ticker().isTicking());
    window.showMinimized();
    QTRY_VERIFY(!overlay->ticker().isTicking());
}

QTEST_MAIN(TestUiConfetti)
#include "tst_ui_confetti.moc"
