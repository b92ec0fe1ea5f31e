#pragma once

#include "shell/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

// Start-up measurement (bench_arrival): with ORVEL_LAG_PROBE_SECONDS=N set, a fine timer on the GUI
// thread notes how late each of its turns comes; after N seconds of event loop the process prints
//   lag <seconds probed> <longest pause ms> <pauses over 16 ms> <resident kB> <peak resident kB>
// then "lag-start <CLOCK_MONOTONIC ms of the first turn>" (to line the pauses up with a profile
// recorded on that clock) and one line "pause <ms since the loop started> <ms>" for each pause over
// 16 ms, then quits.
// A pause is the time between two turns less the timer's interval: how long the thread was held.
class EventLoopLagProbe : public QObject {
public:
    static int requestedSeconds() { return qEnvironmentVariableIntValue("ORVEL_LAG_PROBE_SECONDS"); }

    explicit EventLoopLagProbe(int seconds) : m_seconds(seconds)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &EventLoopLagProbe::turn);
        m_timer.start();
    }

private:
    static constexpr int kIntervalMs = 2;
    static constexpr double kPauseMs = 16;

    QTimer m_timer;
    int m_seconds;
    double m_started = -1;
    double m_last = -1;
    double m_longest = 0;
    QList<std::pair<double, double>> m_pauses;

    static double nowMs()
    {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    }

    void turn()
    {
        const double now = nowMs();
        if (m_started < 0)
            m_started = now;
        if (m_last >= 0) {
            const double pause = now - m_last - kIntervalMs;
            m_longest = std::max(m_longest, pause);
            if (pause > kPauseMs)
                m_pauses.append({m_last - m_started, pause});
        }
        m_last = now;
        if (now - m_started >= m_seconds * 1000.0)
            report();
    }

    void report()
    {
        m_timer.stop();
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("lag %d %.3f %lld %lld %ld\n", m_seconds, m_longest, qint64(m_pauses.size()), FirstPaintProbe::residentKilobytes(),
                    usage.ru_maxrss);
        std::printf("lag-start %.3f\n", m_started);
        for (const auto& [at, pause] : std::as_const(m_pauses))
            std::printf("pause %.1f %.3f\n", at, pause);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
};
