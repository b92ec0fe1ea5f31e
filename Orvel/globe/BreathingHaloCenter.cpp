/*
 * Paints a halo from two layers, one that breathes and one that keeps still, cut from pictures by
 * radial masks. The setters change the inputs or the ticker and ask for a repaint; each tick does
 * the same. Painting then reads the clock, turns the time into a breath and draws the layers,
 * taking the masked ones from a small cache.
 */
#include "globe/BreathingHaloCenter.h"

#include "globe/HaloBreath.h"

#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <QPainter>
#include <QRadialGradient>

#include <list>
#include <tuple>

namespace {

// Distances are fractions of half the layer's smaller side. On a 200 x 200 layer, 0.76 to 0.78 is
// a soft edge from 76 to 78 pixels off the centre.
struct Stops {
    double from; // where the first colour ends
    double to;   // where the second begins
    bool opensOutwards; // clear inside, black outside
};

Stops stops(BreathingHaloCenter::Mask mask)
{
    // The two light masks share their edges and run opposite ways, so their coverages add up to 1
    // at every distance: at 0.865 each gives one half. Changing the stops of one alone would leave
    // a gap or a double edge.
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

// The picture resized to the layer and cut by a radial mask centred in it, out to half the
// smaller side; past the last stop the mask keeps its last colour, so an outer ring reaches the
// corners.
QImage masked(const QImage& picture, const QSizeF& size, qreal dpr, BreathingHaloCenter::Mask mask)
{
    // The size is in logical units, so 100 x 100 at ratio 2 gives 200 x 200 pixels. At least one
    // pixel is kept because a painter cannot open an empty image.
    QImage layer((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(), size), picture);
    const Stops s = stops(mask);
    const QPointF centre(size.width() / 2, size.height() / 2);
    QRadialGradient gradient(centre, std::min(size.width(), size.height()) / 2);
    gradient.setColorAt(s.from, s.opensOutwards ? Qt::transparent : Qt::black);
    gradient.setColorAt(s.to, s.opensOutwards ? Qt::black : Qt::transparent);
    gradient.setColorAt(0, s.opensOutwards ? Qt::transparent : Qt::black);
    gradient.setColorAt(1, s.opensOutwards ? Qt::black : Qt::transparent);
    gradient.setSpread(QGradient::PadSpread);
    // Destination-in multiplies what is already drawn by the gradient's opacity, so the picture
    // must be painted first and the gradient's black never shows.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(QRectF(QPointF(), size), gradient);
    return layer;
}

// The masked layers do not change between frames: each is made once per picture, size, pixel
// ratio and mask, and a few are kept (the scenes show the halo at several sizes, in two schemes).
QImage cachedMasked(const QImage& picture, const QSizeF& size, qreal dpr, BreathingHaloCenter::Mask mask)
{
    using Key = std::tuple<qint64, double, double, qreal, BreathingHaloCenter::Mask>;
    // An image's cache key changes with its pixels, so a replaced or edited picture misses the old
    // entries.
    const Key key {picture.cacheKey(), size.width(), size.height(), dpr, mask};
    static std::list<std::pair<Key, QImage>> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            // A hit moves to the front, which leaves the least recently used layer at the back to
            // be dropped when a 25th comes in. Splicing keeps the iterator valid for the return.
            cache.splice(cache.begin(), cache, it);
            return it->second;
        }
    }
    cache.emplace_front(key, masked(picture, size, dpr, mask));
    if (cache.size() > 24)
        cache.pop_back();
    return cache.front().second;
}

} // namespace

// Gives as a number the ramp that the gradient paints, from the same stops. For innerDiscLight at
// 0.86 the opening is 0.005 / 0.02 = 0.25, so the coverage is 0.75.
double BreathingHaloCenter::maskCoverage(Mask mask, double distance)
{
    const Stops s = stops(mask);
    const double opening = std::clamp((distance - s.from) / (s.to - s.from), 0.0, 1.0);
    return s.opensOutwards ? opening : 1 - opening;
}

void BreathingHaloCenter::draw(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t, bool still)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF rect(QPointF(), size);
    const HaloBreath::Breath breath = HaloBreath::at(t, still);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // In the dark scheme the ring of the light picture breathes underneath and the centre picture
    // lies still over it. In the light scheme both layers come from the centre picture: the still
    // disc first, then the breathing ring.
    if (inputs.isDark) {
        HaloBreath::Breathing {0.08, 0.22}.draw(painter, cachedMasked(inputs.lightCenter, size, dpr, Mask::outerRingDark), rect, breath);
        if (!inputs.center.isNull())
            painter.drawImage(rect, inputs.center);
    } else {
        painter.drawImage(rect, cachedMasked(inputs.center, size, dpr, Mask::innerDiscLight));
        HaloBreath::Breathing {0.2, 0.7}.draw(painter, cachedMasked(inputs.center, size, dpr, Mask::outerRingLight), rect, breath);
    }
    painter.restore();
}

BreathingHaloCenter::BreathingHaloCenter(Inputs inputs, QWidget* parent, platform::Clock* clock)
    : QWidget(parent)
    , m_clock(clock ? *clock : platform::Clock::shared())
    , m_inputs(std::move(inputs))
    , m_ticker(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_ticker, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    // The signal tells only of later changes, so the present setting is read once here.
    m_ticker.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &BreathingHaloCenter::setLowPower);
    m_ticker.setActive(!m_inputs.paused);
}

void BreathingHaloCenter::setDark(bool dark, const QImage& center)
{
    // Only the centre picture is replaced; the light picture used for the dark ring stays as it
    // was given at construction.
    m_inputs.isDark = dark;
    m_inputs.center = center;
    update();
}

void BreathingHaloCenter::setPaused(bool paused)
{
    m_inputs.paused = paused;
    m_ticker.setActive(!paused);
    // Repaints at once, without relying on a tick that a stopped ticker would not send.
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
    // Only these three reasons hold the breath still; any other reason in the ticker's flags does
    // not count.
    return bool(m_ticker.reasons() & (design::Ticker::Pauses(P::ReduceMotion) | P::LowPower | P::Stopped));
}

void BreathingHaloCenter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The breath follows the clock and not a count of ticks, so dropped frames do not slow it.
    // Converting before the division keeps the fraction: 1500 ms is 1.5 s.
    draw(painter, m_inputs, size(), double(m_clock.monotonicMs()) / 1000, isStill());
}
