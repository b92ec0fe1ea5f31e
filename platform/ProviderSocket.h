#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace platform {

// Where a tunnel provider listens and how both ends make sure the other is the same user.
//
// The socket lives at $XDG_RUNTIME_DIR/orvel/<provider bundle id>.sock. The folder must be a real
// folder (no link), owned by us and closed to everyone else (0700); the socket must be ours too;
// and the peer's uid, as the kernel reports it (SO_PEERCRED), must be ours. Any other case is refused.
namespace ProviderSocket {

// A bundle identifier becomes part of a path: only dot-separated labels of letters, digits and
// '-', at most 255 characters, no empty label.
bool isValidBundleIdentifier(const QString& bundleIdentifier);

// $XDG_RUNTIME_DIR/orvel; empty when XDG_RUNTIME_DIR is not set or not absolute.
QString folder();

// The longest socket path in bytes. sun_path holds 108 bytes with the closing NUL, but Qt's local
// sockets refuse a path that fills it, so one byte less keeps every client able to connect.
constexpr qsizetype maxPathLength = 106;

// The socket path of a provider; empty (with the reason) for an identifier that is not valid or a
// path longer than maxPathLength.
QString path(const QString& bundleIdentifier, QString* error = nullptr);

// Creates the folder when missing (0700) and checks it; false with the reason when it is not safe.
bool prepareFolder(QString* error);

// Checks an existing folder without creating it.
bool checkFolder(QString* error);

// A socket folder of our own for when the runtime folder cannot hold a socket (its path would be
// too long) or there is none: /tmp/orvel-<uid>-XXXXXX, made by mkdtemp so no other user can guess
// its name or make it first. Its name is recorded in a file only we can write (in the runtime
// folder, else in our cache folder, one record per host), so every process of ours finds the same
// folder; the record is locked while it is read or written, so two starts at once agree. A recorded
// folder that is gone, or no longer a private folder of ours, is replaced by a new one. Empty with
// the reason when no such folder can be had.
QString fallbackFolder(QString* error = nullptr);
// Creates dir when missing (0700) and checks it as a socket folder: a real folder (no link), ours,
// closed to everyone else.
bool preparePrivateFolder(const QString& dir, QString* error);

// Connects to the provider's socket after checking folder and socket owner, then checks the peer.
// Returns the connected descriptor, or -1 with the reason.
int connectToProvider(const QString& bundleIdentifier, QString* error);
// The same for a socket at any path, in a folder that must pass preparePrivateFolder's checks.
int connectToSocket(const QString& socketPath, QString* error);

// The uid of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(int fd);
// Its pid; none when the kernel does not say.
std::optional<pid_t> peerPid(int fd);

// Whether the peer of fd runs as our own uid.
bool isTrustedPeer(int fd);

// Tests make the peer check expect another uid to see the refusal; nullopt restores our own.
void setExpectedPeerUidForTesting(std::optional<uid_t> uid);

} // namespace ProviderSocket
} // namespace platform
