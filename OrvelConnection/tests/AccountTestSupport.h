#pragma once

// Shared by the tests of the account models: reading the codes the testbed mails, scripted
// refusals, and waiting for a model's call to end.

#include "ApiTestSupport.h"

#include "testbed/support/ServiceFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPointer>

namespace accounttest {

inline const QString kCodePath = QStringLiteral("/account/code/v1/");
inline const QString kVerifyPath = QStringLiteral("/account/verify/v1/");
inline const QString kPasswordPath = QStringLiteral("/account/password/v1/");
inline const QString kEmailPath = QStringLiteral("/account/email/v1/");

// A success reply with the given fields, as an endpoint's reply.
inline testbed::EndpointOverride success(const QJsonObject& fields)
{
    QJsonObject body = fields;
    body.insert(QStringLiteral("status"), QStringLiteral("success"));
    return testbed::EndpointOverride::json(200, body);
}

// The last code the testbed mailed to the address for the account; empty when none is waiting.
inline QString mailedCode(const testbed::ServiceFixture& service, const QString& username, const QString& address)
{
    return service.account(username)
        .value(QStringLiteral("mail"))
        .toObject()
        .value(QStringLiteral("codes"))
        .toObject()
        .value(address.toLower())
        .toString();
}

// A code of six digits that is not the given one.
inline QString otherThan(const QString& code)
{
    return code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

// The service's refusal envelope with the given code, as an endpoint's reply.
inline testbed::EndpointOverride refusal(int code, const QString& description = {}, int times = -1)
{
    testbed::EndpointOverride override = testbed::EndpointOverride::json(
        200, {{QStringLiteral("status"), QStringLiteral("error")},
              {QStringLiteral("error"),
               QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("description"), description}}}});
    override.times = times;
    return override;
}

// Runs the event loop until the model (or prompt) has no call running; a prompt that goes away
// (a restarted proof drops it) has none.
template <typename Model>
bool waitUntilIdle(const Model& model, int timeoutMs = testbed::kPatienceMs)
{
    const QPointer<const Model> alive(&model);
    const QDeadlineTimer deadline(timeoutMs);
    while (alive && alive->isWorking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    apitest::settle();
    return !alive || !alive->isWorking();
}

} // namespace accounttest
