#pragma once

#include "connection/VPNConnectionType.h"
#include "parameters/VPNProtocolParameterWrapper.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <variant>

// The tunnel settings a start asks for, taken from the start options through the parameter
// wrapper and checked value by value before anything would be applied: keys are 32-byte base64,
// addresses and DNS servers are IP literals, ports are numbers in range, the endpoint is an IP
// literal or a host name, and every decoy line the service sent is usable. The first bad value
// refuses the start; its description names the field, never the value (it may be a key).
struct TunnelConfiguration {
    WireGuardConnectionType type = WireGuardConnectionType::wgStandard;
    QString endpointHost;
    QString endpointPort;
    QString serverPublicKey;
    QString privateKey; // kept in memory only; never logged
    QString interfaceAddress;
    QStringList dns;
    std::optional<QString> presharedKey;
    std::optional<QString> persistentKeepAlive;
    quint16 junkPacketCount = 0;
    quint16 junkPacketMinSize = 0;
    quint16 junkPacketMaxSize = 0;
    QStringList decoys;
    bool postQuantumOffered = false;

    struct Refusal {
        QString description;
    };
    // options: the start options; configuration: the profile's protocol (serverAddress).
    static std::variant<TunnelConfiguration, Refusal> fromStart(const QVariantMap& options, const QVariantMap& configuration);

    // One line for the log, without key material.
    QString summary() const;
};
