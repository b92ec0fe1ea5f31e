#pragma once

#include "json/Json.h"

#include <optional>

// Per-account tunnel protocol parameters sent by the service, stored in the keychain as JSON and
// handed to the tunnel provider. Keys not listed are ignored; optional fields are written only
// when present. Integers must fit their type exactly (UInt16, UInt32).

// Decoy packet descriptions i1-i5 of a parameter set; a value that is not a string is dropped.
template <typename Fields, typename Self>
void decoyFields(Fields& f, Self& r)
{
        f.lenient("i1", r.i1);
        f.lenient("i2", r.i2);
        f.lenient("i3", r.i3);
        f.lenient("i4", r.i4);
        f.lenient("i5", r.i5);
}

// The parameters of the light flavour and of AmneziaWG.
struct Obfs {
    quint16 port = 0;
    quint16 jc = 0;
    quint16 jmin = 0;
    quint16 jmax = 0;
    quint16 s1 = 0;
    quint16 s2 = 0;
    quint32 h1 = 0;
    quint32 h2 = 0;
    quint32 h3 = 0;
    quint32 h4 = 0;
    QString dns1;
    QString dns2;
    QString psk;
    std::optional<QString> i1, i2, i3, i4, i5;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("port", r.port);
        f.required("jc", r.jc);
        f.required("jmin", r.jmin);
        f.required("jmax", r.jmax);
        f.required("s1", r.s1);
        f.required("s2", r.s2);
        f.required("h1", r.h1);
        f.required("h2", r.h2);
        f.required("h3", r.h3);
        f.required("h4", r.h4);
        f.required("dns1", r.dns1);
        f.required("dns2", r.dns2);
        f.required("psk", r.psk);
        decoyFields(f, r);
    }
};

// The parameters of the standard WireGuard flavour.
struct Optm {
    quint16 port = 0;
    quint16 jc = 0;
    quint16 jmin = 0;
    quint16 jmax = 0;
    QString dns1;
    QString dns2;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("port", r.port);
        f.required("jc", r.jc);
        f.required("jmin", r.jmin);
        f.required("jmax", r.jmax);
        f.required("dns1", r.dns1);
        f.required("dns2", r.dns2);
    }
};

// The second-generation AmneziaWG set-up. Texts other than i1-i5 may not hold line breaks;
// the header protection key and the preshared key are empty or base64 of exactly 32 bytes.
// Camel-case fields travel in snake_case.
struct Obfs2 {
    quint16 port = 0;
    std::optional<quint16> jc, jmin, jmax, s1, s2, s3, s4;
    std::optional<QString> h1, h2, h3, h4;
    std::optional<QString> headerProtectionKey;
    std::optional<QString> contentPaddingAddition;
    std::optional<QString> rekeyAfterTime;
    std::optional<QString> rekeyTimeout;
    std::optional<QString> rejectAfterTime;
    std::optional<QString> keepaliveTimeout;
    std::optional<QString> maxHandshakeAttempts;
    std::optional<bool> randomTrailers;
    std::optional<bool> disableCookies;
    std::optional<QString> persistentKeepalive;
    QString dns1;
    QString dns2;
    std::optional<QString> psk;
    std::optional<QString> i1, i2, i3, i4, i5;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        const json::TextRule line = json::singleLine;
        const json::TextRule key = json::base64Key32;
        f.required("port", r.port);
        f.optional("jc", r.jc);
        f.optional("jmin", r.jmin);
        f.optional("jmax", r.jmax);
        f.optional("s1", r.s1);
        f.optional("s2", r.s2);
        f.optional("s3", r.s3);
        f.optional("s4", r.s4);
        f.optional("h1", r.h1, line);
        f.optional("h2", r.h2, line);
        f.optional("h3", r.h3, line);
        f.optional("h4", r.h4, line);
        f.optional("header_protection_key", r.headerProtectionKey, key);
        f.optional("content_padding_addition", r.contentPaddingAddition, line);
        f.optional("rekey_after_time", r.rekeyAfterTime, line);
        f.optional("rekey_timeout", r.rekeyTimeout, line);
        f.optional("reject_after_time", r.rejectAfterTime, line);
        f.optional("keepalive_timeout", r.keepaliveTimeout, line);
        f.optional("max_handshake_attempts", r.maxHandshakeAttempts, line);
        f.optional("random_trailers", r.randomTrailers);
        f.optional("disable_cookies", r.disableCookies);
        f.optional("persistent_keepalive", r.persistentKeepalive, line);
        f.required("dns1", r.dns1);
        f.required("dns2", r.dns2);
        f.optional("psk", r.psk, key);
        decoyFields(f, r);
    }
};

struct VPNProtocolParameters {
    Obfs obfs;
    Optm optm;
    QString status;
    // Any problem inside "obfs2" makes it none; the rest of the record still decodes.
    std::optional<Obfs2> obfs2;
    // Not a boolean: none.
    std::optional<bool> pq;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("obfs", r.obfs);
        f.required("optm", r.optm);
        f.required("status", r.status);
        f.lenient("obfs2", r.obfs2);
        f.lenient("pq", r.pq);
    }
};

// The address rule of the second-generation AmneziaWG tunnel.
namespace Awg1 {
// 10.64.x.y or 10.65.x.y (prefix ignored) gives 10.74.x.y/32 or 10.75.x.y/32; anything else none.
std::optional<QString> address(const QString& awg0Address);
}
