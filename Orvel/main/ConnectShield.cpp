#include "ConnectShield.h"
#include "raster/BreathingHaloCenter.h"

#include "MacTheme.h"
#include "resources/ShellImages.h"
#include "raster/DeviceBlit.h"
#include "ui/Environment.h"
#include "ui/Tween.h"

#include "platform/Clock.h"

#include <QCache>
#include <QPainter>

#include <array>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kSwellPeriod = 2.2;
constexpr double kRimPeriod = 4.0;

// The centre picture is an opaque disc of 0.41 of the size: the glow beneath it is never seen.
constexpr qreal kHiddenUnderCenter = 0.40;

// The glow, a disc blurred with a Gaussian, at scale 1: its coverage falls off smoothly and far,
// so it is shaded once per size and pixel ratio, at half the pixel ratio (its finest change is
// well under a grey level per device pixel), and each frame only scales that picture.
struct GlowPicture {
    qreal reach = 0; // points from the centre to where less than half a grey level is left
    QImage image;    // blue at the glow's opacity, premultiplied; covers reach on every side
};

// exp(-x) I0(x) for x >= 0, the modified Bessel function of order 0 scaled to stay finite
// (polynomial fits with a relative error under 2e-7, far below a grey level): the library's
// cyl_bessel_i took tens of milliseconds per shading, on the way to the first frame.
double scaledBesselI0(double x)
{
    const double t = x / 3.75;
    if (t < 1) {
        const double u = t * t;
        return std::exp(-x)
            * (1 + u * (3.5156229 + u * (3.0899424 + u * (1.2067492 + u * (0.2659732 + u * (0.0360768 + u * 0.0045813))))));
    }
    const double u = 1 / t;
    return (0.39894228
            + u * (0.01328592
                   + u * (0.00225319
                          + u * (-0.00157565
                                 + u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377))))))))
        / std::sqrt(x);
}

// Coverage of a disc of that radius blurred with sigma, at a distance from its centre; written
// radially, the disc's integral needs the Bessel function I0.
double blurredDiscCoverage(double radius, double sigma, double r)
{
    const double s2 = sigma * sigma;
    constexpr int steps = 200;
    double sum = 0;
    for (int k = 1; k <= steps; ++k) { // the integrand is 0 at the centre
        const double rho = radius * k / steps;
        const double f = rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * scaledBesselI0(r * rho / s2);
        sum += f * (k == steps ? 1 : (k % 2 ? 4 : 2));
    }
    return sum * radius / (3.0 * steps);
}

// Points from the centre to where less than half a grey level of the glow is left, at scale 1.
qreal glowReach(qreal size)
{
    static QCache<qreal, qreal> reaches(8);
    if (const qreal* cached = reaches.object(size))
        return *cached;
    const double radius = size * ConnectShield::kGlowDisc / 2, sigma = ConnectShield::kGlowBlur;
    const double faint = 0.5 / 255 / ConnectShield::kGlowOpacity;
    qreal reach = radius;
    while (blurredDiscCoverage(radius, sigma, reach) > faint)
        reach += sigma / 4;
    reaches.insert(size, new qreal(reach));
    return reach;
}

GlowPicture shadeGlow(qreal size, qreal devicePixelRatio)
{
    const double radius = size * ConnectShield::kGlowDisc / 2, sigma = ConnectShield::kGlowBlur;
    GlowPicture glow;
    glow.reach = glowReach(size);
    // Coverage by distance, tabulated; the pixels read it with linear steps between entries.
    constexpr int kEntries = 256;
    std::array<float, kEntries + 1> table;
    for (int i = 0; i <= kEntries; ++i)
        table[size_t(i)] = float(blurredDiscCoverage(radius, sigma, glow.reach * i / kEntries));

    const qreal ratio = std::max<qreal>(1, devicePixelRatio);
    const int side = std::max(1, int(std::ceil(2 * glow.reach * ratio)));
    glow.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    const QColor blue = MacTheme::blue();
    const double hidden = size * kHiddenUnderCenter;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(glow.image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double dx = (x + 0.5) / ratio - glow.reach, dy = (y + 0.5) / ratio - glow.reach;
            const double r = std::sqrt(dx * dx + dy * dy);
            double alpha = 0;
            // Nothing under the centre picture, so those pixels cost nothing to blend.
            if (r < glow.reach && r > hidden) {
                const double at = r / glow.reach * kEntries;
                const int i = std::min(int(at), kEntries - 1);
                alpha = ConnectShield::kGlowOpacity * (table[size_t(i)] + (table[size_t(i + 1)] - table[size_t(i)]) * (at - i));
            }
            const int a = std::clamp(int(std::lround(alpha * 255)), 0, 255);
            line[x] = qRgba(blue.red() * a / 255, blue.green() * a / 255, blue.blue() * a / 255, a);
        }
    }
    return glow;
}

const GlowPicture& glowPicture(qreal size, qreal devicePixelRatio)
{
    static QCache<QString, GlowPicture> pictures(4);
    const QString key = QString::number(size) + u'@' + QString::number(devicePixelRatio);
    if (GlowPicture* cached = pictures.object(key))
        return *cached;
    auto* glow = new GlowPicture(shadeGlow(size, devicePixelRatio));
    pictures.insert(key, glow);
    return *glow;
}

qreal pixelRatio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

const design::SvgArtwork& artwork(const QString& name)
{
    return ShellImages::sharedArtwork(name);
}

// Where a round picture has pixels: the box around them, less the square about its centre that
// is empty (a ring's middle), in device pixels. Blending only these parts keeps a frame cheap.
QList<QRect> visibleParts(const QImage& image)
{
    static QHash<qint64, QList<QRect>> known;
    if (const auto it = known.constFind(image.cacheKey()); it != known.cend())
        return *it;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect box;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]))
                box |= QRect(x, y, 1, 1);
        }
    }
    // The empty middle: out from the centre along the middle row to the first pixel, and the
    // square inside that circle.
    const QPoint centre = argb.rect().center();
    int inner = 0;
    const auto* middle = reinterpret_cast<const QRgb*>(argb.constScanLine(centre.y()));
    while (centre.x() + inner < argb.width() && !qAlpha(middle[centre.x() + inner]))
        ++inner;
    const int half = int((inner - 1) / std::numbers::sqrt2);
    QList<QRect> parts;
    if (half <= 0) {
        parts = {box};
    } else {
        const QRect hole(centre - QPoint(half, half), centre + QPoint(half, half));
        parts = {QRect(QPoint(box.left(), box.top()), QPoint(box.right(), hole.top() - 1)),
                 QRect(QPoint(box.left(), hole.bottom() + 1), QPoint(box.right(), box.bottom())),
                 QRect(QPoint(box.left(), hole.top()), QPoint(hole.left() - 1, hole.bottom())),
                 QRect(QPoint(hole.right() + 1, hole.top()), QPoint(box.right(), hole.bottom()))};
        parts.removeIf([](const QRect& part) { return part.isEmpty(); });
    }
    if (known.size() > 32)
        known.clear();
    known.insert(image.cacheKey(), parts);
    return parts;
}

void drawArtwork(QPainter& painter, const QString& name, qreal size, qreal opacity)
{
    const QImage image = artwork(name).image(QSizeF(size, size), pixelRatio(painter));
    if (image.isNull())
        return;
    painter.setOpacity(opacity);
    const QSizeF drawn = image.deviceIndependentSize();
    const QPointF origin((size - drawn.width()) / 2, (size - drawn.height()) / 2);
    const qreal ratio = image.devicePixelRatio();
    for (const QRect& part : visibleParts(image)) {
        const QRectF target(origin + QPointF(part.topLeft()) / ratio, QSizeF(part.size()) / ratio);
        // Pixel for pixel in bands where it lands on whole device pixels, so a frame's redraw stays
        // on the drawing thread.
        if (const std::optional<QRect> pixels = DeviceBlit::pixels(painter, target);
            pixels && pixels->size() == part.size() && pixels->topLeft() == painter.deviceTransform().map(target.topLeft()))
            DeviceBlit::draw(painter, pixels->topLeft(), image, part);
        else
            painter.drawImage(target, image, part);
    }
    painter.setOpacity(1);
}

void drawGlow(QPainter& painter, const ConnectShield::Glow& glow, qreal size)
{
    if (glow.strength <= 0)
        return;
    const GlowPicture& picture = glowPicture(size, pixelRatio(painter));
    const qreal reach = picture.reach * glow.scale;
    // Neighbouring pixels of the glow differ by less than a grey level, so the nearest sample is
    // as good as a filtered one here, and scaling that way costs a fraction of it each frame.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(std::min<qreal>(glow.strength, 1));
    DeviceBlit::drawScaled(painter, QRectF(size / 2 - reach, size / 2 - reach, 2 * reach, 2 * reach), picture.image);
    painter.restore();
}

// The rim over the breathing centre beside the globe, a layer above it.
class RimLayer final : public QWidget {
public:
    explicit RimLayer(ConnectShield& shield)
        : QWidget(&shield)
        , m_shield(shield)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const ConnectShield::Inputs& in = m_shield.inputs();
        drawArtwork(painter, ConnectShield::rimImage(in.state), in.size, ConnectShield::rimOpacity(in.state, m_shield.now()));
    }

private:
    ConnectShield& m_shield;
};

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
    return std::max(0, int(std::ceil(glowReach(size) * glowTarget(ConnectionState::connected, 0).scale - size / 2)));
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
        if (m_rim)
            m_rim->update();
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
    if (m_rim)
        m_rim->update();
}

void ConnectShield::setDark(bool dark)
{
    if (std::exchange(m_inputs.isDark, dark) != dark) {
        updateCentre();
        update();
    }
}

void ConnectShield::setBesideGlobe(bool besideGlobe)
{
    if (std::exchange(m_inputs.besideGlobe, besideGlobe) != besideGlobe) {
        updateTicker();
        updateCentre();
        update();
    }
}

void ConnectShield::setSize(qreal size)
{
    if (std::exchange(m_inputs.size, size) != size) {
        setFixedSize(sizeHint());
        updateCentre();
        update();
    }
}

void ConnectShield::setBreathes(bool breathes)
{
    if (std::exchange(m_inputs.breathes, breathes) != breathes)
        updateCentre();
}

void ConnectShield::updateCentre()
{
    const QRect square = shieldRect();
    // A new size wants pictures made for it.
    if (!m_inputs.besideGlobe || (m_halo && m_halo->size() != square.size())) {
        delete std::exchange(m_halo, nullptr);
        delete std::exchange(m_rim, nullptr);
    }
    if (!m_inputs.besideGlobe)
        return;
    const QSizeF side(m_inputs.size, m_inputs.size);
    const QImage centre = artwork(centerImage(m_inputs.isDark)).image(side, devicePixelRatioF());
    // The rim's picture is made with the centre's, before the window's first frame needs it.
    artwork(rimImage(m_inputs.state)).image(side, devicePixelRatioF());
    if (m_halo) {
        m_halo->setDark(m_inputs.isDark, centre);
        m_halo->setPaused(!m_inputs.breathes);
        return;
    }
    m_halo = new BreathingHaloCenter({centre, artwork(centerImage(false)).image(side, devicePixelRatioF()), m_inputs.isDark,
                                      !m_inputs.breathes},
                                     this, &m_clock);
    m_halo->setDrawsAside(ui::Environment::drawsAside(this));
    m_rim = new RimLayer(*this);
    for (QWidget* layer : {static_cast<QWidget*>(m_halo), m_rim}) {
        layer->setGeometry(square);
        layer->show();
    }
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

void ConnectShield::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_halo)
        m_halo->setDrawsAside(ui::Environment::drawsAside(this));
}

void ConnectShield::paintEvent(QPaintEvent*)
{
    // Beside the globe the breathing centre and the rim over it are layers of their own.
    if (m_halo)
        return;
    QPainter painter(this);
    painter.translate(shieldRect().topLeft());
    draw(painter, m_inputs, now());
}

} // namespace ui
