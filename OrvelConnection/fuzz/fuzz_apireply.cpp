// Feeds arbitrary bytes as a reply body to the readers of refusals and account replies: the
// refusal envelope, the error-code readings and the classification of account-call replies.
// Whatever arrives, they answer a value and keep their promises: a challenge only for code "11",
// an error code only for an error reply, a success object only with "status" "success".
#include "accounts/AccountRestore.h"
#include "api/APIRefusal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataReply reply;
    reply.status = 200;
    reply.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<QJsonObject> object = reply.jsonObject()) {
        const std::optional<APIRefusal> refusal = APIRefusal::from(*object);
        if (refusal) {
            refusal->kind();
            if (refusal->challenge && (refusal->code != QLatin1String("11") || refusal->challenge->challenge.isEmpty()))
                std::abort();
        }
        if (replyErrorCode(*object) && !refusal)
            std::abort();
        errorCodeText(object->value(QStringLiteral("error")).toObject().value(QStringLiteral("code")));
    }

    const LiveAccountRestoreService::Classified classified = LiveAccountRestoreService::json(reply);
    if (const auto* object = std::get_if<QJsonObject>(&classified)) {
        if (object->value(QStringLiteral("status")).toString() != QLatin1String("success"))
            std::abort();
    }
    return 0;
}
