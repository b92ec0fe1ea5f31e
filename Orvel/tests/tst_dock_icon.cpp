/*
 * Exercises the controller that swaps the application icon for one with a repainted ring,
 * depending on the connection state. Icons are drawn on the spot from a RingSpec, so the expected
 * place and size of a ring are known exactly. The first tests call the static functions directly:
 * ring detection, the test for green and the painting. The later ones build a controller, mostly
 * over a fake model, and collect the icons it hands out in order. The status icon is not ready
 * when the constructor returns, so those tests let the event loop run before they expect the first
 * icon.
 */
#include <QtTest>

#include "shell/DockIconController.h"

#include <DesktopSettings.h>

#include <QPainter>
#include <QThread>

#include <atomic>

namespace {
const QColor kGreen(52, 199, 89);
const QColor kNavy(20, 30, 70);

struct RingSpec {
    double centerX = 0.5; // fractions of the side, y downwards
    double centerY = 0.5;
    double width = 0.6;   // outer diameters
    double height = 0.6;
    QColor color = kGreen;
    bool tile = true; // the navy tile behind the ring
};

// An icon like the application's: a navy tile with a green ring.
QImage iconWith(const std::optional<RingSpec>& ring, int side = 512)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // No spec still means a tile: the result is a plain navy icon with nothing to find. Only a
    // spec with tile set to false leaves the background transparent.
    if (!ring || ring->tile)
        painter.fillRect(QRectF(side * 0.05, side * 0.05, side * 0.9, side * 0.9), kNavy);
    if (ring) {
        const double thickness = side * 0.06;
        QPen pen(ring->color, thickness);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF center(ring->centerX * side, ring->centerY * side);
        // The pen straddles the path, so half its thickness is taken off to make the outer edge
        // match the spec. At side 512 and width 0.6 the outer radius is 153.6, the pen 30.72 wide
        // and the path radius 138.24.
        painter.drawEllipse(center, ring->width * side / 2 - thickness / 2, ring->height * side / 2 - thickness / 2);
    }
    return image;
}

QIcon iconOf(const QImage& image)
{
    return QIcon(QPixmap::fromImage(image));
}

// Compares channel by channel, alpha included. The default tolerance of 2 absorbs the rounding of
// blending and of premultiplied storage.
bool sameColor(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The colour at a distance from the centre of a status image, to the right of the centre.
QColor colorAt(const QImage& image, double radiusPx)
{
    return image.pixelColor(int(std::lround(image.width() / 2.0 + radiusPx)), image.height() / 2);
}
}

// Needed for the RingSpec column of the data table and for QFETCH. The macro has to stand at
// global scope, hence outside the anonymous namespace.
Q_DECLARE_METATYPE(RingSpec)

// A model that publishes its connection state.
class FakeModel : public QObject {
    Q_OBJECT
public:
    ConnectionState state() const { return m_state; }
    // Emits even when the state stays the same, so a test can check that the controller itself
    // ignores the repetition.
    void set(ConnectionState state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }
Q_SIGNALS:
    void stateChanged(ConnectionState state);

private:
    ConnectionState m_state = ConnectionState::disconnected;
};

class TestDockIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsOnlyACentredRoundRingOfTheRightSize_data()
    {
        QTest::addColumn<RingSpec>("ring");
        QTest::addColumn<bool>("found");
        QTest::newRow("centred, 60 %") << RingSpec {} << true;
        // The limits are bracketed, not hit: outer diameters of 0.31 and 0.79 are accepted, 0.28
        // and 0.84 refused. A change of the limits within those gaps goes unnoticed here.
        QTest::newRow("at the lower limit") << RingSpec {0.5, 0.5, 0.31, 0.31} << true;
        QTest::newRow("at the upper limit") << RingSpec {0.5, 0.5, 0.79, 0.79} << true;
        QTest::newRow("slightly off centre") << RingSpec {0.53, 0.47} << true;
        QTest::newRow("too small") << RingSpec {0.5, 0.5, 0.28, 0.28} << false;
        QTest::newRow("too large") << RingSpec {0.5, 0.5, 0.84, 0.84} << false;
        // 4 pixels wider than high at 256 pixels: 4 / 256 of the side.
        QTest::newRow("ellipse, 4 px") << RingSpec {0.5, 0.5, 0.6 + 4.0 / 256, 0.6} << false;
        // Two pixels of 256 are about 0.008 of the side and still count as round; the four of the
        // row above, about 0.016, do not.
        QTest::newRow("ellipse, 2 px") << RingSpec {0.5, 0.5, 0.6 + 2.0 / 256, 0.6} << true;
        // Here the centre is 0.06 off in one direction, while the accepted row further up is 0.03
        // off in both.
        QTest::newRow("off centre by 5 %") << RingSpec {0.56, 0.5} << false;
        QTest::newRow("off centre upwards") << RingSpec {0.5, 0.44} << false;
        QTest::newRow("red ring") << RingSpec {0.5, 0.5, 0.6, 0.6, QColor(220, 40, 40)} << false;
        // Alpha 150 is about 0.59. The tile is left out because the ring would blend with it into
        // an opaque colour, and the translucency would not reach the detector.
        QTest::newRow("translucent green") << RingSpec {0.5, 0.5, 0.6, 0.6, QColor(52, 199, 89, 150), false} << false;
        QTest::newRow("green without tile") << RingSpec {0.5, 0.5, 0.6, 0.6, kGreen, false} << true;
    }
    void findsOnlyACentredRoundRingOfTheRightSize()
    {
        QFETCH(RingSpec, ring);
        QFETCH(bool, found);
        const auto geometry = DockIconController::ringGeometry(iconWith(ring));
        QCOMPARE(geometry.has_value(), found);
        // For the rows that expect no ring the test ends here, as there is no geometry to measure.
        if (!geometry)
            return;
        const double pixel = 1.0 / DockIconController::analysisSide;
        QVERIFY(std::abs(geometry->centerX - ring.centerX) <= pixel);
        // The spec counts y downwards and the geometry upwards, so a ring drawn at 0.47 is
        // expected at 0.53.
        QVERIFY(std::abs(geometry->centerY - (1 - ring.centerY)) <= pixel); // grows upwards
        // The expected radius is the mean of the two half diameters. For the ellipse 2 pixels
        // wider than high that is (0.6078 + 0.6) / 4, about 0.302.
        QVERIFY(std::abs(geometry->radius - (ring.width + ring.height) / 4) <= 2 * pixel);
    }

    void noRingWithoutGreen()
    {
        QCOMPARE(DockIconController::ringGeometry(iconWith(std::nullopt)), std::nullopt);
        QCOMPARE(DockIconController::ringGeometry(QImage()), std::nullopt);
        // Green only on the middle row, not on the middle column.
        QImage bar = iconWith(std::nullopt);
        // The temporary painter ends with this statement, so the bar is complete before it is
        // analysed. Its width of 312 / 512, about 0.61, would suit a ring; its height of 12 pixels
        // does not.
        QPainter(&bar).fillRect(QRectF(100, 250, 312, 12), kGreen);
        QCOMPARE(DockIconController::ringGeometry(bar), std::nullopt);
    }

    void greenTest_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("green");
        QTest::newRow("ring green") << kGreen << true;
        // 204 / 255 is exactly 0.8 and is refused, so the alpha has to be greater than the limit,
        // not equal to it.
        QTest::newRow("alpha exactly 0.8") << QColor(52, 199, 89, 204) << false;
        QTest::newRow("alpha just above 0.8") << QColor(52, 199, 89, 205) << true;
        // 0.15 of 65535 is 9830.25: one step below and one above.
        QTest::newRow("green 0.15 above red, just under") << QColor(QRgba64::fromRgba64(0, 9830, 0, 65535)) << false;
        QTest::newRow("green 0.15 above red, just over") << QColor(QRgba64::fromRgba64(0, 9831, 0, 65535)) << true;
        // 0.06 of 65535 is 3932.1, hence 3932 and 3933. Red is 0 and green far above it, so blue
        // alone decides. The 16-bit channels are needed because one 8-bit step is 257 of these
        // units.
        QTest::newRow("green 0.06 above blue, just under") << QColor(QRgba64::fromRgba64(0, 20000, 20000 - 3932, 65535)) << false;
        QTest::newRow("green 0.06 above blue, just over") << QColor(QRgba64::fromRgba64(0, 20000, 20000 - 3933, 65535)) << true;
        QTest::newRow("no colour") << QColor() << false;
    }
    void greenTest()
    {
        QFETCH(QColor, color);
        QFETCH(bool, green);
        QCOMPARE(DockIconController::isRingGreen(color), green);
    }

    void paintsTheTwoShadesOverTheRing()
    {
        const QImage plain = iconWith(RingSpec {});
        const QImage status = DockIconController::statusImage(plain);
        QCOMPARE(status.size(), QSize(512, 512));
        const auto ring = *DockIconController::ringGeometry(plain);
        const double r = ring.radius * 512;
        // The half pixel here and in the outer radius widens the painted area by that much on both
        // sides, beyond the nominal radii.
        const double inner = DockIconController::innerRadiusFactor * r - 0.5;
        const double band = DockIconController::bandOuterRadiusFactor * r;
        const double outer = r + 0.5;
        // Band between the inner and band radii, rim from there to the outer one.
        QVERIFY(sameColor(colorAt(status, (inner + band) / 2), DockIconController::ringBandColor()));
        QVERIFY(sameColor(colorAt(status, (band + outer) / 2), DockIconController::ringRimColor()));
        // Unchanged inside and outside.
        QCOMPARE(colorAt(status, 0), colorAt(plain.convertToFormat(status.format()), 0));
        // The distances of 4 and 6 pixels keep the samples clear of the antialiased edges, where
        // old and new colours mix.
        QVERIFY(sameColor(colorAt(status, inner - 4), colorAt(plain, inner - 4)));
        QVERIFY(sameColor(colorAt(status, outer + 6), colorAt(plain, outer + 6)));
        // No green left on the middle row.
        for (int x = 0; x < 512; ++x)
            QVERIFY2(!DockIconController::isRingGreen(status.pixelColor(x, 256)), qPrintable(QString::number(x)));

        // For looking at.
        const QString dir = QCoreApplication::applicationDirPath();
        // Written next to the test executable. A directory that cannot be written to fails the
        // test.
        QVERIFY(plain.save(dir + QStringLiteral("/dock-ring-plain.png")));
        QVERIFY(status.save(dir + QStringLiteral("/dock-ring-status.png")));
    }

    void drawsIntoAnOffsetRectangle()
    {
        // The ring lands around the rectangle's centre, not the canvas's.
        const QImage plain = iconWith(RingSpec {}, 256);
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const auto ring = *DockIconController::ringGeometry(plain);
        // The rectangle runs from (100, 40) for 256 pixels each way, so its centre is (228, 168);
        // the canvas has its own at (200, 150). The samples below count from the former.
        QVERIFY(DockIconController::drawStatusIcon(painter, plain, QRectF(100, 40, 256, 256), ring, 256));
        // Ended before the canvas is read, so that all drawing has reached the image.
        painter.end();
        const double r = ring.radius * 256;
        const double mid = (DockIconController::innerRadiusFactor * r + DockIconController::bandOuterRadiusFactor * r) / 2;
        QVERIFY(sameColor(canvas.pixelColor(int(std::lround(228 + mid)), 168), DockIconController::ringBandColor()));
        QVERIFY(sameColor(canvas.pixelColor(int(std::lround(228 - mid)), 168), DockIconController::ringBandColor()));
        // x = 50 lies left of the rectangle, which begins at 100, and has to keep the white of the
        // canvas.
        QCOMPARE(canvas.pixelColor(50, 168), QColor(Qt::white));
    }

    void followsTheModelState()
    {
        const QIcon appIcon = iconOf(iconWith(RingSpec {}));
        FakeModel model;
        QList<QIcon> shown;
        DockIconController controller(model, appIcon, [&shown](const QIcon& icon) { shown << icon; });
        QSignalSpy changes(&controller, &DockIconController::iconChanged);

        // The model's state applies as soon as the status icon is made, aside: disconnected shows
        // the ring. Made once, it shows at once from then on.
        QCOMPARE(shown.size(), 0);
        QTRY_COMPARE(shown.size(), 1);
        // Icons are told apart by cacheKey, which copies of a QIcon share. An equal key means the
        // controller handed out the application's icon itself, not a lookalike.
        QVERIFY(shown[0].cacheKey() != appIcon.cacheKey());
        const QImage first = shown[0].pixmap(512, 512).toImage();
        QVERIFY(!DockIconController::ringGeometry(first)); // the green is gone

        model.set(ConnectionState::connecting);
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[1].cacheKey() != appIcon.cacheKey());
        model.set(ConnectionState::connected);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2].cacheKey(), appIcon.cacheKey());
        // A repeated state draws nothing.
        model.set(ConnectionState::connected);
        QCOMPARE(shown.size(), 3);
        // The signal accompanies each icon handed to the callback, and the repeated state caused
        // neither.
        QCOMPARE(changes.size(), 3);

        // Activation refreshes at once, an appearance change in a later turn (the status icon is made
        // again, for the new appearance, and shown while disconnected).
        QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
        QCOMPARE(shown.size(), 4);
        QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
        QCOMPARE(shown.size(), 4);
        Q_EMIT design::DesktopSettings::shared().colorSchemeChanged();
        QCOMPARE(shown.size(), 4);
        QTRY_COMPARE(shown.size(), 5);
        model.set(ConnectionState::disconnected);
        // Waits instead of comparing at once, since the icon for the new appearance may still be
        // in the making.
        QTRY_COMPARE(shown.size(), 6);
        QVERIFY(!DockIconController::ringGeometry(shown[5].pixmap(512, 512).toImage()));
    }

    void iconWithoutRingStaysPlain()
    {
        // This is the ring 0.06 off centre that the detector refuses, so there is nothing to paint
        // over.
        const QIcon appIcon = iconOf(iconWith(RingSpec {0.56, 0.5}));
        FakeModel model;
        QList<QIcon> shown;
        DockIconController controller(model, appIcon, [&shown](const QIcon& icon) { shown << icon; });
        QTRY_COMPARE(shown.size(), 1);
        for (const ConnectionState state : {ConnectionState::connecting, ConnectionState::connected, ConnectionState::disconnected})
            model.set(state);
        // One icon from the start plus one for each of the three states, every one of which
        // differs from the state before it. A missing ring does not stop the updates, it only
        // makes them all show the plain icon.
        QCOMPARE(shown.size(), 4);
        for (const QIcon& icon : std::as_const(shown))
            QCOMPARE(icon.cacheKey(), appIcon.cacheKey());
    }

    // The status icon comes in the sizes a desktop shows, none over 256 points, each with the ring
    // painted over (its green gone).
    void statusIconSizes()
    {
        const QIcon appIcon = iconOf(iconWith(RingSpec {}));
        FakeModel model;
        QList<QIcon> shown;
        DockIconController controller(model, appIcon, [&shown](const QIcon& icon) { shown << icon; });
        QTRY_COMPARE(shown.size(), 1);
        const QList<QSize> sizes = shown[0].availableSizes();
        QVERIFY(!sizes.isEmpty());
        for (const QSize& size : sizes)
            QVERIFY(size.width() <= 256 && size.height() == size.width());
        QVERIFY(sizes.contains(QSize(256, 256)));
        QVERIFY(!DockIconController::ringGeometry(shown[0].pixmap(256, 256).toImage().scaled(512, 512)));
    }

    // A picture from a file is read aside, never on the GUI thread, and the ring is painted over it.
    void plainPictureReadAside()
    {
        const QImage picture = iconWith(RingSpec {});
        FakeModel model;
        QList<QIcon> shown;
        // Atomic because the reader runs on another thread than the checks. The counters, the
        // picture and the list are captured by reference and therefore declared before the
        // controller, which is destroyed first.
        std::atomic<int> reads = 0;
        std::atomic<bool> onGuiThread = false;
        QThread* const gui = QThread::currentThread();
        DockIconController controller(model, iconOf(picture), [&shown](const QIcon& icon) { shown << icon; }, nullptr,
                                      [&](int side) {
                                          ++reads;
                                          // Once true it stays true, so a later read on another
                                          // thread cannot hide one on the GUI thread.
                                          onGuiThread = onGuiThread || QThread::currentThread() == gui;
                                          return picture.scaled(side, side);
                                      });
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(reads.load(), 1);
        QVERIFY(!onGuiThread);
        QVERIFY(!DockIconController::ringGeometry(shown[0].pixmap(256, 256).toImage().scaled(512, 512)));
        model.set(ConnectionState::connecting);
        QCOMPARE(shown.size(), 2);
        // The new state shows the status icon already made, without reading the picture again.
        QCOMPARE(reads.load(), 1);
    }

    void setsTheWindowIconByDefault()
    {
        const QIcon appIcon = iconOf(iconWith(RingSpec {}));
        // Set before the controller exists, because that one is given neither an icon nor a
        // callback. The last check expects this very icon back on connected.
        QGuiApplication::setWindowIcon(appIcon);
        DockIconController controller;
        controller.setState(ConnectionState::disconnected);
        QTRY_VERIFY(QGuiApplication::windowIcon().cacheKey() != appIcon.cacheKey());
        controller.setState(ConnectionState::connected);
        QCOMPARE(QGuiApplication::windowIcon().cacheKey(), appIcon.cacheKey());
    }
};

// The macro creates the application object that QPixmap and QIcon need. The moc include below it
// is required because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestDockIcon)
#include "tst_dock_icon.moc"
