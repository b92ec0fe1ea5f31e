// Fuzzes the update-feed reader: any bytes give a feed or a refusal, never a crash, and every
// item read keeps the promises the updater relies on.
#include "updater/Appcast.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Appcast> feed = Appcast::parse(bytes);
    if (!feed)
        return 0;
    for (const AppcastItem& item : feed->items) {
        if (item.version.isNull() || item.downloadUrl.scheme() != QLatin1String("https"))
            std::abort();
        if (!item.infoPage.isEmpty() && item.infoPage.scheme() != QLatin1String("https"))
            std::abort();
    }
    if (const std::optional<AppcastItem> newest = feed->newestAbove(QVersionNumber(1, 0)); newest && newest->version <= QVersionNumber(1, 0))
        std::abort();
    return 0;
}
