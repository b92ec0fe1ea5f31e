#pragma once

#include "json/Json.h"

// A tunnel identity issued at sign-in: identifier, the client's tunnel private key and its
// tunnel address, as the service sends them (the library never parses the key or the address).
// Crypto identities serve plain WireGuard, obfuscated identities the obfuscated flavours; they
// are distinct types so the two lists cannot be mixed up. JSON: {"id", "privatekey", "ip"}, all
// required texts. Holds a private key: never log one.
enum class TunnelIdentityFamily { crypto, obfs };

template <TunnelIdentityFamily Family>
struct TunnelIdentity {
    QString id;
    QString privateKey;
    QString ip;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("id", r.id);
        f.required("privatekey", r.privateKey);
        f.required("ip", r.ip);
    }
    bool operator==(const TunnelIdentity&) const = default;
};

using CryptoId = TunnelIdentity<TunnelIdentityFamily::crypto>;
using ObfsId = TunnelIdentity<TunnelIdentityFamily::obfs>;
