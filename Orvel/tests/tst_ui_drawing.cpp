// Shapes, inside strokes, blur and shadow caches, layers, fades, symbols and flags.
#include <raster/DeviceBlit.h>
#include <ui/Effects.h>
#include <ui/FadeEffect.h>
#include <ui/Flags.h>
#include <raster/RoundSegment.h>
#include <ui/Shapes.h>
#include <ui/Symbols.h>

#include <support/LogCapture.h>

#include <Assets.h>

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace ui;

namespace {

QImage canvas(QSize size, qreal dpr = 1)
{
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

bool symbolsFetched()
{
    return QFile::exists(design::Assets::symbolsDirectory() + QStringLiteral("/x.svg"));
}

} // namespace

class TestUiDrawing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capsuleAndContinuousCorners();
    void insetAndStrokeInside();
    void coveringRegionKeepsEveryDrawnPixel();
    void deviceBlitsLandWhereThePainterPoints();
    void roundSegmentsPaintTheirUnion_data();
    void roundSegmentsPaintTheirUnion();
    void brightnessShiftsChannels();
    void blurSpreadsSymmetrically();
    void blurCacheReturnsTheSamePicture();
    void shadowLiesUnderTheShape();
    void layerMasks();
    void fadeHoldsEffectsOfItsOwn_data();
    void fadeHoldsEffectsOfItsOwn();
    void symbolTableMatchesTheIconSet();
    void symbolsDrawInOneColour();
    void filledSymbols();
    void missingSymbolsFallBack();
    void flagCodes_data();
    void flagCodes();
    void flagsDrawWithFallback();
};

void TestUiDrawing::capsuleAndContinuousCorners()
{
    const QPainterPath pill = capsule(QRectF(0, 0, 100, 20));
    QVERIFY(pill.contains(QPointF(50, 10)));
    QVERIFY(!pill.contains(QPointF(1, 1)));
    QVERIFY(pill.contains(QPointF(10, 1.5)));

    const QRectF rect(0, 0, 200, 100);
    const QPainterPath continuous = continuousRoundedRect(rect, 20);
    QPainterPath circular;
    circular.addRoundedRect(rect, 20, 20);
    QCOMPARE(continuous.boundingRect(), rect);
    // Where the circular corner has already joined the straight edge (one radius from the
    // corner), the continuous one is still curving into it; both are straight past 1.53 radii.
    QVERIFY(circular.contains(QPointF(20, 0.1)));
    QVERIFY(!continuous.contains(QPointF(20, 0.1)));
    QVERIFY(continuous.contains(QPointF(31, 0.01)));
    QVERIFY(!continuous.contains(QPointF(1, 1)));
    // Symmetric in both axes.
    for (const QPointF& p : {QPointF(20, 0.1), QPointF(31, 0.01), QPointF(4, 7), QPointF(7, 4), QPointF(6, 6)}) {
        const bool inside = continuous.contains(p);
        QCOMPARE(continuous.contains(QPointF(200 - p.x(), p.y())), inside);
        QCOMPARE(continuous.contains(QPointF(p.x(), 100 - p.y())), inside);
        QCOMPARE(continuous.contains(QPointF(200 - p.x(), 100 - p.y())), inside);
    }
    // Too round for the rect: the largest plain rounding.
    QCOMPARE(continuousRoundedRect(QRectF(0, 0, 40, 40), 30).boundingRect(), QRectF(0, 0, 40, 40));
    QVERIFY(continuousRoundedRect(QRectF(0, 0, 40, 40), 30).contains(QPointF(20, 20)));
}

void TestUiDrawing::insetAndStrokeInside()
{
    const Shape card = Shape::roundedRectangle(QRectF(10, 10, 40, 30), 6);
    QCOMPARE(card.inset(2), Shape::roundedRectangle(QRectF(12, 12, 36, 26), 4));
    QCOMPARE(card.inset(10).radius(), 0.0);

    QImage image = canvas(QSize(60, 60));
    {
        QPainter p(&image);
        strokeInside(p, Shape::rectangle(QRectF(10, 10, 40, 40)), QPen(Qt::red, 4));
    }
    // The line lies wholly inside the rect: from its edge four pixels in.
    QCOMPARE(qAlpha(image.pixel(9, 30)), 0);
    QCOMPARE(image.pixel(10, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(13, 30), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(image.pixel(14, 30)), 0);
    QCOMPARE(image.pixel(49, 30), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(image.pixel(50, 30)), 0);
}

namespace {

// Paints a 6x4 picture pixel for pixel and a 4x4 one scaled into 8x8, both through the banded
// helpers, at a place the painter was moved to.
class BlitWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage block(6, 4, QImage::Format_ARGB32_Premultiplied);
        block.fill(Qt::red);
        QImage small(4, 4, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::blue);
        QPainter painter(this);
        painter.translate(5, 7);
        DeviceBlit::draw(painter, DeviceBlit::pixels(painter, QRectF(0, 0, 6, 4))->topLeft(), block);
        DeviceBlit::drawScaled(painter, QRectF(10, 0, 8, 8), small);
    }
};

} // namespace

// Within a window the painter's device transform includes the widget's offset: the pictures must
// land at the painter's place all the same, not that offset away again.
void TestUiDrawing::deviceBlitsLandWhereThePainterPoints()
{
    QWidget window;
    window.resize(100, 80);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    auto* child = new BlitWidget(&window);
    child->setGeometry(30, 20, 50, 40);
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixelColor(35, 27), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(40, 30), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(41, 27), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(45, 27), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(52, 34), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(53, 35), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(65, 47), QColor(Qt::white));
}

void TestUiDrawing::coveringRegionKeepsEveryDrawnPixel()
{
    // A widget masked by the region keeps every pixel an antialiased fill of the shape touches,
    // and no more than one pixel's fringe around it.
    const QList<QPainterPath> shapes {
        continuousRoundedRect(QRectF(0, 0, 120, 90), 16),
        continuousRoundedRect(QRectF(3.5, 2.25, 80.3, 61.6), 12),
        capsule(QRectF(1, 1, 90, 30)),
        Shape::ellipse(QRectF(2.5, 2.5, 40, 70)).path(),
    };
    for (const QPainterPath& path : shapes) {
        QImage image = canvas(QSize(130, 100));
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path, Qt::black);
        }
        const QRegion region = coveringRegion(path);
        const auto drawnNextTo = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (image.valid(x + dx, y + dy) && qAlpha(image.pixel(x + dx, y + dy)) > 0)
                        return true;
            return false;
        };
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0)
                    QVERIFY2(region.contains(QPoint(x, y)), qPrintable(QStringLiteral("drawn pixel %1,%2 cut").arg(x).arg(y)));
                else if (region.contains(QPoint(x, y)))
                    QVERIFY2(drawnNextTo(x, y), qPrintable(QStringLiteral("undrawn pixel %1,%2 kept").arg(x).arg(y)));
            }
    }
}

void TestUiDrawing::roundSegmentsPaintTheirUnion_data()
{
    QTest::addColumn<QList<RoundSegment>>("segments");
    QTest::addColumn<QSize>("size");
    // Apart in every line across them: the gap between stays clear.
    QTest::newRow("two apart") << QList<RoundSegment> {{{10, 12}, {110, 14}, 6}, {{10, 40}, {110, 36}, 6}} << QSize(120, 52);
    // Small pieces within a large one, one reaching out of it, a lone point.
    QTest::newRow("nested") << QList<RoundSegment> {{{30, 40}, {60, 42}, 25}, {{40, 40}, {50, 45}, 5}, {{35, 30}, {52, 50}, 8},
                                                    {{50, 40}, {95, 20}, 4}, {{90, 68}, {90, 68}, 6}}
                            << QSize(110, 85);
    // A chain along a curve, narrowing fast from a wide end, as a cord's root does.
    QList<RoundSegment> chain;
    for (int i = 0; i < 40; ++i) {
        const auto at = [](double u) { return QPointF(40 + 90 * u + 30 * u * u, 150 - 130 * u); };
        const double u = i / 40.0;
        chain.append({at(u), at(u + 1 / 40.0), 1.5 + 33 * std::exp(-16 * u * u)});
    }
    QTest::newRow("narrowing chain") << chain << QSize(200, 190);
}

// Against the share of each pixel the union covers: the same inside and outside, the edge within
// a few levels (the covered share against the centre's distance from the edge).
void TestUiDrawing::roundSegmentsPaintTheirUnion()
{
    QFETCH(QList<RoundSegment>, segments);
    QFETCH(QSize, size);
    // Both ways round: the union is painted across its longer side, by columns or by rows.
    for (const bool transposed : {false, true}) {
        QList<RoundSegment> shapes = segments;
        // Each shape's outline turning the same way: filled together under the winding rule, their union.
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        for (RoundSegment& s : shapes) {
            if (transposed)
                s = {s.from.transposed(), s.to.transposed(), s.radius};
            const QPointF d = s.to - s.from;
            const qreal length = std::hypot(d.x(), d.y());
            const QPointF along = length > 0 ? d / length : QPointF(1, 0);
            const QPointF across(-along.y(), along.x());
            QPolygonF polygon;
            for (const auto& [end, side] : {std::pair {s.to, 1.0}, std::pair {s.from, -1.0}}) {
                for (int k = 0; k <= 90; ++k) {
                    const qreal angle = M_PI * k / 90;
                    polygon.append(end + side * (across * std::cos(angle) + along * std::sin(angle)) * s.radius);
                }
            }
            outline.addPolygon(polygon);
            outline.closeSubpath();
        }
        const QSize pixels = transposed ? size.transposed() : size;
        // Each pixel's covered share, counted over a 16 x 16 grid of samples.
        constexpr int kGrid = 16;
        QImage samples(pixels * kGrid, QImage::Format_Alpha8);
        samples.fill(0);
        {
            QPainter p(&samples);
            p.scale(kGrid, kGrid);
            p.fillPath(outline, Qt::black);
        }
        const auto covered = [&](int x, int y) {
            int count = 0;
            for (int j = 0; j < kGrid; ++j) {
                const uchar* line = samples.constScanLine(y * kGrid + j) + x * kGrid;
                count += int(std::count(line, line + kGrid, uchar(255)));
            }
            return (count * 255 + kGrid * kGrid / 2) / (kGrid * kGrid);
        };
        QImage painted = canvas(pixels);
        RoundSegment::paintUnion(painted, shapes, qRgba(0, 0, 0, 255));
        int edge = 0;
        int apart = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const int want = covered(x, y);
                const int got = qAlpha(painted.pixel(x, y));
                if (std::abs(got - want) > 24)
                    QFAIL(qPrintable(QStringLiteral("%1,%2: %3 for %4").arg(x).arg(y).arg(got).arg(want)));
                if (want > 0 && want < 255) {
                    ++edge;
                    apart += std::abs(got - want) > 12;
                }
            }
        }
        QVERIFY2(apart * 20 < edge, qPrintable(QStringLiteral("%1 of %2 edge pixels apart").arg(apart).arg(edge)));
    }
}

void TestUiDrawing::brightnessShiftsChannels()
{
    QCOMPARE(brightness(QColor(100, 150, 250, 128), 0.1).rgba(), QColor(126, 176, 255, 128).rgba());
    QCOMPARE(brightness(QColor(10, 20, 30), -0.2), QColor(0, 0, 0));
}

void TestUiDrawing::blurSpreadsSymmetrically()
{
    QImage dot = canvas(QSize(21, 21));
    dot.setPixel(10, 10, qRgba(255, 255, 255, 255));
    const QImage soft = blurred(dot, 3);
    const int m = blurMargin(3);
    QCOMPARE(m, 9);
    QCOMPARE(soft.size(), QSize(21 + 2 * m, 21 + 2 * m));
    const int c = 10 + m;
    QVERIFY(qAlpha(soft.pixel(c, c)) < 255);
    QVERIFY(qAlpha(soft.pixel(c, c)) > qAlpha(soft.pixel(c + 3, c)));
    QCOMPARE(qAlpha(soft.pixel(c + 3, c)), qAlpha(soft.pixel(c - 3, c)));
    QCOMPARE(qAlpha(soft.pixel(c, c + 3)), qAlpha(soft.pixel(c, c - 3)));
    QCOMPARE(qAlpha(soft.pixel(0, 0)), 0);
    // The ink is spread, not lost.
    long total = 0;
    for (int y = 0; y < soft.height(); ++y)
        for (int x = 0; x < soft.width(); ++x)
            total += qAlpha(soft.pixel(x, y));
    QVERIFY(std::abs(total - 255) < 40);
    QCOMPARE(blurred(dot, 0), dot);
}

void TestUiDrawing::blurCacheReturnsTheSamePicture()
{
    QImage picture = canvas(QSize(30, 30));
    picture.fill(Qt::blue);
    const QImage first = BlurCache::blurred(picture, 4);
    const QImage second = BlurCache::blurred(picture, 4);
    QCOMPARE(second.cacheKey(), first.cacheKey());
    QVERIFY(BlurCache::blurred(picture, 5).cacheKey() != first.cacheKey());
    BlurCache::clear();
    QVERIFY(BlurCache::blurred(picture, 4).cacheKey() != first.cacheKey());
}

void TestUiDrawing::shadowLiesUnderTheShape()
{
    for (qreal dpr : {1.0, 2.0}) {
        QImage image = canvas(QSize(100, 100), dpr);
        {
            QPainter p(&image);
            drawShadow(p, Shape::roundedRectangle(QRectF(30, 30, 40, 40), 8), QColor(0, 0, 0, 200), 6, QPointF(0, 4));
        }
        const auto alphaAt = [&](qreal x, qreal y) { return qAlpha(image.pixel(int(x * dpr), int(y * dpr))); };
        QVERIFY(alphaAt(50, 54) > 150);
        QVERIFY(alphaAt(50, 80) > alphaAt(50, 24)); // pushed down by the offset
        QVERIFY(alphaAt(25, 54) > 0);               // soft beyond the edge
        QCOMPARE(alphaAt(2, 2), 0);
        // Mirror images left and right, pixel for pixel.
        for (int x = 0; x < image.width(); x += 7)
            QCOMPARE(qAlpha(image.pixel(x, int(54 * dpr))), qAlpha(image.pixel(image.width() - 1 - x, int(54 * dpr))));
    }
}

void TestUiDrawing::layerMasks()
{
    QImage image = canvas(QSize(40, 40));
    image.fill(Qt::white);
    {
        QPainter target(&image);
        Layer layer(QRectF(0, 0, 40, 40), 1);
        layer.painter().fillRect(QRectF(0, 0, 40, 40), Qt::red);
        layer.keepOnly([](QPainter& p) { p.fillRect(QRectF(0, 0, 20, 40), Qt::black); });
        layer.cutOut([](QPainter& p) { p.fillRect(QRectF(0, 0, 20, 10), Qt::black); });
        layer.drawOnto(target, 0.5);
    }
    QCOMPARE(image.pixel(30, 30), qRgb(255, 255, 255)); // outside the kept part
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));   // cut out
    const QRgb half = image.pixel(5, 30);               // red at half opacity over white
    QCOMPARE(qRed(half), 255);
    QVERIFY(std::abs(qGreen(half) - 128) <= 2);
}

// A fading page draws what it holds at its opacity, a child dimmed by an effect of its own too,
// and the window paints it without a painter fault: at the start of a fade (fully opaque, where
// Qt's effect draws the page directly) and midway.
void TestUiDrawing::fadeHoldsEffectsOfItsOwn_data()
{
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("starting") << 1.0;
    QTest::newRow("midway") << 0.5;
}

void TestUiDrawing::fadeHoldsEffectsOfItsOwn()
{
    QFETCH(qreal, opacity);
    const auto filled = [](QWidget* widget, const QColor& colour) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    };
    QWidget window;
    window.resize(40, 20);
    filled(&window, Qt::white);
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    auto* fade = new FadeEffect(page);
    fade->setOpacity(opacity);
    page->setGraphicsEffect(fade);
    auto* row = new QWidget(page);
    row->setGeometry(page->rect());
    filled(row, Qt::black);
    auto* dim = new FadeEffect(row);
    dim->setOpacity(0.5);
    row->setGraphicsEffect(dim);

    LogCapture log;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Black at half the page's opacity over white.
    const int expected = qRound(255 * (1 - opacity * 0.5));
    QTRY_VERIFY(qAbs(qRed(window.screen()->grabWindow(window.winId()).toImage().pixel(20, 10)) - expected) <= 2);
    QVERIFY2(LogCapture::painterFaults().isEmpty(), qPrintable(LogCapture::painterFaults().join(QLatin1Char('\n'))));
}

void TestUiDrawing::symbolTableMatchesTheIconSet()
{
    if (!symbolsFetched())
        QSKIP("the symbol icons have not been fetched (scripts/fetch-assets)");
    for (const Symbols::Mapping& mapping : Symbols::mappings()) {
        QVERIFY2(QFile::exists(QDir(design::Assets::symbolsDirectory()).filePath(QLatin1String(mapping.icon) + QStringLiteral(".svg"))),
                 mapping.icon);
        QVERIFY2(Symbols::shared().has(QLatin1String(mapping.name)), mapping.name);
    }
    QCOMPARE(Symbols::iconName(QStringLiteral("chevron.left")), QStringLiteral("chevron-left"));
    QVERIFY(Symbols::iconName(QStringLiteral("no.such.symbol")).isEmpty());
    QVERIFY(!Symbols::shared().has(QStringLiteral("no.such.symbol")));
}

void TestUiDrawing::symbolsDrawInOneColour()
{
    if (!symbolsFetched())
        QSKIP("the symbol icons have not been fetched (scripts/fetch-assets)");
    const QColor tint(0x3C, 0x8D, 0xBC);
    const QImage picture = Symbols::shared().image(QStringLiteral("gearshape.2"), QSizeF(24, 24), 2, tint);
    QCOMPARE(picture.size(), QSize(48, 48));
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                QCOMPARE(pixel.rgb(), tint.rgb());
                ++inked;
            }
        }
    }
    QVERIFY(inked > 50);
}

void TestUiDrawing::filledSymbols()
{
    if (!symbolsFetched())
        QSKIP("the symbol icons have not been fetched (scripts/fetch-assets)");
    const auto alphaAt = [](const QString& name, QPointF unit) {
        const QImage picture = Symbols::shared().image(name, QSizeF(48, 48), 1, Qt::black);
        return qAlpha(picture.pixel(int(unit.x() * 47), int(unit.y() * 47)));
    };
    // An outline heart is empty inside; the filled one is not.
    QCOMPARE(alphaAt(QStringLiteral("heart"), {0.5, 0.5}), 0);
    QCOMPARE(alphaAt(QStringLiteral("heart.fill"), {0.5, 0.5}), 255);
    // A filled circle with its cross cut out: solid disc, clear cross.
    QCOMPARE(alphaAt(QStringLiteral("xmark.circle.fill"), {0.5, 0.3}), 255);
    QCOMPARE(alphaAt(QStringLiteral("xmark.circle.fill"), {0.5, 0.5}), 0);
    QCOMPARE(alphaAt(QStringLiteral("xmark.circle"), {0.5, 0.3}), 0);
    // A filled lock keeps its shackle as a line.
    QCOMPARE(alphaAt(QStringLiteral("lock.fill"), {0.5, 0.7}), 255);
    QCOMPARE(alphaAt(QStringLiteral("lock.fill"), {0.5, 0.3}), 0);
}

void TestUiDrawing::missingSymbolsFallBack()
{
    QTemporaryDir empty;
    Symbols none(empty.path());
    QVERIFY(!none.has(QStringLiteral("chevron.left")));
    QVERIFY(none.image(QStringLiteral("chevron.left"), QSizeF(16, 16), 1, Qt::black).isNull());
    QImage image = canvas(QSize(32, 32));
    {
        QPainter p(&image);
        none.draw(p, QStringLiteral("chevron.left"), QRectF(0, 0, 32, 32), Qt::black);
    }
    // A thin circle stands in for the symbol.
    QVERIFY(qAlpha(image.pixel(16, 5)) > 0);
    QCOMPARE(qAlpha(image.pixel(16, 16)), 0);
}

void TestUiDrawing::flagCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper case") << QStringLiteral("DE") << QStringLiteral("de");
    QTest::newRow("region") << QStringLiteral("gb-sct") << QStringLiteral("gb-sct");
    QTest::newRow("blanks") << QStringLiteral(" us ") << QStringLiteral("us");
    QTest::newRow("path") << QStringLiteral("../../etc/passwd") << QString();
    QTest::newRow("slash") << QStringLiteral("de/x") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one letter") << QStringLiteral("d") << QString();
}

void TestUiDrawing::flagCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(Flags::normalized(code), expected);
}

void TestUiDrawing::flagsDrawWithFallback()
{
    QTemporaryDir empty;
    Flags none(empty.path());
    QVERIFY(!none.has(QStringLiteral("de")));
    QImage image = canvas(QSize(40, 30));
    {
        QPainter p(&image);
        none.draw(p, QStringLiteral("de"), QRectF(0, 0, 40, 30));
    }
    QCOMPARE(image.pixel(20, 15), qRgb(0xD6, 0xDB, 0xE6));

    if (!QFile::exists(design::Assets::flagsDirectory() + QStringLiteral("/de.svg")))
        QSKIP("the flags have not been fetched (scripts/fetch-assets)");
    QVERIFY(Flags::shared().has(QStringLiteral("DE")));
    const QImage germany = Flags::shared().image(QStringLiteral("de"), QSizeF(40, 30), 1);
    QCOMPARE(germany.size(), QSize(40, 30));
    // Black, red and gold bands from top to bottom.
    QVERIFY(qRed(germany.pixel(20, 3)) < 30);
    QVERIFY(qRed(germany.pixel(20, 15)) > 180 && qGreen(germany.pixel(20, 15)) < 40);
    QVERIFY(qRed(germany.pixel(20, 26)) > 200 && qGreen(germany.pixel(20, 26)) > 150);
}

QTEST_MAIN(TestUiDrawing)
#include "tst_ui_drawing.moc"
