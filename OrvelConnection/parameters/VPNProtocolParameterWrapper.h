#pragma once

#include "api/CryptoId.h"
#include "connection/VPNConnectionType.h"
#include "parameters/VPNProtocolParameters.h"

// The read-only view through which the tunnel provider turns the tunnel options into tunnel
// settings: per flavour it picks key, address, DNS, junk settings, port, preshared key and
// keepalive from the right parameter set, and it filters decoy packet descriptions down to
// those the tunnel core can use.
//
// The second-generation set-up applies when the parameters carry obfs2 and the obfuscation
// identity's address has an Awg1 address; it is worked out again on every read.
class VPNProtocolParameterWrapper {
public:
    VPNProtocolParameterWrapper(VPNProtocolParameters protocolParameters, CryptoId cryptoId, ObfsId obfsId,
                                QString wireguardConnectionTypeRawValue, QString serverAddress,
                                QString wireguardPublicKey, bool isMalwareProtectionOn, bool bypassLocalNetworks,
                                bool isAdBlockerOn);

    QString serverAddress() const { return m_serverAddress; }
    QString wireguardPublicKey() const { return m_wireguardPublicKey; }
    QString wireguardConnectionTypeRawValue() const { return m_wireguardConnectionTypeRawValue; }
    bool isMalwareProtectionOn() const { return m_isMalwareProtectionOn; }
    bool bypassLocalNetworks() const { return m_bypassLocalNetworks; }
    bool isAdBlockerOn() const { return m_isAdBlockerOn; }

    QString privateKey(WireGuardConnectionType type) const;
    QString ipAdress(WireGuardConnectionType type) const;
    QString dns1(WireGuardConnectionType type) const;
    QString dns2(WireGuardConnectionType type) const;
    quint16 junkPacketCount(WireGuardConnectionType type) const;
    quint16 junkPacketMinSize(WireGuardConnectionType type) const;
    quint16 junkPacketMaxSize(WireGuardConnectionType type) const;
    // The port in decimal.
    QString port(WireGuardConnectionType type) const;
    std::optional<QString> presharedKey(WireGuardConnectionType type) const;
    std::optional<QString> persistentKeepAlive(WireGuardConnectionType type) const;

    quint16 initPacketJunkSize() const { return m_params.obfs.s1; }
    quint16 responsePacketJunkSize() const { return m_params.obfs.s2; }
    quint32 initPacketMagicHeader() const { return m_params.obfs.h1; }
    quint32 responsePacketMagicHeader() const { return m_params.obfs.h2; }
    quint32 underloadPacketMagicHeader() const { return m_params.obfs.h3; }
    quint32 transportPacketMagicHeader() const { return m_params.obfs.h4; }
    bool postQuantum() const { return m_params.pq.value_or(false); }
    // obfs2 when the second-generation set-up applies, else none.
    std::optional<Obfs2> awg1() const;

    std::optional<QString> specialJunk1() const { return decoy(m_params.obfs.i1); }
    std::optional<QString> specialJunk2() const { return decoy(m_params.obfs.i2); }
    std::optional<QString> specialJunk3() const { return decoy(m_params.obfs.i3); }
    std::optional<QString> specialJunk4() const { return decoy(m_params.obfs.i4); }
    std::optional<QString> specialJunk5() const { return decoy(m_params.obfs.i5); }
    std::optional<QString> awg1Decoy1() const { return awg1Decoy(&Obfs2::i1); }
    std::optional<QString> awg1Decoy2() const { return awg1Decoy(&Obfs2::i2); }
    std::optional<QString> awg1Decoy3() const { return awg1Decoy(&Obfs2::i3); }
    std::optional<QString> awg1Decoy4() const { return awg1Decoy(&Obfs2::i4); }
    std::optional<QString> awg1Decoy5() const { return awg1Decoy(&Obfs2::i5); }

    // Whether a decoy description is a non-empty sequence of known tags ("<b 0x..>", "<r n>",
    // "<rc n>", "<rd n>", "<dz n>", "<t>", "<d>", "<ds>") of at most 65507 bytes in all.
    static bool isUsableDecoy(const QString& value);

private:
    // The Awg1 address when the second-generation set-up applies.
    std::optional<QString> awg1Address() const;
    // Which parameter set a flavour reads from.
    enum class Source { optm, obfs, obfs2 };
    Source source(WireGuardConnectionType type) const;
    // The field of the set the flavour reads from.
    template <typename T, typename FromObfs2>
    T pick(WireGuardConnectionType type, T Optm::*optm, T Obfs::*obfs, FromObfs2 fromObfs2) const;
    static std::optional<QString> decoy(const std::optional<QString>& value);
    std::optional<QString> awg1Decoy(std::optional<QString> Obfs2::*field) const;

    QString m_serverAddress;
    QString m_wireguardPublicKey;
    QString m_wireguardConnectionTypeRawValue;
    VPNProtocolParameters m_params;
    CryptoId m_cryptoId;
    ObfsId m_obfsId;
    bool m_isMalwareProtectionOn;
    bool m_bypassLocalNetworks;
    bool m_isAdBlockerOn;
};
