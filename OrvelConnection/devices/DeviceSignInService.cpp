/*
 * Turns the calls of the device sign-in into API requests and their replies into typed answers.
 * Parameters go out through post(), json() sorts the raw reply into a success object or a failure,
 * and a reader such as pollAnswer() picks the fields out of the object. The readers answer unknown
 * when a required field is missing or a result word is not recognised. Polling stores nothing: the
 * grant keeps the whole reply object, and accept() later hands it to the stores. approve() runs
 * the same steps itself, with hashing and the second-factor fields before them.
 */
#include "devices/DeviceSignInService.h"

#include "accounts/AccountRestore.h"
#include "accounts/TwoFactor.h"
#include "accounts/TypedText.h"
#include "api/APIManager.h"
#include "catalogue/DedicatedIPs.h"
#include "devices/DeviceUserCode.h"
#include "json/Json.h"

#include <algorithm>

namespace {

// Counted in the characters that TypedText yields, not in UTF-16 units.
constexpr int kDeviceNameLength = 40;
// The three defaults below are in seconds and stand in for a number that is missing or unreadable
// in the reply.
constexpr qint64 kDefaultExpiresIn = 600;
constexpr qint64 kDefaultInterval = 5;
constexpr qint64 kDefaultSlowDownInterval = 10;

// Keeps "no such text" apart from an empty text: a missing key, a null or a number gives none,
// while "" is returned as it is. Callers that treat both alike use textOrEmpty().
std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString textOrEmpty(const QJsonObject& object, const QString& key)
{
    return text(object, key).value_or(QString());
}

// Built outside the coroutine: GCC 12 miscompiles initializer lists in coroutine bodies.
QJsonObject approveParameters(const QString& userCode, DeviceApproveAction action, const QString& username,
                              const QString& passwordHash)
{
    // The code is normalised here, so "abcd efgh" and "ABCD-EFGH" reach the service in the same
    // form.
    return {{QStringLiteral("user_code"), DeviceUserCode::normalized(userCode)},
            {QStringLiteral("action"), wireWord(action)},
            {QStringLiteral("username"), username},
            {QStringLiteral("password"), passwordHash}};
}

} // namespace

QCoro::Task<DataReply> LiveDeviceSignInService::post(DeviceCall call, QJsonObject parameters)
{
    return APIManager::send(APIRequest::device(call, std::move(parameters)));
}

LiveDeviceSignInService::Classified LiveDeviceSignInService::json(const DataReply& reply)
{
    // Tested before the body is read, so a 404 is unavailable even if its body holds a refusal.
    if (reply.status == 404)
        return Failure{Failure::Kind::unavailable, std::nullopt};
    const LiveAccountRestoreService::Classified read = LiveAccountRestoreService::json(reply);
    if (const QJsonObject* object = std::get_if<QJsonObject>(&read))
        return *object;
    const LiveAccountRestoreService::Failure& failure = std::get<LiveAccountRestoreService::Failure>(read);
    switch (failure.kind) {
    // The refusal must travel with this kind, because Failure::response() dereferences it for
    // refused.
    case LiveAccountRestoreService::Failure::Kind::refused: return Failure{Failure::Kind::refused, failure.refusal};
    case LiveAccountRestoreService::Failure::Kind::noConnection: return Failure{Failure::Kind::noConnection, std::nullopt};
    case LiveAccountRestoreService::Failure::Kind::unknown: break;
    }
    // A default Failure has the kind unknown.
    return Failure{};
}

std::optional<qint64> LiveDeviceSignInService::integer(const QJsonValue& value)
{
    return json::wholeNumber(value);
}

QJsonObject LiveDeviceSignInService::startParameters(const QString& platform, const std::optional<QString>& deviceName,
                                                     const QString& locale)
{
    QJsonObject parameters{{QStringLiteral("platform"), platform}, {QStringLiteral("locale"), locale}};
    // A name of 45 characters is sent as its first 40. Cutting the list and joining it again keeps
    // a character of several UTF-16 units whole, where cutting the string could split it.
    if (deviceName && !deviceName->isEmpty())
        parameters.insert(QStringLiteral("device_name"),
                          TypedText::characters(*deviceName).mid(0, kDeviceNameLength).join(QString()));
    return parameters;
}

DeviceResponse<DeviceCode> LiveDeviceSignInService::codeAnswer(const QJsonObject& reply)
{
    DeviceCode code;
    code.deviceCode = textOrEmpty(reply, QStringLiteral("device_code"));
    code.userCode = textOrEmpty(reply, QStringLiteral("user_code"));
    // Without the device code there is nothing to poll with, and without the user code nothing to
    // show, so both are required. The remaining fields have fallbacks.
    if (code.deviceCode.isEmpty() || code.userCode.isEmpty())
        return DeviceResponse<DeviceCode>::unknown();
    code.verificationURI = text(reply, QStringLiteral("verification_uri")).value_or(DeviceUserCode::defaultVerificationURI());
    // The fallback has the shape that DeviceUserCode::fromUrl() takes apart: the page, a slash,
    // then the code, as in ".../tv/ABCD-EFGH". It builds on the address chosen just above, so the
    // order of the two matters.
    code.verificationURIComplete = text(reply, QStringLiteral("verification_uri_complete"))
                                       .value_or(code.verificationURI + QLatin1Char('/') + code.userCode);
    // Passed on without a range check; the model clamps it when it sets the deadline, and zero or
    // a negative value expires the code at once.
    code.expiresIn = integer(reply.value(QStringLiteral("expires_in"))).value_or(kDefaultExpiresIn);
    const std::optional<qint64> interval = integer(reply.value(QStringLiteral("interval")));
    // At least 1 s, because the model waits exactly this long between polls and a pause of 0 would
    // make it ask without a break. An interval of 0 gives 1, a missing one gives 5.
    code.interval = interval ? std::max<qint64>(*interval, 1) : kDefaultInterval;
    return DeviceResponse<DeviceCode>::success(std::move(code));
}

DeviceResponse<DevicePollResult> LiveDeviceSignInService::pollAnswer(const QJsonObject& reply)
{
    using Kind = DevicePollResult::Kind;
    using Answer = DeviceResponse<DevicePollResult>;
    const std::optional<QString> result = text(reply, QStringLiteral("result"));
    if (!result)
        return Answer::unknown();
    if (*result == QLatin1String("pending"))
        return Answer::success(DevicePollResult::of(Kind::pending));
    if (*result == QLatin1String("slow_down")) {
        const std::optional<qint64> interval = integer(reply.value(QStringLiteral("interval")));
        // The same lower bound as in codeAnswer(), but a missing interval gives 10 here, twice the
        // usual default.
        return Answer::success(DevicePollResult::slowDown(interval ? std::max<qint64>(*interval, 1) : kDefaultSlowDownInterval));
    }
    if (*result == QLatin1String("denied")) {
        // Compared as a JSON value, so a reason that is missing, not a string or not one of these
        // two falls through to a plain denial.
        const QJsonValue reason = reply.value(QStringLiteral("reason"));
        if (reason == QJsonValue(QStringLiteral("device_limit")))
            return Answer::success(DevicePollResult::of(Kind::deviceLimit));
        if (reason == QJsonValue(QStringLiteral("daily_limit")))
            return Answer::success(DevicePollResult::of(Kind::dailyLimit));
        return Answer::success(DevicePollResult::of(Kind::denied));
    }
    if (*result == QLatin1String("expired"))
        return Answer::success(DevicePollResult::of(Kind::expired));
    // An unrecognised word is unknown rather than a denial, so the model keeps polling until the
    // code expires.
    if (*result != QLatin1String("approved"))
        return Answer::unknown();

    // The login fields and the credentials sit side by side in the same object. An approval
    // lacking either part cannot sign in and is reported as unknown, which the model treats like a
    // failed poll.
    Result<LoginResponse, json::DecodingError> login = json::decode<LoginResponse>(QJsonValue(reply));
    const QString username = textOrEmpty(reply, QStringLiteral("username"));
    const QString password = textOrEmpty(reply, QStringLiteral("password"));
    if (!login || username.isEmpty() || password.isEmpty())
        return Answer::unknown();
    return Answer::success(DevicePollResult::approved(DeviceSignInGrant{username, password, std::move(login).value(), reply}));
}

DeviceResponse<DeviceApproveResult> LiveDeviceSignInService::approveAnswer(const QJsonObject& reply)
{
    using Answer = DeviceResponse<DeviceApproveResult>;
    const std::optional<QString> result = text(reply, QStringLiteral("result"));
    // An absent result compares unequal to each of the words, so it ends as unknown without a test
    // of its own.
    if (result == QLatin1String("show")) {
        DeviceShowInfo info;
        info.deviceName = textOrEmpty(reply, QStringLiteral("device_name"));
        // Gives the approving user a name to read when the television sent none.
        if (info.deviceName.isEmpty())
            info.deviceName = QStringLiteral("TV");
        info.platform = textOrEmpty(reply, QStringLiteral("platform"));
        info.expiresIn = integer(reply.value(QStringLiteral("expires_in"))).value_or(0);
        return Answer::success(DeviceApproveResult::show(std::move(info)));
    }
    if (result == QLatin1String("approved"))
        return Answer::success(DeviceApproveResult::approved());
    if (result == QLatin1String("denied"))
        return Answer::success(DeviceApproveResult::denied());
    return Answer::unknown();
}

QCoro::Task<DeviceResponse<DeviceCode>> LiveDeviceSignInService::start(QString platform, std::optional<QString> deviceName,
                                                                       QString locale)
{
    // Not a coroutine itself: it returns the task of call(), which takes the parameters by value
    // and so keeps them for the whole exchange.
    return call<DeviceCode>(DeviceCall::start, startParameters(platform, deviceName, locale), &codeAnswer);
}

QCoro::Task<DeviceResponse<DevicePollResult>> LiveDeviceSignInService::poll(QString deviceCode)
{
    return call<DevicePollResult>(DeviceCall::poll, {{QStringLiteral("device_code"), deviceCode}}, &pollAnswer);
}

QCoro::Task<DeviceResponse<DeviceApproveResult>> LiveDeviceSignInService::approve(QString userCode, DeviceApproveAction action,
                                                                                  QString username, QString password,
                                                                                  std::optional<TwoFactorAnswer> twoFactor)
{
    const std::optional<QString> hash = APIManager::hashedPassword(password);
    if (!hash)
        co_return DeviceResponse<DeviceApproveResult>::unknown();
    QCoro::Task<QJsonObject> decorated =
        TwoFactor::decorated(approveParameters(userCode, action, username, *hash), std::move(twoFactor));
    // The inner co_await finishes first, so the request is sent only when the second-factor fields
    // are in place.
    const DataReply reply = co_await post(DeviceCall::approve, co_await decorated);
    const Classified classified = json(reply);
    if (const Failure* failure = std::get_if<Failure>(&classified))
        co_return failure->response<DeviceApproveResult>();
    const QJsonObject& object = std::get<QJsonObject>(classified);
    DeviceResponse<DeviceApproveResult> answer = approveAnswer(object);
    // show and denied are successes too, but only an approval's reply is handed on for its
    // two-factor fields.
    if (answer.isSuccess() && answer.value().kind == DeviceApproveResult::Kind::approved)
        TwoFactor::absorb(object);
    co_return answer;
}

void LiveDeviceSignInService::accept(const DeviceSignInGrant& grant)
{
    // Works from the raw object kept by pollAnswer(), since the typed login is not what these two
    // readers take.
    DedicatedIPs::record(grant.reply, DedicatedIPs::shared());
    TwoFactor::absorb(grant.reply);
}
