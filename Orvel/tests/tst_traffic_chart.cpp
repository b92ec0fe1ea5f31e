// The traffic chart: its scale (floor, headroom, only points inside the window), a known history
// drawn to known pixels (line heights, the area under the download line, the upload line over it),
// and its frames: at most 30 a second, none while hidden, under reduced motion, in low power, or
// with nothing to move.
#include <QtTest>

#include "menu/TrafficChart.h"

#include "support/KitThemes.h"

#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <DesktopSettings.h>

namespace {

constexpr double kNow = 800000000;

// Samples every 2 s over the last 300 s at a steady rate.
TrafficHistory steady(double bytesPerSecond, double now = kNow)
{
    TrafficHistory history;
    for (int i = 0; i <= 150; ++i)
        history.append(qint64(bytesPerSecond * 2 * i), now - 300 + 2 * i);
    return history;
}

// Samples every 2 s over the last 300 s whose rate rises by the same step at each sample.
TrafficHistory rising(double from, double step, double now = kNow)
{
    TrafficHistory history;
    double bytes = 0;
    for (int i = 0; i <= 150; ++i) {
        history.append(qint64(bytes), now - 300 + 2 * i);
        bytes += (from + step * i) * 2;
    }
    return history;
}

// Samples every 2 s whose rate jumps between low and high at each sample.
TrafficHistory zigzag(double low, double high, double now = kNow)
{
    TrafficHistory history;
    qint64 bytes = 0;
    for (int i = 0; i <= 150; ++i) {
        history.append(bytes, now - 300 + 2 * i);
        bytes += qint64((i % 2 ? high : low) * 2);
    }
    return history;
}

QList<TrafficHistory::RatePoint> points(std::initializer_list<std::pair<double, double>> list)
{
    QList<TrafficHistory::RatePoint> out;
    for (const auto& [time, rate] : list)
        out << TrafficHistory::RatePoint {time, rate};
    return out;
}

TrafficChart::Inputs inputs(const TrafficHistory& download, const TrafficHistory& upload, QSizeF size)
{
    return {download, upload, MacTheme::green(), MacTheme::blue(), MacTheme::indigo(), size};
}

QImage render(const TrafficChart::Inputs& in, double now = kNow, qreal ratio = 1)
{
    QImage image = kitCanvas(in.size, ratio);
    QPainter painter(&image);
    TrafficChart::draw(painter, in, now);
    return image;
}

// The topmost row in column x drawn mostly in green (the download line) or in blue (the upload
// line), or -1.
int topmostRow(const QImage& image, int x, bool green)
{
    for (int y = 0; y < image.height(); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        const int lead = green ? pixel.green() - pixel.blue() : pixel.blue() - pixel.green();
        if (pixel.alpha() > 180 && lead > 20)
            return y;
    }
    return -1;
}

} // namespace

class TestTrafficChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scale_data()
    {
        QTest::addColumn<QList<TrafficHistory::RatePoint>>("download");
        QTest::addColumn<QList<TrafficHistory::RatePoint>>("upload");
        QTest::addColumn<double>("top");
        QTest::newRow("no points") << points({}) << points({}) << 55000.0;
        QTest::newRow("idle") << points({{kNow - 10, 27500}}) << points({{kNow - 5, 1000}}) << 55000.0;
        QTest::newRow("peak inside") << points({{kNow - 10, 1000000}}) << points({}) << 1100000.0;
        QTest::newRow("upload peak") << points({{kNow - 10, 1000}}) << points({{kNow - 1, 200000}}) << 220000.0;
        QTest::newRow("peak at the window's edge") << points({{kNow - 300, 100000}}) << points({}) << 110000.0;
        QTest::newRow("peak out of the window") << points({{kNow - 301, 1000000}, {kNow - 2, 60000}}) << points({}) << 66000.0;
    }
    void scale()
    {
        QFETCH(QList<TrafficHistory::RatePoint>, download);
        QFETCH(QList<TrafficHistory::RatePoint>, upload);
        QFETCH(double, top);
        QCOMPARE(TrafficChart::scaleTop(download, upload, kNow), top);
    }

    void mapping()
    {
        const QSizeF size(300, 100);
        QCOMPARE(TrafficChart::position({kNow, 27500}, kNow, 55000, size), QPointF(300, 50));
        QCOMPARE(TrafficChart::position({kNow - 150, 0}, kNow, 55000, size), QPointF(150, 100));
        // Above the top: drawn at the top edge.
        QCOMPARE(TrafficChart::position({kNow - 300, 90000}, kNow, 55000, size), QPointF(0, 0));
    }

    // A steady download of 27 500 bytes/s sits at half height under the 55 000 top, with its
    // area below and nothing above; the upload of 11 000 bytes/s is a line at a fifth of the height.
    void drawsKnownHistory()
    {
        const QSizeF size(300, 110);
        const QImage image = render(inputs(steady(27500), steady(11000), size));
        for (int x : {60, 150, 240}) {
            const int download = topmostRow(image, x, true);
            QVERIFY2(std::abs(download - 54) <= 2, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(download)));
            const int upload = topmostRow(image, x, false);
            QVERIFY2(std::abs(upload - 87) <= 2, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(upload)));
            QCOMPARE(image.pixelColor(x, 30).alpha(), 0);
            // The area: the download colour, more opaque near the line than near the bottom.
            const QColor high = image.pixelColor(x, 60);
            const QColor low = image.pixelColor(x, 104);
            QVERIFY(high.alpha() > low.alpha());
            QVERIFY(low.alpha() > 0);
            QVERIFY(high.alpha() < 0.35 * 255 + 2);
        }
        // The baseline across the bottom.
        QVERIFY(kitNear(image.pixelColor(150, 109), MacTheme::indigo(), 60));
    }

    // The upload line alone (no area under it) is as thick as its pen at both pixel ratios: level,
    // sloped (thicker down a column by the slope), and through sharp joins without gaps.
    void lineWidth_data()
    {
        QTest::addColumn<TrafficHistory>("upload");
        QTest::addColumn<double>("slope"); // the line's dy/dx, or -1: any, at least the pen's width
        QTest::addColumn<qreal>("ratio");
        for (const qreal ratio : {1.0, 2.0}) {
            // 110 points high for 55 000 bytes/s; 300 points wide for 150 steps of 200 bytes/s.
            QTest::addRow("level at %g", ratio) << steady(11000) << 0.0 << ratio;
            QTest::addRow("sloped at %g", ratio) << rising(1000, 200) << 30000.0 / 55000 * 110 / 300 << ratio;
            QTest::addRow("zigzag at %g", ratio) << zigzag(5000, 40000) << -1.0 << ratio;
        }
    }
    void lineWidth()
    {
        QFETCH(TrafficHistory, upload);
        QFETCH(double, slope);
        QFETCH(qreal, ratio);
        const QImage image = render(inputs(TrafficHistory(), upload, QSizeF(300, 110)), kNow, ratio);
        for (int x = 10; x < 290; x += slope < 0 ? 1 : 70) {
            const int column = int(x * ratio);
            double alpha = 0;
            for (int y = 0; y < image.height() - 2 * ratio; ++y)
                alpha += image.pixelColor(column, y).alphaF();
            const double width = alpha / ratio;
            const QString where = QStringLiteral("x %1: %2").arg(x).arg(width);
            if (slope < 0)
                QVERIFY2(width > TrafficChart::kUploadLine * 0.95, qPrintable(where));
            else
                QVERIFY2(std::abs(width - TrafficChart::kUploadLine * std::hypot(1.0, slope)) < 0.1, qPrintable(where));
        }
    }

    void baselineAloneWithoutPoints()
    {
        TrafficHistory one;
        one.append(1000, kNow - 10);
        const QImage image = render(inputs(one, TrafficHistory(), QSizeF(200, 52)));
        for (int y = 0; y < 51; ++y)
            QCOMPARE(image.pixelColor(100, y).alpha(), 0);
        QVERIFY(image.pixelColor(100, 51).alpha() > 0);
    }

    // The view shows the frame draw() gives; later it shows the same curves moved left by whole
    // pixels, as draw() would place them.
    void viewShowsTheFrame()
    {
        platform::ScopedFakeClock clock;
        const double now = referenceSeconds(clock.clock.now());
        TrafficChart chart;
        chart.resize(300, 110);
        chart.setColors(MacTheme::green(), MacTheme::blue(), MacTheme::indigo());
        chart.setHistories(steady(27500, now), steady(11000, now));
        QImage shown = kitCanvas(QSizeF(300, 110));
        chart.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage frame = render(inputs(steady(27500, now), steady(11000, now), QSizeF(300, 110)), now);
        for (int y = 0; y < 110; ++y) {
            for (int x = 0; x < 300; ++x) {
                if (!kitNear(shown.pixelColor(x, y), frame.pixelColor(x, y), 2))
                    QFAIL(qPrintable(QStringLiteral("differs at %1, %2").arg(x).arg(y)));
            }
        }

        // 3 s later the curves' end has moved 3 points left.
        clock.clock.advance(std::chrono::milliseconds(3000));
        shown.fill(Qt::transparent);
        chart.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage expected = render(inputs(steady(27500, now), steady(11000, now), QSizeF(300, 110)), now + 3);
        for (int x : {60, 150, 240})
            QCOMPARE(topmostRow(shown, x, true), topmostRow(expected, x, true));
        QCOMPARE(shown.pixelColor(299, 54).alpha(), expected.pixelColor(299, 54).alpha());
    }

    // Frames at most 30 a second, only while shown with curves to move, and none under reduced
    // motion or in low power.
    void framesOnlyWhenSeen()
    {
        platform::ScopedFakeClock clock;
        QWidget window;
        window.resize(320, 80);
        auto* chart = new TrafficChart(&window);
        chart->setGeometry(10, 10, 300, 52);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!chart->isAnimating()); // nothing to move
        chart->setHistories(steady(27500), steady(11000));
        QVERIFY(chart->isAnimating());
        QVERIFY(chart->ticker().intervalMs() >= 33);

        window.hide();
        QVERIFY(!chart->isAnimating());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(chart->isAnimating());

        chart->setLowPower(true);
        QVERIFY(!chart->isAnimating());
        chart->setLowPower(false);
        QVERIFY(chart->isAnimating());

        design::DesktopSettings::shared().setReduceMotionOverride(true);
        QVERIFY(!chart->isAnimating());
        design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
        QVERIFY(chart->isAnimating());

        chart->setHistories(TrafficHistory(), TrafficHistory());
        QVERIFY(!chart->isAnimating());
    }
};

QTEST_MAIN(TestTrafficChart)
#include "tst_traffic_chart.moc"
