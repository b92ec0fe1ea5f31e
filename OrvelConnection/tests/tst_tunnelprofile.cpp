/*
 * Qt Test cases that drive WireGuardProtocolsManager against a simulated VPN platform and check
 * which profile it adopts, what it writes to disk and keychain, and which errors it returns. A
 * Testbed is built before each test and destroyed after it, so the tests share no manager. Most
 * follow one path: wait for preparation or configure a server, save the profile, perform the
 * connection, then change on-demand or disconnect. Calls that can fail yield an optional error, so
 * `!await(...)` means success and `*await(...)` reads an expected failure. State that settles
 * later is polled with pumpUntil.
 */
#include "TunnelTestSupport.h"

#include "connection/VPNProtocolManagerError.h"
#include "settings/StorageKeys.h"
#include "tunnel/TunnelProfileCleanup.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/NotificationCenter.h"

using namespace tunneltest;
using platform::NEOnDemandRule;
using platform::NETunnelProviderManager;
using platform::NEVPNStatus;

namespace {
// Puts a copy of the descriptor under shared const ownership, the form the configure and perform
// calls are given here.
std::shared_ptr<const Server> shared(const ServerDescriptor& s)
{
    return std::make_shared<ServerDescriptor>(s);
}

// Yields an empty array both for an empty file and for one that can't be opened, so callers must
// check for content before asserting that something is absent from it.
QByteArray fileOf(const NETunnelProviderManager& manager)
{
    QFile file(platform::NEPreferences::filePath(manager.identifier()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A saved profile of ours as an earlier run left it.
std::shared_ptr<NETunnelProviderManager> earlierProfile(const QString& marker, bool onDemand = false)
{
    auto m = std::make_shared<NETunnelProviderManager>();
    // The bundle identifier and the marker under OrvelExtensionRequirement are what make this
    // profile look like one of ours; the foreign profile in the adoption test has neither.
    m->protocolConfiguration = platform::NETunnelProviderProtocol {
        kBundle, QStringLiteral("de1.example.net"), {}, {{QStringLiteral("OrvelExtensionRequirement"), marker}}, false};
    m->isEnabled = true;
    m->isOnDemandEnabled = onDemand;
    // Rules are written only together with on-demand, so a profile made with the default argument
    // is saved without any. The adoption test needs that to see the ignore rule being added.
    if (onDemand)
        m->onDemandRules = QList<NEOnDemandRule> {{NEOnDemandRule::Action::Connect}};
    // A value here is an error. It is only logged and the manager is returned anyway, so a failed
    // save shows up in the assertions of the calling test.
    if (await(m->saveToPreferences()))
        qWarning("could not save the profile");
    return m;
}

// Records status notifications in arrival order, with entry i of both lists coming from the same
// post. Build it before the manager under test, or posts made during construction are missed. The
// handler captures `this`, so the object must stay in place; its QObject member already rules out
// copying.
struct StatusPosts {
    QObject context;
    // Addresses kept for comparison only, never dereferenced.
    QList<const void*> objects;
    QVariantList statuses; // what each post carries under the status key
    StatusPosts()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(platform::NEVPNStatusDidChangeNotification), &context, [this](const platform::Notification& n) {
                objects << n.object;
                statuses << n.userInfo.value(QString::fromLatin1(platform::NEVPNStatusUserInfoKey));
            });
    }
};
}

class TestTunnelProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, so every test starts signed in on a new bed.
    void init()
    {
        m_bed = std::make_unique<Testbed>();
        m_bed->signIn();
    }
    // Runs after a test function has returned, even when a failed check left it early. Managers
    // local to the test are therefore gone before the bed is.
    void cleanup() { m_bed.reset(); }

    void freshStartAdoptsNothing()
    {
        StatusPosts posts;
        WireGuardProtocolsManager manager;
        // Loading of saved profiles finishes asynchronously, so the checks below mean something
        // only once preparation has completed.
        await(manager.waitForPreparation());
        QVERIFY(!manager.hasSavedProfile());
        QCOMPARE(manager.vpnManager()->onDemandRules, (QList<NEOnDemandRule> {{NEOnDemandRule::Action::Ignore}}));
        QVERIFY(posts.objects.isEmpty());
        // Nothing configured yet: saving does nothing.
        QVERIFY(!await(manager.saveConfigToPreferences()));
        QVERIFY(!manager.hasSavedProfile());
    }

    // The connected profile is adopted, the other one of ours removed, a foreign one left alone.
    void adoptionKeepsTheConnectedProfile()
    {
        QVERIFY2(m_bed->provider.start(), qPrintable(m_bed->provider.startError()));
        const QString marker = await(TunnelProfileCleanup::currentMarker());
        // Both profiles carry the same current marker, so the marker can't decide between them.
        // The idle one even has on-demand enabled, which shows that the live connection is what
        // wins.
        auto idle = earlierProfile(marker, true);
        auto up = earlierProfile(marker);
        auto foreign = std::make_shared<NETunnelProviderManager>();
        foreign->protocolConfiguration = platform::NETunnelProviderProtocol {QStringLiteral("org.other.vpn"), {}, {}, {}, false};
        QVERIFY(!await(foreign->saveToPreferences()));
        // Started directly on the connection, since no manager exists yet. The options are
        // dereferenced unchecked, which relies on the signed-in bed having identities to build
        // them from.
        QVERIFY(!up->connection()->startVPNTunnel(*WireGuardProtocolsManager::tunnelOptions(
            WireGuardConnectionType::wgStandard, key('s'), QStringLiteral("de1.example.net")).toOptional()));
        // A start without error only means the request was accepted; the connected state arrives
        // later through the event loop.
        QVERIFY(m_bed->pumpUntil([&] { return up->connection()->status() == NEVPNStatus::Connected; }));

        // As after a restart of the app.
        platform::NEPreferences::resetSessionsForTesting();
        // Created after the simulated restart, so it holds none of the posts from bringing the
        // tunnel up above.
        StatusPosts posts;
        WireGuardProtocolsManager manager;
        await(manager.waitForPreparation());
        QVERIFY(manager.hasSavedProfile());
        QCOMPARE(manager.vpnManager()->identifier(), up->identifier());
        QCOMPARE(manager.vpnManager()->connection()->status(), NEVPNStatus::Connected);
        // Compares by address: the post must come from the very connection object the manager now
        // exposes, not from another one for the same profile.
        QVERIFY(posts.objects.contains(manager.vpnManager()->connection()));
        // Every post, the adoption's own included, tells the status, so observers need not ask.
        QCOMPARE(posts.statuses.last(), QVariant(int(NEVPNStatus::Connected)));
        for (const QVariant& status : std::as_const(posts.statuses))
            QVERIFY(status.isValid());
        // Checked on disk, because removal has to reach the stored profile and not just the
        // manager's memory.
        QVERIFY(!QFile::exists(platform::NEPreferences::filePath(idle->identifier())));
        QVERIFY(QFile::exists(platform::NEPreferences::filePath(foreign->identifier())));
        // An adopted profile without rules gets one ignore rule in memory.
        QCOMPARE(manager.vpnManager()->onDemandRules, (QList<NEOnDemandRule> {{NEOnDemandRule::Action::Ignore}}));
    }

    void configureRefusesWhatItCannotBuild()
    {
        WireGuardProtocolsManager manager;
        QCOMPARE(*await(manager.configureVPNConnection(shared(server(QStringLiteral("de1.example.net"))),
                                                       VPNConnectionType::ikev2, false)),
                 libraryError(VPNProtocolManagerError::wrongConnectionType));
        // The status moves on before the connection type is checked, so a refused type leaves it
        // at the started value and not at an error.
        QCOMPARE(manager.internalStatus(), OrvelInternalStatus::startedConfiguringConnection);
        // A perform in a run where no configure passed the type check.
        QCOMPARE(*await(manager.performVPNConnection(shared(server(QStringLiteral("de1.example.net"))))),
                 libraryError(VPNProtocolManagerError::wrongConnectionType));

        // A valid configuration first, to give the refused call below something it could damage.
        QVERIFY(!await(manager.configureVPNConnection(shared(server(QStringLiteral("de1.example.net"))),
                                                      VPNConnectionType::wireguard, true)));
        const auto before = manager.vpnManager()->protocolConfiguration;
        EnvironmentController::setUsername(std::nullopt);
        // Uses another host than the configuration in place. Had the refused call written anything
        // before noticing the missing username, the server address would now read fr1 instead of
        // de1.
        QCOMPARE(*await(manager.configureVPNConnection(shared(server(QStringLiteral("fr1.example.net"))),
                                                       VPNConnectionType::wireguard, false)),
                 libraryError(VPNProtocolManagerError::noUsername));
        QCOMPARE(manager.vpnManager()->protocolConfiguration->serverAddress, before->serverAddress);
    }

    // Without the override only the marker travels; with it, a keychain reference stands in for the
    // options, and no private key or preshared key reaches the profile file.
    void profileCarriesNoSecrets()
    {
        WireGuardProtocolsManager manager;
        const auto de1 = shared(server(QStringLiteral("de1.example.net")));
        QVERIFY(!await(manager.configureVPNConnection(de1, VPNConnectionType::amneziaWG, true)));
        // A reference into the current configuration, used only until the next configure call;
        // later checks read it from the manager again.
        const auto& protocol = *manager.vpnManager()->protocolConfiguration;
        // Compares the whole key list, so an additional entry fails the test as well as a missing
        // marker.
        QCOMPARE(protocol.providerConfiguration.keys(), QStringList {QStringLiteral("OrvelExtensionRequirement")});
        QCOMPARE(protocol.providerBundleIdentifier, kBundle);
        QVERIFY(!manager.vpnManager()->isOnDemandEnabled);
        QVERIFY(protocol.passwordReference.startsWith("orvel-keychain-ref:"));

        // Must be set before configuring, since that is when the parameters are put into the
        // profile.
        TunnelProviderOverride::storesParametersInProfile = true;
        QVERIFY(!await(manager.configureVPNConnection(de1, VPNConnectionType::amneziaWG, false)));
        manager.vpnManager()->isEnabled = true;
        QVERIFY(!await(manager.saveConfigToPreferences()));
        QVERIFY(manager.hasSavedProfile());
        const QVariantMap stored = manager.vpnManager()->protocolConfiguration->providerConfiguration
                                       .value(TunnelProviderOverride::profileParametersKey)
                                       .toMap();
        // The profile holds the reference as text inside a nested map, while keychain lookups take
        // bytes.
        const QByteArray reference = stored.value(QStringLiteral("keychainReference")).toString().toLatin1();
        QVERIFY(platform::KeychainStore::resolve(reference));
        platform::KeychainItem item;
        // Looks the item up by its reference alone, with the other two search fields left open, to
        // prove that the reference is sufficient to find the options.
        QCOMPARE(m_bed->keychain.copy({std::nullopt, std::nullopt, reference}, &item), platform::KeychainStatus::success);
        const QVariantMap options = QJsonDocument::fromJson(item.data).object().toVariantMap();
        QCOMPARE(options.value(QStringLiteral("connectionTypeRawValue")).toString(), QStringLiteral("amneziaWG"));

        const QByteArray file = fileOf(*manager.vpnManager());
        QVERIFY(!file.isEmpty());
        // Searches for the key text itself. The check for a non-empty file above matters, as an
        // unreadable file would pass this loop. The field name is searched for next, which would
        // also catch a key stored in another encoding.
        for (char seed : {'a', 'b', 'c', 'p'})
            QVERIFY2(!file.contains(key(seed).toLatin1()), "a secret reached the profile file");
        QVERIFY(!file.contains("privatekey"));

        WireGuardProtocolsManager::removeStoredTunnelParameters();
        // The same reference that resolved before must now find nothing. No output item is passed
        // because only the status counts.
        QCOMPARE(m_bed->keychain.copy({std::nullopt, std::nullopt, reference}, nullptr), platform::KeychainStatus::itemNotFound);
    }

    void personalServerKeysGiveTheEndpointAddress()
    {
        const QByteArray ultra = QStringLiteral(R"({"endpoints":{"wg":{"host":"u1.example.net","port":51820,"pubkey":"%1","ip":"198.51.100.7"}},
            "crypto":[{"id":"k1","privatekey":"%2","ip":"10.9.0.2/32"}],"obfs":[{"id":"k2","privatekey":"%3","ip":"10.9.1.2/32"}],
            "selectedIndex":0})").arg(key('u'), key('v'), key('w')).toUtf8();
        const auto keys = json::decode<UltraTunnelKeys>(ultra);
        QVERIFY(keys.ok());
        QVERIFY(KeyChainController::saveUltraSeatKeys(keys.value()));
        WireGuardProtocolsManager manager;
        QVERIFY(!await(manager.configureVPNConnection(shared(server(QStringLiteral("U1.example.net"))),
                                                      VPNConnectionType::wireguard, false)));
        QCOMPARE(manager.vpnManager()->protocolConfiguration->serverAddress, QStringLiteral("198.51.100.7"));

        const auto options = WireGuardProtocolsManager::tunnelOptions(WireGuardConnectionType::wgStandard, key('s'),
                                                                      QStringLiteral("u1.example.net"));
        QVERIFY(options.ok());
        // key('s') was passed in, yet key('u') comes out: the stored endpoint's public key takes
        // precedence over the caller's.
        QCOMPARE(options.value().value(QStringLiteral("wireguardPublicKey")).toString(), key('u'));
        QCOMPARE(options.value().value(QStringLiteral("cryptoId")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("k1"));
        // No awg endpoint: the light flavour falls back to the account's identities.
        const auto light = WireGuardProtocolsManager::tunnelOptions(WireGuardConnectionType::wgLight, key('s'),
                                                                    QStringLiteral("u1.example.net"));
        // The stored keys do contain an obfs identity, k2, but it is not used without a matching
        // endpoint, hence o0 from the account.
        QCOMPARE(light.value().value(QStringLiteral("obfsId")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("o0"));
    }

    void tunnelOptionsPickTheStoredIdentities()
    {
        QList<ObfsId> obfs;
        for (int i = 0; i < 10; ++i)
            obfs.append({QStringLiteral("o%1").arg(i), key('c'), QStringLiteral("10.64.0.%1/32").arg(i + 1)});
        QVERIFY(KeyChainController::saveObfsIds(obfs));
        EnvironmentController::standardDefaults().set(StorageKeys::selectedCryptoId, 7);
        EnvironmentController::standardDefaults().set(StorageKeys::selectedObfsId, 7);
        EnvironmentController::setAdBlockerStatus(true);
        const auto options = WireGuardProtocolsManager::tunnelOptions(WireGuardConnectionType::wgLight, key('s'),
                                                                      QStringLiteral("de1.example.net"));
        QVERIFY(options.ok());
        const QVariantMap o = options.value();
        // An exact count, so an option added or dropped must be reflected here.
        QCOMPARE(o.size(), 8);
        QVERIFY(!o.contains(QStringLiteral("ServerAddress")));
        // Both selections are 7, but only the obfs list was filled to reach that index. It gives
        // o7, while the crypto identity comes out as c0.
        QCOMPARE(o.value(QStringLiteral("cryptoId")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("c0"));
        QCOMPARE(o.value(QStringLiteral("obfsId")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("o7"));
        QCOMPARE(o.value(QStringLiteral("isAdBlockerEnabled")), QVariant(true));
        // QVariantMap returns its keys sorted, so the expected list has to be in alphabetical
        // order.
        QCOMPARE(o.value(QStringLiteral("protocolParameters")).toMap().keys(),
                 (QStringList {QStringLiteral("obfs"), QStringLiteral("optm"), QStringLiteral("pq"), QStringLiteral("status")}));

        // An empty list is a valid thing to save; the error appears only when options for the
        // light type are requested.
        QVERIFY(KeyChainController::saveObfsIds({}));
        QCOMPARE(WireGuardProtocolsManager::tunnelOptions(WireGuardConnectionType::wgLight, key('s'), QStringLiteral("x")).error(),
                 libraryError(VPNProtocolManagerError::noIdentities));
    }

    void unreachableHostStopsThePerform()
    {
        m_bed->reachability.unreachable.insert(QStringLiteral("de1.example.net"));
        WireGuardProtocolsManager manager;
        const auto de1 = shared(server(QStringLiteral("de1.example.net")));
        // Configuring succeeds for an unreachable host, because reachability is tested only when
        // the connection is performed.
        QVERIFY(!await(manager.configureVPNConnection(de1, VPNConnectionType::wireguard, false)));
        QCOMPARE(*await(manager.performVPNConnection(de1)), libraryError(VPNProtocolManagerError::serverUnreachable));
        QCOMPARE(manager.internalStatus(), OrvelInternalStatus::errorOccured);
        // This host was not marked unreachable, so the missing key is what stops the attempt.
        const auto noKey = shared(server(QStringLiteral("fr1.example.net"), std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(*await(manager.performVPNConnection(noKey)), libraryError(VPNProtocolManagerError::noPublicKey));
    }

    // On then off at once: the second change waits for the first; the profile ends off with one ignore rule.
    void onDemandChangesRunInOrder()
    {
        QVERIFY2(m_bed->provider.start(), qPrintable(m_bed->provider.startError()));
        WireGuardProtocolsManager manager;
        const auto de1 = shared(server(QStringLiteral("de1.example.net")));
        QVERIFY(!await(manager.configureVPNConnection(de1, VPNConnectionType::wireguard, false)));
        manager.vpnManager()->isEnabled = true;
        QVERIFY(!await(manager.saveConfigToPreferences()));
        // Switching on while not connected reloads but changes nothing.
        QVERIFY(!await(manager.setOnDemand(true)));
        QVERIFY(!manager.vpnManager()->isOnDemandEnabled);

        bool started = false;
        // Named lambdas: a coroutine lambda must outlive its suspended frame.
        auto perform = [&]() -> QCoro::Task<> { started = !(co_await manager.performVPNConnection(de1)).has_value(); };
        // QCoro tasks start running when called, so the connection attempt is already under way
        // while the loop below pumps events.
        auto performing = perform();
        QVERIFY(m_bed->pumpUntil([&] { return manager.vpnManager()->connection()->status() == NEVPNStatus::Connected; }));
        QVERIFY(started);

        // Each entry records who finished and what the profile said at that moment. "on:1" before
        // "off:0" proves that the first change was in effect before the second touched it;
        // overlapping changes could give "on:0" or the reverse order.
        QList<QString> order;
        auto switchOn = [&]() -> QCoro::Task<> {
            co_await manager.setOnDemand(true);
            order << QStringLiteral("on:%1").arg(manager.vpnManager()->isOnDemandEnabled);
        };
        auto switchOff = [&]() -> QCoro::Task<> {
            co_await manager.setOnDemand(false);
            order << QStringLiteral("off:%1").arg(manager.vpnManager()->isOnDemandEnabled);
        };
        auto on = switchOn();
        // Issued without waiting for the first task, which is what puts two changes in flight at
        // once.
        auto off = switchOff();
        QVERIFY(m_bed->pumpUntil([&] { return order.size() == 2; }));
        QCOMPARE(order, (QList<QString> {QStringLiteral("on:1"), QStringLiteral("off:0")}));
        QCOMPARE(manager.vpnManager()->onDemandRules, (QList<NEOnDemandRule> {{NEOnDemandRule::Action::Ignore}}));

        // Disconnect switches an enabled on-demand off and stops the tunnel.
        QVERIFY(!await(manager.setOnDemand(true)));
        // Makes sure on-demand is really enabled again, otherwise the check after the disconnect
        // would prove nothing.
        QVERIFY(manager.vpnManager()->isOnDemandEnabled);
        QVERIFY(!await(manager.disconnect()));
        QCOMPARE(manager.internalStatus(), OrvelInternalStatus::didDisconnect);
        QVERIFY(!manager.vpnManager()->isOnDemandEnabled);
        // The disconnect call can return before the tunnel is down, so the final state is waited
        // for.
        QVERIFY(m_bed->pumpUntil([&] { return manager.vpnManager()->connection()->status() == NEVPNStatus::Disconnected; }));
        // On during a disconnect does nothing.
        QVERIFY(!await(manager.setOnDemand(true)));
        QVERIFY(!manager.vpnManager()->isOnDemandEnabled);
    }

private:
    std::unique_ptr<Testbed> m_bed;
};

// Supplies a main with a QCoreApplication, which gives the event loop that timers and coroutines
// need without requiring a display. The moc include below is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestTunnelProfile)
#include "tst_tunnelprofile.moc"
