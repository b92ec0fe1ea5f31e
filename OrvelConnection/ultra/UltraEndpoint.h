#pragma once

#include "json/Json.h"

#include <optional>

// One tunnel endpoint of a personal server. Stored form {"host", "port", "pubkey", "ip"?}, read
// strictly: host and pubkey texts, port an integer, ip (written only when present) taken as stored.
struct UltraEndpoint {
    QString host;
    qint64 port = 0;
    QString pubkey; // the endpoint's WireGuard public key
    std::optional<QString> ip;

    UltraEndpoint() = default;
    // The address is trimmed of blanks and kept only when it is a dotted IPv4 address.
    UltraEndpoint(QString host, qint64 port, QString pubkey, std::optional<QString> ip = std::nullopt);

    // One entry of a reply's "endpoints" object: host and pubkey non-empty texts (not trimmed),
    // port a number or a text spelling an integer; an address that is not IPv4 is dropped, never
    // the endpoint. None when the entry is unusable.
    static std::optional<UltraEndpoint> from(const QJsonValue& value);

    // ip when known, else host.
    QString connectHost() const { return ip.value_or(host); }

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("host", r.host);
        f.required("port", r.port);
        f.required("pubkey", r.pubkey);
        f.optional("ip", r.ip);
    }
    bool operator==(const UltraEndpoint&) const = default;
};
