#pragma once

#include <QString>

// The texts of the voice-intent actions. Each key of the "Siri" table is the English text itself;
// "%@" marks where a server's spoken name goes.
namespace SiriText {

inline constexpr char connectedNamed[] = "Orvel is connected to %@.";
inline constexpr char connectedUnnamed[] = "Orvel is connected.";
inline constexpr char connectingNamed[] = "Orvel is connecting to %@.";
inline constexpr char connectingUnnamed[] = "Orvel is connecting.";
inline constexpr char alreadyConnectedNamed[] = "Orvel is already connected to %@.";
inline constexpr char notConnected[] = "Orvel is not connected.";
inline constexpr char disconnected[] = "Orvel is disconnected.";

inline constexpr char failedNamed[] = "Orvel couldn't connect to %@.";
inline constexpr char failedUnnamed[] = "Orvel couldn't connect.";
inline constexpr char signedOut[] = "Sign in to Orvel first.";
inline constexpr char noServer[] = "Orvel has no server list yet. Open the app and try again.";
inline constexpr char unknownLocation[] = "Orvel no longer has a server there.";

// The text of a key in the language in effect.
QString text(const char* key);
// The same with the name in place of "%@"; the name is inserted as it is, never read as a pattern.
QString withName(const char* key, const QString& name);

} // namespace SiriText
