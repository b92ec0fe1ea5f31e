/*
 * Builds the device-login calls and interprets their replies. Each method puts the account's
 * credentials into a JSON object and passes it, with a reader for the reply, to the shared
 * transport call in LiveDeviceSignInService. The readers turn a reply object into a typed success
 * or unknown.
 */
#include "devices/DeviceLoginService.h"

#include "api/APIManager.h"

#include <QJsonArray>

namespace {

// Sign-out needs nothing from the reply body, so whatever object reaches this reader counts as
// success.
DeviceResponse<NoValue> anySuccess(const QJsonObject&)
{
    return DeviceResponse<NoValue>::success(NoValue{});
}

// Puts the password in as given: plain text from signOut, the hash from list and revoke.
QJsonObject credentials(const QString& username, const QString& password)
{
    return {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

} // namespace

QCoro::Task<DeviceResponse<NoValue>> LiveDeviceLoginService::signOut(QString username, QString password)
{
    // Not a coroutine itself: the task from call() goes straight to the caller.
    return LiveDeviceSignInService::call<NoValue>(DeviceCall::signOut, credentials(username, password), &anySuccess);
}

QCoro::Task<DeviceResponse<QList<TVDevice>>> LiveDeviceLoginService::list(QString username, QString password)
{
    const std::optional<QString> hash = APIManager::hashedPassword(password);
    if (!hash)
        co_return DeviceResponse<QList<TVDevice>>::unknown();
    co_return co_await LiveDeviceSignInService::call<QList<TVDevice>>(DeviceCall::list, credentials(username, *hash),
                                                                      &listAnswer);
}

QCoro::Task<DeviceResponse<NoValue>> LiveDeviceLoginService::revoke(QString id, QString username, QString password)
{
    const std::optional<QString> hash = APIManager::hashedPassword(password);
    if (!hash)
        co_return DeviceResponse<NoValue>::unknown();
    QJsonObject parameters = credentials(username, *hash);
    parameters.insert(QStringLiteral("id"), id);
    co_return co_await LiveDeviceSignInService::call<NoValue>(DeviceCall::revoke, std::move(parameters), &revokeAnswer);
}

DeviceResponse<QList<TVDevice>> LiveDeviceLoginService::listAnswer(const QJsonObject& reply)
{
    const QJsonValue devices = reply.value(QStringLiteral("devices"));
    // A missing "devices" is not an array either and gives unknown, while an empty array is a
    // success with no televisions.
    if (!devices.isArray())
        return DeviceResponse<QList<TVDevice>>::unknown();
    QList<TVDevice> televisions;
    for (const QJsonValue& element : devices.toArray()) {
        // One element that is not an object spoils the whole reply, whereas an object that
        // TVDevice::from rejects is just skipped: three objects with one rejected give two
        // televisions.
        if (!element.isObject())
            return DeviceResponse<QList<TVDevice>>::unknown();
        if (std::optional<TVDevice> device = TVDevice::from(element.toObject()))
            televisions.append(std::move(*device));
    }
    return DeviceResponse<QList<TVDevice>>::success(std::move(televisions));
}

DeviceResponse<NoValue> LiveDeviceLoginService::revokeAnswer(const QJsonObject& reply)
{
    // Compared as JSON values, so a missing "result" or one of another type does not match and
    // gives unknown.
    if (reply.value(QStringLiteral("result")) == QJsonValue(QStringLiteral("revoked")))
        return DeviceResponse<NoValue>::success(NoValue{});
    return DeviceResponse<NoValue>::unknown();
}
