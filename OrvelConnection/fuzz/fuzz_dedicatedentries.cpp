// Feeds arbitrary bytes to the readers of dedicated-IP entries: the "dedicated" array of account
// replies and the stored form. What the reply reader accepts must keep its invariants and be
// readable again from its stored form.
#include "catalogue/DedicatedIP.h"
#include "catalogue/ServerEndpoints.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const DedicatedIP& entry)
{
    if (entry.connectIP() && !ServerEndpoints::isIPv4(*entry.connectIP()))
        std::abort();
    if (entry.latitude().has_value() != entry.longitude().has_value() && !entry.isUltra())
        std::abort();
    if (entry.latitude() && !(std::fabs(*entry.latitude()) <= 90 && std::fabs(*entry.longitude()) <= 180))
        std::abort();
    entry.defaultName();
    entry.flagURL();
    entry.countryName();
    entry.city();
    entry.endDate();
    // Stored and read back, the record must read; a second round changes nothing (the first may
    // replace text that UTF-8 cannot carry, such as a lone surrogate).
    if (const std::optional<QByteArray> stored = entry.encoded()) {
        const auto back = json::decode<DedicatedIP>(*stored);
        if (!back)
            std::abort();
        const auto again = json::decode<DedicatedIP>(back.value().encoded().value());
        if (!again || !(again.value() == back.value()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (const std::optional<QList<DedicatedIP>> list = DedicatedIP::list(value)) {
        for (const DedicatedIP& entry : *list)
            check(entry);
    }
    if (document.isObject()) {
        if (const std::optional<DedicatedIP> entry = DedicatedIP::fromReply(document.object()))
            check(*entry);
    }
    if (const auto stored = json::decode<QList<DedicatedIP>>(bytes)) {
        for (const DedicatedIP& entry : stored.value()) {
            if (entry.connectIP() && !ServerEndpoints::isIPv4(*entry.connectIP()))
                std::abort();
        }
    }
    return 0;
}
