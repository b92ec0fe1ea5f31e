// Personal-server records: the reply reading rules, the server and its endpoints, its
// connectable entry, memberships and identity lists, stored forms, the tunnel parameters and
// the server page records.
#include "ultra/Ultra.h"
#include "ultra/UltraMembership.h"
#include "ultra/UltraServer.h"
#include "ultra/UltraServerPage.h"
#include "ultra/UltraTunnelKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A JSON value from its text ("12", "\"a\"", "[]", "null").
QJsonValue value(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

const char* kServer = R"({"id":42,"title":" Home ","status":" Active ","country":"nl","flag":"f","ip":"203.0.113.1",
    "lat":52.37,"lon":"4.89","expires":"2027-01-01","replaces":4101,"owner_name":"Olivia","name":"Box",
    "ip_change_pending":1,
    "endpoints":{"wg":{"host":"nl.example","port":"+51820","pubkey":"pk","ip":" 203.0.113.5 "},
                 "awg":{"host":"nl.example","port":443.7,"pubkey":"pk2","ip":"2001:db8::1"},
                 "awg2":{"host":"","port":1,"pubkey":"p"},
                 "bad1":{"host":"h","pubkey":"p","port":"443 "},
                 "bad2":{"host":"h","port":1},
                 "bad3":"text"}})";

UltraKey key(const char* id)
{
    return UltraKey {QLatin1String(id), QStringLiteral("priv-") + QLatin1String(id), QStringLiteral("10.0.0.1"), std::nullopt};
}

UltraTunnelKeys keysFor(const QString& host, int cryptoCount, int obfsCount)
{
    UltraTunnelKeys keys;
    keys.endpoints.insert(QStringLiteral("wg"), UltraEndpoint(host, 51820, QStringLiteral("pub-") + host, QStringLiteral("198.51.100.1")));
    for (int i = 0; i < cryptoCount; ++i)
        keys.crypto << UltraKey {QString::number(i), QStringLiteral("c"), QStringLiteral("10.0.0.1"), std::nullopt};
    for (int i = 0; i < obfsCount; ++i)
        keys.obfs << UltraKey {QString::number(i), QStringLiteral("o"), QStringLiteral("10.1.0.1"), std::nullopt};
    return keys;
}

} // namespace

class TestUltraRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textRule_data();
    void textRule();
    void integerRule_data();
    void integerRule();
    void serverReplyReader();
    void serverNeedsIdTitleAndStatus_data();
    void serverNeedsIdTitleAndStatus();
    void connectableAndEntry_data();
    void connectableAndEntry();
    void endpointPortMustBeExactlyANumber_data();
    void endpointPortMustBeExactlyANumber();
    void sharedEntryCarriesTheOwner();
    void storedServerRoundTripsAndIsStrict();
    void membershipReader_data();
    void membershipReader();
    void identityLists();
    void storedMembership();
    void tunnelParameters();
    void keyInUseElsewhere();
    void serverPage();
    void serverPageLists();
    void people();
    void ports();
    void storedPort();
};

void TestUltraRecords::textRule_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    QTest::newRow("text trimmed") << "\" \\tab \"" << std::optional<QString>("ab");
    QTest::newRow("line break kept") << "\"ab\\n\"" << std::optional<QString>("ab\n");
    QTest::newRow("blanks only") << "\"  \"" << none;
    QTest::newRow("whole number") << "12" << std::optional<QString>("12");
    QTest::newRow("negative") << "-7" << std::optional<QString>("-7");
    QTest::newRow("fraction") << "1.5" << std::optional<QString>("1.5");
    QTest::newRow("whole as fraction") << "3.0" << std::optional<QString>("3");
    QTest::newRow("true") << "true" << std::optional<QString>("1");
    QTest::newRow("null") << "null" << none;
    QTest::newRow("array") << "[]" << none;
    QTest::newRow("object") << "{}" << none;
}

void TestUltraRecords::textRule()
{
    QFETCH(QString, json);
    QTEST(Ultra::text(value(json.toUtf8().constData())), "expected");
}

void TestUltraRecords::integerRule_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<std::optional<qint64>>("expected");
    const std::optional<qint64> none;
    QTest::newRow("number") << "443" << std::optional<qint64>(443);
    QTest::newRow("cut toward zero") << "-443.7" << std::optional<qint64>(-443);
    QTest::newRow("beyond 64 bits") << "1e19" << none;
    QTest::newRow("boolean") << "true" << std::optional<qint64>(1);
    QTest::newRow("leading zeros") << "\"007\"" << std::optional<qint64>(7);
    QTest::newRow("minus zero") << "\"-0\"" << std::optional<qint64>(0);
    QTest::newRow("plus") << "\"+443\"" << std::optional<qint64>(443);
    QTest::newRow("largest") << "\"9223372036854775807\"" << std::optional<qint64>(std::numeric_limits<qint64>::max());
    QTest::newRow("beyond as text") << "\"9223372036854775808\"" << none;
    QTest::newRow("exponent") << "\"1e3\"" << none;
    QTest::newRow("leading blank") << "\" 5\"" << none;
    QTest::newRow("trailing blank") << "\"5 \"" << none;
    QTest::newRow("trailing line feed") << "\"5\\n\"" << none;
    QTest::newRow("empty") << "\"\"" << none;
    QTest::newRow("sign only") << "\"-\"" << none;
    QTest::newRow("array") << "[1]" << none;
}

void TestUltraRecords::integerRule()
{
    QFETCH(QString, json);
    QTEST(Ultra::integer(value(json.toUtf8().constData())), "expected");
}

void TestUltraRecords::serverReplyReader()
{
    const std::optional<UltraServer> server = UltraServer::from(object(kServer));
    QVERIFY(server);
    QCOMPARE(server->id, QStringLiteral("42"));
    QCOMPARE(server->title, QStringLiteral("Home"));
    QCOMPARE(server->status, UltraServer::Status::active);
    QCOMPARE(server->countryCode, QStringLiteral("nl"));
    QCOMPARE(server->latitude, 52.37);
    QVERIFY(!server->longitude); // a text is not a coordinate here
    QCOMPARE(server->replaces, QStringLiteral("4101"));
    QCOMPARE(server->ownerName, QStringLiteral("Olivia"));
    QCOMPARE(server->name, QStringLiteral("Box"));
    QCOMPARE(server->ipChangePending, true);
    QCOMPARE(server->endpoints.keys(), (QStringList {"awg", "wg"}));
    const UltraEndpoint wg = server->endpoints.value(QStringLiteral("wg"));
    QCOMPARE(wg.port, 51820);
    QCOMPARE(wg.ip, QStringLiteral("203.0.113.5"));
    QCOMPARE(wg.connectHost(), QStringLiteral("203.0.113.5"));
    const UltraEndpoint awg = server->endpoints.value(QStringLiteral("awg"));
    QCOMPARE(awg.port, 443);
    QVERIFY(!awg.ip);
    QCOMPARE(awg.connectHost(), QStringLiteral("nl.example"));

    const std::optional<UltraServer> bare = UltraServer::from(object(R"({"id":"1","title":"T","status":"paused",
        "endpoints":[],"ip_change_pending":false,"lat":true})"));
    QVERIFY(bare);
    QVERIFY(bare->endpoints.isEmpty());
    QVERIFY(!bare->ipChangePending);
    QVERIFY(bare->flag.isEmpty() && bare->ip.isEmpty());
    QCOMPARE(bare->latitude, 1.0); // a boolean counts as a number in these replies
}

void TestUltraRecords::serverNeedsIdTitleAndStatus_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper-case status") << QByteArray(R"({"id":"1","title":"T","status":"ENDING"})") << true;
    QTest::newRow("unknown status") << QByteArray(R"({"id":"1","title":"T","status":"closed"})") << false;
    QTest::newRow("no status") << QByteArray(R"({"id":"1","title":"T"})") << false;
    QTest::newRow("blank id") << QByteArray(R"({"id":"  ","title":"T","status":"active"})") << false;
    QTest::newRow("no title") << QByteArray(R"({"id":"1","status":"active"})") << false;
    QTest::newRow("array title") << QByteArray(R"({"id":"1","title":["T"],"status":"active"})") << false;
}

void TestUltraRecords::serverNeedsIdTitleAndStatus()
{
    QFETCH(QByteArray, json);
    QTEST(UltraServer::from(QJsonDocument::fromJson(json).object()).has_value(), "accepted");
}

void TestUltraRecords::connectableAndEntry_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("endpointWord");
    QTest::addColumn<bool>("connectable");

    QTest::newRow("active wg") << "active" << "wg" << true;
    QTest::newRow("ending wg") << "ending" << "wg" << true;
    QTest::newRow("paused wg") << "paused" << "wg" << false;
    QTest::newRow("pending wg") << "pending" << "wg" << false;
    QTest::newRow("active awg only") << "active" << "awg" << false;
}

void TestUltraRecords::connectableAndEntry()
{
    QFETCH(QString, status);
    QFETCH(QString, endpointWord);
    QFETCH(bool, connectable);
    UltraServer server;
    server.id = QStringLiteral("9");
    server.title = QStringLiteral("Chile");
    server.status = fromRawValue<UltraServer::Status>(status).value();
    server.ip = QStringLiteral("203.0.113.9");
    server.name = QStringLiteral("Box");
    server.ownerName = QStringLiteral("Olivia");
    server.endpoints.insert(endpointWord, UltraEndpoint(QStringLiteral("cl.example"), 1, QStringLiteral("pk"),
                                                        QStringLiteral("198.51.100.2")));
    QCOMPARE(server.isConnectable(), connectable);

    const DedicatedIP entry = server.dedicatedEntry();
    QCOMPARE(entry.id(), QStringLiteral("ultra-9"));
    QCOMPARE(entry.ip(), QStringLiteral("203.0.113.9"));
    QCOMPARE(entry.isPending(), !connectable);
    QCOMPARE(entry.hostname(), connectable ? QStringLiteral("cl.example") : QString());
    QCOMPARE(entry.wireguardPublicKey(), connectable ? std::optional<QString>(QStringLiteral("pk")) : std::nullopt);
    QCOMPARE(entry.connectIP(), connectable ? std::optional<QString>(QStringLiteral("198.51.100.2")) : std::nullopt);
    QCOMPARE(entry.isEnding(), status == QLatin1String("ending"));
    QCOMPARE(entry.isPaused(), status == QLatin1String("paused"));
    QVERIFY(entry.isUltra() && !entry.isTrial() && !entry.isShared() && !entry.isChangingIP());
    QVERIFY(!entry.ownerName());
    QCOMPARE(entry.serverName(), QStringLiteral("Box"));
}

void TestUltraRecords::endpointPortMustBeExactlyANumber_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("kept");
    QTest::newRow("digits") << "443" << true;
    QTest::newRow("plus") << "+443" << true;
    QTest::newRow("trailing line feed") << "443\n" << false;
    QTest::newRow("trailing carriage return and line feed") << "443\r\n" << false;
    QTest::newRow("leading line feed") << "\n443" << false;
    QTest::newRow("line separator") << QString::fromUtf16(u"443\u2028") << false;
    QTest::newRow("hexadecimal") << "0x1BB" << false;
}

// A port that only nearly spells a number drops the endpoint, so the server is not connectable
// and its dedicated entry stays pending, with no host or key to connect to.
void TestUltraRecords::endpointPortMustBeExactlyANumber()
{
    QFETCH(QString, port);
    QFETCH(bool, kept);
    QJsonObject wg = object(R"({"host":"cl.example","pubkey":"pk","ip":"198.51.100.2"})");
    wg.insert(QStringLiteral("port"), port);
    QJsonObject reply = object(R"({"id":"9","title":"Chile","status":"active"})");
    reply.insert(QStringLiteral("endpoints"), QJsonObject {{QStringLiteral("wg"), wg}});
    const UltraServer server = UltraServer::from(reply).value();
    QCOMPARE(server.endpoints.contains(QStringLiteral("wg")), kept);
    QCOMPARE(server.isConnectable(), kept);
    const DedicatedIP entry = server.dedicatedEntry();
    QCOMPARE(entry.isPending(), !kept);
    QCOMPARE(entry.hostname(), kept ? QStringLiteral("cl.example") : QString());
    if (kept)
        QCOMPARE(server.endpoints.value(QStringLiteral("wg")).port, 443);
}

void TestUltraRecords::sharedEntryCarriesTheOwner()
{
    const UltraServer server = UltraServer::from(object(kServer)).value();
    const DedicatedIP shared = server.dedicatedEntry(true);
    QVERIFY(shared.isShared());
    QCOMPARE(shared.ownerName(), QStringLiteral("Olivia"));
    QCOMPARE(shared.serverName(), QStringLiteral("Box"));
    QVERIFY(shared.isChangingIP());
    QCOMPARE(shared.countryCode(), QStringLiteral("nl"));

    UltraMembership member;
    member.server = server;
    QVERIFY(member.dedicatedEntry().isShared());
    member.role = UltraMembership::Role::owner;
    QVERIFY(!member.dedicatedEntry().isShared());
}

void TestUltraRecords::storedServerRoundTripsAndIsStrict()
{
    const UltraServer server = UltraServer::from(object(kServer)).value();
    QCOMPARE(json::decode<UltraServer>(json::encode(server)).value(), server);

    UltraServer plain;
    plain.id = QStringLiteral("1");
    plain.title = QStringLiteral("T");
    const QJsonObject written = plain.toJson();
    QCOMPARE(written.keys(), (QStringList {"endpoints", "flag", "id", "ip", "status", "title"}));
    QCOMPARE(json::decode<UltraServer>(QJsonValue(written)).value(), plain);

    QJsonObject capitalised = written;
    capitalised.insert(QStringLiteral("status"), QStringLiteral("Active"));
    QVERIFY(!json::decode<UltraServer>(QJsonValue(capitalised)));
    QJsonObject noEndpoints = written;
    noEndpoints.remove(QStringLiteral("endpoints"));
    QVERIFY(!json::decode<UltraServer>(QJsonValue(noEndpoints)));
    QJsonObject textPort = server.toJson();
    QJsonObject endpoints = textPort.value(QStringLiteral("endpoints")).toObject();
    QJsonObject wg = endpoints.value(QStringLiteral("wg")).toObject();
    wg.insert(QStringLiteral("port"), QStringLiteral("51820"));
    endpoints.insert(QStringLiteral("wg"), wg);
    textPort.insert(QStringLiteral("endpoints"), endpoints);
    QVERIFY(!json::decode<UltraServer>(QJsonValue(textPort)));
}

void TestUltraRecords::membershipReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("limited");

    const QByteArray server = R"("server":{"id":"1","title":"T","status":"active"})";
    QTest::newRow("Owner") << (R"({"role":"Owner",)" + server + "}") << true << true << false;
    QTest::newRow("member, limited 1") << (R"({"role":"member","limited":1,)" + server + "}") << true << false << true;
    QTest::newRow("limited as text") << (R"({"role":"member","limited":"yes",)" + server + "}") << true << false << false;
    QTest::newRow("admin") << (R"({"role":"admin",)" + server + "}") << false << false << false;
    QTest::newRow("numeric role") << (R"({"role":1,)" + server + "}") << false << false << false;
    QTest::newRow("no role") << ("{" + server + "}") << false << false << false;
    QTest::newRow("unreadable server") << QByteArray(R"({"role":"owner","server":{"id":"1","title":"T"}})") << false
                                       << false << false;
    QTest::newRow("server not an object") << QByteArray(R"({"role":"owner","server":"1"})") << false << false << false;
}

void TestUltraRecords::membershipReader()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const std::optional<UltraMembership::Parsed> parsed = UltraMembership::from(QJsonDocument::fromJson(json).object());
    QCOMPARE(parsed.has_value(), accepted);
    if (!accepted)
        return;
    QTEST(parsed->membership.isOwner(), "owner");
    QTEST(parsed->membership.limited, "limited");
    QCOMPARE(parsed->membership.beta, false); // a parsed membership always knows its beta flag
    QVERIFY(!parsed->crypto && !parsed->obfs);
}

void TestUltraRecords::identityLists()
{
    const QJsonObject reply = object(R"({"role":"owner","cryptoids":[{"id":"x","privatekey":"p","ip":"i"}],
        "server":{"id":"1","title":"T","status":"active",
            "cryptoids":[{"id":42,"privatekey":"p","ip":"10.0.0.2","last_used":"yesterday"},
                         {"id":"b","privatekey":"q","ip":"10.0.0.3","last_used":"2024-05-01T12:00:00Z"}],
            "obfsids":[{"id":"o","ip":"10.1.0.2"}]}})");
    const UltraMembership::Parsed parsed = UltraMembership::from(reply).value();
    QVERIFY(parsed.crypto);
    QCOMPARE(parsed.crypto->size(), 2);
    QCOMPARE(parsed.crypto->at(0).id, QStringLiteral("42"));
    QVERIFY(!parsed.crypto->at(0).lastUsed);
    QCOMPARE(parsed.crypto->at(1).lastUsed, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    QVERIFY(!parsed.obfs); // one element lacks "privatekey": the whole list goes, nothing else

    QCOMPARE(Ultra::keys(QJsonArray()), QList<UltraKey>());
    QVERIFY(!Ultra::keys(value("{}")));
    QVERIFY(!Ultra::keys(value("[{\"id\":\"a\",\"privatekey\":\"p\",\"ip\":\"i\"}, 3]")));
}

void TestUltraRecords::storedMembership()
{
    UltraMembership membership;
    membership.role = UltraMembership::Role::owner;
    membership.limited = true;
    membership.server = UltraServer::from(object(kServer)).value();
    membership.beta = true;
    QCOMPARE(json::decode<UltraMembership>(json::encode(membership)).value(), membership);

    QJsonObject withoutBeta = membership.toJson();
    withoutBeta.remove(QStringLiteral("beta"));
    const UltraMembership read = json::decode<UltraMembership>(QJsonValue(withoutBeta)).value();
    QVERIFY(!read.beta && !read.isBeta());
    UltraMembership betaFalse = read;
    betaFalse.beta = false;
    QVERIFY(!(read == betaFalse));

    for (const char* key : {"role", "limited", "server"}) {
        QJsonObject missing = membership.toJson();
        missing.remove(QLatin1String(key));
        QVERIFY2(!json::decode<UltraMembership>(QJsonValue(missing)), key);
    }
    QJsonObject owner = membership.toJson();
    owner.insert(QStringLiteral("role"), QStringLiteral("Owner"));
    QVERIFY(!json::decode<UltraMembership>(QJsonValue(owner)));
}

void TestUltraRecords::tunnelParameters()
{
    const QString address = QStringLiteral("NL.example");
    const UltraTunnelKeys own = keysFor(QStringLiteral("nl.example"), 0, 2); // serves it, no crypto identity
    const UltraTunnelKeys seat = keysFor(QStringLiteral("nl.EXAMPLE"), 2, 2);
    const auto viaSeat = UltraTunnel::parameters(address, WireGuardConnectionType::wgStandard, own, seat);
    QVERIFY(viaSeat);
    QCOMPARE(viaSeat->publicKey, QStringLiteral("pub-nl.EXAMPLE"));
    QCOMPARE(viaSeat->host, QStringLiteral("198.51.100.1"));
    QCOMPARE(viaSeat->obfsId.privateKey, QStringLiteral("o"));

    const UltraTunnelKeys complete = keysFor(QStringLiteral("nl.example"), 1, 1);
    QCOMPARE(UltraTunnel::parameters(address, WireGuardConnectionType::wgStandard, complete, seat)->publicKey,
             QStringLiteral("pub-nl.example"));
    // No "awg" endpoint anywhere: the regular identities apply.
    QVERIFY(!UltraTunnel::parameters(address, WireGuardConnectionType::wgLight, complete, seat));
    QVERIFY(!UltraTunnel::parameters(QStringLiteral("198.51.100.1"), WireGuardConnectionType::wgStandard, complete, seat));
    QVERIFY(!UltraTunnel::parameters(address, WireGuardConnectionType::wgStandard, std::nullopt, std::nullopt));
}

void TestUltraRecords::keyInUseElsewhere()
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    UltraKey used = key("a");
    QVERIFY(!used.isInUseElsewhere(now, false));
    used.lastUsed = now.addSecs(-179);
    QVERIFY(used.isInUseElsewhere(now, false));
    QVERIFY(!used.isInUseElsewhere(now, true));
    used.lastUsed = now.addSecs(-180);
    QVERIFY(!used.isInUseElsewhere(now, false));
    used.lastUsed = now.addSecs(60);
    QVERIFY(used.isInUseElsewhere(now, false));
}

void TestUltraRecords::serverPage()
{
    const std::optional<UltraServerPage> page = UltraServerPage::from(object(R"({
        "server":{"seats":"12","invites_left":3,"p2p":true,"threat_protection":1,"owner_name":"Olivia","refused":"yes"},
        "traffic":{"down":100}})"));
    QVERIFY(page);
    QCOMPARE(page->seats, 12);
    QCOMPARE(page->invitesLeft, 3);
    QVERIFY(page->p2p && page->threatProtection && !page->applying && !page->refused);
    QCOMPARE(page->ownerName, QStringLiteral("Olivia"));
    QCOMPARE(page->monthBytes, 100);

    const UltraServerPage defaults = UltraServerPage::from(object(R"({"server":{"traffic":{"down":1}},"traffic":{}})")).value();
    QCOMPARE(defaults.seats, 6);
    QVERIFY(!defaults.invitesLeft);
    QCOMPARE(defaults.monthBytes, 0);
    QCOMPARE(UltraServerPage::from(object(R"({"server":{"seats":0}})"))->seats, 0);
    QVERIFY(!UltraServerPage::from(object(R"({"server":{"seats":0}})"))->monthBytes);
    QVERIFY(!UltraServerPage::from(object(R"({"users":[]})")));

    // Counts beyond 64 bits stop at the largest one.
    QCOMPARE(UltraServerPage::from(object(R"({"server":{},"traffic":{"down":"9223372036854775807","up":5}})"))->monthBytes,
             std::numeric_limits<qint64>::max());
}

void TestUltraRecords::serverPageLists()
{
    const UltraServerPage mixed = UltraServerPage::from(object(R"({"server":{},
        "users":[{"id":"u1"},"text"],"invites":[{"id":"i1"},{"email":"x@example.com"}]})")).value();
    QVERIFY(mixed.users.isEmpty());
    QCOMPARE(mixed.invites.size(), 1);

    const UltraServerPage first = UltraServerPage::from(object(R"({"server":{},"users":[{"id":"a"},{"id":"b"}]})")).value();
    const UltraServerPage second = UltraServerPage::from(object(R"({"server":{},"users":[{"id":"b"},{"id":"a"}]})")).value();
    QCOMPARE(first.users.size(), 2);
    QVERIFY(!(first == second));

    const UltraInvite invite = mixed.invites.first();
    QVERIFY(invite.email.isEmpty() && !invite.isBlocked);
    QVERIFY(!UltraInvite::from(object(R"({"id":"i","status":"Blocked"})"))->isBlocked);
    QVERIFY(UltraInvite::from(object(R"({"id":"i","status":"blocked"})"))->isBlocked);
}

void TestUltraRecords::people()
{
    const UltraUser user = UltraUser::from(object(R"({"id":7,"you":true,"role":" owner ","email":"o@example.com",
        "connected":1,"ids_in_use":"2","month":{"down":5,"up":"6"},
        "ports":[{"id":"p1","port":443},{"id":"p2"}]})")).value();
    QCOMPARE(user.id, QStringLiteral("7"));
    QVERIFY(user.isYou && user.isConnected);
    QCOMPARE(user.role, UltraMembership::Role::owner);
    QCOMPARE(user.idsInUse, 2);
    QCOMPARE(user.monthBytes, 11);
    QCOMPARE(user.ports.size(), 1);

    const UltraUser member = UltraUser::from(object(R"({"id":"8","role":"Owner","month":"lots"})")).value();
    QCOMPARE(member.role, UltraMembership::Role::member);
    QCOMPARE(member.monthBytes, 0);
    QVERIFY(!UltraUser::from(object(R"({"role":"owner"})")));
    QCOMPARE(qHash(user, 1), qHash(UltraUser(user), 1));
}

void TestUltraRecords::ports()
{
    const UltraPort defaults = UltraPort::from(object(R"({"id":"p","port":"443","proto":"TCP"})")).value();
    QCOMPARE(defaults.devicePort, 443);
    QCOMPARE(defaults.cryptoId, 1);
    QCOMPARE(defaults.proto, UltraPort::Proto::both);
    QVERIFY(!defaults.portEnd && !defaults.isBlocked);
    QCOMPARE(UltraPort::from(object(R"({"id":"p","port":1,"proto":"sctp"})"))->proto, UltraPort::Proto::both);
    const UltraPort full = UltraPort::from(object(R"({"id":"p","port":1000,"port_end":1010,"proto":"udp",
        "crypto_id":3,"device_port":2000,"blocked":true})")).value();
    QCOMPARE(full.portEnd, 1010);
    QCOMPARE(full.proto, UltraPort::Proto::udp);
    QCOMPARE(full.cryptoId, 3);
    QCOMPARE(full.devicePort, 2000);
    QVERIFY(full.isBlocked);
    QVERIFY(!UltraPort::from(object(R"({"id":"p"})")));
    QVERIFY(!UltraPort::from(object(R"({"port":1})")));
}

void TestUltraRecords::storedPort()
{
    const UltraPort port = UltraPort::from(object(R"({"id":"p","port":1000,"port_end":1010,"proto":"udp"})")).value();
    QCOMPARE(json::decode<UltraPort>(json::encode(port)).value(), port);
    QJsonObject written = port.toJson();
    written.insert(QStringLiteral("proto"), QStringLiteral("UDP"));
    QVERIFY(!json::decode<UltraPort>(QJsonValue(written)));
    written = port.toJson();
    written.remove(QStringLiteral("isBlocked"));
    QVERIFY(!json::decode<UltraPort>(QJsonValue(written)));
}

QTEST_GUILESS_MAIN(TestUltraRecords)
#include "tst_ultrarecords.moc"
