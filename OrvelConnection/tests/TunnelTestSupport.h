/*
 * Builds the process-wide state a tunnel test runs on and takes it down again. Constructing a
 * Testbed points the shared keychain, reachability and path monitor at its own members and resets
 * stored settings; signIn() then fills the keychain through the same controllers the code under
 * test reads. Tests start work, drive it with pumpUntil() or await(), and inspect the fakes.
 * Because the shared pointers refer to members, two Testbeds must not be alive at once.
 */
#pragma once

// Shared by the tunnel tests: a signed-in account with tunnel identities and protocol parameters
// in an in-memory keychain, a throw-away home, a fake clock, injectable reachability and path
// monitor, and the simulated provider.

#include "catalogue/ServerDescriptor.h"
#include "catalogue/ServerEndpoints.h"
#include "connection/TunnelProviderOverride.h"
#include "json/Json.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Clock.h"
#include "platform/HostReachability.h"
#include "platform/Keychain.h"
#include "platform/NetworkExtension.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/UserDefaults.h"
#include "support/ProviderFixture.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace tunneltest {

inline const QString kBundle = QStringLiteral("com.quenlo.orvel.direct.tunnel");
inline const QString kSuite = QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct");
inline const QString kUser = QStringLiteral("alice@example.com");

// 32-byte keys in base64, distinct per seed.
inline QString key(char seed)
{
    // Thirty-two equal bytes make 44 base64 characters, so key('a') and key('b') differ but have
    // the same length.
    return QString::fromLatin1(QByteArray(32, seed).toBase64());
}

inline QByteArray parametersJson(const QString& dns1 = QStringLiteral("10.2.0.1"), const QString& extraObfs = {})
{
    // The three-argument arg() fills the markers in one pass, so a percent sign in extraObfs is
    // not expanded. That text lands right after the quoted psk and must therefore start with a
    // comma. dns1 goes into the optm part; the obfs part keeps 10.1.0.1.
    return QStringLiteral(R"({"status":"success","pq":true,
        "obfs":{"port":51820,"jc":4,"jmin":40,"jmax":70,"s1":15,"s2":68,"h1":1,"h2":2,"h3":3,"h4":4,
                "dns1":"10.1.0.1","dns2":"10.1.0.2","psk":"%1"%2},
        "optm":{"port":443,"jc":1,"jmin":2,"jmax":3,"dns1":"%3","dns2":"10.2.0.2"}})")
        .arg(key('p'), extraObfs, dns1)
        .toUtf8();
}

class FakeReachability final : public platform::HostReachability {
public:
    QSet<QString> unreachable;
    QStringList asked;
    QCoro::Task<bool> isReachable(QString host) override
    {
        // Recorded before the verdict, so names that turn out unusable are listed too. Such a name
        // counts as unreachable even when it is not in the set.
        asked << host;
        co_return platform::ResolvingHostReachability::isUsableName(host) && !unreachable.contains(host);
    }
};

class FakePathMonitor final : public platform::NetworkPathMonitor {
public:
    // Changing this notifies nobody; the next isSatisfied() call reads the new value.
    bool online = true;
    int starts = 0;
    void start() override { ++starts; }
    bool isSatisfied() const override { return online; }
};

inline ServerDescriptor server(const QString& address, std::optional<QString> connectIP = std::nullopt,
                               std::optional<SpareMode> spare = std::nullopt, std::optional<QString> publicKey = key('s'))
{
    return ServerDescriptor(QStringLiteral("Germany"), address, QStringLiteral("de"), QStringLiteral("de1"), false,
                            publicKey, connectIP, spare);
}

// Everything a tunnel test stands on. Create in init(), destroy in cleanup().
struct Testbed {
    // Members are destroyed in reverse order: the provider goes first and the home folder last.
    testbed::TestHome home;
    platform::InMemoryKeychain keychain;
    platform::ScopedFakeClock clock;
    FakeReachability reachability;
    FakePathMonitor pathMonitor;
    testbed::ProviderFixture provider {kBundle, kSuite};

    Testbed()
    {
        TunnelProviderOverride::bundleIdentifier = kBundle;
        TunnelProviderOverride::defaultsSuiteName = kSuite;
        TunnelProviderOverride::storesParametersInProfile = false;
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
        platform::Keychain::setShared(&keychain);
        platform::HostReachability::setShared(&reachability);
        platform::NetworkPathMonitor::setShared(&pathMonitor);
        ServerEndpoints::setTable(ServerEndpoints::Table());
        ServerEndpoints::setRefresh(nullptr);
    }
    ~Testbed()
    {
        // The provider stops before the shared state it may use is taken away. This body runs
        // while the fakes still exist, so no shared pointer outlives its target.
        provider.stop();
        platform::NEPreferences::resetSessionsForTesting();
        ServerEndpoints::setTable(ServerEndpoints::Table());
        ServerEndpoints::setRefresh(nullptr);
        platform::NetworkPathMonitor::setShared(nullptr);
        platform::HostReachability::setShared(nullptr);
        platform::Keychain::setShared(nullptr);
        TunnelProviderOverride::bundleIdentifier.reset();
        TunnelProviderOverride::defaultsSuiteName.reset();
        TunnelProviderOverride::storesParametersInProfile = false;
        EnvironmentController::resetForTesting();
        platform::UserDefaults::resetForTesting();
    }

    void signIn(const QByteArray& parameters = parametersJson())
    {
        EnvironmentController::setUsername(kUser);
        KeyChainController::setPassword(QStringLiteral("correct horse"), kUser);
        const auto decoded = json::decode<VPNProtocolParameters>(parameters);
        // A failed QVERIFY leaves signIn() alone; the calling test carries on without the rest of
        // the account.
        QVERIFY(decoded.ok());
        QVERIFY(KeyChainController::saveConfig(decoded.value()));
        QVERIFY(KeyChainController::saveCryptoIds({{QStringLiteral("c0"), key('a'), QStringLiteral("10.8.0.2/32")},
                                                   {QStringLiteral("c1"), key('b'), QStringLiteral("10.8.0.3/32")}}));
        QVERIFY(KeyChainController::saveObfsIds({{QStringLiteral("o0"), key('c'), QStringLiteral("10.64.0.9/32")}}));
    }

    // Lets real time pass for the provider while the fake clock follows at most ten times faster,
    // so the provider's real handshake never loses a race against a fake time-out.
    bool pumpUntil(const std::function<bool()>& done, int realMs = testbed::kPatienceMs)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the time limit, so success during the last wait still
        // counts.
        while (!done()) {
            if (timer.elapsed() > realMs)
                return false;
            QTest::qWait(2);
            clock.clock.advance(std::chrono::milliseconds(20));
        }
        return true;
    }
};

// Runs the event loop until the task is done; works for results without a default value too.
template <typename T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    // The lambda needs a name: its coroutine reaches the captured reference through the lambda
    // object, which has to live until waitFor() returns. The task itself is moved into the
    // coroutine's frame.
    auto run = [&result](QCoro::Task<T> t) -> QCoro::Task<> { result.emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task)));
    return std::move(*result);
}

// Chosen over the template for tasks without a value, since std::optional<void> does not compile.
inline void await(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace tunneltest
