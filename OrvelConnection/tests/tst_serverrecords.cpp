// Server records, the two list replies, the first-launch preferences, the cache dictionaries and
// the built-in list with its place look-up.
#include "catalogue/BundledServerList.h"
#include "catalogue/FirstLaunchServerResponse.h"
#include "catalogue/ServerListResponse.h"
#include "settings/KeyChainController.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

namespace {

// Raw literals stay out of macros: moc cannot read them there.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray descriptorJson(const QString& extra)
{
    QString body = text(R"({"title":"Austria","address":"at.example.net","flag":"https://f/at.png","remoteid":"vpn.example.net")");
    if (!extra.isEmpty())
        body += QLatin1Char(',') + extra;
    return (body + QLatin1Char('}')).toUtf8();
}

Result<ServerDescriptor, json::DecodingError> decodeDescriptor(const QString& extra)
{
    return json::decode<ServerDescriptor>(descriptorJson(extra));
}

QByteArray v3Reply(const QStringList& elements, const QString& tail = {})
{
    return (text(R"({"servers":[)") + elements.join(QLatin1Char(',')) + QLatin1Char(']') + tail + QLatin1Char('}')).toUtf8();
}

QString element(const QString& address, const QString& extra = {})
{
    QString e = text(R"({"title":"T %1","address":"%1","flag":"f","remoteid":"r")").arg(address);
    if (!extra.isEmpty())
        e += QLatin1Char(',') + extra;
    return e + QLatin1Char('}');
}

QStringList addresses(const QList<ServerDescriptor>& servers)
{
    QStringList out;
    for (const ServerDescriptor& s : servers)
        out << s.address();
    return out;
}

} // namespace

class TestServerRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptorReadsFields();
    void connectIPNormalisation_data();
    void connectIPNormalisation();
    void descriptorFieldRules_data();
    void descriptorFieldRules();
    void descriptorRoundTrip();
    void equalityCountsAbsentOptionals();
    void openListIsStrict();
    void signedInListFiltersAndKeepsTheRest();
    void signedInListTopLevel_data();
    void signedInListTopLevel();
    void serverConfig_data();
    void serverConfig();
    void cacheEntry_data();
    void cacheEntry();
    void cacheFileKeepsAnyText();
    void sortByScalarValuesIsStable();
    void serviceFixturesDecode();
    void selectedServerInTheKeychain();

    void builtInListHas104Servers();
    void builtInParserRules();
    void placeLookup_data();
    void placeLookup();
    void flagAssetName_data();
    void flagAssetName();
};

void TestServerRecords::descriptorReadsFields()
{
    const auto server = decodeDescriptor(text(R"("wgpubkey":"KEY=","isDefault":true,"ip":"10.0.0.1","spare":"first")"));
    QVERIFY(server);
    const ServerDescriptor& s = server.value();
    QCOMPARE(s.country(), QStringLiteral("Austria"));
    QCOMPARE(s.address(), QStringLiteral("at.example.net"));
    QCOMPARE(s.flag(), QStringLiteral("https://f/at.png"));
    QCOMPARE(s.remoteId(), QStringLiteral("vpn.example.net"));
    QVERIFY(s.isDefault());
    QCOMPARE(s.wireguardPublicKey(), std::optional<QString>(QStringLiteral("KEY=")));
    QCOMPARE(s.connectIP(), std::optional<QString>(QStringLiteral("10.0.0.1")));
    QCOMPARE(s.spare(), std::optional<SpareMode>(SpareMode::first));
}

void TestServerRecords::connectIPNormalisation_data()
{
    QTest::addColumn<QString>("ipField");
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("plain") << text(R"("10.1.2.3")") << QStringLiteral("10.1.2.3");
    QTest::newRow("spaces and tabs trimmed") << text(R"(" \t10.1.2.3 ")") << QStringLiteral("10.1.2.3");
    QTest::newRow("no-break space trimmed") << QStringLiteral("\"\u00a010.1.2.3\u2003\"") << QStringLiteral("10.1.2.3");
    QTest::newRow("line break not trimmed") << text(R"("10.1.2.3\n")") << QString();
    QTest::newRow("three parts") << text(R"("10.1.2")") << QString();
    QTest::newRow("part above 255") << text(R"("10.1.2.256")") << QString();
    QTest::newRow("ipv6") << text(R"("::1")") << QString();
    QTest::newRow("host name") << text(R"("at.example.net")") << QString();
    QTest::newRow("embedded NUL") << text(R"("10.1.2.3\u0000x")") << QString();
    QTest::newRow("number") << QStringLiteral("167837955") << QString();
    QTest::newRow("null") << QStringLiteral("null") << QString();
}

void TestServerRecords::connectIPNormalisation()
{
    QFETCH(QString, ipField);
    QFETCH(QString, expected);
    const auto server = decodeDescriptor(QStringLiteral("\"ip\":") + ipField);
    QVERIFY2(server, "a bad ip never fails the descriptor");
    QCOMPARE(server.value().connectIP(), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    // The memberwise constructor keeps the same invariant.
    const ServerDescriptor built(QStringLiteral("c"), QStringLiteral("a"), {}, {}, false, std::nullopt,
                                 QJsonDocument::fromJson(("[" + ipField + "]").toUtf8()).array().at(0).toString());
    QCOMPARE(built.connectIP(), server.value().connectIP());
}

void TestServerRecords::descriptorFieldRules_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QString>("spare"); // empty: none

    QTest::newRow("no isDefault means false") << QString() << true << false << QString();
    QTest::newRow("null isDefault means false") << text(R"("isDefault":null)") << true << false << QString();
    QTest::newRow("text isDefault fails") << text(R"("isDefault":"true")") << false << false << QString();
    QTest::newRow("number wgpubkey fails") << text(R"("wgpubkey":5)") << false << false << QString();
    QTest::newRow("unknown spare is none") << text(R"("spare":"always")") << true << false << QString();
    QTest::newRow("spare of wrong kind is none") << text(R"("spare":1)") << true << false << QString();
    QTest::newRow("fallback") << text(R"("spare":"fallback")") << true << false << QStringLiteral("fallback");
}

void TestServerRecords::descriptorFieldRules()
{
    QFETCH(QString, extra);
    QFETCH(bool, reads);
    QFETCH(bool, isDefault);
    QFETCH(QString, spare);
    const auto server = decodeDescriptor(extra);
    QCOMPARE(server.ok(), reads);
    if (!reads)
        return;
    QCOMPARE(server.value().isDefault(), isDefault);
    QCOMPARE(server.value().spare(), spare.isEmpty() ? std::nullopt : spareModeFromRawValue(spare));
}

void TestServerRecords::descriptorRoundTrip()
{
    const ServerDescriptor full(QStringLiteral("Türkiye"), QStringLiteral("tr.example.net"), QStringLiteral("f"), QStringLiteral("r"),
                                true, QStringLiteral("K="), QStringLiteral("1.2.3.4"), SpareMode::fallback);
    const ServerDescriptor bare(QStringLiteral("Chile"), QStringLiteral("cl.example.net"), QStringLiteral("f"), QStringLiteral("r"), false);
    for (const ServerDescriptor& s : {full, bare}) {
        const QJsonObject json = s.toJson();
        QCOMPARE(json.contains(QLatin1String("wgpubkey")), s.wireguardPublicKey().has_value());
        QCOMPARE(json.contains(QLatin1String("ip")), s.connectIP().has_value());
        QCOMPARE(json.contains(QLatin1String("spare")), s.spare().has_value());
        QVERIFY(json.contains(QLatin1String("isDefault")));
        QCOMPARE(json::decode<ServerDescriptor>(QJsonValue(json)).value(), s);
    }
    const QByteArray cache = ServerDescriptor::cacheFileBytes({full, bare}, QStringLiteral("tr.example.net"));
    QCOMPARE(ServerDescriptor::fromCacheFileBytes(cache), QList<ServerDescriptor>({full, bare}));
    QCOMPARE(full.withoutConnectIP().connectIP(), std::nullopt);
    QCOMPARE(full.withoutConnectIP().spare(), std::nullopt);
    QCOMPARE(full.withoutConnectIP().wireguardPublicKey(), full.wireguardPublicKey());
}

void TestServerRecords::equalityCountsAbsentOptionals()
{
    const ServerDescriptor a(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("r"), false);
    const ServerDescriptor b(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("r"), false, QString());
    QVERIFY(a != b);
    QVERIFY(a == ServerDescriptor(a));
    QSet<ServerDescriptor> set {a, b, ServerDescriptor(a)};
    QCOMPARE(set.size(), 2);
}

void TestServerRecords::openListIsStrict()
{
    const auto good = json::decode<ServerListResponse>(v3Reply({element(QStringLiteral("b.net")), element(QStringLiteral("1.2.3.4"))}));
    QVERIFY(good);
    QCOMPARE(addresses(good.value().servers), QStringList({QStringLiteral("b.net"), QStringLiteral("1.2.3.4")}));

    const auto bad = json::decode<ServerListResponse>(
        v3Reply({element(QStringLiteral("b.net")), element(QStringLiteral("c.net"), text(R"("isDefault":"yes")"))}));
    QVERIFY(!bad);
    QVERIFY(!json::decode<ServerListResponse>(QByteArray("{}")));
    QVERIFY(!json::decode<ServerListResponse>(QByteArray("[]")));
    QVERIFY(!json::decode<ServerListResponse>(QByteArray("{\"servers\":")));
}

void TestServerRecords::signedInListFiltersAndKeepsTheRest()
{
    const QStringList elements {
        element(QStringLiteral("keep.example.net")),
        element(QStringLiteral("10.0.0.1")),                                          // bare IPv4 address
        element(QStringLiteral("abc.server")),                                        // server id without spare mode
        element(QStringLiteral("ABC.SERVER"), text(R"("spare":"first")")),   // kept
        element(QStringLiteral("x.server"), text(R"("spare":"sometimes")")), // unknown mode is no mode
        element(QString()),                                                           // empty address
        text(R"({"address":"untitled.net","flag":"f","remoteid":"r"})"),     // no title
        element(QStringLiteral("bad.net"), text(R"("isDefault":"true")")),   // wrong kind
        QStringLiteral("42"),
        element(QStringLiteral("last.example.net"), text(R"("ip":" 10.9.9.9 ")")),
    };
    const auto reply = json::decode<ServerListV3Response>(
        v3Reply(elements, text(R"(,"defaultserver":"keep.example.net","favoriteservers":["a","b"])")));
    QVERIFY(reply);
    QCOMPARE(addresses(reply.value().servers),
             QStringList({QStringLiteral("keep.example.net"), QStringLiteral("ABC.SERVER"), QStringLiteral("last.example.net")}));
    QCOMPARE(reply.value().servers.last().connectIP(), std::optional<QString>(QStringLiteral("10.9.9.9")));
    QCOMPARE(reply.value().defaultServerAddress, std::optional<QString>(QStringLiteral("keep.example.net")));
    QCOMPARE(reply.value().favoriteServerAddresses, std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b")}));
}

void TestServerRecords::signedInListTopLevel_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<bool>("hasDefault");
    QTest::addColumn<bool>("hasFavourites");

    QTest::newRow("no servers") << QByteArray(R"({"defaultserver":"a"})") << false << false << false;
    QTest::newRow("servers not an array") << QByteArray(R"({"servers":{}})") << false << false << false;
    QTest::newRow("not json") << QByteArray("<html>") << false << false << false;
    QTest::newRow("numeric default") << QByteArray(R"({"servers":[],"defaultserver":7})") << true << false << false;
    QTest::newRow("mixed favourites") << QByteArray(R"({"servers":[],"favoriteservers":["a",1]})") << true << false << false;
    QTest::newRow("both") << QByteArray(R"({"servers":[],"defaultserver":"a","favoriteservers":[]})") << true << true << true;
}

void TestServerRecords::signedInListTopLevel()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, reads);
    QFETCH(bool, hasDefault);
    QFETCH(bool, hasFavourites);
    const auto reply = json::decode<ServerListV3Response>(body);
    QCOMPARE(reply.ok(), reads);
    if (!reads)
        return;
    QCOMPARE(reply.value().defaultServerAddress.has_value(), hasDefault);
    QCOMPARE(reply.value().favoriteServerAddresses.has_value(), hasFavourites);
}

void TestServerRecords::serverConfig_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reads");

    QTest::newRow("complete") << QByteArray(R"({"defaultserver":"a.net","favoriteservers":["b.net"],"mac_appcast":["https://x"]})") << true;
    QTest::newRow("no favourites") << QByteArray(R"({"defaultserver":"a.net"})") << false;
    QTest::newRow("no default") << QByteArray(R"({"favoriteservers":[]})") << false;
    QTest::newRow("favourite of wrong kind") << QByteArray(R"({"defaultserver":"a","favoriteservers":[1]})") << false;
    QTest::newRow("null default") << QByteArray(R"({"defaultserver":null,"favoriteservers":[]})") << false;
}

void TestServerRecords::serverConfig()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, reads);
    const auto config = json::decode<ServerConfig>(body);
    QCOMPARE(config.ok(), reads);
    if (reads)
        QCOMPARE(json::decode<ServerConfig>(QJsonValue(config.value().toJson())).value(), config.value());
}

void TestServerRecords::cacheEntry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QString>("key");

    const QByteArray base = R"("title":"T","address":"a","flag":"f","remoteId":"r")";
    QTest::newRow("both key spellings take wgpubkey")
        << QByteArray("{" + base + R"(,"isDefault":false,"wgpubkey":"A","wireguardPublicKey":"B"})") << true << QStringLiteral("A");
    QTest::newRow("cache key spelling") << QByteArray("{" + base + R"(,"isDefault":true,"wireguardPublicKey":"B"})") << true
                                        << QStringLiteral("B");
    QTest::newRow("wgpubkey of wrong kind falls back")
        << QByteArray("{" + base + R"(,"isDefault":true,"wgpubkey":1,"wireguardPublicKey":"B"})") << true << QStringLiteral("B");
    QTest::newRow("isDefault missing") << QByteArray("{" + base + "}") << false << QString();
    QTest::newRow("api remoteid spelling")
        << QByteArray(R"({"title":"T","address":"a","flag":"f","remoteid":"r","isDefault":false})") << false << QString();
}

void TestServerRecords::cacheEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, reads);
    QFETCH(QString, key);
    const auto server = ServerDescriptor::fromCacheEntry(QJsonDocument::fromJson(entry).object());
    QCOMPARE(server.has_value(), reads);
    if (reads)
        QCOMPARE(server->wireguardPublicKey(), std::optional<QString>(key));
}

void TestServerRecords::cacheFileKeepsAnyText()
{
    const QString awkward = text("quote \" backslash \\ tab \t newline \n nul ") + QChar(0) + text(" bell \x07 del \x7f")
        + QString::fromUtf8(" \xF0\x9F\x98\x80 \xC3\xBC \xE2\x80\xA8") + QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00);
    const ServerDescriptor server(awkward, awkward + QStringLiteral(".net"), awkward, awkward, false, awkward);
    const QByteArray bytes = ServerDescriptor::cacheFileBytes({server, server}, server.address());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.array().size(), 2);
    const QList<ServerDescriptor> read = ServerDescriptor::fromCacheFileBytes(bytes);
    QCOMPARE(read, QList<ServerDescriptor>({server.withIsDefault(true), server.withIsDefault(true)}));
    QVERIFY(ServerDescriptor::cacheFileBytes({}, std::nullopt) == "[]");
}

void TestServerRecords::sortByScalarValuesIsStable()
{
    const auto make = [](const QString& country, const QString& address) {
        return ServerDescriptor(country, address, {}, {}, false);
    };
    // U+1F600 (a surrogate pair) sorts after U+FF21 by scalar value, though not by UTF-16 units.
    QList<ServerDescriptor> list {
        make(QStringLiteral("Ukraine"), QStringLiteral("1")),
        make(QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("2")),
        make(QStringLiteral("US - Atlanta, GA"), QStringLiteral("3")),
        make(QString::fromUtf8("T\xC3\xBCrkiye"), QStringLiteral("4")),
        make(QStringLiteral("Ukraine"), QStringLiteral("5")),
        make(QString(QChar(0xFF21)), QStringLiteral("6")),
        make(QStringLiteral("austria"), QStringLiteral("7")),
        make(QStringLiteral("Tu\u0308rkiye"), QStringLiteral("8")), // decomposed, equal to "Türkiye"
    };
    ServerDescriptor::sortByCountry(list);
    QCOMPARE(addresses(list), QStringList({"4", "8", "3", "1", "5", "7", "6", "2"}));
    QVERIFY(ServerDescriptor::sameText(QString::fromUtf8("T\xC3\xBCrkiye"), QStringLiteral("Tu\u0308rkiye")));
}

void TestServerRecords::serviceFixturesDecode()
{
    QVERIFY2(qEnvironmentVariableIsSet("ORVEL_SOURCE_DIR"), "ctest sets ORVEL_SOURCE_DIR to the source tree");
    const QString folder = qEnvironmentVariable("ORVEL_SOURCE_DIR") + QStringLiteral("/testbed/service/fixtures/serverlists/");
    const auto read = [&](const char* name) {
        QFile file(folder + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto open = json::decode<ServerListResponse>(read("servers-v2.json"));
    QVERIFY(open);
    QCOMPARE(open.value().servers.size(), 20);
    const auto signedIn = json::decode<ServerListV3Response>(read("servers-v3.json"));
    QVERIFY(signedIn);
    // Four of the 26 entries are dropped: an id without spare mode, a bare address, two broken ones.
    QCOMPARE(signedIn.value().servers.size(), 22);
    int spares = 0;
    for (const ServerDescriptor& s : signedIn.value().servers)
        spares += s.spare().has_value();
    QCOMPARE(spares, 4);
    QVERIFY(signedIn.value().defaultServerAddress);
    const auto preferences = json::decode<ServerConfig>(read("networkprefs.json"));
    QVERIFY(preferences);
    QCOMPARE(preferences.value().favoriteServerAddresses.size(), 3);
}

void TestServerRecords::selectedServerInTheKeychain()
{
    platform::InMemoryKeychain store;
    platform::Keychain::setShared(&store);
    KeyChainController::backend = KeychainBackend::platformDefault();
    QVERIFY(!KeyChainController::getSelectedWGServerInfo());
    const ServerDescriptor server(QStringLiteral("Chile"), QStringLiteral("cl.example.net"), QStringLiteral("f"), QStringLiteral("r"),
                                  true, QStringLiteral("K="), QStringLiteral("10.0.0.7"), SpareMode::fallback);
    QVERIFY(KeyChainController::saveSelectedWGServer(server));
    QCOMPARE(KeyChainController::getSelectedWGServerInfo().toOptional(), std::optional<ServerDescriptor>(server));
    platform::Keychain::setShared(nullptr);
}

void TestServerRecords::builtInListHas104Servers()
{
    const QString text = BundledServerList::text();
    QCOMPARE(text.count(QLatin1Char('\n')), 103);
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    const QList<ServerDescriptor> servers = BundledServerList::parse(text);
    QCOMPARE(servers.size(), 104);
    QStringList storedOrder;
    for (const QString& line : text.split(QLatin1Char('\n')))
        storedOrder << line.section(QLatin1Char('|'), 0, 0);
    QStringList parsedOrder;
    QSet<QString> remoteIds;
    for (const ServerDescriptor& s : servers) {
        parsedOrder << s.country();
        remoteIds << s.remoteId();
        QVERIFY(!s.isDefault());
        QVERIFY(!s.connectIP() && !s.spare());
        QVERIFY2(s.wireguardPublicKey() && !json::base64Key32(*s.wireguardPublicKey()), qPrintable(s.country()));
        QVERIFY(s.flag().startsWith(QLatin1String("https://")) && s.flag().contains(QLatin1String("/flags/m/")));
    }
    QCOMPARE(parsedOrder, storedOrder);
    QCOMPARE(remoteIds.size(), 1);
    QCOMPARE(parsedOrder.first(), QStringLiteral("Argentina"));
    QVERIFY(parsedOrder.indexOf(QString::fromUtf8("T\xC3\xBCrkiye")) < parsedOrder.indexOf(QStringLiteral("US - Atlanta, GA")));
    QVERIFY(parsedOrder.indexOf(QStringLiteral("US - Silicon Valley, CA")) < parsedOrder.indexOf(QStringLiteral("Ukraine")));
}

void TestServerRecords::builtInParserRules()
{
    const QString text = QStringLiteral(
        "B|b.net|r|f|K=\n"
        "four|fields|only|here\n"
        "six|a|b|c|d|e\n"
        "blank host|  \t |r|f|k\n"
        "\n\n"
        "  A  |\ta.net |r| f |\n"
        "B|b2.net|r|f|K2=\n");
    const QList<ServerDescriptor> servers = BundledServerList::parse(text);
    QCOMPARE(addresses(servers), QStringList({"a.net", "b.net", "b2.net"}));
    QCOMPARE(servers.first(), ServerDescriptor(QStringLiteral("A"), QStringLiteral("a.net"), QStringLiteral("f"), QStringLiteral("r"), false));
    QCOMPARE(BundledServerList::parse(QStringLiteral("\n") + text + QStringLiteral("\n\n")), servers);
}

void TestServerRecords::placeLookup_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("flagName"); // empty: no place
    QTest::addColumn<QString>("code");     // empty: no code

    QTest::newRow("place and city") << QStringLiteral("Austria - Vienna") << QStringLiteral("Austria") << QStringLiteral("AT");
    QTest::newRow("bare city") << QStringLiteral("Vienna") << QStringLiteral("Austria") << QStringLiteral("AT");
    QTest::newRow("trimmed") << QStringLiteral(" \tGermany ") << QStringLiteral("Germany") << QStringLiteral("DE");
    QTest::newRow("unknown US city by prefix") << QStringLiteral("US - Boston, MA") << QStringLiteral("United_States") << QString();
    QTest::newRow("any UK city") << QStringLiteral("United Kingdom - Leeds") << QStringLiteral("United_Kingdom") << QStringLiteral("UK");
    QTest::newRow("sweden keeps the host label") << QStringLiteral("Sweden") << QStringLiteral("Sweden") << QStringLiteral("SW");
    QTest::newRow("media variant") << QStringLiteral("Italy - Media") << QStringLiteral("Italy") << QStringLiteral("IT");
    QTest::newRow("celesterra") << QStringLiteral("Celesterra") << QStringLiteral("New_Zealand") << QString();
    QTest::newRow("two words") << QStringLiteral("Costa Rica") << QStringLiteral("Costa_Rica") << QStringLiteral("CR");
    QTest::newRow("case matters") << QStringLiteral("austria") << QString() << QString();
    QTest::newRow("unknown word") << QStringLiteral("Atlantis") << QString() << QString();
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QString() << QString();
}

void TestServerRecords::placeLookup()
{
    QFETCH(QString, title);
    QFETCH(QString, flagName);
    QFETCH(QString, code);
    const std::optional<BundledPlaces::Place> place = BundledPlaces::place(title);
    QCOMPARE(place.has_value(), !flagName.isEmpty());
    if (!place)
        return;
    QVERIFY2(place->flag.endsWith(QStringLiteral("/flags/m/%1.png").arg(flagName)), qPrintable(place->flag));
    QCOMPARE(place->countryCode, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

void TestServerRecords::flagAssetName_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("asset"); // empty: none
    QTest::newRow("known flag") << "https://cdn.orvelnet.com/flags/m/Germany.png" << "Flags/Germany";
    QTest::newRow("encoded name") << "https://cdn.example/f/Cote_d%27Ivoire.png" << "Flags/Cote_d'Ivoire";
    QTest::newRow("no extension") << "https://cdn.example/f/Germany" << "Flags/Germany";
    QTest::newRow("trailing slash") << "https://cdn.example/f/Germany/" << "Flags/Germany";
    QTest::newRow("no picture of that name") << "https://cdn.example/f/Atlantis.png" << "";
    QTest::newRow("no path") << "https://cdn.example" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("not a URL") << "https://cdn.example/f/United Kingdom.png" << "";
}

void TestServerRecords::flagAssetName()
{
    QFETCH(QString, flag);
    QFETCH(QString, asset);
    const QSet<QString> catalogue {QStringLiteral("Flags/Germany"), QStringLiteral("Flags/Cote_d'Ivoire")};
    QStringList asked;
    const ServerDescriptor server(QStringLiteral("Somewhere"), QStringLiteral("x.example"), flag, QStringLiteral("1"), false);
    const std::optional<QString> name = server.flagAssetName([&](const QString& candidate) {
        asked << candidate;
        return catalogue.contains(candidate);
    });
    QCOMPARE(name.value_or(QString()), asset);
    // The catalogue is asked only for a name, and always with the prefix.
    for (const QString& candidate : asked)
        QVERIFY(candidate.startsWith(QStringLiteral("Flags/")) && candidate.size() > 6);
    QVERIFY(!server.flagAssetName({}).has_value());
}

QTEST_GUILESS_MAIN(TestServerRecords)
#include "tst_serverrecords.moc"
