#pragma once

// Scripted stand-ins for the catalogue's service and dedicated-IP store, and a fixture that
// builds a catalogue over them in a throw-away home folder on a fake clock.
#include "catalogue/ServerManager.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QDir>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include <deque>

class FakeServerListService final : public ServerListService {
public:
    explicit FakeServerListService(platform::Clock& clock)
        : m_clock(clock)
    {
    }

    // Answers are taken in order; when a queue runs dry the fallback answers.
    std::deque<SignedInAnswer> signedInAnswers;
    SignedInAnswer signedInFallback {SignedInAnswer::Kind::noConnection, {}, 0};
    std::deque<std::optional<QList<ServerDescriptor>>> openAnswers;
    std::optional<QList<ServerDescriptor>> openFallback;
    Result<ServerConfig, OrvelError> firstLaunchAnswer = OrvelError {QStringLiteral("test"), 1, {}};
    // Fake time each request takes to answer.
    std::chrono::milliseconds latency {0};

    // Fake-clock times (ms) at which the requests came in, and the credentials they carried.
    QList<qint64> signedInCalls;
    QList<qint64> openCalls;
    QList<ServerListCredentials> credentialsSeen;
    int requestCount() const { return int(signedInCalls.size() + openCalls.size()); }

    static SignedInAnswer list(const QList<ServerDescriptor>& servers)
    {
        SignedInAnswer answer {SignedInAnswer::Kind::list, {}, 0};
        answer.reply.servers = servers;
        return answer;
    }
    static SignedInAnswer answer(SignedInAnswer::Kind kind, int status = 0) { return {kind, {}, status}; }

    QCoro::Task<SignedInAnswer> serversListV3(QString username, QString password) override
    {
        signedInCalls << m_clock.monotonicMs();
        credentialsSeen << ServerListCredentials {username, password};
        SignedInAnswer next = signedInFallback;
        if (!signedInAnswers.empty()) {
            next = signedInAnswers.front();
            signedInAnswers.pop_front();
        }
        if (latency.count() > 0)
            co_await m_clock.sleep(latency);
        co_return next;
    }

    QCoro::Task<std::optional<QList<ServerDescriptor>>> serversList() override
    {
        openCalls << m_clock.monotonicMs();
        std::optional<QList<ServerDescriptor>> next = openFallback;
        if (!openAnswers.empty()) {
            next = openAnswers.front();
            openAnswers.pop_front();
        }
        if (latency.count() > 0)
            co_await m_clock.sleep(latency);
        co_return next;
    }

    QCoro::Task<Result<ServerConfig, OrvelError>> firstLaunchServers() override
    {
        if (latency.count() > 0)
            co_await m_clock.sleep(latency);
        co_return firstLaunchAnswer;
    }

private:
    platform::Clock& m_clock;
};

class FakeDedicatedIPs final : public DedicatedIPSelection {
public:
    QHash<QString, ServerDescriptor> entries;
    QString selected;

    std::optional<ServerDescriptor> descriptor(const QString& address) const override
    {
        const auto it = entries.constFind(address);
        return it == entries.cend() ? std::nullopt : std::optional<ServerDescriptor>(*it);
    }
    std::optional<ServerDescriptor> selectedDescriptor() const override { return descriptor(selected); }
    void selectEntry(const QString& address) override { selected = address; }
    void clearSelection() override { selected.clear(); }

    void reportSelectionGone() { Q_EMIT selectionGone(); }
    void reportEndpointChanged(const ServerDescriptor& descriptor) { Q_EMIT selectedEndpointChanged(descriptor); }
};

inline ServerDescriptor testServer(const QString& country, const QString& address, bool isDefault = false,
                                   std::optional<QString> ip = std::nullopt, std::optional<SpareMode> spare = std::nullopt)
{
    return ServerDescriptor(country, address, QStringLiteral("https://flags.test/") + country, QStringLiteral("vpn.test"), isDefault,
                            QStringLiteral("key-") + address, ip, spare);
}

inline QStringList addressesOf(const QList<ServerDescriptor>& servers)
{
    QStringList out;
    for (const ServerDescriptor& s : servers)
        out << s.address();
    return out;
}

// A catalogue in a fresh home folder, with a fake clock, a scripted service and store.
struct CatalogueFixture {
    testbed::TestHome home;
    platform::FakeClock clock;
    std::shared_ptr<FakeServerListService> service = std::make_shared<FakeServerListService>(clock);
    FakeDedicatedIPs dedicatedIPs;
    platform::UserDefaults defaults {QStringLiteral("standard"), home.path() + QStringLiteral("/defaults.json"), false};
    std::optional<ServerListCredentials> credentials;
    QString cacheDirectory = home.path() + QStringLiteral("/cache/");

    CatalogueFixture() { QDir().mkpath(cacheDirectory); }

    ServerManager::Configuration configuration(const QList<ServerDescriptor>& seed = {}, bool loads = true)
    {
        ServerManager::Configuration c;
        c.cacheDirectory = cacheDirectory;
        c.defaults = &defaults;
        c.loadsServerListOnInit = loads;
        c.seedServers = seed;
        c.retryDelays = ServerManager::launchRetryDelays;
        c.dedicatedIPs = &dedicatedIPs;
        // A copy: a co_return of the member itself would move out of it.
        c.credentials = [this]() -> QCoro::Task<std::optional<ServerListCredentials>> {
            const std::optional<ServerListCredentials> now = credentials;
            co_return now;
        };
        c.service = service;
        c.clock = &clock;
        return c;
    }

    // A catalogue whose stored list has arrived, as most cases want it.
    std::unique_ptr<ServerManager> make(const QList<ServerDescriptor>& seed = {}, bool loads = true)
    {
        auto manager = std::make_unique<ServerManager>(configuration(seed, loads));
        awaitStoredList(*manager);
        return manager;
    }

    // The cache is read on a pool thread and handed over through the event loop.
    static void awaitStoredList(const ServerManager& manager)
    {
        QVERIFY(QTest::qWaitFor([&] { return !manager.storedListPending(); }));
    }

    QString cachePath() const { return cacheDirectory + ServerManager::cacheFileName; }
    QList<ServerDescriptor> cache() const { return ServerManager::readCache(cachePath()); }
    void writeCache(const QList<ServerDescriptor>& servers, const std::optional<QString>& defaultAddress = std::nullopt)
    {
        QVERIFY(ServerManager::writeCache(cachePath(), servers, defaultAddress));
    }
};

// Starts a coroutine and keeps its outcome, for the test to look at once the clock moved.
template <typename T>
struct Outcome {
    std::optional<T> value;
};

template <typename T>
QCoro::Task<> collectOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    collectOutcome(std::move(task), outcome);
    return outcome;
}

inline QCoro::Task<> collectDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// For a task without a result: whether it has ended.
inline std::shared_ptr<bool> start(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    collectDone(std::move(task), done);
    return done;
}

// The addresses of the servers flagged as default.
inline QStringList flaggedIn(const QList<ServerDescriptor>& servers)
{
    QStringList out;
    for (const ServerDescriptor& s : servers) {
        if (s.isDefault())
            out << s.address();
    }
    return out;
}

// The addresses of the cache entries flagged as default.
inline QStringList cachedDefaults(const CatalogueFixture& f)
{
    return flaggedIn(f.cache());
}
