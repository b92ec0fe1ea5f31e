#include "DriftingMeshBackground.h"

#include "DesktopSettings.h"

#include <platform/Clock.h>

#include <QGraphicsEffect>
#include <QPainter>

#include <cmath>

namespace design {

namespace {

double nowSeconds()
{
    return double(platform::Clock::shared().monotonicMs()) / 1000.0;
}

// The common time origin: the moment the first background without accumulated drift started.
double sharedStart()
{
    static const double start = nowSeconds();
    return start;
}

// One moving coordinate: 0.5 + reach * travel * sin(k * t * speed + phase); the sine in double
// precision, the rest in single precision.
float drift(double t, float reach, double k, double phase)
{
    return 0.5f + reach * MeshDrift::travel * float(std::sin(k * t * MeshDrift::speed + phase));
}

// The field at drift time t, scaled to the device pixels of the rect; kept in the raster.
const QImage& renderField(MeshRaster& raster, const MeshPalette& palette, DriftingMeshBackground::Look look,
                          const QSizeF& size, qreal dpr, double t)
{
    const std::array<QPointF, 9> at = DriftingMeshBackground::points(t);
    if (look == DriftingMeshBackground::Look::mesh)
        raster.renderMesh(size, at, palette.colors());
    else
        raster.renderAurora(size, palette, at);
    const QSize device(std::max(1, int(std::ceil(size.width() * dpr))), std::max(1, int(std::ceil(size.height() * dpr))));
    return raster.upscale(device, dpr);
}

} // namespace

DriftingMeshBackground::DriftingMeshBackground(const MeshPalette& palette, bool animating, QWidget* parent)
    : QWidget(parent)
    , m_palette(palette)
    , m_animating(animating)
    , m_reduceMotion(DesktopSettings::shared().reduceMotion())
    , m_ticker(this, Ticker::Pauses(), kFramesPerSecond)
{
    setAttribute(Qt::WA_OpaquePaintEvent, palette.base().alpha() == 255);
    connect(&m_ticker, &Ticker::tick, this, [this] {
        // Nothing of a covered field shows: marking it dirty would only repaint the child in front.
        if (!isCovered())
            update();
    });
    connect(&DesktopSettings::shared(), &DesktopSettings::reduceMotionChanged, this,
            &DriftingMeshBackground::setReduceMotion);
}

std::array<QPointF, 9> DriftingMeshBackground::points(double t)
{
    return {
        QPointF(0, 0),
        QPointF(drift(t, 0.12f, 0.31, 0), 0),
        QPointF(1, 0),
        QPointF(0, drift(t, 0.12f, 0.27, 1)),
        QPointF(drift(t, 0.18f, 0.23, 2), drift(t, 0.15f, 0.19, 1)),
        QPointF(1, drift(t, 0.12f, 0.29, 3)),
        QPointF(0, 1),
        QPointF(drift(t, 0.12f, 0.21, 4), 1),
        QPointF(1, 1),
    };
}

void DriftingMeshBackground::draw(QPainter& painter, const Inputs& inputs, double t)
{
    if (inputs.rect.isEmpty())
        return;
    MeshRaster temporary;
    MeshRaster& raster = inputs.raster ? *inputs.raster : temporary;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawImage(inputs.rect, renderField(raster, inputs.palette, inputs.look, inputs.rect.size(), dpr, t));
}

void DriftingMeshBackground::setMeshPalette(const MeshPalette& palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    setAttribute(Qt::WA_OpaquePaintEvent, palette.base().alpha() == 255);
    update();
}

void DriftingMeshBackground::setLook(Look look)
{
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void DriftingMeshBackground::setAnimating(bool animating)
{
    const bool before = motionAllowed();
    m_animating = animating;
    motionAllowedChanged(before);
}

void DriftingMeshBackground::setReduceMotion(bool on)
{
    const bool before = motionAllowed();
    m_reduceMotion = on;
    motionAllowedChanged(before);
}

void DriftingMeshBackground::motionAllowedChanged(bool before)
{
    const bool allowed = motionAllowed();
    if (allowed == before)
        return;
    if (allowed) {
        m_runStart = nowSeconds();
    } else if (m_runStart) {
        m_movedFor += nowSeconds() - *m_runStart;
        m_runStart.reset();
    }
    m_ticker.setActive(isRunning());
    update();
}

namespace {

// Whether a shown child of the widget, or one shown inside it, paints every pixel of `area` (in the
// widget's coordinates). A widget under a switched-on graphics effect may show what lies beneath
// (a fade), so it covers nothing; Qt counts no such widget as opaque at all, even with its effect
// switched off, and would paint the field beneath anyway.
bool coveredInside(const QWidget& widget, const QRect& area)
{
    for (QObject* object : widget.children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || !child->isVisible() || !child->geometry().contains(area))
            continue;
        if (const QGraphicsEffect* effect = child->graphicsEffect(); effect && effect->isEnabled())
            continue;
        if (child->testAttribute(Qt::WA_OpaquePaintEvent) || coveredInside(*child, area.translated(-child->pos())))
            return true;
    }
    return false;
}

} // namespace

bool DriftingMeshBackground::isCovered() const
{
    return coveredInside(*this, rect());
}

double DriftingMeshBackground::driftTime() const
{
    return m_runStart ? m_movedFor + (nowSeconds() - *m_runStart) : m_movedFor;
}

double DriftingMeshBackground::frameTime() const
{
    if (!m_runStart)
        return m_movedFor;
    // The small bias keeps a run of whole frames from rounding down to the frame before.
    const double frames = std::floor((nowSeconds() - *m_runStart) * kFramesPerSecond + 1e-6);
    return m_movedFor + frames / kFramesPerSecond;
}

void DriftingMeshBackground::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (motionAllowed() && !m_runStart) {
        m_runStart = m_movedFor == 0 ? sharedStart() : nowSeconds();
        m_ticker.setActive(true);
    }
}

void DriftingMeshBackground::paintEvent(QPaintEvent*)
{
    // What a cover paints over the field is painted in the same pass: the field need not be.
    if (rect().isEmpty() || isCovered())
        return;
    const Frame frame {frameTime(), size(), devicePixelRatioF(), m_palette, m_look};
    if (frame != m_frame) {
        m_frameImage = &renderField(m_raster, m_palette, m_look, QSizeF(size()), frame.devicePixelRatio, frame.time);
        m_frame = frame;
    }
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), *m_frameImage);
}

} // namespace design
