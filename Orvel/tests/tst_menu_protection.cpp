// The menu's protection tab: the cards in order, the traffic card only while connected with the
// live figures (rate over 10 s, never negative, the session line only with a session), the lock
// on the VPN settings and the feature rows while connecting or connected, the identity row only
// with identities, the protocol choices, switches bound to the model, the address rows with
// their spinners; renders of the panel on this tab in light and dark
// (build/Orvel/renders/menu-protection-*.png).
#include <QtTest>

#include "app/MenuExtras.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "menu/TrafficChart.h"
#include "settings/KeyChainController.h"
#include "ui/BrandSwitch.h"
#include "ui/MenuCard.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ui/Spinner.h"
#include "ui/Text.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/MenuTestSupport.h"
#include "support/ScreenRender.h"
#include "support/ShownToolTip.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>

using namespace appmodeltest;
using namespace menutest;

namespace {

QLabel* label(const QWidget& root, const QString& name)
{
    return find<QLabel>(root, name);
}

// A protection tab over a model, shown at the panel's width.
struct Tab {
    Fixture f;
    AppModel* model = nullptr;
    std::unique_ptr<MenuHome> home;

    explicit Tab(int identities = 0)
    {
        if (identities > 0)
            KeyChainController::saveCryptoIds(appmodeltest::identities(identities));
        model = &f.make();
        model->extras().setActiveCheck([] { return true; });
        home = std::make_unique<MenuHome>(*model, f.theme, MenuTab::protection, MenuHome::Slots {});
        home->resize(400, 1400);
        home->show();
        f.settle();
    }

    // Connected, with the tunnel's counters read twice 2 s apart.
    void connectWithTraffic(TunnelTraffic first, TunnelTraffic second)
    {
        f.connector->counters = first;
        f.connectNow();
        f.report(VPNConnectionStatus::connected);
        f.advance(0);
        f.connector->counters = second;
        f.advance(2000);
    }
};

} // namespace

class TestMenuProtection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Address, (traffic,) settings, threat protection, ad blocker; traffic only while connected.
    void cardsInOrder()
    {
        Tab tab;
        const QList<ui::MenuCard*> cards = tab.home->column()->findChildren<ui::MenuCard*>();
        QCOMPARE(cards.size(), 5);
        QStringList titles;
        for (ui::MenuCard* card : cards)
            titles << (card->titleLabel() ? card->titleLabel()->text() : QString());
        QCOMPARE(titles, (QStringList {QString(), t("menuTrafficTitle"), t("menuVPNSettings"), QString(), QString()}));
        QWidget* traffic = find(*tab.home, QStringLiteral("menu.trafficCard"));
        QVERIFY(!traffic->isVisible());
        tab.f.connectNow();
        QVERIFY(traffic->isVisible());
        tab.model->disconnect(analytics::DisconnectReason::user);
        tab.f.settle();
        QCOMPARE(tab.model->state(), ConnectionState::disconnected);
        QVERIFY(!traffic->isVisible());
    }

    // The rate over the last 10 s per second, and the session's counters.
    void trafficFigures()
    {
        Tab tab;
        QCOMPARE(label(*tab.home, QStringLiteral("menu.traffic.download.rate"))->text(), t("menuPerSecond %@", {QStringLiteral("0 KB")}));
        QVERIFY(!label(*tab.home, QStringLiteral("menu.traffic.download.session"))->isVisibleTo(tab.home.get()));

        tab.connectWithTraffic({1000000, 50000}, {1200000, 70000});
        QCOMPARE(label(*tab.home, QStringLiteral("menu.traffic.download.rate"))->text(), t("menuPerSecond %@", {QStringLiteral("100 KB")}));
        QCOMPARE(label(*tab.home, QStringLiteral("menu.traffic.upload.rate"))->text(), t("menuPerSecond %@", {QStringLiteral("10 KB")}));
        QCOMPARE(label(*tab.home, QStringLiteral("menu.traffic.download.session"))->text(),
                 t("menuTrafficSession %@", {QStringLiteral("1.2 MB")}));
        QCOMPARE(label(*tab.home, QStringLiteral("menu.traffic.upload.session"))->text(),
                 t("menuTrafficSession %@", {QStringLiteral("70 KB")}));
        QVERIFY(label(*tab.home, QStringLiteral("menu.traffic.upload.session"))->isVisible());
        TrafficChart* chart = tab.home->trafficChart();
        QCOMPARE(chart->inputs().download, tab.model->extras().download());
        QCOMPARE(chart->height(), 52);
    }

    // Connecting and connected lock the protocol, identity, quantum-safe and local-network rows
    // and the feature rows, and show the notice; the two automatic switches stay usable.
    void lockedUnlessDisconnected()
    {
        Tab tab(2);
        auto* locked = find(*tab.home, QStringLiteral("menu.lockedSettings"));
        auto* notice = find(*tab.home, QStringLiteral("menu.lockedNotice"));
        auto* threat = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.settingThreatProtection"));
        auto* ads = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.menuAdBlocker"));
        auto* reconnect = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.settingAutoReconnect"));
        auto* autoConnect = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.settingAutoConnect"));
        auto* quantum = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.pqTitle"));
        auto check = [&](bool isLocked) {
            QCOMPARE(locked->isEnabled(), !isLocked);
            QCOMPARE(quantum->isEnabled(), !isLocked);
            QCOMPARE(find(*tab.home, QStringLiteral("menu.protocol"))->isEnabled(), !isLocked);
            QCOMPARE(find(*tab.home, QStringLiteral("cryptoIDPicker"))->isEnabled(), !isLocked);
            QCOMPARE(threat->isEnabled(), !isLocked);
            QCOMPARE(ads->isEnabled(), !isLocked);
            QCOMPARE(notice->isVisible(), isLocked);
            QVERIFY(reconnect->isEnabled());
            QVERIFY(autoConnect->isEnabled());
        };
        check(false);
        QVERIFY(find(*tab.home, QStringLiteral("cryptoIDPicker"))->isVisible());
        tab.model->toggleConnection(analytics::ConnectSource::button);
        tab.f.settle();
        QCOMPARE(tab.model->state(), ConnectionState::connecting);
        check(true);
        tab.f.succeed();
        check(true);
        tab.model->disconnect(analytics::DisconnectReason::user);
        tab.f.settle();
        check(false);
    }

    void identityRowOnlyWithIdentities()
    {
        Tab tab;
        QVERIFY(!find(*tab.home, QStringLiteral("cryptoIDPicker"))->isVisibleTo(tab.home.get()));
    }

    // The protocol row opens the choices (its chevron turned); a choice sets the model's
    // protocol, renames the row and closes the list.
    void protocolChoices()
    {
        Tab tab;
        auto* row = find<ui::MenuRowButton>(*tab.home, QStringLiteral("menu.protocol"));
        auto* choices = find(*tab.home, QStringLiteral("menu.protocolChoices"));
        QCOMPARE(row->row()->title(), t("protocolStealth"));
        QVERIFY(!choices->isVisible());
        row->click();
        QVERIFY(tab.home->isChoosingProtocol());
        QVERIFY(choices->isVisible());
        // They fade in, then rest without an effect.
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(choices->graphicsEffect()));
        QTRY_VERIFY(!choices->graphicsEffect());
        find<QAbstractButton>(*tab.home, QStringLiteral("menu.protocolChoice.") + t("protocolWireGuard"))->click();
        QCOMPARE(tab.model->macProtocol(), MacProtocol::wireGuard);
        QVERIFY(!choices->isVisible());
        QCOMPARE(row->row()->title(), t("protocolWireGuard"));
        QCOMPARE(row->row()->subtitleLabel()->text(), t("protocolWireGuardSubtitle"));
        QCOMPARE(row->accessibleName(), t("protocolWireGuard"));

        // Choosing the protocol already chosen only closes the list.
        row->click();
        tab.home->choose(MacProtocol::wireGuard);
        QCOMPARE(tab.model->macProtocol(), MacProtocol::wireGuard);
        QVERIFY(!tab.home->isChoosingProtocol());
    }

    // A switch writes the user's flip through the model, and follows the model's value.
    void switchesFollowTheModel()
    {
        Tab tab;
        auto* ads = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.menuAdBlocker"));
        QVERIFY(!ads->isChecked());
        ads->click();
        QVERIFY(tab.model->adBlocker());
        tab.model->setAdBlocker(false);
        QVERIFY(!ads->isChecked());
        auto* local = find<ui::BrandSwitch>(*tab.home, QStringLiteral("menu.switch.menuLocalConnections"));
        local->click();
        QVERIFY(tab.model->bypassLocalNetworks());
        QCOMPARE(local->accessibleName(), t("menuLocalConnections"));
    }

    // The four address values, spinners while a lookup runs, empty (not dashes) without one.
    void addressRows()
    {
        Tab tab;
        auto value = [&](const char* key) {
            return find<QLabel>(*tab.home, QStringLiteral("menu.address.") + QString::fromLatin1(key));
        };
        QTRY_COMPARE(value("ipYourAddress")->accessibleName(), QStringLiteral("203.0.113.7"));
        QCOMPARE(value("testIPGeolocation")->accessibleName(), QStringLiteral("Vienna"));
        QCOMPARE(value("testIPProvider")->accessibleName(), QStringLiteral("ISP"));
        QCOMPARE(value("testIPStatus")->accessibleName(), QStringLiteral("ok"));
        QVERIFY(value("ipYourAddress")->isVisible());

        tab.f.geolocationDelayMs = 500;
        tab.model->refreshIPInfo();
        tab.f.settle();
        QVERIFY(tab.model->isLoadingIP());
        QTRY_VERIFY(!value("ipYourAddress")->isVisible());
        const QList<ui::Spinner*> spinners = tab.home->column()->findChildren<ui::Spinner*>();
        QCOMPARE(spinners.size(), 4);
        for (ui::Spinner* spinner : spinners)
            QVERIFY(spinner->isVisible());
        tab.f.advance(500);
        QTRY_VERIFY(value("ipYourAddress")->isVisible());

        // A long value shrinks, then is cut short on its one line; the accessible name and the
        // tooltip keep it all, as written.
        const QString longName = QStringLiteral("<b style=\"color:red\">Unprotected</b><img src=\"/tmp/orvel-test.png\"> "
                                                "A very long internet service provider name that cannot fit on one line at all");
        tab.f.geolocation = Response<GeolocationData>::success(
            GeolocationData {QStringLiteral("203.0.113.7"), QStringLiteral("Vienna"), longName, QStringLiteral("ok")});
        tab.f.geolocationDelayMs = 0;
        tab.model->refreshIPInfo();
        tab.f.settle();
        QCOMPARE(value("testIPProvider")->accessibleName(), longName);
        QVERIFY(value("testIPProvider")->text() != longName);
        QVERIFY(value("testIPProvider")->text().endsWith(QChar(0x2026)));
        QCOMPARE(shownToolTip(*value("testIPProvider")), longName);
    }

    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        KitThemes themes;
        Fixture f;
        KeyChainController::saveCryptoIds(identities(3));
        AppModel& model = f.make();
        model.extras().setActiveCheck([] { return true; });
        f.connector->counters = TunnelTraffic(0, 0);
        f.connectNow();
        f.report(VPNConnectionStatus::connected);
        // Five minutes of traffic with a burst in the middle.
        qint64 down = 0;
        qint64 up = 0;
        for (int i = 1; i <= 150; ++i) {
            down += 2 * (i > 60 && i < 90 ? 420000 : 90000 + (i % 7) * 15000);
            up += 2 * (18000 + (i % 5) * 4000);
            f.connector->counters = TunnelTraffic(down, up);
            // A fresh handshake keeps the connection's watchdog content.
            f.connector->handshakeFallback = TunnelHandshake::at(double(platform::Clock::shared().now().toSecsSinceEpoch()));
            f.advance(2000);
        }
        QCOMPARE(model.state(), ConnectionState::connected);
        MenuScreen screen(model, themes(dark), [] {}, [] {
            MenuScreen::Options options;
            options.hasMembership = [] { return false; };
            options.breachPage = [](MenuScreen&) { return new QWidget; };
            options.accountTab = [](MenuScreen&, MenuHome&) { return new QWidget; };
            return options;
        }());
        screen.resize(400, 700);
        screen.show();
        f.settle();
        saveRender(screen, QStringLiteral("menu-protection-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        ui::Environment::setSnapshotScrollOffset(&screen, 560);
        saveRender(screen, QStringLiteral("menu-protection-settings-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
};

QTEST_MAIN(TestMenuProtection)
#include "tst_menu_protection.moc"
