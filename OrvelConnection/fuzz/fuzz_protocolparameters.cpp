// Feeds arbitrary bytes to the protocol parameter decoder and, when they decode, to the
// parameter wrapper, the decoy filter and the address rule; a decoded record must survive
// encoding and decoding unchanged.
#include "parameters/VPNProtocolParameterWrapper.h"
#include "parameters/VPNProtocolParameters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    VPNProtocolParameterWrapper::isUsableDecoy(text);
    const std::optional<QString> derived = Awg1::address(text);

    const auto decoded = json::decode<VPNProtocolParameters>(bytes);
    if (!decoded) {
        decoded.error().message();
        return 0;
    }
    const QByteArray encoded = json::encode(decoded.value());
    const auto again = json::decode<VPNProtocolParameters>(encoded);
    if (!again || json::encode(again.value()) != encoded)
        std::abort();

    for (const QString& address : {QStringLiteral("10.64.1.2/32"), derived.value_or(text)}) {
        const VPNProtocolParameterWrapper wrapper(decoded.value(), CryptoId {"c", "k", "10.0.0.1/32"}, ObfsId {"o", "k", address},
                                                  QStringLiteral("amneziaWG"), QStringLiteral("h"), QStringLiteral("p"),
                                                  false, false, false);
        for (const auto type : {WireGuardConnectionType::wgStandard, WireGuardConnectionType::wgLight,
                                WireGuardConnectionType::amneziaWG}) {
            wrapper.ipAdress(type);
            wrapper.dns1(type);
            wrapper.junkPacketCount(type);
            wrapper.port(type);
            wrapper.presharedKey(type);
            wrapper.persistentKeepAlive(type);
        }
        wrapper.awg1();
        wrapper.specialJunk1();
        wrapper.specialJunk5();
        wrapper.awg1Decoy1();
        wrapper.awg1Decoy5();
    }
    return 0;
}
