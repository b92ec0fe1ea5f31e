// The story scenes' round strokes (circles, arcs, segments) against Qt's own strokes of the same
// shapes under moved and scaled painters at one and two device pixels per point, and a large ring
// drawn without waking Qt's drawing threads, which Qt's own stroke of it does. Pieces drawn in
// bands of device rows: the same picture as drawn whole, and no drawing thread woken.
#include "support/KitThemes.h"

#include <support/DrawingThreads.h>

#include "raster/RoundStrokes.h"
#include "stories/StorySceneKit.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QtTest>

#include <functional>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

struct Shape {
    bool isArc = true;
    QPointF a, b;
    double diameter = 0, from = 0, to = 1, start = 0;
    double width = 2;
    QColor color;
    bool round = true;
};

} // namespace

Q_DECLARE_METATYPE(Shape)

namespace {

void drawWithQt(QPainter& painter, const Shape& shape)
{
    QPainterPath path;
    if (shape.isArc) {
        const QRectF box(shape.a - QPointF(shape.diameter / 2, shape.diameter / 2), QSizeF(shape.diameter, shape.diameter));
        const double degrees = -(shape.start * 180 / kPi) - shape.from * 360;
        path.arcMoveTo(box, degrees);
        path.arcTo(box, degrees, -(shape.to - shape.from) * 360);
    } else {
        path.moveTo(shape.a);
        path.lineTo(shape.b);
    }
    painter.strokePath(path, QPen(shape.color, shape.width, Qt::SolidLine, shape.round ? Qt::RoundCap : Qt::FlatCap));
}

void drawOurs(QPainter& painter, const Shape& shape)
{
    RoundStrokes strokes(painter);
    if (shape.isArc)
        strokes.arc(shape.a, shape.diameter, shape.from, shape.to, shape.start, shape.width, shape.color, shape.round);
    else
        strokes.segment(shape.a, shape.b, shape.width, shape.color);
    strokes.draw();
}

QImage render(const std::function<void(QPainter&)>& draw, qreal dpr, QPointF move, double scale, double opacity)
{
    QImage image = kitCanvas(QSizeF(220, 220), dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(move);
    painter.scale(scale, scale);
    painter.setOpacity(opacity);
    draw(painter);
    return image;
}

qint64 wakeupsWhile(const std::function<void()>& work)
{
    QThread::msleep(20);
    const qint64 before = testbed::drawingThreadWakeups();
    work();
    QThread::msleep(20); // woken threads go back to sleep
    return testbed::drawingThreadWakeups() - before;
}

} // namespace

class TestRasterRoundStrokes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void likeQtsStrokes_data();
    void likeQtsStrokes();
    void largeRingsStayOnTheDrawingThread();
    void bandsDrawTheSamePictureOnTheDrawingThread_data();
    void bandsDrawTheSamePictureOnTheDrawingThread();
};

void TestRasterRoundStrokes::likeQtsStrokes_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("opacity");
    const QColor green(60, 200, 120);
    QTest::newRow("ripple") << Shape {true, {100, 100}, {}, 150, 0, 1, 0, 2, green} << 1.0 << 0.7;
    QTest::newRow("arc from the top, round ends") << Shape {true, {90, 100}, {}, 120, 0, 0.3, -kPi / 2, 5, green} << 1.0 << 1.0;
    QTest::newRow("arc past half, flat ends")
        << Shape {true, {100, 90}, {}, 140, 0.1, 0.8, -kPi / 2, 12, QColor(60, 200, 120, 60), false} << 1.0 << 1.0;
    QTest::newRow("scaled arc") << Shape {true, {70, 70}, {}, 90, 0.2, 0.65, 0.3, 4, Qt::white} << 1.4 << 0.8;
    QTest::newRow("segment") << Shape {false, {20, 170}, {180, 40}, 0, 0, 1, 0, 6, QColor(60, 200, 120, 64)} << 1.0 << 1.0;
    QTest::newRow("steep scaled segment") << Shape {false, {60, 20}, {75, 140}, 0, 0, 1, 0, 1.5, green} << 1.2 << 0.9;
}

// Every pixel near Qt's and about the same ink in all (Qt's strokes of curves stray up to half a
// device pixel inside the true outline): a stroke a pixel off, too wide, turned the other way or
// at the wrong strength fails.
void TestRasterRoundStrokes::likeQtsStrokes()
{
    QFETCH(Shape, shape);
    QFETCH(double, scale);
    QFETCH(double, opacity);
    for (const qreal dpr : {1.0, 2.0}) {
        const QPointF move(7.25, 4.5);
        const QImage expected = render([&](QPainter& p) { drawWithQt(p, shape); }, dpr, move, scale, opacity);
        const QImage actual = render([&](QPainter& p) { drawOurs(p, shape); }, dpr, move, scale, opacity);
        int worst = 0;
        double inkExpected = 0, inkActual = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb e = expected.pixel(x, y), a = actual.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(e) - qAlpha(a)), std::abs(qRed(e) - qRed(a)),
                                  std::abs(qGreen(e) - qGreen(a)), std::abs(qBlue(e) - qBlue(a))});
                inkExpected += qAlpha(e);
                inkActual += qAlpha(a);
            }
        }
        QVERIFY(inkExpected > 0);
        QVERIFY2(worst <= 140, qPrintable(QStringLiteral("at %1x a pixel is %2 levels off").arg(dpr).arg(worst)));
        QVERIFY2(std::abs(inkActual / inkExpected - 1) < 0.05,
                 qPrintable(QStringLiteral("at %1x the ink is %2 of Qt's").arg(dpr).arg(inkActual / inkExpected)));
    }
}

// Qt hands translucent antialiased fills of more than about a hundred spans to its thread pool;
// a fading ripple's ring does that when Qt strokes it, and not when drawn here.
void TestRasterRoundStrokes::largeRingsStayOnTheDrawingThread()
{
    const Shape ring {true, {110, 110}, {}, 200, 0, 1, 0, 2, QColor(60, 200, 120, 180)};
    if (wakeupsWhile([&] { render([&](QPainter& p) { drawWithQt(p, ring); }, 2, {}, 1, 1); }) == 0)
        QSKIP("Qt does not share fills among threads here");
    QCOMPARE(wakeupsWhile([&] { render([&](QPainter& p) { drawOurs(p, ring); }, 2, {}, 1, 1); }), 0);
}

void TestRasterRoundStrokes::bandsDrawTheSamePictureOnTheDrawingThread_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("turn");
    QTest::newRow("1x") << qreal(1) << QPointF(110, 110) << 1.0 << 0.0;
    QTest::newRow("2x, moved within a pixel") << qreal(2) << QPointF(110.25, 109.75) << 1.0 << 0.0;
    QTest::newRow("2x, scaled and turned") << qreal(2) << QPointF(110, 110) << 0.8 << 20.0;
}

// A translucent gradient tile with a translucent disc on it, drawn whole and in bands: the same
// pixels (a band edge drawn twice or a row left out differs), and only the whole one wakes Qt's
// drawing threads.
void TestRasterRoundStrokes::bandsDrawTheSamePictureOnTheDrawingThread()
{
    QFETCH(qreal, dpr);
    QFETCH(QPointF, move);
    QFETCH(double, scale);
    QFETCH(double, turn);
    const QRectF tile(-85, -90, 170, 180);
    const auto tileWithDisc = [&](QPainter& p) {
        QPainterPath shape;
        shape.addRoundedRect(tile, 36, 36);
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        fill.setColorAt(0, QColor(87, 202, 226, 200));
        fill.setColorAt(1, QColor(144, 108, 238, 120));
        p.fillPath(shape, fill);
        QPainterPath disc;
        disc.addEllipse(tile.adjusted(30, 30, -30, -30));
        p.fillPath(disc, QColor(26, 35, 80, 150));
    };
    const auto piece = [&](QPainter& p) {
        p.rotate(turn);
        tileWithDisc(p);
    };
    const auto banded = [&](QPainter& p) {
        p.rotate(turn);
        storykit::inBands(p, tile.adjusted(-5, -5, 5, 5), [&] { tileWithDisc(p); });
    };
    const QImage whole = render(piece, dpr, move, scale, 1);
    const QImage bands = render(banded, dpr, move, scale, 1);
    QCOMPARE(bands, whole);
    if (wakeupsWhile([&] { render(piece, dpr, move, scale, 1); }) == 0)
        QSKIP("Qt does not share fills among threads here");
    QCOMPARE(wakeupsWhile([&] { render(banded, dpr, move, scale, 1); }), 0);
}

QTEST_MAIN(TestRasterRoundStrokes)
#include "tst_raster_roundstrokes.moc"
