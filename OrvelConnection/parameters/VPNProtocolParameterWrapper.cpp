#include "parameters/VPNProtocolParameterWrapper.h"

#include "core/Diagnostics.h"
#include "platform/StrictReader.h"

namespace {
constexpr qint64 kMaxDecoyBytes = 65507;
const QString kDefaultKeepalive = QStringLiteral("25");

bool isHexDigits(QStringView text)
{
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

// Bytes a tag stands for; none when the tag cannot be used.
std::optional<qint64> tagSize(const QString& inside)
{
    QStringList tokens;
    QString token;
    for (const QChar c : inside + QLatin1Char(' ')) {
        if (!c.isSpace()) {
            token += c;
        } else if (!token.isEmpty()) {
            tokens.append(token);
            token.clear();
        }
    }
    if (tokens.isEmpty())
        return std::nullopt;
    const QString& name = tokens.first();
    const QString argument = tokens.size() > 1 ? tokens.at(1) : QString();
    if (name == QLatin1String("b")) {
        const QStringView digits = argument.startsWith(QLatin1String("0x")) ? QStringView(argument).mid(2) : QStringView(argument);
        if (digits.isEmpty() || digits.size() % 2 != 0 || !isHexDigits(digits))
            return std::nullopt;
        return digits.size() / 2;
    }
    if (name == QLatin1String("r") || name == QLatin1String("rc") || name == QLatin1String("rd") || name == QLatin1String("dz")) {
        return platform::StrictReader::integer(argument, platform::StrictReader::Sign::plusOrMinus, 0);
    }
    if (name == QLatin1String("t"))
        return 4;
    if (name == QLatin1String("d") || name == QLatin1String("ds"))
        return 0;
    return std::nullopt;
}
}

VPNProtocolParameterWrapper::VPNProtocolParameterWrapper(VPNProtocolParameters protocolParameters, CryptoId cryptoId,
                                                         ObfsId obfsId, QString wireguardConnectionTypeRawValue,
                                                         QString serverAddress, QString wireguardPublicKey,
                                                         bool isMalwareProtectionOn, bool bypassLocalNetworks,
                                                         bool isAdBlockerOn)
    : m_serverAddress(std::move(serverAddress))
    , m_wireguardPublicKey(std::move(wireguardPublicKey))
    , m_wireguardConnectionTypeRawValue(std::move(wireguardConnectionTypeRawValue))
    , m_params(std::move(protocolParameters))
    , m_cryptoId(std::move(cryptoId))
    , m_obfsId(std::move(obfsId))
    , m_isMalwareProtectionOn(isMalwareProtectionOn)
    , m_bypassLocalNetworks(bypassLocalNetworks)
    , m_isAdBlockerOn(isAdBlockerOn)
{
}

std::optional<QString> VPNProtocolParameterWrapper::awg1Address() const
{
    if (!m_params.obfs2)
        return std::nullopt;
    return Awg1::address(m_obfsId.ip);
}

VPNProtocolParameterWrapper::Source VPNProtocolParameterWrapper::source(WireGuardConnectionType type) const
{
    switch (type) {
    case WireGuardConnectionType::wgStandard:
        return Source::optm;
    case WireGuardConnectionType::wgLight:
        return Source::obfs;
    case WireGuardConnectionType::amneziaWG:
        break;
    }
    return awg1Address() ? Source::obfs2 : Source::obfs;
}

std::optional<Obfs2> VPNProtocolParameterWrapper::awg1() const
{
    return awg1Address() ? m_params.obfs2 : std::nullopt;
}

QString VPNProtocolParameterWrapper::privateKey(WireGuardConnectionType type) const
{
    return type == WireGuardConnectionType::wgStandard ? m_cryptoId.privateKey : m_obfsId.privateKey;
}

QString VPNProtocolParameterWrapper::ipAdress(WireGuardConnectionType type) const
{
    switch (source(type)) {
    case Source::optm:
        return m_cryptoId.ip;
    case Source::obfs:
        return m_obfsId.ip;
    case Source::obfs2:
        break;
    }
    return awg1Address().value_or(m_obfsId.ip);
}

template <typename T, typename FromObfs2>
T VPNProtocolParameterWrapper::pick(WireGuardConnectionType type, T Optm::*optm, T Obfs::*obfs, FromObfs2 fromObfs2) const
{
    switch (source(type)) {
    case Source::optm:
        return m_params.optm.*optm;
    case Source::obfs:
        return m_params.obfs.*obfs;
    case Source::obfs2:
        break;
    }
    return fromObfs2(*m_params.obfs2);
}

QString VPNProtocolParameterWrapper::dns1(WireGuardConnectionType type) const
{
    return pick(type, &Optm::dns1, &Obfs::dns1, [](const Obfs2& o) { return o.dns1; });
}

QString VPNProtocolParameterWrapper::dns2(WireGuardConnectionType type) const
{
    return pick(type, &Optm::dns2, &Obfs::dns2, [](const Obfs2& o) { return o.dns2; });
}

quint16 VPNProtocolParameterWrapper::junkPacketCount(WireGuardConnectionType type) const
{
    return pick(type, &Optm::jc, &Obfs::jc, [](const Obfs2& o) { return o.jc.value_or(0); });
}

quint16 VPNProtocolParameterWrapper::junkPacketMinSize(WireGuardConnectionType type) const
{
    return pick(type, &Optm::jmin, &Obfs::jmin, [](const Obfs2& o) { return o.jmin.value_or(0); });
}

quint16 VPNProtocolParameterWrapper::junkPacketMaxSize(WireGuardConnectionType type) const
{
    return pick(type, &Optm::jmax, &Obfs::jmax, [](const Obfs2& o) { return o.jmax.value_or(0); });
}

QString VPNProtocolParameterWrapper::port(WireGuardConnectionType type) const
{
    return QString::number(pick(type, &Optm::port, &Obfs::port, [](const Obfs2& o) { return o.port; }));
}

std::optional<QString> VPNProtocolParameterWrapper::presharedKey(WireGuardConnectionType type) const
{
    switch (source(type)) {
    case Source::optm: return std::nullopt;
    case Source::obfs: return m_params.obfs.psk;
    case Source::obfs2: break;
    }
    const std::optional<QString>& psk = m_params.obfs2->psk;
    return psk && !psk->isEmpty() ? psk : std::nullopt;
}

std::optional<QString> VPNProtocolParameterWrapper::persistentKeepAlive(WireGuardConnectionType type) const
{
    if (source(type) != Source::obfs2)
        return kDefaultKeepalive;
    const std::optional<QString>& keepalive = m_params.obfs2->persistentKeepalive;
    return keepalive && !keepalive->isEmpty() ? keepalive : std::nullopt;
}

std::optional<QString> VPNProtocolParameterWrapper::decoy(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    if (isUsableDecoy(*value))
        return value;
    debugLine(QStringLiteral("decoy packet left out: ") + quotedForDiagnostics(*value));
    return std::nullopt;
}

std::optional<QString> VPNProtocolParameterWrapper::awg1Decoy(std::optional<QString> Obfs2::*field) const
{
    if (!awg1Address())
        return std::nullopt;
    return decoy((*m_params.obfs2).*field);
}

bool VPNProtocolParameterWrapper::isUsableDecoy(const QString& value)
{
    if (json::containsLineBreak(value))
        return false;
    qint64 total = 0;
    int tags = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = value.indexOf(QLatin1Char('<'), from);
        if (open < 0)
            break;
        const qsizetype close = value.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            return false;
        const std::optional<qint64> size = tagSize(value.mid(open + 1, close - open - 1));
        if (!size || *size > kMaxDecoyBytes - total)
            return false;
        total += *size;
        ++tags;
        from = close + 1;
    }
    return tags > 0;
}
