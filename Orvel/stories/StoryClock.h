#pragma once

#include <QDateTime>

#include <optional>

// Which intro story shows, how far it has played and whether playback is frozen. A plain value:
// nothing ticks inside it, every reader passes the current time in.
struct StoryClock {
    qint64 count = 8;      // number of stories
    double duration = 6.0; // seconds of one story
    qint64 index = 0;      // the current story, 0...count - 1
    QDateTime startedAt;   // when the current story (re)started, moved on by every resume
    std::optional<QDateTime> pausedAt; // set while paused: when playback froze
    qint64 shows = 0;      // jumps made so far; the scene restarts on each

    bool isPaused() const { return pausedAt.has_value(); }

    // Seconds the current story has played: 0...duration, frozen while paused.
    double elapsed(const QDateTime& now) const;
    // How full the bar of story i is: 1 for passed stories, 0 for later ones.
    double progress(qint64 i, const QDateTime& now) const;
    // Seconds left of the current story; none while paused.
    std::optional<double> remaining(const QDateTime& now) const;

    // Freezes playback; an earlier pause moment stays.
    void pause(const QDateTime& now);
    // Continues where playback froze (the story keeps its remaining time).
    void resume(const QDateTime& now);
    // Restarts at story i (clamped to the stories), keeping the paused state.
    void jump(qint64 i, const QDateTime& now);
    // The story after the current one, the first after the last; the first when there are none.
    qint64 nextIndex() const;

    friend bool operator==(const StoryClock&, const StoryClock&) = default;
};
