#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The short sound of a connection coming up, off unless the user switched it on. Two requests lead
// to it: the model's tunnel-connected notification, answered a moment later and skipped when the
// sound has just played, and the tunnel cord, which asks the moment its green fill starts; together
// they give one sound per connection. Process-wide state, used on the main thread only.
namespace ConnectSoundPlayer {

// Standard user-defaults Bool; absent or not a Bool counts as off.
inline const QString enabledKey = QStringLiteral("connectSoundOn");
// The bundled clip.
inline const QString soundResource = QStringLiteral(":/sounds/ConnectSound.wav");

// Observes the tunnel-connected notification for the life of the process; a second call does nothing.
void installObserver();
// playIfNotRecent() 0.35 s from now.
void playAfterDelay();
// play() unless the sound was asked for 1.5 s ago or less.
void playIfNotRecent();
// play() on the next turn of the event loop, without delay or recency test.
void playSoon();
// Stamps the request and, while the setting is on, plays the clip.
void play();
bool isEnabled();

// When play() last ran, whether or not anything sounded; none before the first.
std::optional<QDateTime> lastPlayed();

// What actually makes the sound; empty (the default) plays through the default audio output.
using Output = std::function<void(const QUrl& sound)>;
void setOutput(Output output);
// Forgets the last request and the replaced output (tests); the observer stays installed.
void resetForTesting();

} // namespace ConnectSoundPlayer
