#pragma once

#include "api/CryptoId.h"
#include "connection/VPNConnectionType.h"
#include "ultra/UltraEndpoint.h"

#include <QDateTime>

#include <optional>
#include <utility>

// One tunnel identity of a personal server. JSON {"id", "privatekey", "ip", "last_used"?}:
// "id" may also arrive as a number (kept as its decimal text); "last_used" is an internet
// date-time text (2024-05-01T12:00:00Z, no fractions) and anything else there reads as none.
// Holds a private key: never log one.
struct UltraKey {
    QString id;
    QString privateKey;
    QString ip;
    std::optional<QDateTime> lastUsed;

    static UltraKey decode(const json::Object& o);
    QJsonObject toJson() const;
    // Used for a connection elsewhere within the last 180 seconds (a last use after now counts).
    bool isInUseElsewhere(const QDateTime& now, bool connectedHereWithIt) const;
    bool operator==(const UltraKey&) const = default;
};

// Everything the tunnel needs to reach one personal server: its endpoints by type word ("wg",
// "awg", "awg2"), the crypto and obfuscation identities and which pair this device uses.
// JSON {"endpoints", "crypto", "obfs", "selectedIndex"}, all required.
struct UltraTunnelKeys {
    QMap<QString, UltraEndpoint> endpoints;
    QList<UltraKey> crypto;
    QList<UltraKey> obfs;
    qint64 selectedIndex = 0;

    // Whether an endpoint's host is the address (letter case ignored).
    bool serves(const QString& address) const;
    // The identity pair at selectedIndex, or at 0 when the index is outside the shorter list;
    // none when either list is empty.
    std::optional<std::pair<CryptoId, ObfsId>> identities() const;
    // "wg" for wgStandard, "awg" for wgLight, "awg2" (else "awg") for amneziaWG.
    std::optional<UltraEndpoint> endpoint(WireGuardConnectionType type) const;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("endpoints", r.endpoints);
        f.required("crypto", r.crypto);
        f.required("obfs", r.obfs);
        f.required("selectedIndex", r.selectedIndex);
    }
    bool operator==(const UltraTunnelKeys&) const = default;
};

// The tunnel parameters for a personal server: the identities and endpoint of the first key set
// (the own server's, then the shared seat's) that serves the address and has both.
namespace UltraTunnel {

struct Parameters {
    CryptoId cryptoId;
    ObfsId obfsId;
    QString publicKey; // the endpoint's
    QString host;      // the endpoint's connect host
    bool operator==(const Parameters&) const = default;
};

std::optional<Parameters> parameters(const QString& serverAddress, WireGuardConnectionType type,
                                     const std::optional<UltraTunnelKeys>& keys,
                                     const std::optional<UltraTunnelKeys>& seatKeys);

} // namespace UltraTunnel
