// Feeds arbitrary bytes to the readers of personal-server replies: membership objects with their
// server and identity lists, the server page, and the stored membership. A membership read from
// a reply must be readable again from its stored form.
#include "ultra/UltraMembership.h"
#include "ultra/UltraServerPage.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (const std::optional<UltraMembership::Parsed> parsed = UltraMembership::from(object)) {
        const UltraMembership& membership = parsed->membership;
        if (membership.server.id.isEmpty() || membership.server.title.isEmpty())
            std::abort();
        const DedicatedIP entry = membership.dedicatedEntry();
        if (entry.isPending() == membership.server.isConnectable())
            std::abort();
        // Stored and read back it must read; a second round changes nothing.
        const auto back = json::decode<UltraMembership>(json::encode(membership));
        if (!back)
            std::abort();
        const auto again = json::decode<UltraMembership>(json::encode(back.value()));
        if (!again || !(again.value() == back.value()))
            std::abort();
    }
    if (const std::optional<UltraServer> server = UltraServer::from(object))
        server->dedicatedEntry(true);
    if (const std::optional<UltraServerPage> page = UltraServerPage::from(object)) {
        for (const UltraUser& user : page->users) {
            if (user.id.isEmpty())
                std::abort();
        }
    }
    UltraUser::from(object);
    UltraInvite::from(object);
    if (const std::optional<UltraPort> port = UltraPort::from(object)) {
        const auto back = json::decode<UltraPort>(json::encode(*port));
        if (!back || !json::decode<UltraPort>(json::encode(back.value())).toOptional().has_value())
            std::abort();
    }
    json::decode<UltraMembership>(bytes);
    return 0;
}
