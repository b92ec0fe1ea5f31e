// Sign-in and account status: the two calls whose replies carry the account itself.

#include "api/APIManager.h"

#include "accounts/AccountEmailStatus.h"
#include "accounts/DeviceLogin.h"
#include "accounts/TwoFactor.h"
#include "catalogue/DedicatedIPs.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"
#include "platform/MainThread.h"

#include <qcoro/qcorotask.h>

namespace {

bool isRefusedAtSignIn(qint64 code)
{
    // The two-factor codes the prompt answers, and the personal-server codes the caller shows.
    static const QSet<qint64> codes{5, 7, 8, 9, 11, 60, 61, 62};
    return codes.contains(code);
}

Response<LoginResponse> readSignIn(const DataReply& reply)
{
    using R = Response<LoginResponse>;
    if (reply.clientFailed())
        return reply.hasResponse() ? R::unknown() : R::noConnection();
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object || !object->value(QStringLiteral("status")).isString())
        return R::unknown();

    if (object->value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        Result<LoginResponse, json::DecodingError> decoded = json::decode<LoginResponse>(QJsonValue(*object));
        if (!decoded)
            return R::unknown();
        UltraAccount::record(*object);
        DedicatedIPs::record(*object, DedicatedIPs::shared());
        TwoFactor::absorb(*object);
        return R::success(std::move(decoded).value());
    }

    const std::optional<qint64> code = replyErrorCode(*object);
    if (code && EnvironmentController::hasUsername())
        UltraAccount::recordError(QString::number(*code), UltraAccount::shared());
    DeviceLogin::notice(*object);
    if (!code)
        return R::unknown();
    if (isRefusedAtSignIn(*code)) {
        if (const std::optional<APIRefusal> refusal = APIRefusal::from(*object))
            return R::refused(*refusal);
        return R::unknown();
    }
    return APIManager::responseErrorCode(*code) == APIManager::ResponseErrorCode::wrongUsernameOrPassword
        ? R::wrongUsernameOrPassword()
        : R::unknown();
}

Response<APIManager::AccountStatus> readStatus(const DataReply& reply)
{
    using R = Response<APIManager::AccountStatus>;
    if (reply.transportFailed || !reply.hasBody())
        return reply.hasResponse() ? R::unknown() : R::noConnection();
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return R::unknown();
    DeviceLogin::notice(*object);
    // Every readable reply speaks for the e-mail status: one without it, a refusal included, clears it.
    const QJsonValue emailStatus = object->value(QStringLiteral("email_status"));
    AccountEmailStatus::record(emailStatus.isString() ? std::optional<QString>(emailStatus.toString()) : std::nullopt);

    const QJsonValue status = object->value(QStringLiteral("status"));
    if (!status.isString())
        return R::unknown();
    if (status.toString() == QLatin1String("success")) {
        const QJsonValue expiration = object->value(QStringLiteral("expiration"));
        if (!expiration.isString())
            return R::unknown();
        UltraAccount::record(*object);
        DedicatedIPs::record(*object, DedicatedIPs::shared());
        const QJsonValue subscription = object->value(QStringLiteral("subscription"));
        return R::success({expiration.toString(),
                           subscription.isString() ? std::optional<QString>(subscription.toString()) : std::nullopt,
                           false});
    }

    UltraAccount::recordError(
        errorCodeText(object->value(QStringLiteral("error")).toObject().value(QStringLiteral("code"))),
        UltraAccount::shared());
    // A trial account's reply carries the end of the trial; it feeds none of the stores.
    const QJsonValue trialEnd = object->value(QStringLiteral("expiration"));
    if (status.toString() == QLatin1String("trial") && trialEnd.isString())
        return R::success({trialEnd.toString(), std::nullopt, true});
    return R::unknown();
}

void sendLogin(QJsonObject parameters, APIManager::Completion<Response<LoginResponse>> completion)
{
    parameters.insert(QStringLiteral("ultra"), 1);
    ServerEndpoints::decorate(parameters);
    DeviceLogin::decorate(parameters);
    APIManager::send(APIRequest::login(parameters), [completion = std::move(completion)](const DataReply& reply) {
        completion(readSignIn(reply));
    });
}

// The stored two-factor token is read on the keychain's side: the identity refresh signs in while
// the first window is built, which then goes on instead of waiting for the Secret Service.
QCoro::Task<> decorateThenSendLogin(QJsonObject parameters, std::optional<TwoFactorAnswer> twoFactor,
                                    APIManager::Completion<Response<LoginResponse>> completion)
{
    QCoro::Task<QJsonObject> decorated = TwoFactor::decorated(std::move(parameters), std::move(twoFactor));
    sendLogin(co_await decorated, std::move(completion));
}

} // namespace

void APIManager::loginWith(const QString& username, const QString& password,
                           const std::optional<TwoFactorAnswer>& twoFactor, Completion<Response<LoginResponse>> completion)
{
    QJsonObject parameters{{QStringLiteral("username"), username},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("locale"), locale()}};
    decorateThenSendLogin(std::move(parameters), twoFactor, std::move(completion));
}

QCoro::Task<Response<LoginResponse>> APIManager::loginWith(QString username, QString password,
                                                           std::optional<TwoFactorAnswer> twoFactor)
{
    return apidetail::awaitCompletion<Response<LoginResponse>>([=](Completion<Response<LoginResponse>> done) {
        loginWith(username, password, twoFactor, std::move(done));
    });
}

void APIManager::status(const QString& username, const QString& password, Completion<Response<AccountStatus>> completion)
{
    hashThen(password, [username, completion = std::move(completion)](std::optional<QString> hash) {
        if (!hash) {
            platform::asyncOnMainThread([completion] { completion(Response<AccountStatus>::unknown()); });
            return;
        }
        QJsonObject parameters{{QStringLiteral("username"), username},
                               {QStringLiteral("password"), *hash},
                               {QStringLiteral("locale"), locale()},
                               {QStringLiteral("ultra"), 1}};
        ServerEndpoints::decorate(parameters);
        send(APIRequest::status(parameters), [completion](const DataReply& reply) { completion(readStatus(reply)); });
    });
}

QCoro::Task<Response<APIManager::AccountStatus>> APIManager::status(QString username, QString password)
{
    return apidetail::awaitCompletion<Response<AccountStatus>>(
        [=](Completion<Response<AccountStatus>> done) { status(username, password, std::move(done)); });
}

QCoro::Task<> APIManager::refreshStoredAccountStatus()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        co_return;
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [name = *username] { return KeyChainController::passwordText(name); });
    const std::optional<QString> password = co_await read;
    if (password)
        co_await status(*username, *password);
}
