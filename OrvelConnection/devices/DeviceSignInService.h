#pragma once

#include "accounts/TwoFactorChallenge.h"
#include "api/APIRefusal.h"
#include "api/APIRequest.h"
#include "api/DataReply.h"
#include "devices/DeviceApprove.h"
#include "devices/DeviceCode.h"
#include "devices/DeviceResponse.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

// The answer to a television's poll.
struct DevicePollResult {
    enum class Kind { pending, slowDown, approved, denied, deviceLimit, dailyLimit, expired };
    Kind kind = Kind::pending;
    qint64 interval = 0;                    // slowDown: the new pause, at least 1 s
    std::optional<DeviceSignInGrant> grant; // approved

    static DevicePollResult of(Kind kind) { return {kind, 0, std::nullopt}; }
    static DevicePollResult slowDown(qint64 interval) { return {Kind::slowDown, interval, std::nullopt}; }
    static DevicePollResult approved(DeviceSignInGrant grant) { return {Kind::approved, 0, std::move(grant)}; }

    bool operator==(const DevicePollResult&) const = default;
};

// The device-code sign-in: a television starts it and polls; a signed-in user approves the code
// elsewhere. The models know the service only through this interface.
class DeviceSignInService {
public:
    virtual ~DeviceSignInService() = default;

    virtual QCoro::Task<DeviceResponse<DeviceCode>> start(QString platform, std::optional<QString> deviceName,
                                                          QString locale) = 0;
    // Has no lasting effect: what an approved reply carries for the account reaches the stores
    // only through accept().
    virtual QCoro::Task<DeviceResponse<DevicePollResult>> poll(QString deviceCode) = 0;
    virtual QCoro::Task<DeviceResponse<DeviceApproveResult>> approve(QString userCode, DeviceApproveAction action,
                                                                      QString username, QString password,
                                                                      std::optional<TwoFactorAnswer> twoFactor) = 0;
    // Takes over what an approved sign-in carries besides the credentials (dedicated IPs and
    // personal servers, the two-factor token). Called by the television model for the grant of
    // the exchange it started and still runs, just before it hands the grant to its owner.
    virtual void accept(const DeviceSignInGrant& grant) = 0;
};

// The service over the API client, and the transport shared by every television and device call:
// send one call and classify its reply. Stateless; the readers are pure and take any input.
class LiveDeviceSignInService : public DeviceSignInService {
public:
    // Why a reply is not a usable success object.
    struct Failure {
        enum class Kind { refused, unavailable, noConnection, unknown };
        Kind kind = Kind::unknown;
        std::optional<APIRefusal> refusal; // kind refused

        template <typename T>
        DeviceResponse<T> response() const
        {
            switch (kind) {
            case Kind::refused: return DeviceResponse<T>::refused(*refusal);
            case Kind::unavailable: return DeviceResponse<T>::unavailable();
            case Kind::noConnection: return DeviceResponse<T>::noConnection();
            case Kind::unknown: break;
            }
            return DeviceResponse<T>::unknown();
        }
    };
    using Classified = std::variant<QJsonObject, Failure>;

    QCoro::Task<DeviceResponse<DeviceCode>> start(QString platform, std::optional<QString> deviceName,
                                                  QString locale) override;
    QCoro::Task<DeviceResponse<DevicePollResult>> poll(QString deviceCode) override;
    // Sends the password's hash (unknown without a request when it cannot be hashed) and the code
    // in its normalised form; an approval's reply hands its two-factor fields to the keychain.
    QCoro::Task<DeviceResponse<DeviceApproveResult>> approve(QString userCode, DeviceApproveAction action,
                                                              QString username, QString password,
                                                              std::optional<TwoFactorAnswer> twoFactor) override;
    // The reply into the dedicated-IP store, its two-factor fields to the keychain.
    void accept(const DeviceSignInGrant& grant) override;

    // Sends the call; the raw reply on the main thread. Never fails by itself.
    static QCoro::Task<DataReply> post(DeviceCall call, QJsonObject parameters);
    // HTTP 404: unavailable. Otherwise, by the body: a refusal, the success object ("status"
    // "success"), or unknown; no body: unknown after a response, no connection without one.
    static Classified json(const DataReply& reply);
    // The runs of a whole call: post, json, and the reader of its success object.
    template <typename T>
    static QCoro::Task<DeviceResponse<T>> call(DeviceCall which, QJsonObject parameters,
                                               DeviceResponse<T> (*read)(const QJsonObject&));
    // A whole number: a JSON number cut toward zero (true and false are 1 and 0), or a text that
    // is entirely a decimal integer with an optional sign that fits 64 bits; none otherwise.
    static std::optional<qint64> integer(const QJsonValue& value);

    // The readers of the success objects.
    static DeviceResponse<DeviceCode> codeAnswer(const QJsonObject& reply);
    static DeviceResponse<DevicePollResult> pollAnswer(const QJsonObject& reply);
    static DeviceResponse<DeviceApproveResult> approveAnswer(const QJsonObject& reply);

    // The start body: "platform", "locale", and "device_name" (its first 40 characters) when given
    // and not empty.
    static QJsonObject startParameters(const QString& platform, const std::optional<QString>& deviceName,
                                       const QString& locale);
};

template <typename T>
QCoro::Task<DeviceResponse<T>> LiveDeviceSignInService::call(DeviceCall which, QJsonObject parameters,
                                                             DeviceResponse<T> (*read)(const QJsonObject&))
{
    const DataReply reply = co_await post(which, std::move(parameters));
    const Classified classified = json(reply);
    if (const Failure* failure = std::get_if<Failure>(&classified))
        co_return failure->response<T>();
    co_return read(std::get<QJsonObject>(classified));
}
