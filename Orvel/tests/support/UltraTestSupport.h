#pragma once

// Shared by the tests of the personal-server pages: waiting for tasks on the event loop, and the
// owner's and the member's personal server of the service stand-in's fixture accounts.

#include "ultra/UltraAccount.h"
#include "ultra/UltraMembership.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraService.h"

#include "support/ServiceFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ultratest {

inline const QString kOwner = QStringLiteral("owner@example.com");
inline const QString kMember = QStringLiteral("member@example.com");
inline const QString kServerPath = QStringLiteral("/ultra/server/v1/");
inline const QString kSettingsPath = QStringLiteral("/ultra/settings/v1/");

// Runs the event loop until the task is done and answers its value.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    auto result = std::make_shared<std::optional<T>>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(inner);
    };
    QCoro::Task<> running = runner(std::move(task), result);
    const QDeadlineTimer deadline(testbed::kPatienceMs);
    while (!*result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!*result)
        qFatal("a task never finished");
    return std::move(**result);
}

inline void await(QCoro::Task<>&& task)
{
    auto done = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    await(done(std::move(task)));
}

// Runs the event loop until the condition holds (or a minute passes); answers whether it held.
inline bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(testbed::kPatienceMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return condition();
}

// Lets queued work run.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The membership a fixture account holds under the key ("ultra" or "ultra_shared"), with its keys.
inline UltraMembership::Parsed fixtureMembership(const QString& username, const QString& key)
{
    return UltraMembership::from(testbed::ServiceFixture::fixtureAccount(username).value(key).toObject()).value();
}

// An account over its own defaults suite holding the fixture's membership; its keys have the
// fixture's identities, or none when `withCrypto` is false.
inline std::unique_ptr<UltraAccount> fixtureAccount(const QString& username, const QString& key, bool withCrypto)
{
    const UltraMembership::Parsed parsed = fixtureMembership(username, key);
    UltraTunnelKeys keys;
    keys.endpoints = parsed.membership.server.endpoints;
    if (withCrypto) {
        keys.crypto = parsed.crypto.value_or(QList<UltraKey>());
        keys.obfs = parsed.obfs.value_or(QList<UltraKey>());
    }
    return UltraAccount::stub(parsed.membership, keys, QStringLiteral("test.ultra.") + key, key);
}

// A personal-server model over an account and the live client of that account. The account may
// be replaced while the model lives: the client and the model ask for it at every use.
// The account sits in a slot the client's reply readers share: a reply that lands after the
// fixture has gone (a request of an earlier test) still finds the account it was asked for.
struct FixtureModel {
    std::shared_ptr<std::unique_ptr<UltraAccount>> slot;
    std::unique_ptr<UltraAccount>& account;
    std::unique_ptr<LiveUltraService> client;
    std::unique_ptr<UltraModel> model;

    explicit FixtureModel(std::unique_ptr<UltraAccount> held)
        : slot(std::make_shared<std::unique_ptr<UltraAccount>>(std::move(held)))
        , account(*slot)
    {
        client = std::make_unique<LiveUltraService>(LiveUltraService::storedCredentials,
                                                    [slot = slot]() -> UltraAccount& { return **slot; });
        model = std::make_unique<UltraModel>([this]() -> UltraService& { return *client; },
                                             [this]() -> UltraAccount& { return *account; });
    }
    FixtureModel(const FixtureModel&) = delete;
    FixtureModel& operator=(const FixtureModel&) = delete;
};

// The endpoint's own answer, held back for a while, for the next `times` requests (-1: all).
inline testbed::EndpointOverride slow(int delayMs, int times = -1)
{
    testbed::EndpointOverride held = testbed::EndpointOverride::delayed(delayMs);
    held.times = times;
    return held;
}

// A refusal envelope as the service sends it.
inline testbed::EndpointOverride refusal(const QString& code, const QString& description = {})
{
    return testbed::EndpointOverride::json(
        200, {{QStringLiteral("status"), QStringLiteral("error")},
              {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("description"), description}}}});
}

} // namespace ultratest
