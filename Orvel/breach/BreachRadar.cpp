#include "BreachRadar.h"

#include <ui/Accessibility.h>
#include <ui/Environment.h>
#include <ui/Shapes.h>
#include <ui/Symbols.h>

#include <platform/Clock.h>
#include <platform/LowPowerMode.h>

#include <Colors.h>
#include <DesktopSettings.h>

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace {

constexpr qint64 kReferenceEpochMs = 978307200000; // 2001-01-01T00:00:00Z

QColor green(qreal opacity = 1.0)
{
    QColor color = design::Color::orvelGreen2().resolve(std::nullopt);
    color.setAlphaF(float(opacity));
    return color;
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void drawSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal size, const QColor& color)
{
    ui::Symbols::shared().draw(painter, name, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), color);
}

const QString& databaseSymbol()
{
    static const QString name = QStringLiteral("cylinder.split.1x2.fill");
    return name;
}

// A mark centred on the origin, unlit: the tile, its hairline and the grey symbol.
void drawBlipBase(QPainter& painter, const BreachRadar::Geometry& g, const BreachPalette& palette)
{
    const qreal b = g.blipSize;
    const ui::Shape shape = ui::Shape::continuous(QRectF(-b / 2, -b / 2, b, b), 0.28 * b);
    painter.fillPath(shape.path(), palette.surface());
    ui::strokeInside(painter, shape, QPen(palette.line(), 1));
    drawSymbol(painter, databaseSymbol(), {0, 0}, 0.46 * b, withOpacity(palette.secondary(), 0.7));
}

// What lights up on a mark, at full highlight: the green border and the green symbol. They do
// not overlap, so drawing this at the highlight's opacity gives each its own share.
void drawBlipGlow(QPainter& painter, const BreachRadar::Geometry& g)
{
    const qreal b = g.blipSize;
    ui::strokeInside(painter, ui::Shape::continuous(QRectF(-b / 2, -b / 2, b, b), 0.28 * b), QPen(green(0.8), 1.5));
    drawSymbol(painter, databaseSymbol(), {0, 0}, 0.46 * b, green());
}

void drawCentre(QPainter& painter, const BreachRadar::Geometry& g, const BreachPalette& palette, const QPointF& centre)
{
    const QRectF disc(centre.x() - g.centreFrame / 2, centre.y() - g.centreFrame / 2, g.centreFrame, g.centreFrame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface());
    painter.drawEllipse(disc);
    ui::strokeInside(painter, ui::Shape::ellipse(disc), QPen(palette.line(), 1));
    drawSymbol(painter, QStringLiteral("envelope.fill"), centre, g.envelopeSize, palette.title());
}

QPointF blipCentre(const BreachRadar::Geometry& g, const QPointF& centre, qreal angle)
{
    const qreal radians = qDegreesToRadians(angle);
    return centre + QPointF(g.blipRadius * std::cos(radians), g.blipRadius * std::sin(radians));
}

void drawRings(QPainter& painter, const BreachRadar::Geometry& g, const BreachPalette& palette, const QPointF& centre)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.title(), palette.isDark() ? 0.14 : 0.1), 1));
    for (int i = 1; i <= 2; ++i) {
        const qreal radius = g.diameter * i / 4;
        painter.drawEllipse(centre, radius, radius);
    }
}

// The sweep pointing right (angle 0) about the origin: the glowing wedge trailing the line, the
// line, and the arc outside the rings whose bright end sits on the line.
void drawSweep(QPainter& painter, const BreachRadar::Inputs& inputs, const BreachRadar::Geometry& g)
{
    // The wedge's gradient is clear except in the trail just behind the line, so only that
    // sector is filled.
    const qreal radius = g.diameter / 2;
    const qreal arc = BreachRadar::kTrail * 360;
    QPainterPath trail;
    trail.moveTo(0, 0);
    trail.arcTo(QRectF(-radius, -radius, 2 * radius, 2 * radius), 0, arc);
    trail.closeSubpath();
    const QGradientStops wedge {{1 - BreachRadar::kTrail, green(0)}, {1.0, green(inputs.palette.isDark() ? 0.45 : 0.35)}};
    painter.fillPath(trail, BreachRadar::angularGradient({0, 0}, 0, 360, wedge));
    painter.fillRect(QRectF(0, -1, 0.5 * g.diameter, 2), green());

    painter.save();
    painter.rotate(-arc);
    const qreal arcRadius = g.arcDiameter / 2;
    const QBrush fade(BreachRadar::angularGradient({0, 0}, 0, arc, {{0, green(0)}, {1, green()}}));
    painter.setPen(QPen(fade, inputs.lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(-arcRadius, -arcRadius, 2 * arcRadius, 2 * arcRadius), 0, -int(std::lround(arc * 16)));
    painter.restore();
}

// The part of the plane the sweep at angle 0 covers: behind the line up to the arc's far cap.
QRectF sweepBounds(const BreachRadar::Inputs& inputs)
{
    const qreal reach = inputs.side / 2 + inputs.lineWidth / 2 + 1;
    // The arc's far end lies a little past straight up.
    const qreal left = -(inputs.side / 2) * std::sin(qDegreesToRadians(BreachRadar::kTrail * 360 - 90)) - inputs.lineWidth / 2 - 1;
    return QRectF(left, -reach, reach - left, reach + inputs.lineWidth / 2 + 2);
}

// The parts that stand still (the marks, unlit and lit, and the envelope's disc) drawn once per
// size, scheme and pixel grid, then copied pixel for pixel into each frame.
class StillParts {
public:
    struct Part {
        QPointF pixel; // the picture's top-left device pixel, from the one the radar's origin is in
        QImage image;
    };

    // The parts for a painter that maps the radar onto whole device pixels by a scale and a move;
    // none for any other mapping (those frames are drawn from the vectors).
    static const StillParts* forPainter(QPainter& painter, const BreachRadar::Inputs& inputs)
    {
        const QTransform device = painter.deviceTransform();
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        if (device.type() > QTransform::TxScale || !qFuzzyCompare(device.m11(), ratio) || !qFuzzyCompare(device.m22(), ratio))
            return nullptr;
        const qreal fx = device.dx() - std::floor(device.dx());
        const qreal fy = device.dy() - std::floor(device.dy());
        const Key key {inputs.side, inputs.lineWidth, inputs.palette.isDark(), ratio, fx, fy};
        static std::map<Key, StillParts> cache;
        if (const auto it = cache.find(key); it != cache.end())
            return &it->second;
        if (cache.size() >= 8)
            cache.clear();
        return &cache.emplace(key, StillParts(inputs, ratio, QPointF(fx, fy))).first->second;
    }

    // The device pixel the radar's origin lies in, for the painter as it is now.
    static QPointF originPixel(const QPainter& painter)
    {
        const QTransform device = painter.deviceTransform();
        return {std::floor(device.dx()), std::floor(device.dy())};
    }

    // Copies a part to its place, one picture pixel to one device pixel.
    static void blit(QPainter& painter, const QPointF& origin, const Part& part, qreal opacity = 1)
    {
        painter.save();
        painter.setWorldTransform(QTransform());
        const QPointF at = painter.deviceTransform().inverted().map(origin + part.pixel);
        painter.setOpacity(opacity);
        painter.drawImage(at, part.image);
        painter.restore();
    }

    Part rings;
    std::array<Part, 6> marks;
    std::array<Part, 6> glows;
    Part centre;
    // The sweep at angle 0 at the device's resolution, placed at sweepAt about the centre; it
    // turns with the painter, so it is not tied to the pixel grid.
    QImage sweep;
    QPointF sweepAt;
    // A mark and its glow about the origin, fine enough to be drawn grown by up to 12 %, in the
    // square of grownReach around it.
    QImage grownMark;
    QImage grownGlow;
    qreal grownReach = 0;

private:
    using Key = std::tuple<qreal, qreal, bool, qreal, qreal, qreal>;

    StillParts(const BreachRadar::Inputs& inputs, qreal ratio, QPointF offset)
    {
        const BreachRadar::Geometry g = BreachRadar::geometry(inputs.side, inputs.lineWidth);
        const QPointF middle(inputs.side / 2, inputs.side / 2);
        const qreal ringReach = g.diameter / 2 + 2;
        rings = render(QRectF(middle - QPointF(ringReach, ringReach), QSizeF(2 * ringReach, 2 * ringReach)), ratio, offset,
                       [&](QPainter& p) { drawRings(p, g, inputs.palette, middle); });
        const qreal reach = g.blipSize / 2 + 2;
        for (std::size_t i = 0; i < BreachRadar::kBlipAngles.size(); ++i) {
            const QPointF at = blipCentre(g, middle, BreachRadar::kBlipAngles[i]);
            const QRectF box(at - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
            marks[i] = render(box, ratio, offset, [&](QPainter& p) {
                p.translate(at);
                drawBlipBase(p, g, inputs.palette);
            });
            glows[i] = render(box, ratio, offset, [&](QPainter& p) {
                p.translate(at);
                drawBlipGlow(p, g);
            });
        }
        const qreal disc = g.centreFrame / 2 + 2;
        centre = render(QRectF(middle - QPointF(disc, disc), QSizeF(2 * disc, 2 * disc)), ratio, offset,
                        [&](QPainter& p) { drawCentre(p, g, inputs.palette, middle); });
        grownReach = reach;
        grownMark = renderAbout(reach, ratio * BreachRadar::blipScale(1), [&](QPainter& p) { drawBlipBase(p, g, inputs.palette); });
        grownGlow = renderAbout(reach, ratio * BreachRadar::blipScale(1), [&](QPainter& p) { drawBlipGlow(p, g); });
        const QRectF bounds = sweepBounds(inputs);
        sweep = QImage((bounds.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        sweep.setDevicePixelRatio(ratio);
        sweep.fill(Qt::transparent);
        QPainter painter(&sweep);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(-bounds.topLeft());
        drawSweep(painter, inputs, g);
        painter.end();
        sweepAt = bounds.topLeft();
    }

    // Draws into a picture of the square of reach around the origin, at a pixel ratio.
    static QImage renderAbout(qreal reach, qreal ratio, const std::function<void(QPainter&)>& draw)
    {
        const int edge = int(std::ceil(2 * reach * ratio));
        QImage image(QSize(edge, edge), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(reach, reach);
        draw(painter);
        painter.end();
        return image;
    }

    // Draws into a picture covering box on the device's pixel grid (offset: where the radar's
    // origin falls within a device pixel).
    static Part render(const QRectF& box, qreal ratio, QPointF offset, const std::function<void(QPainter&)>& draw)
    {
        const QPointF topLeft(std::floor(box.left() * ratio + offset.x()), std::floor(box.top() * ratio + offset.y()));
        const QPointF bottomRight(std::ceil(box.right() * ratio + offset.x()), std::ceil(box.bottom() * ratio + offset.y()));
        QImage image(QSize(int(bottomRight.x() - topLeft.x()), int(bottomRight.y() - topLeft.y())), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate((offset - topLeft) / ratio);
        draw(painter);
        painter.end();
        return {topLeft, image};
    }
};

} // namespace

BreachRadar::Geometry BreachRadar::geometry(qreal side, qreal lineWidth)
{
    const qreal d = side - 2 * lineWidth - 4;
    return {d, 0.35 * d, 0.2 * d, 0.27 * d, 0.12 * d, side};
}

qreal BreachRadar::sweepAngle(double t, bool reduceMotion)
{
    if (reduceMotion)
        return -90;
    return qreal(std::fmod(t, kTurnSeconds) / kTurnSeconds * 360.0 - 90.0);
}

qreal BreachRadar::highlight(qreal sweep, qreal blipAngle, bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    const qreal passed = std::fmod(std::fmod(sweep - blipAngle, qreal(360)) + 360, qreal(360));
    return std::max<qreal>(0, 1 - passed / 360 / kFadeTurn);
}

qreal BreachRadar::blipScale(qreal highlight)
{
    return 1 + 0.12 * std::max<qreal>(0, 4 * highlight - 3);
}

double BreachRadar::referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QConicalGradient BreachRadar::angularGradient(QPointF centre, qreal startAngle, qreal endAngle, const QGradientStops& stops)
{
    // The conical gradient's positions run counter-clockwise from its start, so a clockwise angle
    // θ lies at (seam - θ) / 360 with the seam, where the two ends meet, halfway round the gap.
    const qreal span = std::clamp<qreal>(endAngle - startAngle, 0, 360);
    const qreal seam = endAngle + (360 - span) / 2;
    QConicalGradient gradient(centre, std::fmod(std::fmod(-seam, qreal(360)) + 360, qreal(360)));
    QGradientStops converted;
    converted.reserve(stops.size());
    for (auto it = stops.crbegin(); it != stops.crend(); ++it) {
        const qreal angle = startAngle + it->first * span;
        converted.append({std::clamp<qreal>((seam - angle) / 360, 0, 1), it->second});
    }
    gradient.setStops(converted);
    return gradient;
}

void BreachRadar::draw(QPainter& painter, const Inputs& inputs, double t)
{
    const Geometry g = geometry(inputs.side, inputs.lineWidth);
    const BreachPalette& palette = inputs.palette;
    const QPointF centre(inputs.side / 2, inputs.side / 2);
    const qreal sweep = sweepAngle(t, inputs.reduceMotion);

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // What stands still is copied from pictures drawn once where the painter maps the radar onto
    // whole pixels (and the sweep turned from its own); a growing mark and any other mapping are
    // drawn from the vectors.
    const StillParts* still = StillParts::forPainter(painter, inputs);
    const QPointF origin = StillParts::originPixel(painter);
    if (still)
        StillParts::blit(painter, origin, still->rings);
    else
        drawRings(painter, g, palette, centre);

    if (!inputs.reduceMotion) {
        painter.save();
        painter.translate(centre);
        painter.rotate(sweep);
        if (still)
            painter.drawImage(still->sweepAt, still->sweep);
        else
            drawSweep(painter, inputs, g);
        painter.restore();
    }

    for (std::size_t i = 0; i < kBlipAngles.size(); ++i) {
        const qreal h = highlight(sweep, kBlipAngles[i], inputs.reduceMotion);
        const qreal scale = blipScale(h);
        if (still && scale == 1) {
            StillParts::blit(painter, origin, still->marks[i]);
            if (h > 0)
                StillParts::blit(painter, origin, still->glows[i], h);
            continue;
        }
        painter.save();
        painter.translate(blipCentre(g, centre, kBlipAngles[i]));
        painter.scale(scale, scale);
        if (still) {
            const QRectF square(-still->grownReach, -still->grownReach, 2 * still->grownReach, 2 * still->grownReach);
            painter.drawImage(square, still->grownMark);
            painter.setOpacity(h);
            painter.drawImage(square, still->grownGlow);
        } else {
            drawBlipBase(painter, g, palette);
            if (h > 0) {
                painter.setOpacity(h);
                drawBlipGlow(painter, g);
            }
        }
        painter.restore();
    }
    if (still)
        StillParts::blit(painter, origin, still->centre);
    else
        drawCentre(painter, g, palette, centre);
    painter.restore();
}

BreachRadar::BreachRadar(qreal side, qreal lineWidth, const BreachPalette& palette, QWidget* parent)
    : QWidget(parent), m_inputs {side, lineWidth, palette, false},
      m_ticker(this, design::Ticker::Pauses(design::Ticker::Pause::ReduceMotion) | design::Ticker::Pause::LowPower)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::hideFromAccessibility(this);
    connect(&m_ticker, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    // Under reduced motion the ticker stops by itself; the still frame is drawn once more.
    connect(&design::DesktopSettings::shared(), &design::DesktopSettings::reduceMotionChanged, this, qOverload<>(&QWidget::update));
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &BreachRadar::setLowPower);
    refresh();
}

void BreachRadar::setLowPower(bool on)
{
    m_lowPower = on;
    m_ticker.setLowPower(on);
    update();
}

QRectF BreachRadar::radarRect() const
{
    const QSizeF outer(size());
    return QRectF((outer.width() - m_inputs.side) / 2, (outer.height() - m_inputs.side) / 2, m_inputs.side, m_inputs.side);
}

QSize BreachRadar::sizeHint() const
{
    const int edge = int(std::ceil(m_inputs.side + m_inputs.lineWidth));
    return {edge, edge};
}

void BreachRadar::refresh()
{
    // A still picture of the view shows one frame and asks for no more.
    m_ticker.setActive(!ui::Environment::isSnapshotting(this));
    update();
}

bool BreachRadar::event(QEvent* event)
{
    if (event->type() == ui::Environment::changedEvent() || event->type() == QEvent::ParentChange)
        refresh();
    return QWidget::event(event);
}

void BreachRadar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(radarRect().topLeft());
    Inputs inputs = m_inputs;
    inputs.reduceMotion = design::DesktopSettings::shared().reduceMotion() || m_lowPower;
    draw(painter, inputs, referenceSeconds(platform::Clock::shared().now()));
}
