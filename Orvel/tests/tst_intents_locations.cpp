#include "intents/LocationQuery.h"

#include "catalogue/ServerManager.h"

#include "support/TestHome.h"

#include <QFile>
#include <QTest>

namespace {
ServerDescriptor server(const QString& title, const QString& address)
{
    return ServerDescriptor(title, address, QStringLiteral("xx"), address, false);
}

// In catalogue order, with accents, capitals and city entries.
QList<ServerDescriptor> catalogue()
{
    return {
        server(QStringLiteral("Austria"), QStringLiteral("at.orvel.test")),
        server(QStringLiteral("Austria - Vienna"), QStringLiteral("at-vie.orvel.test")),
        server(QStringLiteral("CÔTE D'IVOIRE"), QStringLiteral("ci.orvel.test")),
        server(QStringLiteral("Germany"), QStringLiteral("de.orvel.test")),
        server(QStringLiteral("Germany - Berlin"), QStringLiteral("de-ber.orvel.test")),
        server(QStringLiteral("Germany - Frankfurt"), QStringLiteral("de-fra.orvel.test")),
        server(QStringLiteral("Switzerland - Geneva"), QStringLiteral("ch-gva.orvel.test")),
        server(QStringLiteral("Switzerland - Zürich"), QStringLiteral("ch-zrh.orvel.test")),
        server(QStringLiteral("austria - Graz"), QStringLiteral("at-grz.orvel.test")),
    };
}

LocationQuery query()
{
    return LocationQuery([] { return catalogue(); });
}

QStringList ids(const QList<LocationEntity>& entities)
{
    QStringList result;
    for (const LocationEntity& entity : entities)
        result.append(entity.id);
    return result;
}

// Switzerland has only cities: its first one stands for it.
const QStringList kSuggested {QStringLiteral("at.orvel.test"), QStringLiteral("ci.orvel.test"), QStringLiteral("de.orvel.test"),
                              QStringLiteral("ch-gva.orvel.test")};
}

class TestIntentLocations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void spokenName_data();
    void spokenName();
    void suggestionsHoldOneEntryPerCountry();
    void entitiesFor_data();
    void entitiesFor();
    void matching_data();
    void matching();
    void resolve_data();
    void resolve();
    void readsTheCatalogueListOnDisk();
};

void TestIntentLocations::spokenName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("country") << QStringLiteral("Austria") << QStringLiteral("Austria");
    QTest::newRow("city") << QStringLiteral("Austria - Vienna") << QStringLiteral("Austria, Vienna");
    QTest::newRow("every separator") << QStringLiteral("USA - New York - Queens") << QStringLiteral("USA, New York, Queens");
    QTest::newRow("a hyphen without spaces stays") << QStringLiteral("Guinea-Bissau") << QStringLiteral("Guinea-Bissau");
}

void TestIntentLocations::spokenName()
{
    QFETCH(QString, title);
    QFETCH(QString, spoken);
    QCOMPARE(LocationQuery::spokenName(title), spoken);
}

void TestIntentLocations::suggestionsHoldOneEntryPerCountry()
{
    const QList<LocationEntity> suggested = query().suggestedEntities();
    QCOMPARE(ids(suggested), kSuggested);
    QCOMPARE(suggested.at(1), (LocationEntity {QStringLiteral("ci.orvel.test"), QStringLiteral("CÔTE D'IVOIRE")}));
    QCOMPARE(suggested.at(3), (LocationEntity {QStringLiteral("ch-gva.orvel.test"), QStringLiteral("Switzerland, Geneva")}));
}

void TestIntentLocations::entitiesFor_data()
{
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none asked") << QStringList {} << QStringList {};
    QTest::newRow("list order, not asked order")
        << QStringList {QStringLiteral("de-ber.orvel.test"), QStringLiteral("at.orvel.test")}
        << QStringList {QStringLiteral("at.orvel.test"), QStringLiteral("de-ber.orvel.test")};
    QTest::newRow("exact comparison") << QStringList {QStringLiteral("AT.orvel.test"), QStringLiteral("at.orvel.test ")} << QStringList {};
    QTest::newRow("unknown dropped") << QStringList {QStringLiteral("gone.orvel.test"), QStringLiteral("ci.orvel.test")}
                                     << QStringList {QStringLiteral("ci.orvel.test")};
}

void TestIntentLocations::entitiesFor()
{
    QFETCH(QStringList, identifiers);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(query().entitiesFor(identifiers)), expected);
}

void TestIntentLocations::matching_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty gives the suggestions") << QString() << kSuggested;
    QTest::newRow("spaces and tabs give the suggestions") << QStringLiteral(" \t  ") << kSuggested;
    QTest::newRow("a line break is text") << QStringLiteral("\n") << QStringList {};
    QTest::newRow("country with its cities") << QStringLiteral("germany")
                                             << QStringList {QStringLiteral("de.orvel.test"), QStringLiteral("de-ber.orvel.test"),
                                                             QStringLiteral("de-fra.orvel.test")};
    QTest::newRow("trimmed") << QStringLiteral("\t vienna  ") << QStringList {QStringLiteral("at-vie.orvel.test")};
    QTest::newRow("no accents, lower case finds capitals with accents") << QStringLiteral("cote d'ivoire")
                                                                         << QStringList {QStringLiteral("ci.orvel.test")};
    QTest::newRow("accents in the search too") << QStringLiteral("ZÜRICH") << QStringList {QStringLiteral("ch-zrh.orvel.test")};
    QTest::newRow("the stored title with its separator") << QStringLiteral("many - ber") << QStringList {QStringLiteral("de-ber.orvel.test")};
    QTest::newRow("the spoken form is not the title") << QStringLiteral("Germany, Berlin") << QStringList {};
    QTest::newRow("no match") << QStringLiteral("Atlantis") << QStringList {};
}

void TestIntentLocations::matching()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(query().entitiesMatching(search)), expected);
}

void TestIntentLocations::resolve_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // an address, "ambiguous" or "none"
    QTest::newRow("an address") << QStringLiteral("de-fra.orvel.test") << QStringLiteral("de-fra.orvel.test");
    QTest::newRow("a single match") << QStringLiteral("frankfurt") << QStringLiteral("de-fra.orvel.test");
    QTest::newRow("the country over its cities") << QStringLiteral("GERMANY ") << QStringLiteral("de.orvel.test");
    QTest::newRow("a city by its title") << QStringLiteral("germany - berlin") << QStringLiteral("de-ber.orvel.test");
    QTest::newRow("a city by its spoken name") << QStringLiteral("germany, berlin") << QStringLiteral("de-ber.orvel.test");
    QTest::newRow("several and none of them whole") << QStringLiteral("an") << QStringLiteral("ambiguous");
    QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("none");
    QTest::newRow("nothing") << QStringLiteral("Atlantis") << QStringLiteral("none");
}

void TestIntentLocations::resolve()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const LocationQuery::Resolution resolution = query().resolve(text);
    if (expected == QLatin1String("ambiguous")) {
        QVERIFY(std::holds_alternative<LocationQuery::Ambiguous>(resolution));
        QVERIFY(std::get<LocationQuery::Ambiguous>(resolution).candidates.size() > 1);
    } else if (expected == QLatin1String("none")) {
        QVERIFY(std::holds_alternative<LocationQuery::NotFound>(resolution));
    } else {
        QVERIFY(std::holds_alternative<LocationEntity>(resolution));
        QCOMPARE(std::get<LocationEntity>(resolution).id, expected);
    }
}

void TestIntentLocations::readsTheCatalogueListOnDisk()
{
    testbed::TestHome home;
    const LocationQuery stored;
    // Nothing cached: the built-in list, so there is always something to offer.
    const QList<LocationEntity> builtIn = stored.suggestedEntities();
    QVERIFY(!builtIn.isEmpty());

    const QString cache = ServerManager::persistentCacheDirectory() + ServerManager::cacheFileName;
    QVERIFY(ServerManager::writeCache(cache, catalogue(), std::nullopt));
    QCOMPARE(ids(stored.suggestedEntities()), kSuggested);
    // Read afresh on every call.
    QVERIFY(ServerManager::writeCache(cache, {server(QStringLiteral("Norway"), QStringLiteral("no.orvel.test"))}, std::nullopt));
    QCOMPARE(ids(stored.entitiesMatching(QString())), QStringList {QStringLiteral("no.orvel.test")});
}

QTEST_GUILESS_MAIN(TestIntentLocations)
#include "tst_intents_locations.moc"
