#include "accounts/AccountRestore.h"

#include "api/APIManager.h"

QCoro::Task<DataReply> LiveAccountRestoreService::post(RestoreCall call, QJsonObject parameters)
{
    return APIManager::send(APIRequest::restore(call, std::move(parameters)));
}

LiveAccountRestoreService::Classified LiveAccountRestoreService::json(const DataReply& reply)
{
    if (reply.transportFailed || !reply.hasBody())
        return Failure{reply.hasResponse() ? Failure::Kind::unknown : Failure::Kind::noConnection, std::nullopt};
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return Failure{};
    if (std::optional<APIRefusal> refusal = APIRefusal::from(*object))
        return Failure{Failure::Kind::refused, std::move(refusal)};
    if (object->value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success")))
        return *object;
    return Failure{};
}
