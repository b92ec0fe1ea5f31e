#include "raster/BreathingHaloCenter.h"

#include "raster/DeviceBlit.h"
#include "raster/HaloBreath.h"
#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <tuple>

namespace {

struct Stops {
    double from; // where the first colour ends
    double to;   // where the second begins
    bool opensOutwards; // clear inside, black outside
};

Stops stops(BreathingHaloCenter::Mask mask)
{
    switch (mask) {
    case BreathingHaloCenter::Mask::outerRingDark:
        return {0.76, 0.78, true};
    case BreathingHaloCenter::Mask::innerDiscLight:
        return {0.855, 0.875, false};
    case BreathingHaloCenter::Mask::outerRingLight:
        break;
    }
    return {0.855, 0.875, true};
}

// The picture resized to the layer and, with a mask, cut by it: a radial mask centred in the
// layer, out to half the smaller side; past the last stop the mask keeps its last colour, so an
// outer ring reaches the corners.
QImage masked(const QImage& picture, const QSize& pixels, std::optional<BreathingHaloCenter::Mask> mask)
{
    QImage layer(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF all(QPointF(), QSizeF(layer.size()));
    p.drawImage(all, picture);
    if (!mask)
        return layer;
    const Stops s = stops(*mask);
    QRadialGradient gradient(all.center(), std::min(all.width(), all.height()) / 2);
    gradient.setColorAt(s.from, s.opensOutwards ? Qt::transparent : Qt::black);
    gradient.setColorAt(s.to, s.opensOutwards ? Qt::black : Qt::transparent);
    gradient.setColorAt(0, s.opensOutwards ? Qt::transparent : Qt::black);
    gradient.setColorAt(1, s.opensOutwards ? Qt::black : Qt::transparent);
    gradient.setSpread(QGradient::PadSpread);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(all, gradient);
    return layer;
}

// The layers do not change between frames: each is made once per picture, pixel size and mask,
// at the pixels it covers on the device, so a frame copies it instead of rescaling a picture. A
// breath passes through about a dozen sizes per halo; the kept layers are bounded by their bytes.
QImage cachedMasked(const QImage& picture, const QSize& pixels, std::optional<BreathingHaloCenter::Mask> mask)
{
    using Key = std::tuple<qint64, int, int, int>;
    const Key key {picture.cacheKey(), pixels.width(), pixels.height(), mask ? int(*mask) : -1};
    static std::list<std::pair<Key, QImage>> cache;
    static qsizetype bytes = 0;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            cache.splice(cache.begin(), cache, it);
            return it->second;
        }
    }
    cache.emplace_front(key, masked(picture, pixels, mask));
    bytes += cache.front().second.sizeInBytes();
    constexpr qsizetype kBudget = 24 * 1024 * 1024;
    while (cache.size() > 1 && bytes > kBudget) {
        bytes -= cache.back().second.sizeInBytes();
        cache.pop_back();
    }
    return cache.front().second;
}

// Draws the picture, masked, into rect at an opacity. Off the GUI thread the layers are made
// afresh: the kept ones are that thread's.
void drawLayer(QPainter& painter, const QImage& picture, const QRectF& rect, std::optional<BreathingHaloCenter::Mask> mask,
               double opacity, bool keep = true)
{
    const auto layer = [&](const QSize& pixels) { return keep ? cachedMasked(picture, pixels, mask) : masked(picture, pixels, mask); };
    if (picture.isNull() || rect.isEmpty() || painter.opacity() * opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    if (const std::optional<QRect> pixels = DeviceBlit::pixels(painter, rect)) {
        DeviceBlit::draw(painter, pixels->topLeft(), layer(pixels->size()));
    } else {
        // Turned or sheared: the layer at the rect's size, drawn through the transform.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, layer((rect.size() * dpr).toSize()));
    }
    painter.restore();
}

} // namespace

double BreathingHaloCenter::maskCoverage(Mask mask, double distance)
{
    const Stops s = stops(mask);
    const double opening = std::clamp((distance - s.from) / (s.to - s.from), 0.0, 1.0);
    return s.opensOutwards ? opening : 1 - opening;
}

namespace {

// The breath a step stands for: its level, with the scale that goes with it.
HaloBreath::Breath breathOfStep(int step)
{
    const double level = double(step) / BreathingHaloCenter::kSteps;
    const HaloBreath::Breath top = HaloBreath::at(HaloBreath::kPeriod / 2, false);
    const HaloBreath::Breath bottom = HaloBreath::at(0, false);
    return {level, bottom.scale + (top.scale - bottom.scale) * level};
}

void drawBreath(QPainter& painter, const BreathingHaloCenter::Inputs& inputs, const QSizeF& size, const HaloBreath::Breath& breath,
                bool keep = true)
{
    using Mask = BreathingHaloCenter::Mask;
    const QRectF rect(QPointF(), size);
    const QRectF breathing = HaloBreath::Breathing::scaled(rect, breath);
    if (inputs.isDark) {
        drawLayer(painter, inputs.lightCenter, breathing, Mask::outerRingDark, HaloBreath::Breathing {0.08, 0.22}.opacity(breath), keep);
        drawLayer(painter, inputs.center, rect, std::nullopt, 1, keep);
    } else {
        drawLayer(painter, inputs.center, rect, Mask::innerDiscLight, 1, keep);
        drawLayer(painter, inputs.center, breathing, Mask::outerRingLight, HaloBreath::Breathing {0.2, 0.7}.opacity(breath), keep);
    }
}

// The halo at a step, at the device pixels of a widget of that size.
QImage stepFrame(const BreathingHaloCenter::Inputs& inputs, const QSizeF& size, qreal dpr, int step, bool keep)
{
    QImage frame((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    drawBreath(painter, inputs, size, breathOfStep(step), keep);
    return frame;
}

} // namespace

int BreathingHaloCenter::step(double t)
{
    return int(std::lround(HaloBreath::at(t, false).level * kSteps));
}

double BreathingHaloCenter::untilNextStep(double t)
{
    // Found by walking ahead: the breath is slow, and a step lasts at least a few frames.
    constexpr double kStride = 0.005;
    const int now = step(t);
    for (double ahead = kStride; ahead < HaloBreath::kPeriod; ahead += kStride) {
        if (step(t + ahead) != now)
            return ahead;
    }
    return HaloBreath::kPeriod;
}

void BreathingHaloCenter::draw(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t, bool still)
{
    drawBreath(painter, inputs, size, HaloBreath::at(t, still));
}

void BreathingHaloCenter::drawPicture(QPainter& painter, const QImage& picture, const QRectF& rect)
{
    drawLayer(painter, picture, rect, std::nullopt, 1);
}

BreathingHaloCenter::BreathingHaloCenter(Inputs inputs, QWidget* parent, platform::Clock* clock)
    : QWidget(parent)
    , m_clock(clock ? *clock : platform::Clock::shared())
    , m_inputs(std::move(inputs))
    , m_ticker(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_ticker, &design::Ticker::tick, this, &BreathingHaloCenter::nextFrame);
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    m_ticker.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &BreathingHaloCenter::setLowPower);
    m_ticker.setActive(!m_inputs.paused);
}

void BreathingHaloCenter::setDark(bool dark, const QImage& center)
{
    m_inputs.isDark = dark;
    m_inputs.center = center;
    dropFrames();
    update();
}

void BreathingHaloCenter::setDrawsAside(bool on)
{
    m_drawsAside = on;
}

void BreathingHaloCenter::setPaused(bool paused)
{
    m_inputs.paused = paused;
    m_ticker.setActive(!paused);
    update();
}

void BreathingHaloCenter::setLowPower(bool on)
{
    m_ticker.setLowPower(on);
    update();
}

bool BreathingHaloCenter::isStill() const
{
    using P = design::Ticker::Pause;
    return bool(m_ticker.reasons() & (design::Ticker::Pauses(P::ReduceMotion) | P::LowPower | P::Stopped));
}

void BreathingHaloCenter::nextFrame()
{
    const double t = double(m_clock.monotonicMs()) / 1000;
    if (step(t) != m_shownStep)
        update();
    // Nothing changes on screen until the next step: the ticker sleeps until then.
    m_ticker.waitFor(int(std::ceil(untilNextStep(t) * 1000)));
}

const QImage& BreathingHaloCenter::frame(int step, qreal dpr)
{
    keepFramesFor(dpr);
    QImage& frame = m_frames[std::clamp(step, 0, kSteps)];
    if (frame.isNull())
        frame = stepFrame(m_inputs, size(), dpr, step, true);
    return frame;
}

void BreathingHaloCenter::keepFramesFor(qreal dpr)
{
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels != m_framesPixels || dpr != m_framesRatio)
        dropFrames();
    m_framesPixels = pixels;
    m_framesRatio = dpr;
    if (m_frames.empty())
        m_frames.resize(kSteps + 1);
}

void BreathingHaloCenter::dropFrames()
{
    m_frames.clear();
    ++m_framesGeneration;
}

bool BreathingHaloCenter::frameComesAside(int step, qreal dpr)
{
    if (m_frameAside)
        return true;
    keepFramesFor(dpr);
    if (std::any_of(m_frames.cbegin(), m_frames.cend(), [](const QImage& f) { return !f.isNull(); }) || !m_drawsAside)
        return false;
    m_frameAside = true;
    const quint64 generation = m_framesGeneration;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, step] {
        watcher->deleteLater();
        m_frameAside = false;
        // Pictures, size or pixel ratio changed meanwhile: the next paint makes its own.
        if (generation == m_framesGeneration && !m_frames.empty())
            m_frames[step] = watcher->future().result();
        update();
    });
    watcher->setFuture(QtConcurrent::run(
        [inputs = m_inputs, size = QSizeF(size()), dpr, step] { return stepFrame(inputs, size, dpr, step, false); }));
    return true;
}

void BreathingHaloCenter::resizeEvent(QResizeEvent*)
{
    dropFrames();
}

void BreathingHaloCenter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double t = double(m_clock.monotonicMs()) / 1000;
    if (isStill()) {
        m_shownStep = -1;
        draw(painter, m_inputs, size(), t, true);
        return;
    }
    const int now = step(t);
    if (const std::optional<QRect> pixels = DeviceBlit::pixels(painter, QRectF(rect()))) {
        if (frameComesAside(now, devicePixelRatioF()))
            return;
        DeviceBlit::draw(painter, pixels->topLeft(), frame(now, devicePixelRatioF()));
    } else {
        drawBreath(painter, m_inputs, size(), breathOfStep(now));
    }
    m_shownStep = now;
}
