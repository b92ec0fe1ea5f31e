/*
 * Lets a test drive one AppModel by hand: Fixture::make() builds it over the fakes, and connect
 * requests wait as stored callbacks until succeed() or fail() calls them. The usual order is to
 * script the fakes, call make(), act on the model, then move it on with report(), advance() or
 * those two, which end in settle() so that queued work runs before the test looks. The fakes'
 * delays sleep on the shared platform clock, so they pass only as fake time does. Fixture sets
 * process-wide hooks and puts them back when it goes, so keep one alive at a time.
 */
#pragma once

// The application model over scripted parts: a connector whose callbacks the test calls, a
// catalogue held in memory, a theme, an analytics spy, fake service calls and a fake clock,
// all inside an AccountSandbox.

#include "AccountSandbox.h"

#include "app/AppModel.h"

#include "MacTheme.h"

#include "AnalyticsManagerSpy.h"
#include "api/MainBundle.h"
#include "catalogue/DedicatedIPs.h"
#include "catalogue/ServerManager.h"
#include "tunnel/DeviceNetwork.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTest>

#include <deque>

namespace appmodeltest {

// Records what the model asks of the tunnel and answers from its public fields. A connect changes
// no status by itself, so a test can hold the model in the middle of an attempt for as long as it
// likes.
class FakeConnector final : public VPNConnecting {
public:
    // One connect request with both of its callbacks, kept after use so that a test can answer
    // attempts late or out of order.
    struct Call {
        QString address;
        Success success;
        Failure failure;
    };

    VPNConnectionStatus current = VPNConnectionStatus::disconnected;
    std::vector<Call> connects;
    int disconnects = 0;
    // Whether the tunnel goes down (status disconnected) at once when asked to disconnect.
    bool dropsOnDisconnect = true;
    std::optional<bool> onDemand = false;
    int onDemandFlips = 0;
    Result<std::optional<QString>> serverAddress = std::optional<QString>();
    // Answers given out one per query, front first; once they run out, handshakeFallback answers
    // each further query.
    std::deque<TunnelHandshake> handshakes;
    TunnelHandshake handshakeFallback = TunnelHandshake::none();
    int handshakeQueries = 0;
    bool endpointRetryAnswer = false;
    int endpointRetries = 0;
    // Fake time a prepareEndpointRetry() takes.
    std::chrono::milliseconds endpointRetryDelay {0};
    std::optional<VPNConnectFailure> failure;
    std::optional<TunnelTraffic> counters; // what the tunnel's traffic query answers

    VPNConnectionStatus status() const override { return current; }
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override { co_return counters; }
    void connect(std::shared_ptr<const Server> server, Success success, Failure failure) override
    {
        connects.push_back({server->address(), std::move(success), std::move(failure)});
    }
    void disconnect(std::function<void()> completion) override
    {
        ++disconnects;
        // With dropsOnDisconnect off, the completion is dropped and the status stays, as for a
        // tunnel that hangs on its way down; the test then brings it down with report().
        if (dropsOnDisconnect) {
            current = VPNConnectionStatus::disconnected;
            if (completion)
                completion();
        }
    }
    void changeVpnOnDemand(std::function<void(bool)> completion) override
    {
        ++onDemandFlips;
        // An unknown state counts as off, so the first flip from nullopt gives true.
        onDemand = !onDemand.value_or(false);
        completion(*onDemand);
    }
    std::optional<bool> stateVpnOnDemand() override { return onDemand; }
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override { co_return serverAddress; }
    QCoro::Task<bool> prepareEndpointRetry(std::shared_ptr<const Server>) override
    {
        ++endpointRetries;
        // The retry is counted before this wait, so a test can see it begin while the answer is
        // still due. With no delay the answer comes without a sleep.
        if (endpointRetryDelay.count() > 0)
            co_await platform::Clock::shared().sleep(endpointRetryDelay);
        co_return endpointRetryAnswer;
    }
    QCoro::Task<TunnelHandshake> lastHandshake() override
    {
        ++handshakeQueries;
        // With one queued handshake, the first query returns it and the second returns the
        // fallback.
        TunnelHandshake next = handshakeFallback;
        if (!handshakes.empty()) {
            next = handshakes.front();
            handshakes.pop_front();
        }
        co_return next;
    }
    std::optional<VPNConnectFailure> lastFailure() const override { return failure; }
};

// One object plays three roles for the model: the catalogue, the list refresher and, if make() is
// asked for it, the first-launch fetcher. They share these fields, so a fetch through one role
// shows in what another reads.
class FakeCatalogue final : public ServerManagerProtocol, public ServerListRefreshing, public ServerFetcherProtocol {
public:
    QList<ServerDescriptor> list;
    QList<ServerDescriptor> favourites;
    std::optional<ServerDescriptor> defaultEntry;
    QStringList selections;
    int refreshes = 0;
    int firstLaunchFetches = 0;
    // An error by default, so a first launch fails unless the test sets this to nullopt, which
    // means success.
    std::optional<OrvelError> firstLaunchAnswer = OrvelError {QStringLiteral("test"), 1, {}};
    std::optional<ServerDescriptor> firstLaunchDefault;
    bool pending = false; // the stored list is still being read
    QList<ServerDescriptor> start; // what the catalogue keeps for a start

    QList<ServerDescriptor> servers() const override { return list; }
    bool storedListPending() const override { return pending; }
    QList<ServerDescriptor> startServers() const override { return start; }
    QList<ServerDescriptor> favoriteServers() const override { return favourites; }
    // Stays empty even after didSelectServer(), which only records the address in selections.
    std::optional<ServerDescriptor> selectedServer() const override { return std::nullopt; }
    std::optional<ServerDescriptor> defaultServer() const override { return defaultEntry; }
    std::function<void()> onSelect; // runs after a selection is recorded (a catalogue that republishes)
    void didSelectServer(const Server& server) override
    {
        selections << server.address();
        if (onSelect)
            onSelect();
    }
    std::optional<ServerDescriptor> getServerByAddress(const QString& address) const override
    {
        for (const ServerDescriptor& s : list) {
            if (s.address() == address)
                return s;
        }
        return std::nullopt;
    }
    // Returns whether the server is a favourite after the call: false when its address was found
    // and removed, true when it was added.
    bool changeFavoriteStatus(const Server& server) override
    {
        for (qsizetype i = 0; i < favourites.size(); ++i) {
            if (favourites[i].address() == server.address()) {
                favourites.removeAt(i);
                return false;
            }
        }
        favourites << ServerDescriptor(server);
        return true;
    }

    ServerListLoadState serverListLoadState() const override { return ServerListLoadState::loaded; }
    QMetaObject::Connection observeServerListLoadState(QObject*, std::function<void(ServerListLoadState)> observer) override
    {
        // The observer hears the loaded state once, during this call, and the empty connection
        // returned leaves nothing to disconnect.
        observer(ServerListLoadState::loaded);
        return {};
    }
    QCoro::Task<bool> refreshServerList(bool) override
    {
        ++refreshes;
        co_return true;
    }
    QCoro::Task<std::optional<OrvelError>> fetchFirstLaunchServers() override
    {
        ++firstLaunchFetches;
        // The default entry changes only on success and only if the test supplied one; a failed
        // fetch leaves the catalogue as it was.
        if (!firstLaunchAnswer && firstLaunchDefault)
            defaultEntry = firstLaunchDefault;
        co_return firstLaunchAnswer;
    }
    QCoro::Task<> syncFavouriteServers() override { co_return; }

    void publish(const QList<ServerDescriptor>& servers)
    {
        // The fields change before the signal, so a slot that reads servers() or
        // storedListPending() directly already sees the new state.
        list = servers;
        pending = false;
        Q_EMIT serversChanged(servers);
    }
    // Starts as a catalogue whose stored list is still being read.
    QList<ServerDescriptor> holdBack()
    {
        // The list is emptied and handed back, so that the test can later pass it to publish(),
        // which also ends the pending state.
        pending = true;
        return std::exchange(list, {});
    }
};

// A colour scheme that changes only when the test sets its fields; toggling does nothing.
class FixedScheme final : public design::ColorSchemeManagerProtocol {
public:
    design::OrvelColorScheme scheme = design::OrvelColorScheme::light;
    std::optional<design::OrvelColorScheme> chosen;
    design::OrvelColorScheme currentScheme() const override { return scheme; }
    void toggleScheme() override {}
    std::optional<design::OrvelColorScheme> override() const override { return chosen; }
};

// Tunnel identities as sign-in stores them, numbered from 0.
inline QList<CryptoId> identities(int count)
{
    QList<CryptoId> ids;
    // The last number of the tunnel address starts at 2, so identity 0 is c0 with key0 and ends in
    // 2, and identity 1 ends in 3.
    for (int i = 0; i < count; ++i)
        ids << CryptoId {QStringLiteral("c%1").arg(i), QStringLiteral("key%1").arg(i), QStringLiteral("10.8.0.%1/32").arg(i + 2)};
    return ids;
}

inline ServerDescriptor server(const QString& country, const QString& address, bool isDefault = false)
{
    return ServerDescriptor(country, address, QStringLiteral("https://flags.test/") + address + QStringLiteral(".png"),
                            address, isDefault, QStringLiteral("key"));
}

// Three servers in a fixed order, with Germany, the middle one, marked as the default.
inline QList<ServerDescriptor> threeServers()
{
    return {server(QStringLiteral("Austria"), QStringLiteral("at.test")),
            server(QStringLiteral("Germany"), QStringLiteral("de.test"), true),
            server(QStringLiteral("Japan"), QStringLiteral("jp.test"))};
}

// While it lives the app runs as a release that announces nothing: pages over the main window
// are not covered by What's New, which has tests of its own.
struct QuietRelease {
    QuietRelease()
    {
        // Starts from the current bundle details so that only the version differs while this
        // lives.
        MainBundle::Info info = MainBundle::info();
        info.shortVersion = QStringLiteral("3.10.0");
        MainBundle::setInfo(info);
    }
    ~QuietRelease() { MainBundle::reset(); }
    QuietRelease(const QuietRelease&) = delete;
    QuietRelease& operator=(const QuietRelease&) = delete;
};

// Everything one test stands on. Create it inside the test function.
struct Fixture {
    // Declared first, so the keychain and settings stores are in place before the members below
    // are built and outlast them when they are destroyed.
    AccountSandbox sandbox;
    platform::ScopedFakeClock clock;
    DedicatedIPs dedicated {[]() -> platform::UserDefaults& { return platform::UserDefaults::standard(); }};
    std::shared_ptr<analytics::AnalyticsManagerSpy> spy = std::make_shared<analytics::AnalyticsManagerSpy>();
    FakeCatalogue catalogue;
    MacTheme theme {std::make_unique<FixedScheme>()};
    // Null until make() runs, and no longer valid once the model is destroyed.
    FakeConnector* connector = nullptr; // owned by the model
    std::unique_ptr<AppModel> model;
    bool online = true;
    bool awaitsApproval = false;
    int geolocations = 0;
    QString lastLocale;
    int geolocationDelayMs = 0; // fake time a lookup takes
    int statusChecks = 0;
    Response<GeolocationData> geolocation = Response<GeolocationData>::success(
        GeolocationData {QStringLiteral("203.0.113.7"), QStringLiteral("Vienna"), QStringLiteral("ISP"), QStringLiteral("ok")});

    Fixture()
    {
        DedicatedIPs::setShared(&dedicated);
        DeviceNetwork::isOnline = [this] { return online; };
        catalogue.list = threeServers();
    }
    ~Fixture()
    {
        // The model goes first, while the catalogue, the dedicated addresses and the hooks it was
        // built over still exist. The online hook must then be replaced, because the old one
        // captures this fixture.
        model.reset();
        DedicatedIPs::setShared(nullptr);
        DeviceNetwork::isOnline = [] { return true; };
    }

    AppModel::Services services()
    {
        AppModel::Services s;
        s.geolocate = [this](QString locale) -> QCoro::Task<Response<GeolocationData>> {
            ++geolocations;
            lastLocale = locale;
            // Copied before the wait, so changing geolocation during a delayed lookup affects only
            // later lookups, not the one under way.
            const Response<GeolocationData> answer = geolocation;
            if (geolocationDelayMs > 0)
                co_await platform::Clock::shared().sleep(std::chrono::milliseconds(geolocationDelayMs));
            co_return answer;
        };
        s.accountStatus = [this](QString, QString) { ++statusChecks; };
        s.fetchParameters = []() -> QCoro::Task<std::optional<OrvelError>> { co_return std::nullopt; };
        s.extensionAwaitsApproval = [this] { return awaitsApproval; };
        return s;
    }

    AppModel& make(bool withFetcher = false)
    {
        auto owned = std::make_unique<FakeConnector>();
        // The plain pointer is taken before ownership moves to the model; afterwards owned is
        // empty.
        connector = owned.get();
        // Without the fetcher the model gets a null pointer in that place, while the catalogue
        // still serves as list and refresher.
        model = std::make_unique<AppModel>(std::move(owned), catalogue, withFetcher ? &catalogue : nullptr, &catalogue,
                                           theme, spy, services());
        settle();
        return *model;
    }

    // Runs queued work (callbacks, queued notifications) without moving time.
    void settle()
    {
        // Posted events and due clock work can queue more of each other, so one pass may leave
        // some behind. Three passes follow such short chains and still end if work keeps
        // requeueing itself.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            clock.clock.runDue();
        }
    }
    void advance(int ms)
    {
        clock.clock.advance(std::chrono::milliseconds(ms));
        settle();
    }

    // The connector reports its status, as the tunnel's status notification does.
    void report(VPNConnectionStatus status, std::optional<platform::NEVPNStatus> tunnel = std::nullopt)
    {
        // Set before the notification is posted, so an observer that asks the connector for its
        // status gets the new one.
        connector->current = status;
        QVariantMap info;
        if (tunnel)
            info.insert(QString::fromLatin1(platform::NEVPNStatusUserInfoKey), int(*tunnel));
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(platform::NEVPNStatusDidChangeNotification), info);
        settle();
    }

    // The last connect call succeeds (the tunnel is up) or fails.
    void succeed(std::size_t index = SIZE_MAX)
    {
        connector->current = VPNConnectionStatus::connected;
        // SIZE_MAX stands for the latest attempt; after two connects, succeed(0) answers the
        // first. With no attempts recorded, size() - 1 wraps round and at() throws instead of
        // reading past the end.
        connector->connects.at(index == SIZE_MAX ? connector->connects.size() - 1 : index).success();
        settle();
    }
    void fail(std::optional<OrvelError> error = std::nullopt, std::size_t index = SIZE_MAX)
    {
        // The connector's status is left alone here, unlike in succeed(); use report() if the
        // tunnel should change too.
        connector->connects.at(index == SIZE_MAX ? connector->connects.size() - 1 : index).failure(error);
        settle();
    }

    // Connected to the selected server through the button.
    void connectNow()
    {
        // The toggle must lead to a connect request by the time settle() returns, since succeed()
        // answers the latest one recorded.
        model->toggleConnection(analytics::ConnectSource::button);
        settle();
        succeed();
    }

    int count(const analytics::AnalyticsEvent& event) const
    {
        int n = 0;
        for (const auto& reported : spy->events())
            n += reported.event == event;
        return n;
    }
    std::optional<analytics::AnalyticsParameters> last(const analytics::AnalyticsEvent& event) const
    {
        // Each match overwrites the one before, so the latest wins. Nullopt means the event was
        // not reported, while empty parameters mean it was reported without any.
        std::optional<analytics::AnalyticsParameters> found;
        for (const auto& reported : spy->events()) {
            if (reported.event == event)
                found = reported.parameters.value_or(analytics::AnalyticsParameters());
        }
        return found;
    }
};

} // namespace appmodeltest
