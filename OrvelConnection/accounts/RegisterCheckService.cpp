/*
 * Asks the service about one address and turns its reply into a RegisterCheck. A failed call keeps
 * its kind, refused, no connection or unknown, on the way to the caller. In a good reply "taken"
 * is required, while the other two keys may be missing.
 */
#include "accounts/RegisterCheckService.h"

#include "accounts/AccountRestore.h"

namespace {
// Built outside the coroutine: GCC 12 miscompiles initializer lists in coroutine bodies.
QJsonObject parameters(const QString& email)
{
    return {{QStringLiteral("email"), email}};
}
}

QCoro::Task<Response<RegisterCheck>> RegisterCheckService::check(QString email)
{
    using R = Response<RegisterCheck>;
    const DataReply reply = co_await LiveAccountRestoreService::post(RestoreCall::registerCheck, parameters(email));
    const LiveAccountRestoreService::Classified classified = LiveAccountRestoreService::json(reply);
    if (const auto* failure = std::get_if<LiveAccountRestoreService::Failure>(&classified)) {
        switch (failure->kind) {
        case LiveAccountRestoreService::Failure::Kind::refused: co_return R::refused(*failure->refusal);
        case LiveAccountRestoreService::Failure::Kind::noConnection: co_return R::noConnection();
        case LiveAccountRestoreService::Failure::Kind::unknown: co_return R::unknown();
        }
    }
    // The failure kinds above have returned, so the variant holds the JSON object here; std::get
    // would throw otherwise.
    const QJsonObject& object = std::get<QJsonObject>(classified);
    const QJsonValue taken = object.value(QStringLiteral("taken"));
    // A missing or non-Boolean "taken" must not read as false, which would report the address as
    // free.
    if (!taken.isBool())
        co_return R::unknown();
    const QJsonValue suggest = object.value(QStringLiteral("suggest"));
    const QJsonValue disposable = object.value(QStringLiteral("disposable"));
    // An empty "suggest" counts as no suggestion, and a "disposable" of another type than Boolean
    // reads as false.
    co_return R::success({taken.toBool(),
                          suggest.isString() && !suggest.toString().isEmpty() ? std::optional<QString>(suggest.toString())
                                                                              : std::nullopt,
                          disposable.isBool() && disposable.toBool()});
}
