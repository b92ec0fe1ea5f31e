#pragma once

// Shared by the television tests: the fixture accounts they sign in with, and the two sides of a
// device-code exchange as the testbed service sees them.

#include "ApiTestSupport.h"

#include "devices/DeviceSignInService.h"

#include <QTest>

namespace devicetest {

// Accounts of testbed/service/fixtures/accounts.json.
inline const QString kDemo = QStringLiteral("demo@orvel.test");
inline const QString kDemoPassword = QStringLiteral("orvel-demo-2026");
inline const QString kAlice = QStringLiteral("alice@example.com");
inline const QString kAlicePassword = QStringLiteral("correct horse battery staple");
inline const QString kTwoFactor = QStringLiteral("twofa@example.com");
inline const QString kTwoFactorPassword = QStringLiteral("second factor please");
inline const QString kTwoFactorCode = QStringLiteral("123456");

inline const QString kStart = QStringLiteral("/device/start/v1/");
inline const QString kPoll = QStringLiteral("/device/poll/v1/");
inline const QString kApprove = QStringLiteral("/device/approve/v1/");
inline const QString kSignOut = QStringLiteral("/device/signout/v1/");
inline const QString kList = QStringLiteral("/devices/list/v1/");
inline const QString kRevoke = QStringLiteral("/devices/revoke/v1/");

// A television starts an exchange under the name the testbed scripts it by.
inline DeviceCode startTelevision(const QString& name)
{
    const DeviceResponse<DeviceCode> started =
        apitest::await(LiveDeviceSignInService().start(QStringLiteral("tvos"), name, QStringLiteral("en")));
    if (!started.isSuccess())
        qFatal("the testbed did not start a television exchange");
    return started.value();
}

// The signed-in user's answer to a television's code, as the approving side sends it.
inline DeviceResponse<DeviceApproveResult> answer(const QString& userCode, DeviceApproveAction action,
                                                  const QString& username = kDemo,
                                                  const QString& password = kDemoPassword)
{
    return apitest::await(LiveDeviceSignInService().approve(userCode, action, username, password, std::nullopt));
}

inline QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Runs the event loop until a task without value is done.
inline void finish(QCoro::Task<>&& task)
{
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> runner = markDone(std::move(task), done);
    QTRY_VERIFY(*done);
}

} // namespace devicetest
