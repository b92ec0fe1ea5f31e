#pragma once

// The names under which the running app offers its voice-intent actions on the session bus.
// Shared by the service and the command-line client, which links nothing else of the app.
namespace IntentBus {

inline constexpr char serviceName[] = "app.orvel.Orvel";
inline constexpr char objectPath[] = "/app/orvel/Orvel";
inline constexpr char interfaceName[] = "app.orvel.Orvel.Intents";

// Methods of the interface.
inline constexpr char connectMethod[] = "Connect";                     // () -> s answer
inline constexpr char connectToLocationMethod[] = "ConnectToLocation"; // (s location) -> s answer
inline constexpr char disconnectMethod[] = "Disconnect";               // () -> s answer
inline constexpr char statusMethod[] = "Status";                       // () -> b connected, s answer
inline constexpr char locationsMethod[] = "Locations";                 // (s search) -> a(ss) id and name

// Error names; the message is the text to show.
inline constexpr char errorSignedOut[] = "app.orvel.Orvel.Error.SignedOut";
inline constexpr char errorNoServer[] = "app.orvel.Orvel.Error.NoServer";
inline constexpr char errorUnknownLocation[] = "app.orvel.Orvel.Error.UnknownLocation";
inline constexpr char errorFailed[] = "app.orvel.Orvel.Error.Failed";
inline constexpr char errorNoSuchLocation[] = "app.orvel.Orvel.Error.NoSuchLocation";
inline constexpr char errorAmbiguousLocation[] = "app.orvel.Orvel.Error.AmbiguousLocation";

// The longest an action may take: the wait for the model (5 s), the restore and the connect
// poll (20 s and one poll), with room to spare.
inline constexpr int callTimeoutMs = 60000;

} // namespace IntentBus
