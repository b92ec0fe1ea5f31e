/*
 * Sends the restore calls and turns each raw reply into a typed Response. A call builds its
 * parameters, posts them through APIManager, and has json() sort the reply into a success object
 * or a Failure; signedIn() or result() then reads the fields that matter to that call. What links
 * one call to the next, such as a ticket, is passed in by the caller.
 */
#include "accounts/AccountRestore.h"

#include "accounts/TwoFactor.h"
#include "api/APIManager.h"

namespace {

// Parameter objects are built outside the coroutines: GCC 12 miscompiles initializer lists in
// coroutine bodies.
QJsonObject verifyParameters(const QString& key, const QString& value, const QString& code)
{
    // One shape serves both code checks: the key is "restore_ticket" or "email", depending on what
    // the code is checked against.
    return {{key, value}, {QStringLiteral("code"), code}};
}

QJsonObject codeParameters(const QString& email)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("locale"), LiveAccountRestoreService::locale()}};
}

QJsonObject passwordParameters(const QString& password, const QString& ticket)
{
    // The ticket goes back under the same name that signedIn() reads it from.
    return {{QStringLiteral("password_ticket"), ticket}, {QStringLiteral("password"), password}};
}

} // namespace

// The arguments are taken by value because the coroutine frame must own them while it is
// suspended; a reference could outlive the caller's string.
QCoro::Task<Response<SignedInAccount>> LiveAccountRestoreService::verifyWithTicket(QString code, QString ticket,
                                                                                   std::optional<TwoFactorAnswer> twoFactor)
{
    QCoro::Task<QJsonObject> decorated =
        TwoFactor::decorated(verifyParameters(QStringLiteral("restore_ticket"), ticket, code), std::move(twoFactor));
    QJsonObject parameters = co_await decorated;
    co_return signedIn(co_await post(RestoreCall::verify, std::move(parameters)));
}

QCoro::Task<Response<bool>> LiveAccountRestoreService::requestCode(QString email)
{
    const DataReply reply = co_await post(RestoreCall::requestCode, codeParameters(email));
    co_return result(QStringLiteral("code_sent"), reply);
}

QCoro::Task<Response<SignedInAccount>> LiveAccountRestoreService::verifyWithEmail(QString code, QString email,
                                                                                  std::optional<TwoFactorAnswer> twoFactor)
{
    QCoro::Task<QJsonObject> decorated =
        TwoFactor::decorated(verifyParameters(QStringLiteral("email"), email, code), std::move(twoFactor));
    QJsonObject parameters = co_await decorated;
    // Only the check by address carries this field; verifyWithTicket posts to the same sub-call
    // without it.
    parameters.insert(QStringLiteral("ultra"), 1);
    co_return signedIn(co_await post(RestoreCall::verify, std::move(parameters)));
}

QCoro::Task<Response<bool>> LiveAccountRestoreService::setPassword(QString password, QString ticket)
{
    const DataReply reply = co_await post(RestoreCall::setPassword, passwordParameters(password, ticket));
    co_return result(QStringLiteral("changed"), reply);
}

QString LiveAccountRestoreService::locale()
{
    return APIManager::locale();
}

QCoro::Task<DataReply> LiveAccountRestoreService::post(RestoreCall call, QJsonObject parameters)
{
    // Not a coroutine itself: it hands on the task of send(), which the caller awaits.
    return APIManager::send(APIRequest::restore(call, std::move(parameters)));
}

LiveAccountRestoreService::Classified LiveAccountRestoreService::json(const DataReply& reply)
{
    // The presence of an HTTP response decides the kind: a response with an empty body is unknown,
    // and only a reply with neither is reported as no connection.
    if (reply.transportFailed || !reply.hasBody())
        return Failure{reply.hasResponse() ? Failure::Kind::unknown : Failure::Kind::noConnection, std::nullopt};
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return Failure{};
    // Looked for before the status, so an object that reads as a refusal is never taken for a
    // success. A Failure of kind refused has to carry its refusal, since Failure::response()
    // dereferences it.
    if (std::optional<APIRefusal> refusal = APIRefusal::from(*object))
        return Failure{Failure::Kind::refused, std::move(refusal)};
    // The comparison covers type and case: "Success" or a boolean true falls through to unknown.
    if (object->value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success")))
        return *object;
    return Failure{};
}

Response<SignedInAccount> LiveAccountRestoreService::signedIn(const DataReply& reply)
{
    const Classified classified = json(reply);
    if (const auto* failure = std::get_if<Failure>(&classified))
        return failure->response<SignedInAccount>();
    const QJsonObject& object = std::get<QJsonObject>(classified);
    // Done before the fields below are judged, so the two-factor fields are taken in even when the
    // reply ends as unknown.
    TwoFactor::absorb(object);
    const QJsonValue ticketValue = object.value(QStringLiteral("password_ticket"));
    // An empty ticket counts as none, so callers need only test whether one is present.
    const std::optional<QString> ticket = ticketValue.isString() && !ticketValue.toString().isEmpty()
        ? std::optional<QString>(ticketValue.toString())
        : std::nullopt;
    const QJsonValue username = object.value(QStringLiteral("username"));
    const QJsonValue password = object.value(QStringLiteral("password"));
    // Only the types are tested. Two empty texts still make a success, which the caller has to
    // tell apart with hasCredentials().
    if (username.isString() && password.isString())
        return Response<SignedInAccount>::success({username.toString(), password.toString(), ticket});
    // Without a ticket, "no_service" leaves the caller nothing to go on with and ends as unknown.
    if (object.value(QStringLiteral("result")) == QJsonValue(QStringLiteral("no_service")) && ticket)
        return Response<SignedInAccount>::success({QString(), QString(), ticket});
    return Response<SignedInAccount>::unknown();
}

Response<bool> LiveAccountRestoreService::result(const QString& expected, const DataReply& reply)
{
    const Classified classified = json(reply);
    if (const auto* failure = std::get_if<Failure>(&classified))
        return failure->response<bool>();
    if (std::get<QJsonObject>(classified).value(QStringLiteral("result")) == QJsonValue(expected))
        return Response<bool>::success(true);
    return Response<bool>::unknown();
}
