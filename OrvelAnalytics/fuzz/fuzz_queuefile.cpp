// Feeds arbitrary bytes to the decoder of the analytics queue file, which reads whatever an
// earlier run (or anything else with access to the user's files) left on disk.
#include "client/EventQueueFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = analytics::EventQueueFile::decode(contents);
    if (!decoded)
        return 0;
    // What the decoder lets through must survive being written and read again unchanged.
    const auto again = analytics::EventQueueFile::decode(analytics::EventQueueFile::encode(decoded->events));
    if (!again || again->events != decoded->events || again->droppedTornLine)
        std::abort();
    return 0;
}
