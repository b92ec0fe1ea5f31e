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
    const QList<TrafficHistory::RatePoint> download = inputs.download.rateSeries();
    const QList<TrafficHistory::RatePoint> upload = inputs.upload.rateSeries();
    const double top = scaleTop(download, upload, now);
    const qreal w = inputs.size.width();
    const qreal h = inputs.size.height();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inputs.gridColor, 1));
    painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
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
    connect(&m_ticker, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    m_ticker.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &TrafficChart::setLowPower);
    refresh();
}

void TrafficChart::setHistories(const TrafficHistory& download, const TrafficHistory& upload)
{
    m_inputs.download = download;
    m_inputs.upload = upload;
    refresh();
}

void TrafficChart::setColors(const QColor& download, const QColor& upload, const QColor& grid)
{
    m_inputs.downloadColor = download;
    m_inputs.uploadColor = upload;
    m_inputs.gridColor = grid;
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

void TrafficChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Inputs inputs = m_inputs;
    inputs.size = QSizeF(size());
    draw(painter, inputs, referenceSeconds(platform::Clock::shared().now()));
}
