#include "menu/TrafficChart.h"

#include "ui/Accessibility.h"
#include "ui/Environment.h"

#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <DesktopSettings.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

double TrafficChart::scaleTop(const QList<TrafficHistory::RatePoint>& download, const QList<TrafficHistory::RatePoint>& upload,
                              double now)
{
    const double start = now - kWindow;
    double peak = 0;
    for (const auto* series : {&download, &upload}) {
        for (const TrafficHistory::RatePoint& point : *series) {
            if (point.time >= start)
                peak = std::max(peak, point.rate);
        }
    }
    return kHeadroom * std::max(kRateFloor, peak);
}

QPointF TrafficChart::position(const TrafficHistory::RatePoint& point, double now, double top, const QSizeF& size)
{
    const double start = now - kWindow;
    const double x = (point.time - start) / kWindow * size.width();
    const double y = size.height() - std::min(point.rate, top) / top * size.height();
    return {x, y};
}

void TrafficChart::draw(QPainter& painter, const Inputs& inputs, double now)
{
    drawBaseline(painter, inputs);
    drawCurves(painter, inputs, now);
}

void TrafficChart::drawBaseline(QPainter& painter, const Inputs& inputs)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inputs.gridColor, 1));
    const qreal h = inputs.size.height();
    painter.drawLine(QPointF(0, h - 0.5), QPointF(inputs.size.width(), h - 0.5));
    painter.restore();
}

void TrafficChart::drawCurves(QPainter& painter, const Inputs& inputs, double now)
{
    const QList<TrafficHistory::RatePoint> download = inputs.download.rateSeries();
    const QList<TrafficHistory::RatePoint> upload = inputs.upload.rateSeries();
    const double top = scaleTop(download, upload, now);
    const qreal w = inputs.size.width();
    const qreal h = inputs.size.height();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, w, h));

    auto line = [&](const QList<TrafficHistory::RatePoint>& series) {
        QPainterPath path;
        for (qsizetype i = 0; i < series.size(); ++i) {
            const QPointF at = position(series[i], now, top, inputs.size);
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        return path;
    };
    auto stroke = [&](const QPainterPath& path, const QColor& color, qreal width) {
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.strokePath(path, pen);
    };

    if (!download.isEmpty()) {
        const QPainterPath curve = line(download);
        QPainterPath area = curve;
        area.lineTo(position(download.last(), now, top, inputs.size).x(), h);
        area.lineTo(position(download.first(), now, top, inputs.size).x(), h);
        area.closeSubpath();
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, withAlpha(inputs.downloadColor, kFillTop));
        fill.setColorAt(1, withAlpha(inputs.downloadColor, kFillBottom));
        painter.fillPath(area, fill);
        stroke(curve, inputs.downloadColor, kDownloadLine);
    }
    if (!upload.isEmpty())
        stroke(line(upload), inputs.uploadColor, kUploadLine);
    painter.restore();
}

TrafficChart::TrafficChart(QWidget* parent)
    : QWidget(parent), m_ticker(this, design::Ticker::Pauses(design::Ticker::Pause::ReduceMotion) | design::Ticker::Pause::LowPower)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::hideFromAccessibility(this);
    connect(&m_ticker, &design::Ticker::tick, this, &TrafficChart::tick);
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    m_ticker.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &TrafficChart::setLowPower);
    refresh();
}

void TrafficChart::setHistories(const TrafficHistory& download, const TrafficHistory& upload)
{
    m_inputs.download = download;
    m_inputs.upload = upload;
    m_downloadSeries = download.rateSeries();
    m_uploadSeries = upload.rateSeries();
    m_curves = QImage();
    refresh();
}

void TrafficChart::setColors(const QColor& download, const QColor& upload, const QColor& grid)
{
    m_inputs.downloadColor = download;
    m_inputs.uploadColor = upload;
    m_inputs.gridColor = grid;
    m_curves = QImage();
    update();
}

void TrafficChart::setLowPower(bool on)
{
    m_ticker.setLowPower(on);
    update();
}

void TrafficChart::refresh()
{
    // Frames only while a curve can move, and never for a still picture.
    const bool curves = m_inputs.download.samples().size() >= 2 || m_inputs.upload.samples().size() >= 2;
    m_ticker.setActive(curves && !ui::Environment::isSnapshotting(this));
    update();
}

bool TrafficChart::event(QEvent* event)
{
    if (event->type() == ui::Environment::changedEvent() || event->type() == QEvent::ParentChange)
        refresh();
    return QWidget::event(event);
}

double TrafficChart::now() const
{
    return referenceSeconds(platform::Clock::shared().now());
}

double TrafficChart::currentTop(double now) const
{
    return scaleTop(m_downloadSeries, m_uploadSeries, now);
}

int TrafficChart::shift(double now) const
{
    return qRound((now - m_curvesTime) / kWindow * width() * devicePixelRatioF());
}

void TrafficChart::tick()
{
    const double at = now();
    if (m_curves.isNull() || currentTop(at) != m_curvesTop || shift(at) != m_paintedShift)
        update();
}

void TrafficChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double at = now();
    // The device's own ratio: a picture of the view may be drawn finer than the screen.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const double top = currentTop(at);
    Inputs inputs = m_inputs;
    inputs.size = QSizeF(size());
    if (m_curves.isNull() || top != m_curvesTop || m_curves.size() != (inputs.size * ratio).toSize()
        || m_curves.devicePixelRatio() != ratio) {
        m_curves = QImage((inputs.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_curves.setDevicePixelRatio(ratio);
        m_curves.fill(Qt::transparent);
        QPainter picture(&m_curves);
        drawCurves(picture, inputs, at);
        m_curvesTime = at;
        m_curvesTop = top;
    }
    drawBaseline(painter, inputs);
    const int shifted = qRound((at - m_curvesTime) / kWindow * width() * ratio);
    m_paintedShift = shift(at);
    painter.drawImage(QPointF(-shifted / ratio, 0), m_curves);
}
