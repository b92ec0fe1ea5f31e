// Timing curves and tweens.
#include <ui/Tween.h>

#include <QColor>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace ui;

namespace {

// The y of a cubic Bezier timing curve at x, solved by bisection (independent of Qt's solver).
double bezier(double x1, double y1, double x2, double y2, double x)
{
    // The curve's ends are fixed at 0 and 1, so the start term drops out, the end adds t * t * t,
    // and a and b are the two inner control values on one axis.
    const auto coordinate = [](double a, double b, double t) {
        return 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
    };
    // Bisection needs x to rise with t, which holds while x1 and x2 lie within 0 to 1. Sixty
    // halvings shrink the bracket to about 1e-18.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (coordinate(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return coordinate(y1, y2, (lo + hi) / 2);
}

} // namespace

// Each test builds its own Tween and moves the animation's time by hand, so no result depends on
// real time passing.
class TestUiAnimation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void curvesAreTheirBeziers_data();
    void curvesAreTheirBeziers();
    void tweenFollowsItsCurve();
    void retargetStartsFromTheCurrentValue();
    void jumpsAndZeroDuration();
    void coloursTween();
};

void TestUiAnimation::curvesAreTheirBeziers_data()
{
    QTest::addColumn<QEasingCurve>("curve");
    // The inner control points in the order x1, y1, x2, y2, as bezier() takes them.
    QTest::addColumn<QList<double>>("points");
    QTest::newRow("ease out") << Curve::easeOut() << QList<double>{0, 0, 0.58, 1};
    QTest::newRow("ease in out") << Curve::easeInOut() << QList<double>{0.42, 0, 0.58, 1};
    QTest::newRow("ease in") << Curve::easeIn() << QList<double>{0.42, 0, 1, 1};
}

void TestUiAnimation::curvesAreTheirBeziers()
{
    QFETCH(QEasingCurve, curve);
    QFETCH(QList<double>, points);
    // Repeated adding of 0.05 gathers rounding error, so the bound sits just above 1 to keep the
    // end point in.
    for (double x = 0; x <= 1.0001; x += 0.05) {
        const double expected = bezier(points[0], points[1], points[2], points[3], x);
        QVERIFY2(std::abs(curve.valueForProgress(x) - expected) < 2e-3,
                 qPrintable(QStringLiteral("x=%1: %2 vs %3").arg(x).arg(curve.valueForProgress(x)).arg(expected)));
    }
    // Not Qt's cubic presets, which are different curves.
    QVERIFY(std::abs(Curve::easeInOut().valueForProgress(0.25) - QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(0.25)) > 0.02);
}

void TestUiAnimation::tweenFollowsItsCurve()
{
    Tween tween(0.0);
    QSignalSpy finished(&tween, &Tween::finished);
    tween.animateTo(100.0);
    QVERIFY(tween.isRunning());
    QCOMPARE(tween.animation().duration(), kDefaultDurationMs);
    QCOMPARE(tween.target().toDouble(), 100.0);
    // Half of 350 ms. The default curve is symmetric about its middle, so half the time gives half
    // the way, 50.
    tween.animation().setCurrentTime(175);
    QVERIFY(std::abs(tween.value().toDouble() - 50.0) < 0.5);
    // 70 of 350 ms is progress 0.2. Stepping back is fine, since the value follows from the time
    // alone.
    tween.animation().setCurrentTime(70);
    QVERIFY(std::abs(tween.value().toDouble() - 100 * bezier(0.42, 0, 0.58, 1, 0.2)) < 0.5);
    // Reaching the end stops the animation, which emits finished within this call.
    tween.animation().setCurrentTime(350);
    QCOMPARE(tween.value().toDouble(), 100.0);
    QCOMPARE(finished.count(), 1);
}

void TestUiAnimation::retargetStartsFromTheCurrentValue()
{
    Tween tween(0.0);
    tween.animateTo(100.0, 200, Curve::linear());
    // A quarter of 200 ms on a straight line from 0 to 100 gives 25.
    tween.animation().setCurrentTime(50);
    QCOMPARE(tween.value().toDouble(), 25.0);
    QSignalSpy changes(&tween, &Tween::valueChanged);
    tween.animateTo(-100.0, 100, Curve::easeOut());
    // No jump at the retarget.
    QCOMPARE(tween.value().toDouble(), 25.0);
    // Evaluates the new run at its very start, which would show 0 if it still began from the first
    // run's start value.
    tween.animation().setCurrentTime(0);
    QCOMPARE(tween.value().toDouble(), 25.0);
    tween.animation().setCurrentTime(100);
    QCOMPARE(tween.value().toDouble(), -100.0);
    QVERIFY(changes.count() >= 1);
}

void TestUiAnimation::jumpsAndZeroDuration()
{
    Tween tween(1.0);
    tween.animateTo(5.0);
    tween.setValue(3.0);
    QVERIFY(!tween.isRunning());
    QCOMPARE(tween.value().toDouble(), 3.0);
    // Created after the jump, so it counts only the zero-length run below.
    QSignalSpy finished(&tween, &Tween::finished);
    // With no duration the value and the signal must both be there when the call returns, as no
    // event loop runs here.
    tween.animateTo(9.0, 0);
    QCOMPARE(tween.value().toDouble(), 9.0);
    QCOMPARE(finished.count(), 1);
}

void TestUiAnimation::coloursTween()
{
    Tween tween(QColor(0, 0, 0));
    tween.animateTo(QColor(200, 100, 50), 100, Curve::linear());
    // Halfway along a straight line from black, each channel is half its target: 200, 100, 50
    // become 100, 50, 25.
    tween.animation().setCurrentTime(50);
    QCOMPARE(tween.value().value<QColor>(), QColor(100, 50, 25));
}

QTEST_MAIN(TestUiAnimation)
#include "tst_ui_animation.moc"
