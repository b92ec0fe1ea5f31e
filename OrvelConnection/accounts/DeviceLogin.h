#pragma once

#include "api/DeviceLoginInfo.h"
#include "api/LoginResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

// The device login of this install: marking sign-in requests as device logins while a television
// exchange is pending, taking over the credentials such a sign-in hands back, keeping the device
// record ("deviceLogin" in the standard defaults), and noticing the refusal that says the device
// login was revoked. Static only.
class DeviceLogin {
public:
    DeviceLogin() = delete;

    static const QString revokedCode;  // "70": the device login was revoked
    static const QString notOnTVCode;  // "71": the account is on no television
    static const QString noSuchTVCode; // "72": the television to revoke no longer exists
    static const QString revoked;      // notification "deviceLoginRevoked"
    static const QString messageKey;   // its user-info key "message"
    static const QString defaultsKey;  // "deviceLogin"

    // The device name under which this install's sign-ins become device logins; none (the desktop
    // application never sets it) keeps sign-ins ordinary. In memory only.
    static std::optional<QString> exchangeName();
    static void setExchangeName(const std::optional<QString>& name);
    // The platform word sent with such a sign-in; "tvos" until set.
    static QString exchangePlatform();
    static void setExchangePlatform(const QString& platform);

    // The standard defaults, where the record lives.
    static platform::UserDefaults& defaults();
    static std::optional<DeviceLoginInfo> current();
    static bool isDeviceLogin();
    // The record's account when not empty, else the stored user name.
    static std::optional<QString> accountName();
    // Stores the record; none removes it.
    static void record(const std::optional<DeviceLoginInfo>& info);

    // While an exchange is pending and no device login is current: "device_login" "1",
    // "device_platform", and "device_name" (trimmed, at most 40 characters) when not empty.
    static void decorate(QJsonObject& parameters);
    // A refusal with code "70" while a user name is stored posts "deviceLoginRevoked" on the main
    // thread, with the refusal's description as "message" when it has one.
    static void notice(const QJsonObject& reply);
    // Takes over the credentials a device sign-in handed back; all or nothing. Only a reply to this
    // install's own device login is taken over: one made during a pending exchange, or one for the
    // device record already held. Anything else is refused, so a reply cannot switch the signed-in
    // account on its own.
    static bool adopt(const LoginResponse& reply, const std::optional<QString>& replacing);
};
