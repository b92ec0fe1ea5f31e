// The endpoint table: hosts, spare modes, the pin, the retry decision and the host-to-address map.
#include "catalogue/ServerEndpoints.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the address, connect IP and spare mode vary; the other fields are fixed fillers, and there
// is no public key.
ServerDescriptor server(const QString& address, std::optional<QString> ip = std::nullopt, std::optional<SpareMode> spare = std::nullopt)
{
    return ServerDescriptor(QStringLiteral("Place"), address, QStringLiteral("f"), QStringLiteral("r"), false, std::nullopt, ip, spare);
}

using Step = ServerEndpoints::RetryStep;
using Target = ServerEndpoints::Target;

} // namespace

// Lets the enum travel through the test data table as a QVariant. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ServerEndpoints::RetryStep)

class TestServerEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void tableHostsAndSpares();
    void emptyTableAnswersTheServerItself();
    void pinAppliesToTheExactAddressOnly();
    void retryStep_data();
    void retryStep();
    void rememberedConnects();
    void hostToAddress();
    void savedSelection();
    void spareAnswer();
    void decorateSetsIps();

private:
    // Holds the settings files of the tests and is deleted with the test object. Each test that
    // stores something uses its own file name, so they do not see each other's values.
    QTemporaryDir m_dir;
};

// Qt Test runs this after each test function and each data row. The table and the pin are static
// state shared by the whole process, so without the reset one test's servers would answer in the
// next.
void TestServerEndpoints::cleanup()
{
    ServerEndpoints::setTable({});
    ServerEndpoints::setPinned(QString(), Target {});
}

void TestServerEndpoints::tableHostsAndSpares()
{
    // The padded IP must be trimmed before use, and d.net appears twice to show how entries for
    // one address are merged.
    const ServerEndpoints::Table table({
        server(QStringLiteral("a.net"), QStringLiteral(" 10.0.0.1\t")),
        server(QStringLiteral("b.net"), QStringLiteral("b-host.net")), // host names are no connect IP
        server(QStringLiteral("c.server"), std::nullopt, SpareMode::first),
        server(QStringLiteral("d.net"), QStringLiteral("10.0.0.4"), SpareMode::fallback),
        server(QStringLiteral("d.net"), QStringLiteral("10.0.0.5")), // a later entry overwrites
    });
    // Five entries but four addresses, because the two d.net entries count as one.
    QCOMPARE(table.known().size(), 4);
    QCOMPARE(table.ips().value(QStringLiteral("a.net")), QStringLiteral("10.0.0.1"));
    QVERIFY(!table.ips().contains(QStringLiteral("b.net")));
    // The lookup goes by address: the server passed in has no IP of its own and gets the one from
    // the list.
    QCOMPARE(table.host(server(QStringLiteral("a.net"))), QStringLiteral("10.0.0.1"));
    QCOMPARE(table.host(server(QStringLiteral("b.net"), QStringLiteral("10.9.9.9"))), QStringLiteral("b.net"));
    QCOMPARE(table.host(server(QStringLiteral("d.net"))), QStringLiteral("10.0.0.5"));
    QCOMPARE(table.spare(server(QStringLiteral("c.server"))), std::optional<SpareMode>(SpareMode::first));
    // The list's mode wins over the record's own for a known server.
    QCOMPARE(table.spare(server(QStringLiteral("a.net"), std::nullopt, SpareMode::first)), std::nullopt);
    // The later d.net entry replaced the IP but carries no mode, and the earlier fallback mode
    // survives. Merging therefore works per value, not per entry.
    QCOMPARE(table.spare(server(QStringLiteral("d.net"))), std::optional<SpareMode>(SpareMode::fallback));
}

// A server that is not in the list answers from its own record: its connect IP if it has one,
// otherwise its address, and its own spare mode.
void TestServerEndpoints::emptyTableAnswersTheServerItself()
{
    const ServerEndpoints::Table empty;
    QCOMPARE(empty.host(server(QStringLiteral("x.net"))), QStringLiteral("x.net"));
    QCOMPARE(empty.host(server(QStringLiteral("x.net"), QStringLiteral("10.1.1.1"))), QStringLiteral("10.1.1.1"));
    QCOMPARE(empty.spare(server(QStringLiteral("x.net"), std::nullopt, SpareMode::fallback)),
             std::optional<SpareMode>(SpareMode::fallback));
    // The connect IP failed, but without a list entry there is no step back to the address.
    QCOMPARE(ServerEndpoints::retryStep(server(QStringLiteral("x.net"), QStringLiteral("10.1.1.1")), Target {QStringLiteral("10.1.1.1"), false}, empty),
             Step::none);
}

// A pin outranks the table for host(). The match is case-sensitive, so A.net misses both the pin
// and the table entry and answers with its own address.
void TestServerEndpoints::pinAppliesToTheExactAddressOnly()
{
    ServerEndpoints::setTable(ServerEndpoints::Table({server(QStringLiteral("a.net"), QStringLiteral("10.0.0.1"))}));
    ServerEndpoints::setPinned(QStringLiteral("a.net"), Target {QStringLiteral("10.7.7.7"), true});
    QCOMPARE(ServerEndpoints::host(server(QStringLiteral("a.net"))), QStringLiteral("10.7.7.7"));
    QCOMPARE(ServerEndpoints::host(server(QStringLiteral("A.net"))), QStringLiteral("A.net"));
    // The pin plays no part in the spare mode.
    QCOMPARE(ServerEndpoints::spare(server(QStringLiteral("a.net"))), std::nullopt);
    // There is one pin at a time: setting it for b.net removes the one for a.net, which goes back
    // to its table IP.
    ServerEndpoints::setPinned(QStringLiteral("b.net"), Target {QStringLiteral("b.net"), false});
    QCOMPARE(ServerEndpoints::host(server(QStringLiteral("a.net"))), QStringLiteral("10.0.0.1"));
}

// The next step depends on the spare mode and on what was just tried. With fallback, a failed
// normal target leads to the spare. With first, a failed spare leads to the connect IP. With no
// mode, a failed connect IP leads to the plain address. Otherwise there is no further step, which
// keeps retries from going round in circles.
void TestServerEndpoints::retryStep_data()
{
    QTest::addColumn<std::optional<SpareMode>>("mode");
    QTest::addColumn<QString>("listIP"); // connect IP in the list, empty: none
    QTest::addColumn<bool>("inTable");
    QTest::addColumn<QString>("triedHost");
    QTest::addColumn<bool>("triedSpare");
    QTest::addColumn<Step>("step");

    const std::optional<SpareMode> none;
    const std::optional<SpareMode> fallback = SpareMode::fallback;
    const std::optional<SpareMode> first = SpareMode::first;
    const QString address = QStringLiteral("s.net");
    QTest::newRow("fallback, normal target failed") << fallback << QString() << true << address << false << Step::spare;
    QTest::newRow("fallback, spare failed") << fallback << QString() << true << QStringLiteral("10.5.5.5") << true << Step::none;
    QTest::newRow("first, spare failed, other ip") << first << QStringLiteral("10.0.0.1") << true << QStringLiteral("10.5.5.5") << true << Step::connectIP;
    // The spare was the same IP as the one in the list, so trying it again would repeat the failed
    // attempt.
    QTest::newRow("first, spare failed, same ip") << first << QStringLiteral("10.5.5.5") << true << QStringLiteral("10.5.5.5") << true << Step::none;
    QTest::newRow("first, spare failed, no ip") << first << QString() << true << QStringLiteral("10.5.5.5") << true << Step::none;
    QTest::newRow("first, normal failed") << first << QStringLiteral("10.0.0.1") << true << QStringLiteral("10.0.0.1") << false << Step::none;
    QTest::newRow("no mode, connect ip failed") << none << QStringLiteral("10.0.0.1") << true << QStringLiteral("10.0.0.1") << false << Step::address;
    // Same as the row above except that the server is not listed, which alone turns the retry off.
    QTest::newRow("no mode, not in table") << none << QStringLiteral("10.0.0.1") << false << QStringLiteral("10.0.0.1") << false << Step::none;
    QTest::newRow("no mode, address failed") << none << QString() << true << address << false << Step::none;
    QTest::newRow("no mode, spare target") << none << QString() << true << QStringLiteral("10.5.5.5") << true << Step::none;
}

void TestServerEndpoints::retryStep()
{
    QFETCH(std::optional<SpareMode>, mode);
    QFETCH(QString, listIP);
    QFETCH(bool, inTable);
    QFETCH(QString, triedHost);
    QFETCH(bool, triedSpare);
    QFETCH(Step, step);
    // The same descriptor serves as the server asked about and as the list entry, so the inTable
    // column alone decides whether the list knows it.
    const ServerDescriptor s = server(QStringLiteral("s.net"), listIP.isEmpty() ? std::nullopt : std::optional<QString>(listIP), mode);
    // The table is passed in explicitly, so this test does not depend on the static one.
    const ServerEndpoints::Table table(inTable ? QList<ServerDescriptor> {s} : QList<ServerDescriptor> {});
    QCOMPARE(ServerEndpoints::retryStep(s, Target {triedHost, triedSpare}, table), step);
}

// Stores a single pair with the connected IP as key and the server address as value. Calls where
// the host is a name or equals the address store nothing and leave the earlier pair alone.
void TestServerEndpoints::rememberedConnects()
{
    platform::UserDefaults defaults(QStringLiteral("t"), m_dir.filePath(QStringLiteral("remember.json")), false);
    ServerEndpoints::rememberConnect(QStringLiteral("10.0.0.1"), QStringLiteral("a.net"), defaults);
    ServerEndpoints::rememberConnect(QStringLiteral("b.net"), QStringLiteral("a.net"), defaults);       // a host name
    ServerEndpoints::rememberConnect(QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.9"), defaults); // host == address
    QCOMPARE(defaults.dictionary(ServerEndpoints::lastConnectKey), std::optional<QVariantMap>({{"10.0.0.1", "a.net"}}));
    ServerEndpoints::rememberConnect(QStringLiteral("10.0.0.2"), QStringLiteral("b.net"), defaults);
    QCOMPARE(defaults.dictionary(ServerEndpoints::lastConnectKey), std::optional<QVariantMap>({{"10.0.0.2", "b.net"}}));
}

void TestServerEndpoints::hostToAddress()
{
    platform::UserDefaults defaults(QStringLiteral("t"), m_dir.filePath(QStringLiteral("address.json")), false);
    ServerEndpoints::setTable(ServerEndpoints::Table({server(QStringLiteral("t.net"), QStringLiteral("10.0.0.3"))}));
    QCOMPARE(ServerEndpoints::address(QStringLiteral("host.net"), defaults), QStringLiteral("host.net"));
    QCOMPARE(ServerEndpoints::address(QStringLiteral("10.0.0.3"), defaults), QStringLiteral("t.net"));
    // An IP that no source knows comes back unchanged, not as an empty text.
    QCOMPARE(ServerEndpoints::address(QStringLiteral("10.0.0.8"), defaults), QStringLiteral("10.0.0.8"));

    ServerEndpoints::setPinned(QStringLiteral("p.net"), Target {QStringLiteral("10.0.0.3"), true});
    QCOMPARE(ServerEndpoints::address(QStringLiteral("10.0.0.3"), defaults), QStringLiteral("p.net"));

    ServerEndpoints::rememberConnect(QStringLiteral("10.0.0.3"), QStringLiteral("remembered.net"), defaults);
    QCOMPARE(ServerEndpoints::address(QStringLiteral("10.0.0.3"), defaults), QStringLiteral("remembered.net"));
    // A stored dictionary with a value that is not a text is not trusted.
    defaults.set(ServerEndpoints::lastConnectKey, QVariantMap {{"10.0.0.3", "x.net"}, {"10.0.0.4", 5}});
    QCOMPARE(ServerEndpoints::address(QStringLiteral("10.0.0.3"), defaults), QStringLiteral("p.net"));
}

// Builds the copy of a server to be saved for the host that was used. An IP is trimmed and becomes
// the connect IP, while the spare mode is cleared; the public key and the default flag carry over.
void TestServerEndpoints::savedSelection()
{
    const ServerDescriptor s(QStringLiteral("C"), QStringLiteral("a.net"), QStringLiteral("f"), QStringLiteral("r"), true,
                             QStringLiteral("K="), QStringLiteral("10.0.0.1"), SpareMode::first);
    const ServerDescriptor viaIP = ServerEndpoints::savedSelection(s, QStringLiteral(" 10.2.2.2 "));
    QCOMPARE(viaIP.connectIP(), std::optional<QString>(QStringLiteral("10.2.2.2")));
    QCOMPARE(viaIP.spare(), std::nullopt);
    QCOMPARE(viaIP.wireguardPublicKey(), s.wireguardPublicKey());
    QVERIFY(viaIP.isDefault());
    QCOMPARE(ServerEndpoints::savedSelection(s, QStringLiteral("a.net")).connectIP(), std::nullopt);
    QCOMPARE(ServerEndpoints::savedSelection(s, QStringLiteral("other.net")).connectIP(), std::nullopt);
}

// An answer with an address has no lookup text. 404 and 429 have texts of their own, while 500 and
// a missing status share no_answer.
void TestServerEndpoints::spareAnswer()
{
    QCOMPARE(SpareAnswer::makeAddress(QStringLiteral("1.2.3.4")).analyticsSpareLookup(), std::nullopt);
    QCOMPARE(SpareAnswer::unavailable(404).analyticsSpareLookup(), std::optional<QString>(QStringLiteral("none_now")));
    QCOMPARE(SpareAnswer::unavailable(429).analyticsSpareLookup(), std::optional<QString>(QStringLiteral("daily_limit")));
    QCOMPARE(SpareAnswer::unavailable(500).analyticsSpareLookup(), std::optional<QString>(QStringLiteral("no_answer")));
    QCOMPARE(SpareAnswer::unavailable().analyticsSpareLookup(), std::optional<QString>(QStringLiteral("no_answer")));
    QVERIFY(SpareAnswer::unavailable() == SpareAnswer::unavailable());
    // Equality takes the status into account, so two unavailable answers can differ.
    QVERIFY(!(SpareAnswer::unavailable() == SpareAnswer::unavailable(404)));
    QVERIFY(!(SpareAnswer::makeAddress(QStringLiteral("1.2.3.4")) == SpareAnswer::unavailable()));
}

// An existing ips value is overwritten, here 0 by 1. The size of 2 shows that no other key was
// added or removed.
void TestServerEndpoints::decorateSetsIps()
{
    QJsonObject parameters {{QStringLiteral("ips"), 0}, {QStringLiteral("username"), QStringLiteral("u")}};
    ServerEndpoints::decorate(parameters);
    QCOMPARE(parameters.value(QLatin1String("ips")).toInt(), 1);
    QCOMPARE(parameters.size(), 2);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerEndpoints)
#include "tst_serverendpoints.moc"
