#pragma once

#include <QDateTime>
#include <QList>
#include <QtGlobal>

// Timed samples of one of the tunnel's cumulative byte counters over the last five minutes,
// with the rates the menu's chart and traffic card show. Times are seconds since
// 2001-01-01 00:00:00 UTC (see referenceSeconds).
//
// Built only through append(), a history keeps: times strictly increasing, counters never
// decreasing, and at least the last 300 s covered. Counter differences are taken in floating
// point, so no pair of counters (a tunnel restart, a saturated counter) can overflow a rate.
class TrafficHistory {
public:
    struct Sample {
        double time = 0;
        qint64 bytes = 0;
        friend bool operator==(const Sample&, const Sample&) = default;
    };
    struct RatePoint {
        double time = 0; // mid-time of the pair of samples
        double rate = 0; // bytes per second
        friend bool operator==(const RatePoint&, const RatePoint&) = default;
    };

    static constexpr double window = 300;

    const QList<Sample>& samples() const { return m_samples; }
    bool isEmpty() const { return m_samples.isEmpty(); }

    // Records one reading. A counter below the newest one (the tunnel started counting again)
    // or a time not after the newest starts the history afresh with this reading.
    void append(qint64 bytes, double time);

    // Bytes per second between the newest sample and the newest one at least `window` seconds
    // older (the oldest when none is); 0 with fewer than two samples or no elapsed time.
    double rate(double window) const;

    // One point per pair of neighbouring samples, for the chart.
    QList<RatePoint> rateSeries() const;

    // A smoothed activity figure in 0...1 around time t: a weighted mean of nine probes 6 s
    // apart (60 %) blended with the whole history's mean rate (40 %), on a log scale from
    // 1 kB/s (0) to 10 MB/s (1).
    double activityLevel(double t) const;

    friend bool operator==(const TrafficHistory&, const TrafficHistory&) = default;

private:
    double rateAt(double probe) const;

    QList<Sample> m_samples;
};

// Seconds since 2001-01-01 00:00:00 UTC, the time base of the traffic samples and the stored messages.
double referenceSeconds(const QDateTime& when);
// The instant of such a time; an invalid QDateTime for a value that is not finite or absurdly far off.
QDateTime fromReferenceSeconds(double seconds);
