#pragma once

#include "api/Response.h"
#include "devices/DeviceResponse.h"
#include "devices/DeviceSignInService.h"
#include "devices/TVDevice.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// The account calls about device logins: the televisions signed in to the account, signing one of
// them out, and signing the calling install's own device login out.
class DeviceLoginService {
public:
    virtual ~DeviceLoginService() = default;

    virtual QCoro::Task<DeviceResponse<NoValue>> signOut(QString username, QString password) = 0;
    virtual QCoro::Task<DeviceResponse<QList<TVDevice>>> list(QString username, QString password) = 0;
    virtual QCoro::Task<DeviceResponse<NoValue>> revoke(QString id, QString username, QString password) = 0;
};

// The calls over the device transport. Stateless. list and revoke send the password's hash
// (unknown without a request when it cannot be hashed); signOut sends the password as given, as
// the service's device sign-out expects it.
class LiveDeviceLoginService : public DeviceLoginService {
public:
    QCoro::Task<DeviceResponse<NoValue>> signOut(QString username, QString password) override;
    QCoro::Task<DeviceResponse<QList<TVDevice>>> list(QString username, QString password) override;
    QCoro::Task<DeviceResponse<NoValue>> revoke(QString id, QString username, QString password) override;

    // "devices" must be a list of objects (unknown otherwise); elements without a usable
    // identifier are left out, the others keep the service's order.
    static DeviceResponse<QList<TVDevice>> listAnswer(const QJsonObject& reply);
    // Success only when "result" is "revoked".
    static DeviceResponse<NoValue> revokeAnswer(const QJsonObject& reply);
};
