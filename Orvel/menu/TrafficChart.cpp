#include "menu/TrafficChart.h"

#include "ui/Accessibility.h"
#include "ui/Environment.h"
#include "raster/RoundSegment.h"

#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <DesktopSettings.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A row number kept within low...high (low for a value that is not a number).
int clampedRow(qreal value, int low, int high)
{
    return int(std::min<qreal>(high, std::max<qreal>(low, value)));
}

// The area under the line (device pixels whose centres lie below it, between its ends), in
// the gradient's colour of each row. Its upper edge runs along the middle of the opaque line
// drawn over it, which covers every pixel an antialiased edge would soften.
void fillArea(QImage& layer, const QList<QPointF>& points, const QList<quint32>& rows)
{
    if (points.size() < 2)
        return;
    auto* const pixels = reinterpret_cast<quint32*>(layer.bits());
    const qsizetype stride = layer.bytesPerLine() / 4;
    const int height = layer.height();
    qsizetype j = 0;
    for (int column = 0; column < layer.width(); ++column) {
        const qreal x = column + 0.5;
        if (x < points.first().x() || x > points.last().x())
            continue;
        while (j + 2 < points.size() && points[j + 1].x() < x)
            ++j;
        const QPointF a = points[j];
        const QPointF b = points[j + 1];
        const qreal y = b.x() > a.x() ? a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()) : b.y();
        for (int row = clampedRow(std::ceil(y - 0.5), 0, height); row < height; ++row)
            pixels[row * stride + column] = rows[row];
    }
}

// A line through the points, round at its joins and ends.
void strokeLine(QImage& layer, const QList<QPointF>& points, qreal halfWidth, quint32 color)
{
    QList<RoundSegment> segments;
    segments.reserve(points.size());
    for (qsizetype i = 1; i < points.size(); ++i)
        segments.append({points[i - 1], points[i], halfWidth});
    RoundSegment::paintUnion(layer, segments, color);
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
    if (download.size() < 2 && upload.size() < 2)
        return;
    // The curves are rasterized here into a layer of device pixels, then drawn at once: the
    // general rasterizer took several times as long for these long, many-jointed lines.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize pixels = (inputs.size * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const double top = scaleTop(download, upload, now);
    auto positions = [&](const QList<TrafficHistory::RatePoint>& series) {
        QList<QPointF> points;
        points.reserve(series.size());
        for (const TrafficHistory::RatePoint& point : series)
            points << position(point, now, top, inputs.size) * ratio;
        return points;
    };

    // One layer per thread, reused from frame to frame.
    thread_local QImage layer;
    if (layer.size() != pixels)
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);

    const QList<QPointF> downloadPoints = positions(download);
    // The area's gradient, row by row: from the top's opacity at the top to the bottom's at the bottom.
    QList<quint32> rows(pixels.height());
    for (int row = 0; row < pixels.height(); ++row) {
        const qreal t = (row + 0.5) / pixels.height();
        rows[row] = qPremultiply(withAlpha(inputs.downloadColor, kFillTop + (kFillBottom - kFillTop) * t).rgba());
    }
    fillArea(layer, downloadPoints, rows);
    strokeLine(layer, downloadPoints, kDownloadLine / 2 * ratio, qPremultiply(inputs.downloadColor.rgba()));
    strokeLine(layer, positions(upload), kUploadLine / 2 * ratio, qPremultiply(inputs.uploadColor.rgba()));
    painter.drawImage(QPointF(0, 0), layer);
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
