// The connection wave: its timing, its field, its drawing and its life as an effect on a view.
#include <ConnectionWave.h>
#include <DesktopSettings.h>
#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include "support/Render.h"

#include <platform/Clock.h>

#include <QPainter>
#include <QtTest>

#include <cmath>

using design::ConnectionWave;
using namespace std::chrono_literals;

namespace {

// Sizes and positions are in logical points; a source at ratio 2 has 800 by 1400 device pixels.
const QSizeF kArea(400, 700);
const QPointF kOrigin(200, 350);
// The wave starts at this distance from its origin, and the front travels outwards from there.
constexpr double kRadius = 60;

// Content with detail everywhere, so a displacement shows: stripes and rings.
QImage stripes(qreal dpr = 1, QSizeF area = kArea)
{
    // The stripes reveal sideways shifts and the rings reveal shifts along the radius. The stripes
    // stop at 400 by 700, so a larger area keeps a strip of the fill colour at its edges.
    return renderImage(area, dpr, [](QPainter& p) {
        for (int x = 0; x < 400; x += 8)
            p.fillRect(QRectF(x, 0, 4, 700), QColor(40, 60, 120));
        p.setPen(QPen(QColor(220, 80, 90), 3));
        for (int r = 20; r < 500; r += 30)
            p.drawEllipse(kOrigin, r, r);
    }, QColor(235, 240, 250));
}

// A plain grey field large enough that the whole wave stays inside it, centred on its origin.
const QSizeF kOpenArea(1200, 1200);
// By 2.8 s the standard front has reached 60 + 130 * 2.8 = 424 points, well short of the edge 600
// points away.
const QPointF kOpenOrigin(600, 600);

// On a uniform picture displacement cannot be seen, so any change in a pixel comes from the glow.
QImage grey()
{
    return renderImage(kOpenArea, 1, [](QPainter&) {}, QColor(100, 100, 100));
}

// Draws one frame at the source's own size and ratio. The origin follows from the size: a source
// of exactly kOpenArea gets the open origin, and any other gets kOrigin.
QImage wave(const QImage& source, double t, const ConnectionWave::Tuning& tuning = ConnectionWave::Tuning::standard)
{
    const bool open = source.deviceIndependentSize() == kOpenArea;
    return renderImage(source.deviceIndependentSize(), source.devicePixelRatio(), [&](QPainter& p) {
        ConnectionWave::draw(p, {source, open ? kOpenOrigin : kOrigin, kRadius, source.deviceIndependentSize(), tuning}, t);
    });
}

// The frame drawn the plain way, block by block over the whole picture with no band skipped and
// no vector code: the wave's table at half-pixel radii, one offset and weight pair per block (a
// point at two device pixels per point), bilinear reads clamped to the picture, the glow towards
// white of the pixel's own opacity.
QImage referenceWave(const QImage& source, QPointF origin, const ConnectionWave::Tuning& tuning, double t)
{
    const QSizeF size = source.deviceIndependentSize();
    // The wave depends only on the distance from its origin, so it is sampled along one axis from
    // (0, 0). The fade at the picture's edges is switched off here and multiplied in per block
    // below; otherwise it would count twice.
    auto radial = ConnectionWave::arguments(QPointF(0, 0), kRadius, QSizeF(1e9, 1e9), tuning, t);
    radial.edgeFade = 0;
    const double edgeFade = tuning.edgeFade;
    // Smoothstep: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with a flat slope at both ends. The
    // clamp keeps values beyond the fade at exactly 0 or 1.
    const auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    // With a fade of 60 points, a place 30 points from one side and far from the other gets 0.5,
    // and one at least 60 points from both gets 1.
    const auto edge = [&](double x, double extent) { return smooth(x / edgeFade) * smooth((extent - x) / edgeFade); };
    // Mixes the four 8-bit channels with a weight from 0 to 256 and drops the remainder. For 100
    // and 200 at weight 64 the result is (100 * 192 + 200 * 64) >> 8 = 125. Weights 0 and 256
    // return a and b exactly, so unmoved pixels are not altered by rounding.
    const auto lerp = [](QRgb a, QRgb b, quint32 f) {
        quint32 out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((a >> shift) & 0xff) * (256 - f) + ((b >> shift) & 0xff) * f) >> 8) << shift;
        return out;
    };
    const qreal dpr = source.devicePixelRatio();
    const int W = source.width(), H = source.height();
    const int block = dpr >= 1.5 ? 2 : 1;
    // The table has an entry for every half pixel of radius, hence the diagonal times two. No
    // pixel is further from an origin inside the picture than the diagonal.
    const int lastEntry = int(std::ceil(std::hypot(double(W), double(H)) * 2)) + 3;
    const double ox = origin.x() * dpr, oy = origin.y() * dpr;
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    for (int y = 0; y < H; y += block) {
        for (int x = 0; x < W; x += block) {
            // The last block can be narrower: at 801 pixels wide and blocks of 2, the block at x =
            // 800 has a single column.
            const int rows = std::min(block, H - y), cols = std::min(block, W - x);
            // Measured from the block's centre, since all its pixels share one offset and one
            // glow.
            const float dx = float(x + cols * 0.5 - ox), dy = float(y + rows * 0.5 - oy);
            const float r = std::sqrt(dx * dx + dy * dy);
            // Rounds the radius down to a table entry: 10.7 becomes entry 21, which is radius
            // 10.5.
            const double entry = std::min(int(r * 2), lastEntry) / 2.0;
            const auto wave = ConnectionWave::sampleAt(radial, QPointF(entry / dpr, 0));
            // The edge fade is taken at the block's first pixel, not at its centre, and in points.
            const float e = float(edge((x + 0.5) / dpr, size.width())) * float(edge((y + 0.5) / dpr, size.height()));
            // Displacement is turned into device pixels and divided by the radius, so that
            // multiplying by dx and dy gives its two components. Next to the origin the scale is
            // zero, which avoids dividing by a zero radius.
            const float scale = (entry > 0.5 ? float(wave.displacement * dpr / entry) : 0.0f) * e;
            const float g = float(wave.brightening) * e;
            // Shifts under an eighth of a pixel count as none, so such pixels are copied without
            // any blending.
            const bool moves = std::abs(scale * r) >= 1.0f / 8;
            // Adding 1024 keeps the value positive, so that cutting to an integer rounds down for
            // negative shifts too. A shift of -0.25 becomes 1023.75: the integer part gives the
            // pixel one to the left, and the fraction gives weight 192 to the pixel itself.
            const float sx = moves ? 1024 - dx * scale : 1024, sy = moves ? 1024 - dy * scale : 1024;
            const quint32 fx = quint32((sx - float(int(sx))) * 256), fy = quint32((sy - float(int(sy))) * 256);
            // The glow becomes a weight out of 256, so 0.22 gives 56, and anything below one step
            // is dropped.
            const quint32 brightening = g >= 1.0f / 256 ? quint32(std::min(g, 1.0f) * 256) : 0;
            for (int row = y; row < y + rows; ++row) {
                for (int col = x; col < x + cols; ++col) {
                    // Reads beyond the picture repeat its border pixels; the second neighbour is
                    // clamped separately, so both stay valid at the last column.
                    const int x0 = std::clamp(col + int(sx) - 1024, 0, W - 1), x1 = std::clamp(col + int(sx) - 1023, 0, W - 1);
                    const int y0 = std::clamp(row + int(sy) - 1024, 0, H - 1), y1 = std::clamp(row + int(sy) - 1023, 0, H - 1);
                    const auto at = [&](int px, int py) { return reinterpret_cast<const QRgb*>(source.constScanLine(py))[px]; };
                    QRgb pixel = lerp(lerp(at(x0, y0), at(x1, y0), fx), lerp(at(x0, y1), at(x1, y1), fx), fy);
                    // Multiplying copies the alpha into all four channels, which is white at that
                    // opacity in premultiplied form. Alpha 90 (0x5A) gives 0x5A5A5A5A, so the glow
                    // lightens the pixel and leaves its opacity alone.
                    pixel = lerp(pixel, qAlpha(pixel) * 0x01010101u, brightening);
                    reinterpret_cast<QRgb*>(out.scanLine(row))[col] = pixel;
                }
            }
        }
    }
    return out;
}

// A widget that paints the stripes.
class Content : public QWidget {
public:
    // The fixed size keeps the widget equal to the picture it paints, so a grab can be compared
    // with a drawn frame pixel by pixel.
    Content() { setFixedSize(kArea.toSize()); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), stripes());
    }
};

} // namespace

// Drawing is tested through static functions that take the time as an argument, and the effect's
// life is tested on a fake clock, so no test waits for real time to pass.
class TestConnectionWave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void fade_data();
    void fade();
    void argumentsCarryTheFade();
    void sampleOffset();
    void fieldStaysWithinItsOffset();
    void halfStrengthAtTwoAndAHalfSeconds();
    void drawingIsDeterministicAndEndsClean();
    void frameMatchesThePlainReference_data();
    void frameMatchesThePlainReference();
    void glowBrightensTheFront();
    void triggerRestartsAndEndsOnTime();
    void reduceMotion();
    void effectDrawsOnTheView();
    void rendersToFiles();

private:
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
};

void TestConnectionWave::initTestCase()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Installed before any effect exists, so that waves started later take their time from it.
    m_clock = std::make_unique<platform::ScopedFakeClock>();
}

void TestConnectionWave::cleanup()
{
    // The override sits in shared settings. Left at true by one test, it would keep waves from
    // starting in the next.
    design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
}

// The wave keeps full strength until 2.2 s and is gone at 2.8 s; 2.5 s is the middle of that span
// and gives one half.
void TestConnectionWave::fade_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("expected");
    QTest::newRow("start") << 0.0 << 1.0;
    QTest::newRow("1 s") << 1.0 << 1.0;
    QTest::newRow("2.2 s") << 2.2 << 1.0;
    QTest::newRow("2.5 s") << 2.5 << 0.5;
    QTest::newRow("2.8 s") << 2.8 << 0.0;
    QTest::newRow("after") << 5.0 << 0.0;
}

void TestConnectionWave::fade()
{
    QFETCH(double, elapsed);
    QFETCH(double, expected);
    // A tolerance is needed because times such as 2.2 and 2.8 have no exact binary form.
    QVERIFY(std::abs(ConnectionWave::fade(elapsed) - expected) < 1e-9);
}

void TestConnectionWave::argumentsCarryTheFade()
{
    const auto full = ConnectionWave::arguments(kOrigin, kRadius, kArea, ConnectionWave::Tuning::standard, 1.0);
    QCOMPARE(full.amplitude, 10.0f);
    QCOMPARE(full.glow, 0.22f);
    QCOMPARE(full.elapsed, 1.0f);
    // At 2.5 s the fade is 0.5, so amplitude 10 becomes 5 and glow 0.22 becomes 0.11.
    const auto half = ConnectionWave::arguments(kOrigin, kRadius, kArea, ConnectionWave::Tuning::standard, 2.5);
    QVERIFY(std::abs(half.amplitude - 5.0f) < 1e-5);
    QVERIFY(std::abs(half.glow - 0.11f) < 1e-6);
    // The shape of the wave does not fade.
    QCOMPARE(half.frequency, 22.0f);
    QCOMPARE(half.decay, 7.0f);
    QCOMPARE(half.speed, 130.0f);
    QCOMPARE(half.falloff, 200.0f);
    QCOMPARE(half.edgeFade, 60.0f);
    QCOMPARE(half.radius, float(kRadius));
}

void TestConnectionWave::sampleOffset()
{
    QCOMPARE(ConnectionWave::maxSampleOffset(ConnectionWave::Tuning::television), QSizeF(26, 26));
    // For the standard tuning the bound is 12 against an amplitude of 10, which leaves 2 points to
    // spare.
    QCOMPARE(ConnectionWave::maxSampleOffset(ConnectionWave::Tuning::standard), QSizeF(12, 12));
}

void TestConnectionWave::fieldStaysWithinItsOffset()
{
    for (const auto* tuning : {&ConnectionWave::Tuning::standard, &ConnectionWave::Tuning::television}) {
        for (double t = 0; t < 2.8; t += 0.2) {
            const auto a = ConnectionWave::arguments(kOrigin, kRadius, kArea, *tuning, t);
            // The grid includes the borders and the surroundings of the origin, where the edge
            // fade and a small radius could upset the field.
            for (int y = 0; y <= 700; y += 7) {
                for (int x = 0; x <= 400; x += 7) {
                    const auto s = ConnectionWave::sampleAt(a, QPointF(x, y));
                    // Displacement may have either sign, so its size is compared; the glow may not
                    // go below zero, as it only ever lightens.
                    QVERIFY(std::abs(s.displacement) <= ConnectionWave::maxSampleOffset(*tuning).width());
                    QVERIFY(s.brightening >= 0 && s.brightening <= tuning->glow);
                }
            }
        }
    }
}

void TestConnectionWave::halfStrengthAtTwoAndAHalfSeconds()
{
    // Undoes the fade by putting the tuning's amplitude and glow back while the elapsed time stays
    // at 2.5 s. Both fields therefore have the same shape in the same place and differ only in
    // strength.
    auto full = ConnectionWave::arguments(kOpenOrigin, kRadius, kOpenArea, ConnectionWave::Tuning::standard, 2.5);
    full.amplitude = ConnectionWave::Tuning::standard.amplitude;
    full.glow = ConnectionWave::Tuning::standard.glow;
    const auto faded = ConnectionWave::arguments(kOpenOrigin, kRadius, kOpenArea, ConnectionWave::Tuning::standard, 2.5);
    // On a plain grey picture only the glow shows: the brightening drawn at 2.5 s is half of
    // what the unfaded wave would give at the same place and moment.
    const QImage drawn = wave(grey(), 2.5);
    int checked = 0;
    for (int x = 600; x < 1200; x += 3) {
        // The half point addresses the centre of pixel (x, 600), which is the pixel read from the
        // drawing below.
        const QPointF p(x + 0.5, 600.5);
        const double fullGlow = ConnectionWave::sampleAt(full, p).brightening;
        const double fadedGlow = ConnectionWave::sampleAt(faded, p).brightening;
        QVERIFY(std::abs(fadedGlow - fullGlow / 2) < 1e-6);
        QVERIFY(std::abs(ConnectionWave::sampleAt(faded, p).displacement - ConnectionWave::sampleAt(full, p).displacement / 2) < 1e-5);
        // The glow mixes grey 100 towards 255, so a drawn value is 100 + 155 * glow. A red of 117
        // gives 17 / 155, about 0.11.
        const double measured = (qRed(drawn.pixel(x, 600)) - 100) / 155.0;
        // One 8-bit step is worth about 0.0065 of glow, so very weak places say little. The
        // tolerance of 0.012 is just under two steps.
        if (fullGlow > 0.02) {
            QVERIFY2(std::abs(measured - fullGlow / 2) < 0.012, qPrintable(QStringLiteral("x=%1 measured %2 full %3").arg(x).arg(measured).arg(fullGlow)));
            ++checked;
        }
    }
    // Without this the test would also pass if no pixel had reached the threshold.
    QVERIFY(checked > 5);
}

void TestConnectionWave::drawingIsDeterministicAndEndsClean()
{
    const QImage source = stripes(2);
    const QImage a = wave(source, 1.0);
    QCOMPARE(wave(source, 1.0), a);
    // Guards the comparison above, which a drawing that changed nothing would pass as well.
    QVERIFY(a != source);
    QVERIFY(wave(source, 1.3) != a);
    // Far ahead of the front and in the faded corners nothing moves.
    QCOMPARE(a.pixel(1, 1), source.pixel(1, 1));
    // This is the last pixel of the 800 by 1400 picture. It lies about 403 points from the origin,
    // while the front at 1 s is at 190.
    QCOMPARE(a.pixel(799, 1399), source.pixel(799, 1399));
    // At the end the content is back exactly as it was.
    QCOMPARE(wave(source, 2.8), source);
    QCOMPARE(wave(source, 4.0), source);
}

void TestConnectionWave::frameMatchesThePlainReference_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<bool>("television");
    // Ratio 2 uses blocks of two pixels and ratio 1 uses single pixels, so the two rows cover both
    // block sizes.
    QTest::newRow("2x") << stripes(2) << false;
    QTest::newRow("1x") << stripes(1) << false;
    QTest::newRow("2x television") << stripes(2) << true;
    // Translucent content: the glow goes towards each pixel's own opacity.
    QTest::newRow("2x translucent") << renderImage(kArea, 2, [](QPainter& p) {
        for (int x = 0; x < 400; x += 6)
            p.fillRect(QRectF(x, 0, 3, 700), QColor(40, 60, 120, 90));
    }) << false;
    // An odd number of device pixels leaves blocks narrower than the rest at the right and bottom.
    QTest::newRow("odd size") << stripes(2, QSizeF(400.5, 700.5)) << false;
}

void TestConnectionWave::frameMatchesThePlainReference()
{
    QFETCH(QImage, source);
    QFETCH(bool, television);
    const auto& tuning = television ? ConnectionWave::Tuning::television : ConnectionWave::Tuning::standard;
    // The times run from just after the start to the middle of the fade, so both a small ring and
    // a wide, weakened one are compared.
    for (double t : {0.05, 0.4, 1.0, 1.7, 2.5}) {
        const QImage drawn = wave(source, t, tuning);
        const QImage expected = referenceWave(source, kOrigin, tuning, t);
        int worst = 0, differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const int d = channelDistance(drawn.pixel(x, y), expected.pixel(x, y));
                worst = std::max(worst, d);
                // The count serves the failure message only: many pixels off by a little and a few
                // off by a lot point to different causes.
                differing += d > 0;
            }
        }
        QVERIFY(drawn.size() == source.size());
        // One level per channel is allowed for rounding; anything larger means the fast drawing
        // has left the reference.
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("t=%1: %2 pixels differ, by up to %3").arg(t).arg(differing).arg(worst)));
    }
}

void TestConnectionWave::glowBrightensTheFront()
{
    const QImage drawn = wave(grey(), 1.0);
    // The start radius plus the standard speed of 130 points a second puts the front at 190 after
    // 1 s.
    const double front = kRadius + 130 * 1.0;
    int brightest = 0;
    double where = 0;
    for (int x = 600; x < 1200; ++x) {
        const int value = qRed(drawn.pixel(x, 600));
        // The glow may lighten the grey but never darken it.
        QVERIFY(value >= 100);
        if (value > brightest)
            brightest = value, where = x + 0.5 - 600;
    }
    QVERIFY(brightest > 110);
    // The brightest place need not lie exactly on the front, so 30 points of distance are allowed.
    QVERIFY2(std::abs(where - front) < 30, qPrintable(QStringLiteral("brightest at %1, front %2").arg(where).arg(front)));
    // Behind the packet and far ahead of it the picture is untouched.
    QCOMPARE(qRed(drawn.pixel(601, 600)), 100);
    // This pixel is about 550 points from the origin, far beyond the front at 190.
    QCOMPARE(qRed(drawn.pixel(1150, 600)), 100);
}

void TestConnectionWave::triggerRestartsAndEndsOnTime()
{
    platform::FakeClock& clock = m_clock->clock;
    Content view;
    // The last argument is the trigger's starting value. It does not start a wave by itself, as
    // the checks below show.
    auto* effect = new ConnectionWave(&view, kOrigin, kRadius, kArea, 7);
    view.show();
    QVERIFY(!effect->isRunning());
    QVERIFY(!effect->isEnabled());
    QVERIFY(!effect->ticker().isTicking());
    effect->setTrigger(7); // same value: nothing
    QVERIFY(!effect->isRunning());

    effect->setTrigger(8);
    QVERIFY(effect->isRunning());
    QVERIFY(effect->isEnabled());
    QVERIFY(effect->ticker().isTicking());
    clock.advance(1000ms);
    QCOMPARE(effect->elapsed(), 1.0);
    // A new value during a wave starts it over from zero instead of being ignored or queued.
    effect->setTrigger(9);
    QCOMPARE(effect->elapsed(), 0.0);
    // 1000 + 1800 ms is 2800 ms after the first trigger, the moment at which the replaced wave
    // would have ended.
    clock.advance(1800ms); // the first wave's end step comes and changes nothing
    QVERIFY(effect->isRunning());
    QCOMPARE(effect->elapsed(), 1.8);
    // This brings the second wave to 2799 ms, so the next single millisecond has to end it.
    clock.advance(999ms);
    QVERIFY(effect->isRunning());
    clock.advance(1ms);
    QVERIFY(!effect->isRunning());
    QVERIFY(!effect->isEnabled());
    QVERIFY(!effect->ticker().isTicking());
    QCOMPARE(effect->elapsed(), 0.0);
}

void TestConnectionWave::reduceMotion()
{
    platform::FakeClock& clock = m_clock->clock;
    Content view;
    auto* effect = new ConnectionWave(&view, kOrigin, kRadius, kArea, 0);
    view.show();
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    // The new value is accepted but starts nothing while reduce motion is on.
    effect->setTrigger(1);
    QVERIFY(!effect->isRunning());

    // A wave already running when reduce motion comes on runs to its end.
    design::DesktopSettings::shared().setReduceMotionOverride(false);
    // Another new value is needed, because repeating the last one would do nothing.
    effect->setTrigger(2);
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    clock.advance(2000ms);
    QVERIFY(effect->isRunning());
    // Reduce motion is on and frames still come, so this effect's ticker does not pause for that
    // reason.
    QVERIFY(effect->ticker().isTicking());
    // 2000 + 800 ms completes the 2.8 s of the wave.
    clock.advance(800ms);
    QVERIFY(!effect->isRunning());
}

void TestConnectionWave::effectDrawsOnTheView()
{
    platform::FakeClock& clock = m_clock->clock;
    Content view;
    // Grabbed before the effect exists, to have the untouched look to compare with. Each grab is
    // converted to one format because images of different formats never compare equal.
    const QImage plain = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto* effect = new ConnectionWave(&view, kOrigin, kRadius, kArea, 0);
    view.show();
    // An idle effect has to leave the view exactly as it was.
    QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), plain);
    effect->setTrigger(1);
    clock.advance(1000ms);
    const QImage waving = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The widget paints the same stripes, so the effect has to match a frame drawn directly at 1
    // s, pixel for pixel.
    QCOMPARE(waving, wave(stripes(), 1.0));
    // Three seconds have now passed since the trigger, which is beyond the wave's end.
    clock.advance(2000ms);
    QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), plain);
}

void TestConnectionWave::rendersToFiles()
{
    // With the fetched fonts the status word is drawn in Oswald; without them in the fallback.
    if (!design::Fonts::oswaldAvailable())
        design::Fonts::registerBundledFonts();
    // A page-like picture: the main background, a ring and a status word.
    const QImage page = renderImage(kArea, 2, [](QPainter& p) {
        // Time 0 keeps the moving background the same from run to run.
        design::DriftingMeshBackground::draw(
            p, {design::MeshPalette::mainLight(), design::DriftingMeshBackground::Look::mesh, QRectF(QPointF(0, 0), kArea)}, 0);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x20, 0x2B, 0x51), 6));
        p.drawEllipse(kOrigin, kRadius, kRadius);
        p.setFont(design::Typography::statusWord());
        p.drawText(QRectF(0, 480, 400, 60), Qt::AlignCenter, QStringLiteral("CONNECTED"));
        p.setPen(QPen(QColor(0x20, 0x2B, 0x51, 60), 1));
        // Thin level lines make the bending easy to see in the saved pictures.
        for (int y = 20; y < 700; y += 24)
            p.drawLine(QPointF(20, y), QPointF(380, y));
    });
    QVERIFY(saveRendering(page, QStringLiteral("wave-source")));
    // The moments show the wave early, midway, late and half faded. Only saving is checked here;
    // how the pictures look is left to the person viewing them.
    for (double t : {0.4, 1.0, 1.8, 2.5})
        QVERIFY(saveRendering(wave(page, t), QStringLiteral("wave-t%1").arg(t)));
    QVERIFY(saveRendering(wave(page, 1.0, ConnectionWave::Tuning::television), QStringLiteral("wave-television-t1")));
}

// Supplies main() with an application object, which the widget tests need. The .moc include
// follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConnectionWave)
#include "tst_connectionwave.moc"
