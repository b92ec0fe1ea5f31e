#pragma once

#include <QObject>
#include <QUrl>

// The audio side of the connect sound, built as a module of its own (OrvelSoundOutput) so the
// multimedia stack and the sound server's libraries load when the sound first plays, not at start.
// The player loads the module with QLibrary and calls the entry point by name.

// Plays the clip through the default audio output; the effect lives in context and ends the
// previous one. No output device (a headless session) is an ordinary state: nothing plays.
extern "C" Q_DECL_EXPORT void orvelPlayThroughDefaultOutput(const QUrl& sound, QObject* context);

namespace ConnectSoundOutput {
using Play = decltype(&orvelPlayThroughDefaultOutput);
inline constexpr char moduleName[] = "OrvelSoundOutput";
inline constexpr char entryPoint[] = "orvelPlayThroughDefaultOutput";
} // namespace ConnectSoundOutput
