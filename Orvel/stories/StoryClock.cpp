/*
 * Works out playback from stored moments and the time passed in, so pausing, resuming and jumping
 * only rewrite fields.
 */
#include "stories/StoryClock.h"

#include <algorithm>

double StoryClock::elapsed(const QDateTime& now) const
{
    // With 6 second stories, 7.2 seconds gives 6, and a clock set back gives 0.
    const double seconds = startedAt.msecsTo(pausedAt.value_or(now)) / 1000.0;
    return std::min(duration, std::max(0.0, seconds));
}

double StoryClock::progress(qint64 i, const QDateTime& now) const
{
    if (i < index)
        return 1;
    if (i > index || !(duration > 0))
        return 0;
    return elapsed(now) / duration;
}

std::optional<double> StoryClock::remaining(const QDateTime& now) const
{
    if (isPaused())
        return std::nullopt;
    return duration - elapsed(now);
}

void StoryClock::pause(const QDateTime& now)
{
    if (!pausedAt)
        pausedAt = now;
}

void StoryClock::resume(const QDateTime& now)
{
    if (!pausedAt)
        return;
    // Paused 2 seconds in and resumed 10 seconds later, the start moves on by 10, so elapsed is
    // still 2.
    startedAt = startedAt.addMSecs(pausedAt->msecsTo(now));
    pausedAt.reset();
}

void StoryClock::jump(qint64 i, const QDateTime& now)
{
    // With no stories the inner minimum gives -1 or less, which the outer maximum lifts to 0.
    index = std::max<qint64>(0, std::min(count - 1, i));
    startedAt = now;
    ++shows;
    if (pausedAt)
        pausedAt = now;
}

qint64 StoryClock::nextIndex() const
{
    // No stories: no modulo by zero, the first position stands.
    return count > 0 ? (index + 1) % count : 0;
}
