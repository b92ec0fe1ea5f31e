/*
 * Checks the events and properties that the reporting helpers build from typed arguments. Most
 * tests wrap a helper call in a Report, run it through onlyReport() on a fresh spy and compare the
 * event that comes out with the expected name and parameters. The test for personal server
 * addresses and the record of prompts already shown are shared by the whole process, so init() and
 * cleanup() set and clear them around each test. Other tests cover masking of personal addresses,
 * prompts reported once per source, and the order in which setters report.
 */
#include <QtTest>

#include "AnalyticsManagerSpy.h"
#include "session/AnalyticsServer.h"
#include "trackers/QuantumSafePromptRecord.h"

#include "support/Recorders.h"

using namespace analytics;

// Lets the type be a QtTest data column; addColumn() and QFETCH need it known to the meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(analytics::AnalyticsParameters)

namespace {
using Report = std::function<void(AnalyticsManager&)>;

// Runs the call on a new spy and aborts unless exactly one event results. Tests that use it
// therefore also prove that a helper reports once, neither twice nor not at all.
AnalyticsManagerSpy::Reported onlyReport(const Report& report)
{
    AnalyticsManagerSpy spy;
    report(spy);
    const auto events = spy.events();
    if (events.size() != 1)
        qFatal("expected one report, got %d", int(events.size()));
    return events.front();
}

// Personal only because the function installed in init() says so; nothing in the address itself
// marks it.
const QString kPersonal = QStringLiteral("10.9.8.7");
}

Q_DECLARE_METATYPE(Report)

class TestReporters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Matches the complete address, so a text such as "10.9.8.7." with its full stop would not
        // count as personal.
        AnalyticsServer::setIsPersonal([](const QString& address) { return address == kPersonal; });
    }
    void cleanup()
    {
        AnalyticsServer::setIsPersonal({});
        // The record remembers sources across managers, so without this a source shown in one test
        // would stay silent in the next.
        QuantumSafePromptRecord::shared().reset();
    }

    void helpersBuildTheirParameters_data()
    {
        QTest::addColumn<Report>("report");
        QTest::addColumn<QString>("event");
        QTest::addColumn<AnalyticsParameters>("parameters");

        // A fallback without a reason is sent as "not_offered". The absent profile repair value
        // leaves its key out altogether.
        QTest::newRow("success fallback without reason")
            << Report([](AnalyticsManager& a) { a.connectionSuccess(AnalyticsProtocol::wireguard, true, "de1.example", 840, std::nullopt, AnalyticsPQ::fallback); })
            << "connection_success"
            << AnalyticsParameters {{"protocol", "wireguard"}, {"stealth", true}, {"server", "de1.example"}, {"duration_ms", 840},
                                    {"pq", "fallback"}, {"pq_reason", "not_offered"}};
        // A reason belongs to a fallback only, so the timeout passed here is dropped while pq is
        // "on". The profile repair flag was given and is therefore sent.
        QTest::newRow("success on ignores the reason")
            << Report([](AnalyticsManager& a) { a.connectionSuccess(AnalyticsProtocol::amneziawg, false, "x", 1, true, AnalyticsPQ::on, AnalyticsPQReason::timeout); })
            << "connection_success"
            << AnalyticsParameters {{"protocol", "amneziawg"}, {"stealth", false}, {"server", "x"}, {"duration_ms", 1},
                                    {"profile_repair", true}, {"pq", "on"}};
        // A reason given by the caller takes the place of the "not_offered" default.
        QTest::newRow("success fallback with reason")
            << Report([](AnalyticsManager& a) { a.connectionSuccess(AnalyticsProtocol::ikev2, false, "x", 1, std::nullopt, AnalyticsPQ::fallback, AnalyticsPQReason::noService); })
            << "connection_success"
            << AnalyticsParameters {{"protocol", "ikev2"}, {"stealth", false}, {"server", "x"}, {"duration_ms", 1},
                                    {"pq", "fallback"}, {"pq_reason", "no_service"}};
        // Three arguments vanish: the empty message, the fallback state, which a failed connection
        // does not send although "on" and "off" are sent below, and the spare lookup, which does
        // not apply to a timeout.
        QTest::newRow("fail timeout drops empty message, fallback and spare")
            << Report([](AnalyticsManager& a) { a.connectionFail(AnalyticsProtocol::wireguard, false, "x", ConnectionFailReason::timeout, 30000, QString(), AnalyticsPQ::fallback, AnalyticsSpareLookup::dailyLimit); })
            << "connection_fail"
            << AnalyticsParameters {{"protocol", "wireguard"}, {"stealth", false}, {"server", "x"}, {"reason", "timeout"}, {"duration_ms", 30000}};
        // With this reason the lookup key is sent even when the caller gives no result; it then
        // reads "no_answer".
        QTest::newRow("fail server unavailable defaults the lookup")
            << Report([](AnalyticsManager& a) { a.connectionFail(AnalyticsProtocol::wireguard, false, "x", ConnectionFailReason::serverUnavailable, 5, "gone", AnalyticsPQ::off); })
            << "connection_fail"
            << AnalyticsParameters {{"protocol", "wireguard"}, {"stealth", false}, {"server", "x"}, {"reason", "server_unavailable"},
                                    {"duration_ms", 5}, {"error_message", "gone"}, {"pq", "off"}, {"spare_lookup", "no_answer"}};
        QTest::newRow("fail server unavailable with daily limit")
            << Report([](AnalyticsManager& a) { a.connectionFail(AnalyticsProtocol::openvpn, true, "x", ConnectionFailReason::serverUnavailable, 5, std::nullopt, AnalyticsPQ::on, AnalyticsSpareLookup::dailyLimit); })
            << "connection_fail"
            << AnalyticsParameters {{"protocol", "openvpn"}, {"stealth", true}, {"server", "x"}, {"reason", "server_unavailable"},
                                    {"duration_ms", 5}, {"pq", "on"}, {"spare_lookup", "daily_limit"}};
        // Here a fallback is sent, unlike in a failure report, but without a pq_reason.
        QTest::newRow("disconnected")
            << Report([](AnalyticsManager& a) { a.disconnected(DisconnectReason::appQuit, 61, 2, AnalyticsPQ::fallback); })
            << "disconnected"
            << AnalyticsParameters {{"reason", "app_quit"}, {"session_seconds", 61}, {"reconnects", 2}, {"pq", "fallback"}};
        // The arm "moved" is added by the helper, as the caller does not pass it. Bucket and share
        // stay out when they are not given.
        QTest::newRow("migrated without bucket")
            << Report([](AnalyticsManager& a) { a.protocolMigrated(AnalyticsProtocol::ikev2, AnalyticsProtocol::wireguard, true, "retired"); })
            << "protocol_migrated"
            << AnalyticsParameters {{"from", "ikev2"}, {"to", "wireguard"}, {"had_stored_choice", true}, {"reason", "retired"}, {"arm", "moved"}};
        QTest::newRow("migrated with bucket and share")
            << Report([](AnalyticsManager& a) { a.protocolMigrated(AnalyticsProtocol::ipsec, AnalyticsProtocol::amneziawg, false, "r", 3, 50); })
            << "protocol_migrated"
            << AnalyticsParameters {{"from", "ipsec"}, {"to", "amneziawg"}, {"had_stored_choice", false}, {"reason", "r"}, {"arm", "moved"},
                                    {"bucket", 3}, {"share", 50}};
        // The placement is fixed by the helper, "row" here and "launch" in the next row; callers
        // choose only the build and the flag.
        QTest::newRow("vodi confirmed")
            << Report([](AnalyticsManager& a) { a.vodiIPChangeConfirmed(AnalyticsBuild::direct, false); })
            << "vodi_ip_change_confirmed" << AnalyticsParameters {{"placement", "row"}, {"build", "direct"}, {"free", false}};
        QTest::newRow("bday closed")
            << Report([](AnalyticsManager& a) { a.bday16Closed(AnalyticsBuild::store, true); })
            << "bday16_closed" << AnalyticsParameters {{"placement", "launch"}, {"build", "store"}, {"early", true}};
        QTest::newRow("onboarding with experiment")
            << Report([](AnalyticsManager& a) { a.onboardingSheetOpened("launch", "b", QStringLiteral("exp1")); })
            << "onboarding_sheet_opened" << AnalyticsParameters {{"source", "launch"}, {"arm", "b"}, {"experiment", "exp1"}};
        QTest::newRow("feature with source")
            << Report([](AnalyticsManager& a) { a.featureToggled(AnalyticsFeature::quantumSafe, true, AnalyticsQuantumSafeSource::whatsNew); })
            << "feature_toggled" << AnalyticsParameters {{"feature", "quantum_safe"}, {"on", true}, {"source", "whats_new"}};
        QTest::newRow("menu item without origin")
            << Report([](AnalyticsManager& a) { a.menuItemPressed(MenuItem::testIp); })
            << "menu_item_pressed" << AnalyticsParameters {{"item", "test_ip"}};
        // The sent text is not derived from the enumerator name: automatic is reported as "auto".
        QTest::newRow("login")
            << Report([](AnalyticsManager& a) { a.loginSucceeded(LoginMethod::automatic); })
            << "login_succeeded" << AnalyticsParameters {{"method", "auto"}};
        QTest::newRow("update installed")
            << Report([](AnalyticsManager& a) { a.updateInstalled("2.0", "2.1"); })
            << "update_installed" << AnalyticsParameters {{"from_version", "2.0"}, {"to_version", "2.1"}};
        QTest::newRow("story")
            << Report([](AnalyticsManager& a) { a.introStoryViewed(AnalyticsIntroStory::since2010, 7); })
            << "intro_story_viewed" << AnalyticsParameters {{"story", "since_2010"}, {"index", 7}};
        QTest::newRow("rate prompt")
            << Report([](AnalyticsManager& a) { a.ratePromptAnswered(2, RatePromptReply::later); })
            << "rate_prompt_answered" << AnalyticsParameters {{"step", 2}, {"reply", "later"}};
    }

    void helpersBuildTheirParameters()
    {
        QFETCH(Report, report);
        QFETCH(QString, event);
        QFETCH(AnalyticsParameters, parameters);
        const AnalyticsManagerSpy::Reported reported = onlyReport(report);
        QCOMPARE(reported.event.rawValue, event);
        QVERIFY(reported.parameters.has_value());
        // Keys are compared first because QCOMPARE on lists shows where they differ, while the
        // check of the whole map below can only report that it failed.
        QCOMPARE(reported.parameters->keys(), parameters.keys());
        QVERIFY(*reported.parameters == parameters);
    }

    void helpersWithoutParametersSendNoMap()
    {
        // The map must be missing, not empty, since the two are kept apart all the way to the
        // uploaded event.
        QVERIFY(!onlyReport([](AnalyticsManager& a) { a.signOutPressed(); }).parameters.has_value());
        QVERIFY(!onlyReport([](AnalyticsManager& a) { a.accountDeleted(); }).parameters.has_value());
    }

    // Every report that carries a server sends "personal" for a personal server's address.
    void personalServersAreMasked()
    {
        // A new helper that sends a server address belongs in this list, as the loop below covers
        // only what stands here.
        const QList<Report> reports {
            [](AnalyticsManager& a) { a.serverChanged(kPersonal, true); },
            [](AnalyticsManager& a) { a.favoriteToggled(kPersonal, false); },
            [](AnalyticsManager& a) { a.connectionSuccess(AnalyticsProtocol::wireguard, false, kPersonal, 1); },
            [](AnalyticsManager& a) { a.connectionFail(AnalyticsProtocol::wireguard, false, kPersonal, ConnectionFailReason::busy, 1); },
        };
        for (const Report& report : reports)
            QVERIFY(parameter(onlyReport(report), "server") == AnalyticsValue("personal"));
        // The counterpart: an ordinary host name must pass unchanged, or masking everything would
        // satisfy the loop above.
        QVERIFY(parameter(onlyReport([](AnalyticsManager& a) { a.serverChanged("nl2.example", false); }), "server")
                == AnalyticsValue("nl2.example"));
    }

    // A failure text naming a personal server (as host, with a port, or in brackets) leaves without it.
    void failureTextsDoNotLeakPersonalAddresses_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sent");
        // Covers the case where the connection's own server is the personal one. In the next two
        // rows it is another server, so the text has to be searched for personal addresses
        // independently of the server argument.
        QTest::newRow("the server itself") << kPersonal << "timeout connecting to 10.9.8.7" << "timeout connecting to personal";
        // Only the address is replaced. The port and the full stop after the text stay, so the
        // message remains useful.
        QTest::newRow("with a port") << "nl2.example" << "handshake with 10.9.8.7:51820 failed." << "handshake with personal:51820 failed.";
        QTest::newRow("ipv6 in brackets") << "x" << "no route to [10.9.8.7]:443" << "no route to [personal]:443";
        QTest::newRow("other addresses stay") << "nl2.example" << "resolve nl2.example (1.2.3.4) failed" << "resolve nl2.example (1.2.3.4) failed";
        // The full stop must not be taken as part of the address: "10.9.8.7." is not equal to the
        // personal address and would slip through.
        QTest::newRow("sentence end") << kPersonal << "Could not reach 10.9.8.7." << "Could not reach personal.";
    }

    void failureTextsDoNotLeakPersonalAddresses()
    {
        QFETCH(QString, server);
        QFETCH(QString, message);
        QFETCH(QString, sent);
        const auto reported = onlyReport([&](AnalyticsManager& a) {
            a.connectionFail(AnalyticsProtocol::wireguard, false, server, ConnectionFailReason::handshake, 1, message);
        });
        QVERIFY2(parameter(reported, "error_message") == AnalyticsValue(sent),
                 qPrintable(parameter(reported, "error_message")->anyValue().toString()));
    }

    void addressesStayBeforeTheAppInstallsItsTest()
    {
        // Undoes what init() installed. With no function set, no address counts as personal and
        // the text is sent as it is.
        AnalyticsServer::setIsPersonal({});
        QVERIFY(parameter(onlyReport([](AnalyticsManager& a) { a.serverChanged(kPersonal, false); }), "server")
                == AnalyticsValue(kPersonal));
    }

    void quantumSafePromptOncePerSource()
    {
        AnalyticsManagerSpy spy;
        // The repeated source is dropped and the different one goes through, so three calls give
        // two events. The memory lies in the shared record and not in this spy.
        spy.quantumSafePromptShown(AnalyticsQuantumSafeSource::whatsNew);
        spy.quantumSafePromptShown(AnalyticsQuantumSafeSource::whatsNew);
        spy.quantumSafePromptShown(AnalyticsQuantumSafeSource::settings);
        const auto events = spy.events();
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(parameter(events[0], "source") == AnalyticsValue("whats_new"));
        QVERIFY(parameter(events[1], "source") == AnalyticsValue("settings"));
    }

    void settersReportInOrder()
    {
        QStringList order;
        // A small manager that notes property reports as they come. The spy does not serve here
        // because it keeps one value per property and so loses the order. The using declaration
        // keeps the inherited reportEvent() overloads visible, which the override would otherwise
        // hide.
        class Ordered final : public AnalyticsManager {
        public:
            explicit Ordered(QStringList* order) : m_order(order) {}
            using AnalyticsEventReporter::reportEvent;
            void reportEvent(const AnalyticsEvent&, const std::optional<AnalyticsParameters>&) override {}
            void reportUserProperty(const AnalyticsUserProperty& p, const AnalyticsValue& v) override
            {
                m_order->append(p.rawValue + QLatin1Char('=') + v.anyValue().toString());
            }
            void unsetUserProperties(const QStringList&) override {}
            void setUserId(const std::optional<QString>&) override {}
            void reset() override {}
        private:
            // Points to the list declared before the object, which therefore outlives it.
            QStringList* m_order;
        } ordered(&order);
        ordered.setProtocol(AnalyticsProtocol::amneziawg, true);
        ordered.setTheme(AnalyticsTheme::system, AnalyticsTheme::dark);
        ordered.setFavoritesCount(4);
        ordered.setLoggedIn(false);
        // One setter may send two properties, and their order counts: protocol before stealth,
        // theme before theme_shown. Booleans and numbers appear as the text QVariant makes of
        // them.
        QCOMPARE(order, (QStringList {"protocol=amneziawg", "stealth=true", "theme=system", "theme_shown=dark",
                                      "favorites_count=4", "logged_in=false"}));
    }
};

QTEST_GUILESS_MAIN(TestReporters)
#include "tst_reporters.moc"
