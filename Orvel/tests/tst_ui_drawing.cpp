// Shapes, inside strokes, blur and shadow caches, layers, symbols and flags.
#include <ui/Effects.h>
#include <ui/Flags.h>
#include <ui/Shapes.h>
#include <ui/Symbols.h>

#include <Assets.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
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
    void brightnessShiftsChannels();
    void blurSpreadsSymmetrically();
    void blurCacheReturnsTheSamePicture();
    void shadowLiesUnderTheShape();
    void layerMasks();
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
