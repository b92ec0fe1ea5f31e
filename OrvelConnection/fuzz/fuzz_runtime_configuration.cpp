// The tunnel provider's reply to the runtime query is outside data: the handshake and traffic
// parsers must take any bytes without crashing or overflowing.
#include "tunnel/TunnelHandshake.h"
#include "tunnel/TunnelTraffic.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (decoder.hasError())
        return 0;
    const TunnelHandshake handshake = TunnelHandshake::fromRuntimeConfiguration(text);
    (void)handshake.date();
    if (const auto traffic = TunnelTraffic::fromRuntimeConfiguration(text))
        (void)traffic->total();
    return 0;
}
