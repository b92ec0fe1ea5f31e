// Lines a tunnel provider or a session sends: both decoders must refuse garbage without crashing.
#include "platform/TunnelProviderWire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::TunnelProviderWire::LineBuffer buffer;
    buffer.append(bytes);
    while (const auto line = buffer.takeLine()) {
        if (const auto event = platform::TunnelProviderWire::decodeEvent(*line))
            (void)platform::TunnelProviderWire::decodeEvent(platform::TunnelProviderWire::encode(*event).chopped(1));
        if (const auto command = platform::TunnelProviderWire::decodeCommand(*line))
            (void)platform::TunnelProviderWire::decodeCommand(platform::TunnelProviderWire::encode(*command).chopped(1));
    }
    return 0;
}
