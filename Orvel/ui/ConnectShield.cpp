#include "ConnectShield.h"

#include "MacTheme.h"
#include "shell/ShellImages.h"
#include "ui/Tween.h"

#include "platform/Clock.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kSwellPeriod = 2.2;
constexpr double kRimPeriod = 4.0;

// The centre picture is an opaque disc of 0.41 of the size: the glow beneath it is never seen.
constexpr qreal kHiddenUnderCenter = 0.40;

// The radial profile of a disc blurred with a Gaussian: coverage at each distance from the
// centre, as gradient stops over [0, reach], reach being where less than half a grey level of the
// glow is left. Written radially, the disc's integral needs the Bessel function I0.
struct Profile {
    qreal reach = 0; // points, at scale 1
    QGradientStops stops;
};

Profile blurredDiscProfile(qreal radius, qreal sigma)
{
    const auto coverage = [&](double r) {
        const double s2 = sigma * sigma;
        constexpr int steps = 200;
        double sum = 0;
        for (int k = 0; k <= steps; ++k) {
            const double rho = radius * k / steps;
            const double f = rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * std::exp(-r * rho / s2)
                * std::cyl_bessel_i(0.0, r * rho / s2);
            sum += f * (k == 0 || k == steps ? 1 : (k % 2 ? 4 : 2));
        }
        return sum * radius / (3.0 * steps);
    };
    Profile profile;
    const double faint = 0.5 / 255 / ConnectShield::kGlowOpacity;
    profile.reach = radius;
    while (coverage(profile.reach) > faint)
        profile.reach += sigma / 4;
    constexpr int kStops = 24;
    for (int i = 0; i <= kStops; ++i) {
        const double at = double(i) / kStops;
        profile.stops.append({at, QColor::fromRgbF(0, 0, 0, float(std::clamp(coverage(at * profile.reach), 0.0, 1.0)))});
    }
    return profile;
}

const Profile& glowProfile(qreal size)
{
    static QCache<qreal, Profile> profiles(8);
    if (Profile* cached = profiles.object(size))
        return *cached;
    auto* profile = new Profile(blurredDiscProfile(size * ConnectShield::kGlowDisc / 2, ConnectShield::kGlowBlur));
    profiles.insert(size, profile);
    return *profile;
}

const design::SvgArtwork& artwork(const QString& name)
{
    static QHash<QString, design::SvgArtwork> artworks;
    auto it = artworks.find(name);
    if (it == artworks.end())
        it = artworks.insert(name, ShellImages::artwork(name));
    return *it;
}

void drawArtwork(QPainter& painter, const QString& name, qreal size, qreal opacity)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = artwork(name).image(QSizeF(size, size), dpr);
    if (image.isNull())
        return;
    painter.setOpacity(opacity);
    const QSizeF drawn = QSizeF(image.size()) / dpr;
    painter.drawImage(QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn), image);
    painter.setOpacity(1);
}

void drawGlow(QPainter& painter, const ConnectShield::Glow& glow, qreal size)
{
    if (glow.strength <= 0)
        return;
    const Profile& profile = glowProfile(size);
    const QPointF centre(size / 2, size / 2);
    const qreal reach = profile.reach * glow.scale;
    QColor blue = MacTheme::blue();
    QGradientStops stops = profile.stops;
    for (QGradientStop& stop : stops) {
        blue.setAlphaF(float(stop.second.alphaF() * ConnectShield::kGlowOpacity * std::min<qreal>(glow.strength, 1)));
        stop.second = blue;
    }
    QRadialGradient gradient(centre, reach);
    gradient.setStops(stops);
    // Only the ring the centre picture leaves uncovered.
    QPainterPath ring;
    ring.addEllipse(centre, reach, reach);
    const qreal hidden = size * kHiddenUnderCenter;
    if (hidden < reach)
        ring.addEllipse(centre, hidden, hidden);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(ring);
}

} // namespace

ConnectShield::Glow ConnectShield::glowTarget(ConnectionState state, double t)
{
    switch (state) {
    case ConnectionState::connecting:
        return {1, 0.92 + 0.14 * 0.5 * (1 - std::cos(kTwoPi * t / kSwellPeriod))};
    case ConnectionState::connected:
        return {0, 1.06};
    case ConnectionState::disconnected:
        break;
    }
    return {0, 0.92};
}

ConnectShield::Glow ConnectShield::glow(const Inputs& inputs, double t)
{
    const Glow target = glowTarget(inputs.state, t);
    const double progress = (t - inputs.changedAt) / kChangeSeconds;
    if (!(progress < 1))
        return target;
    static const QEasingCurve easeOut = Curve::easeOut();
    const qreal f = easeOut.valueForProgress(std::max(0.0, progress));
    return {inputs.from.strength + (target.strength - inputs.from.strength) * f,
            inputs.from.scale + (target.scale - inputs.from.scale) * f};
}

qreal ConnectShield::rimOpacity(ConnectionState state, double t)
{
    if (state != ConnectionState::connecting)
        return 1;
    return 1 - 0.75 * 0.5 * (1 - std::cos(kTwoPi * t / kRimPeriod));
}

QString ConnectShield::centerImage(bool isDark)
{
    return isDark ? QStringLiteral("statusButtonDarkCenter") : QStringLiteral("statusButtonLightCenter");
}

QString ConnectShield::rimImage(ConnectionState state)
{
    return state == ConnectionState::disconnected ? QStringLiteral("statusButtonLightRimeDisconnected")
                                                  : QStringLiteral("statusButtonDarkRimeConnected");
}

void ConnectShield::draw(QPainter& painter, const Inputs& inputs, double t)
{
    if (!(inputs.size > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!inputs.besideGlobe)
        drawGlow(painter, glow(inputs, t), inputs.size);
    drawArtwork(painter, centerImage(inputs.isDark), inputs.size, 1);
    drawArtwork(painter, rimImage(inputs.state), inputs.size, rimOpacity(inputs.state, t));
    painter.restore();
}

int ConnectShield::glowMargin(qreal size)
{
    if (!(size > 0))
        return 0;
    return std::max(0, int(std::ceil(glowProfile(size).reach * glowTarget(ConnectionState::connected, 0).scale - size / 2)));
}

ConnectShield::ConnectShield(qreal size, QWidget* parent, platform::Clock* clock)
    : QWidget(parent)
    , m_clock(clock ? *clock : platform::Clock::shared())
    , m_ticker(this, {})
{
    m_inputs.size = size;
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents); // the button around it takes the clicks
    connect(&m_ticker, &design::Ticker::tick, this, [this] {
        update();
        updateTicker();
    });
}

double ConnectShield::now() const
{
    return double(m_clock.monotonicMs()) / 1000;
}

void ConnectShield::setState(ConnectionState state)
{
    if (state == m_inputs.state)
        return;
    const double t = now();
    m_inputs.from = glow(m_inputs, t);
    m_inputs.changedAt = t;
    m_inputs.state = state;
    updateTicker();
    update();
}

void ConnectShield::setDark(bool dark)
{
    if (std::exchange(m_inputs.isDark, dark) != dark)
        update();
}

void ConnectShield::setBesideGlobe(bool besideGlobe)
{
    if (std::exchange(m_inputs.besideGlobe, besideGlobe) != besideGlobe) {
        updateTicker();
        update();
    }
}

void ConnectShield::setBreathes(bool breathes)
{
    m_inputs.breathes = breathes;
}

void ConnectShield::updateTicker()
{
    const bool settling = !m_inputs.besideGlobe && now() - m_inputs.changedAt < kChangeSeconds;
    m_ticker.setActive(m_inputs.state == ConnectionState::connecting || settling);
}

QRect ConnectShield::shieldRect() const
{
    const int margin = glowMargin(m_inputs.size);
    const int side = int(std::ceil(m_inputs.size));
    return QRect(margin, margin, side, side);
}

QSize ConnectShield::sizeHint() const
{
    const int margin = glowMargin(m_inputs.size);
    const int side = int(std::ceil(m_inputs.size));
    return QSize(side + 2 * margin, side + 2 * margin);
}

void ConnectShield::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(shieldRect().topLeft());
    draw(painter, m_inputs, now());
}

} // namespace ui
