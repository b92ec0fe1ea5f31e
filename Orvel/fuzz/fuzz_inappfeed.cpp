// Feeds arbitrary bytes to the message feed reader (a service reply) and to the stored-message
// reader (a file on disk). Every message read from a feed must keep its guarantees (an
// identifier, some text, https links only) and survive the stored form unchanged.
#include "messages/InAppMessage.h"
#include "messages/InAppMessages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool holds)
{
    if (!holds)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto messages = InAppMessages::parseReply(bytes)) {
        QSet<QString> ids;
        for (const InAppMessage& message : *messages) {
            check(!message.id.isEmpty() && !ids.contains(message.id));
            ids.insert(message.id);
            check(!message.title.isEmpty() || !message.body.isEmpty());
            if (message.action) {
                check(!message.action->label.isEmpty());
                check(message.action->url.has_value() != message.action->screen.has_value());
                if (message.action->url)
                    check(message.action->url->scheme() == QLatin1String("https"));
            }
            check(InAppMessage::fromStored(message.toStored()) == message);
        }
    }
    // The same bytes as stored messages: one object, or an array of them.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray stored = document.array();
    if (document.isObject())
        stored.append(document.object());
    for (const QJsonValue& value : stored) {
        if (const auto message = InAppMessage::fromStored(value.toObject()))
            check(InAppMessage::fromStored(message->toStored()) == message);
    }
    return 0;
}
