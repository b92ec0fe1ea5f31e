// VPN profile files are read back from disk: a damaged file must decode to an error, not a crash.
#include "platform/NetworkExtension.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    if (const auto manager = platform::NEPreferences::decode(bytes, &error))
        (void)platform::NEPreferences::decode(platform::NEPreferences::encode(*manager));
    return 0;
}
