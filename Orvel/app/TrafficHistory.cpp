/*
 * Keeps a sliding window of byte-counter samples and derives transfer rates from the differences
 * between them. append() keeps times rising and counters from falling, and the rate methods rely
 * on that order. activityLevel() blends a smoothed recent rate with the whole-history rate into a
 * value from 0 to 1.
 */
#include "TrafficHistory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Milliseconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceEpochMs = 978307200000LL;

// Converts before subtracting, so values far apart cannot overflow the 64-bit integer.
double difference(qint64 later, qint64 earlier)
{
    return static_cast<double>(later) - static_cast<double>(earlier);
}

// Logarithmic scale: 1000 or less gives 0, 100000 gives (5 - 3) / 4 = 0.5, and 10000000 or more
// gives 1.
double level(double rate)
{
    if (!(rate > 1000))
        return 0;
    return std::min(1.0, (std::log10(rate) - 3) / 4);
}
}

double referenceSeconds(const QDateTime& when)
{
    return static_cast<double>(when.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // About ±3 million years: far beyond any real date, well inside what milliseconds in 64 bits hold.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e14)
        return {};
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + std::llround(seconds * 1000.0), Qt::UTC);
}

void TrafficHistory::append(qint64 bytes, double time)
{
    if (!m_samples.isEmpty()) {
        const Sample& newest = m_samples.constLast();
        // A fallen counter or a time that did not advance would give a negative or undefined rate,
        // so the history restarts from the new sample.
        if (bytes < newest.bytes || !(time > newest.time))
            m_samples.clear();
    }
    m_samples.append(Sample {time, bytes});
    // Keep one sample at or before the window's start so the whole window stays covered.
    while (m_samples.size() > 2 && m_samples.at(1).time < time - window)
        m_samples.removeFirst();
}

double TrafficHistory::rate(double window) const
{
    if (m_samples.size() < 2)
        return 0;
    const Sample& newest = m_samples.constLast();
    const double start = newest.time - window;
    const Sample* from = &m_samples.constFirst();
    // Takes the latest sample at or before the start, else the oldest. With samples at 0, 2, 4 and
    // 6 s and a window of 3, that is the one at 2 s, and the divisor is 4 s.
    for (qsizetype i = m_samples.size() - 1; i >= 0; --i) {
        if (!(m_samples.at(i).time > start)) {
            from = &m_samples.at(i);
            break;
        }
    }
    if (!(newest.time > from->time))
        return 0;
    return difference(newest.bytes, from->bytes) / (newest.time - from->time);
}

QList<TrafficHistory::RatePoint> TrafficHistory::rateSeries() const
{
    QList<RatePoint> points;
    if (m_samples.size() < 2)
        return points;
    points.reserve(m_samples.size() - 1);
    for (qsizetype i = 1; i < m_samples.size(); ++i) {
        const Sample& a = m_samples.at(i - 1);
        const Sample& b = m_samples.at(i);
        points.append(RatePoint {(a.time + b.time) * 0.5,
                                 difference(b.bytes, a.bytes) / std::max(0.001, b.time - a.time)});
    }
    return points;
}

double TrafficHistory::rateAt(double probe) const
{
    if (m_samples.size() < 2 || probe < m_samples.constFirst().time)
        return 0;
    const auto last = m_samples.cend() - 1;
    auto it = std::upper_bound(m_samples.cbegin(), last, probe,
                               [](double t, const Sample& s) { return t < s.time; });
    // The oldest sample is not later than the probe, so j >= 1; a probe at or after the newest
    // sample lands on the newest interval.
    const qsizetype j = it - m_samples.cbegin();
    const Sample& a = m_samples.at(j - 1);
    const Sample& b = m_samples.at(j);
    return difference(b.bytes, a.bytes) / std::max(0.001, b.time - a.time);
}

double TrafficHistory::activityLevel(double t) const
{
    static constexpr std::array<double, 9> weights {1, 2, 3, 4, 5, 4, 3, 2, 1};
    double sum = 0;
    // Probes every 6 s from t - 24 to t + 24. The weights add up to 25, and probes before the
    // oldest sample add 0, so a short history lowers the mean.
    for (int k = 0; k < 9; ++k)
        sum += weights[k] * rateAt(t + (k - 4) * 6.0);
    const double mean = sum / 25;

    double whole = 0;
    if (!m_samples.isEmpty()) {
        const Sample& oldest = m_samples.constFirst();
        const Sample& newest = m_samples.constLast();
        if (newest.time > oldest.time)
            whole = difference(newest.bytes, oldest.bytes) / (newest.time - oldest.time);
    }
    // A mean of 100000 and a whole of 10000 give 0.6 * 0.5 + 0.4 * 0.25 = 0.4.
    return 0.6 * level(mean) + 0.4 * level(whole);
}
