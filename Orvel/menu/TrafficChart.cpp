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
    auto positions = [&](const QList<TrafficHistory::RatePoint>& series) {
        QList<QPointF> points;
        points.reserve(series.size());
        for (const TrafficHistory::RatePoint& point : series)
            points << position(point, now, top, inputs.size);
        return points;
    };
    const QList<QPointF> downloadPoints = positions(download);
    const QList<QPointF> uploadPoints = positions(upload);

    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, withAlpha(inputs.downloadColor, kFillTop));
    fill.setColorAt(1, withAlpha(inputs.downloadColor, kFillBottom));
    QPen downloadPen(inputs.downloadColor, kDownloadLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen uploadPen(inputs.uploadColor, kUploadLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    downloadPen.setMiterLimit(10);
    uploadPen.setMiterLimit(10);

    // The points from..to (inclusive) as one line.
    auto line = [](const QList<QPointF>& points, qsizetype from, qsizetype to) {
        QPainterPath path(points[from]);
        for (qsizetype i = from + 1; i <= to; ++i)
            path.lineTo(points[i]);
        return path;
    };
    // The rasterizer's cost grows faster than the length of a line (a long outline overflows its
    // cell pool and is split and walked again), so the curves are drawn strip by strip: in each,
    // only the segments that reach into it (a pen's half width around it), clipped to it. Inside
    // a strip those segments make the same outline as the whole curve, so the pixels are the same.
    constexpr qreal kStrip = 32;
    constexpr qreal kReach = std::max(kDownloadLine, kUploadLine);
    auto piece = [](const QList<QPointF>& points, qreal left, qreal right) {
        qsizetype from = 0;
        while (from + 1 < points.size() && points[from + 1].x() < left - kReach)
            ++from;
        qsizetype to = from;
        while (to + 1 < points.size() && points[to].x() <= right + kReach)
            ++to;
        return std::pair(from, to);
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (qreal left = 0; left < w; left += kStrip) {
        const qreal right = std::min(w, left + kStrip);
        painter.setClipRect(QRectF(left, 0, right - left, h));
        if (!downloadPoints.isEmpty()) {
            const auto [from, to] = piece(downloadPoints, left, right);
            const QPainterPath curve = line(downloadPoints, from, to);
            QPainterPath area = curve;
            area.lineTo(downloadPoints[to].x(), h);
            area.lineTo(downloadPoints[from].x(), h);
            area.closeSubpath();
            painter.fillPath(area, fill);
            painter.strokePath(curve, downloadPen);
        }
        if (!uploadPoints.isEmpty()) {
            const auto [from, to] = piece(uploadPoints, left, right);
            painter.strokePath(line(uploadPoints, from, to), uploadPen);
        }
    }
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
