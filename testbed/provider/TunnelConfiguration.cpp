/*
 * Turns start options and a profile's configuration into a checked TunnelConfiguration, or a
 * Refusal that describes the first problem found. fromStart first checks the type and form of the
 * raw values, then lets a VPNProtocolParameterWrapper pick the values for the connection type, and
 * checks those with the text helpers above it. The order matters, because the wrapper is built
 * from values the first stage has proved present. summary gives the accepted result as one log
 * line.
 */
#include "TunnelConfiguration.h"

#include "json/Json.h"
#include "platform/HostReachability.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <arpa/inet.h>

namespace {
using Refusal = TunnelConfiguration::Refusal;

// Empty text is turned down, so a caller with an optional key has to test for empty first.
bool isKey(const QString& text)
{
    return !text.isEmpty() && !json::base64Key32(text);
}

bool isIPLiteral(const QString& text)
{
    // Characters outside Latin-1 may be dropped or replaced in the conversion. Comparing lengths
    // keeps a dropped one from turning bad text into a good address.
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != text.size() || bytes.isEmpty())
        return false;
    // Sixteen bytes hold an IPv6 address, the larger of the two; only the return value of
    // inet_pton is used.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, bytes.constData(), buffer) == 1 || ::inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

std::optional<int> decimal(const QString& text, int min, int max)
{
    // At most five digits, so toInt() cannot overflow, and a sign is refused. "65536" passes this
    // pattern but fails a maximum of 65535; "100000" already fails here.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// An interface address: an IP literal with an optional prefix length that fits its family.
bool isInterfaceAddress(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString address = slash < 0 ? text : text.left(slash);
    if (!isIPLiteral(address))
        return false;
    if (slash < 0)
        return true;
    const bool v6 = address.contains(QLatin1Char(':'));
    return decimal(text.mid(slash + 1), 0, v6 ? 128 : 32).has_value();
}

// The stored type itself must be bool. toBool() would turn a missing value or a string into an
// answer without complaint.
bool isBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool;
}

template <typename T>
std::optional<T> record(const QVariant& value)
{
    // toMap() would turn another type into an empty map, so the type is checked first.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return json::fromDictionary<T>(value.toMap());
}
}

std::variant<TunnelConfiguration, Refusal> TunnelConfiguration::fromStart(const QVariantMap& options,
                                                                          const QVariantMap& configuration)
{
    auto refuse = [](const QString& what) { return Refusal {QStringLiteral("invalid tunnel configuration: ") + what}; };

    const auto cryptoId = record<CryptoId>(options.value(QStringLiteral("cryptoId")));
    if (!cryptoId)
        return refuse(QStringLiteral("cryptoId is missing or malformed"));
    const auto obfsId = record<ObfsId>(options.value(QStringLiteral("obfsId")));
    if (!obfsId)
        return refuse(QStringLiteral("obfsId is missing or malformed"));
    const auto parameters = record<VPNProtocolParameters>(options.value(QStringLiteral("protocolParameters")));
    if (!parameters)
        return refuse(QStringLiteral("protocolParameters are missing or malformed"));
    const QVariant typeValue = options.value(QStringLiteral("connectionTypeRawValue"));
    // A number is refused here, not converted to text by toString().
    const auto type = typeValue.typeId() == QMetaType::QString
        ? fromRawValue<WireGuardConnectionType>(typeValue.toString())
        : std::nullopt;
    if (!type)
        return refuse(QStringLiteral("connectionTypeRawValue names no flavour"));
    const QVariant serverKey = options.value(QStringLiteral("wireguardPublicKey"));
    if (serverKey.typeId() != QMetaType::QString || !isKey(serverKey.toString()))
        return refuse(QStringLiteral("wireguardPublicKey is not a 32-byte base64 key"));
    // These flags have no default: an absent one is refused by name.
    for (const char* name : {"isMalwareProtectionEnabled", "bypassLocalNetworks", "isAdBlockerEnabled"}) {
        if (!isBool(options.value(QLatin1String(name))))
            return refuse(QLatin1String(name) + QStringLiteral(" is not a boolean"));
    }
    // The server address comes from the profile's configuration; the values above come from the
    // start options.
    const QVariant serverValue = configuration.value(QStringLiteral("serverAddress"));
    const QString server = serverValue.toString();
    if (serverValue.typeId() != QMetaType::QString || !platform::ResolvingHostReachability::isUsableName(server))
        return refuse(QStringLiteral("the server address is neither an IP address nor a host name"));

    const VPNProtocolParameterWrapper wrapper(*parameters, *cryptoId, *obfsId, typeValue.toString(), server,
                                              serverKey.toString(),
                                              options.value(QStringLiteral("isMalwareProtectionEnabled")).toBool(),
                                              options.value(QStringLiteral("bypassLocalNetworks")).toBool(),
                                              options.value(QStringLiteral("isAdBlockerEnabled")).toBool());
    const WireGuardConnectionType t = *type;

    TunnelConfiguration c;
    c.type = t;
    c.endpointHost = server;
    c.serverPublicKey = serverKey.toString();
    c.privateKey = wrapper.privateKey(t);
    // Checked only now because the connection type decides which key the wrapper returns.
    if (!isKey(c.privateKey))
        return refuse(QStringLiteral("the private key is not a 32-byte base64 key"));
    c.interfaceAddress = wrapper.ipAdress(t);
    if (!isInterfaceAddress(c.interfaceAddress))
        return refuse(QStringLiteral("the interface address is not an IP address"));
    // Both servers must be IP literals, so an empty second one refuses the start.
    c.dns = {wrapper.dns1(t), wrapper.dns2(t)};
    for (const QString& dns : c.dns) {
        if (!isIPLiteral(dns))
            return refuse(QStringLiteral("a DNS server is not an IP address"));
    }
    c.endpointPort = wrapper.port(t);
    if (!decimal(c.endpointPort, 1, 65535))
        return refuse(QStringLiteral("the port is not between 1 and 65535"));
    // An empty preshared key means none.
    const QString psk = wrapper.presharedKey(t).value_or(QString());
    // With an empty key c.presharedKey stays unset, and summary() prints "psk none".
    if (!psk.isEmpty()) {
        if (!isKey(psk))
            return refuse(QStringLiteral("the preshared key is not a 32-byte base64 key"));
        c.presharedKey = psk;
    }
    c.persistentKeepAlive = wrapper.persistentKeepAlive(t);
    // An absent keepalive is accepted, and so is 0.
    if (c.persistentKeepAlive && !decimal(*c.persistentKeepAlive, 0, 65535))
        return refuse(QStringLiteral("the keepalive is not a number of seconds"));
    c.junkPacketCount = wrapper.junkPacketCount(t);
    c.junkPacketMinSize = wrapper.junkPacketMinSize(t);
    c.junkPacketMaxSize = wrapper.junkPacketMaxSize(t);
    // The sizes are compared only when the count is above zero.
    if (c.junkPacketCount > 0 && c.junkPacketMinSize > c.junkPacketMaxSize)
        return refuse(QStringLiteral("the junk packet sizes are reversed"));

    // Decoys matter to the obfuscated flavours; a line the service sent that the tunnel core
    // cannot use refuses the start instead of silently weakening the obfuscation.
    if (t != WireGuardConnectionType::wgStandard) {
        // Chooses one whole set of decoy lines. The dereference below needs awg1() to have a value
        // only when obfs2 is present.
        const bool second = t == WireGuardConnectionType::amneziaWG && wrapper.awg1().has_value();
        const Obfs2* obfs2 = second ? &*parameters->obfs2 : nullptr;
        // The sets are not mixed: a line absent from obfs2 is not filled in from obfs.
        const std::optional<QString> sent[5] = {
            second ? obfs2->i1 : parameters->obfs.i1, second ? obfs2->i2 : parameters->obfs.i2,
            second ? obfs2->i3 : parameters->obfs.i3, second ? obfs2->i4 : parameters->obfs.i4,
            second ? obfs2->i5 : parameters->obfs.i5};
        for (int i = 0; i < 5; ++i) {
            if (!sent[i])
                continue;
            if (!VPNProtocolParameterWrapper::isUsableDecoy(*sent[i]))
                return refuse(QStringLiteral("decoy line i%1 is not usable").arg(i + 1));
            // Gaps close up: with only i1 and i3 sent, the list holds two decoys in that order.
            c.decoys << *sent[i];
        }
    }
    c.postQuantumOffered = wrapper.postQuantum();
    return c;
}

// The first arg() call fills %1 to %5 together, then each later call fills the lowest marker left,
// so the decoy count must come before the psk word. No key is printed; the preshared key shows
// only as set or none.
QString TunnelConfiguration::summary() const
{
    return QStringLiteral("%1 to %2:%3, address %4, dns %5, %6 decoys, psk %7")
        .arg(rawValue(type), endpointHost, endpointPort, interfaceAddress, dns.join(QLatin1Char(',')))
        .arg(decoys.size())
        .arg(presharedKey ? QStringLiteral("set") : QStringLiteral("none"));
}
