#pragma once

#include "app/TrafficHistory.h"

#include <Ticker.h>

#include <QColor>
#include <QImage>
#include <QWidget>

// The live chart of the tunnel's download and upload rates over the last five minutes: the
// download rate as an area under its line, the upload rate as a line over it, and a baseline.
// The scale's top is 1.1 times the highest rate inside the window, never below 1.1 x 50 000
// bytes/s. Frames are drawn at most 30 times a second while there is a curve to move, so the
// curves glide left between samples; hidden, under reduced motion or in low power no frames run
// and the chart is drawn only when new samples come. It says nothing to assistive technology:
// the traffic figures beside it speak for it.
//
// Between samples the curves only move left (until the scale changes), so the view draws them
// once per sample and scale into a picture and shows that picture shifted by whole device pixels;
// a tick repaints only when the shift has grown by a device pixel.
class TrafficChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWindow = 300;
    static constexpr double kRateFloor = 50000;
    static constexpr double kHeadroom = 1.1;
    static constexpr qreal kDownloadLine = 1.8;
    static constexpr qreal kUploadLine = 1.5;
    static constexpr qreal kFillTop = 0.35;
    static constexpr qreal kFillBottom = 0.02;

    struct Inputs {
        TrafficHistory download;
        TrafficHistory upload;
        QColor downloadColor;
        QColor uploadColor;
        QColor gridColor;
        QSizeF size;
    };

    // The scale's top for rate points of both series at time now.
    static double scaleTop(const QList<TrafficHistory::RatePoint>& download, const QList<TrafficHistory::RatePoint>& upload,
                           double now);
    // Where a rate point lies in a chart of that size at time now.
    static QPointF position(const TrafficHistory::RatePoint& point, double now, double top, const QSizeF& size);
    // The frame at time now (seconds since 2001-01-01 00:00 UTC) in (0, 0, size): the baseline,
    // then the curves.
    static void draw(QPainter& painter, const Inputs& inputs, double now);
    static void drawBaseline(QPainter& painter, const Inputs& inputs);
    static void drawCurves(QPainter& painter, const Inputs& inputs, double now);

    explicit TrafficChart(QWidget* parent = nullptr);

    void setHistories(const TrafficHistory& download, const TrafficHistory& upload);
    void setColors(const QColor& download, const QColor& upload, const QColor& grid);
    const Inputs& inputs() const { return m_inputs; }

    // Low power, as the desktop reports it: no frames.
    void setLowPower(bool on);
    bool isAnimating() const { return m_ticker.isTicking(); }
    const design::Ticker& ticker() const { return m_ticker; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void tick();
    double now() const;
    double currentTop(double now) const;
    // The curves' shift since their picture was drawn, in device pixels.
    int shift(double now) const;

    Inputs m_inputs;
    QList<TrafficHistory::RatePoint> m_downloadSeries;
    QList<TrafficHistory::RatePoint> m_uploadSeries;
    QImage m_curves; // the curves as drawn at m_curvesTime with the top m_curvesTop; null: to draw
    double m_curvesTime = 0;
    double m_curvesTop = 0;
    int m_paintedShift = 0;
    design::Ticker m_ticker;
};
