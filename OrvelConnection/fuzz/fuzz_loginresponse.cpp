// Feeds arbitrary bytes to the sign-in reply decoder and to the personal-server key decoder
// (both read outside data); a decoded record must survive encoding and decoding unchanged.
#include "api/LoginResponse.h"
#include "ultra/UltraTunnelKeys.h"

#include <cstdint>
#include <cstdlib>

namespace {
template <typename T>
void roundTrip(const QByteArray& bytes)
{
    const auto decoded = json::decode<T>(bytes);
    if (!decoded) {
        decoded.error().toError();
        return;
    }
    const auto again = json::decode<T>(json::encode(decoded.value()));
    if (!again || !(again.value() == decoded.value()))
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip<LoginResponse>(bytes);
    roundTrip<UltraTunnelKeys>(bytes);
    if (const auto keys = json::decode<UltraTunnelKeys>(bytes)) {
        keys.value().identities();
        keys.value().endpoint(WireGuardConnectionType::amneziaWG);
        keys.value().serves(QStringLiteral("host"));
    }
    return 0;
}
