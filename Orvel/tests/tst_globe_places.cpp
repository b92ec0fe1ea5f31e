/*
 * Checks how a server is turned into a spot on the globe and how such spots become pins and
 * places. A coordinate comes from the dedicated IP store first, then from the address, the city in
 * the title and the flag's name. The later tests feed the same made-up servers into the pin and
 * place builders, which drop what has no coordinate and merge catalogue servers that share one.
 * Tests keep no state between them and build their own lists, so they can run in any order once
 * the standard paths are in test mode.
 */
#include "world/GlobeGeography.h"
#include "globe/GlobePlace.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

// The flag reaches the lookup as a full address, and the name is cut out of its last part. A test
// server with an empty flag name therefore still has a flag string, one ending in "/.png".
const QString flagBase = QStringLiteral("https://cdn.example.com/flags/");

// The address fills two of the descriptor's arguments, so servers made here never differ between
// the two.
ServerDescriptor server(const QString& address, const QString& title, const QString& flagName)
{
    return ServerDescriptor(title, address, flagBase + flagName + QStringLiteral(".png"), address, false);
}

ServerRow row(const ServerDescriptor& server, bool favourite = false) { return {server, favourite}; }

// Either coordinate can be left out on its own, which lets a test try a half-placed entry. Title
// and flag say Germany whatever the coordinates, so an entry that lands in Paris got there by its
// numbers and not by its name.
DedicatedIP dedicated(const QString& host, std::optional<double> latitude, std::optional<double> longitude,
                      bool pending = false)
{
    return DedicatedIP({.id = host, .title = QStringLiteral("Germany"), .flag = flagBase + QStringLiteral("Germany.png"),
                        .hostname = host, .latitude = latitude, .longitude = longitude, .isPending = pending});
}

// The title cases rely on country() carrying the whole title with its city, since the title is not
// handed over in any other way. With no store given, only the address, title and flag can place
// the server.
std::optional<GlobeCoordinate> coordinateOf(const ServerDescriptor& s, std::span<const DedicatedIP> store = {})
{
    return GlobeGeography::coordinate(s.country(), s.address(), s.flag(), store);
}

// Compares vectors and not angles: the expected angles go through the same conversion as the code
// under test. The three component differences are summed, so together they must stay below 1e-12,
// which leaves room for rounding only.
bool isAt(const GlobeVector& v, double latitude, double longitude)
{
    const GlobeVector target = GlobeVector::fromCoordinate(latitude, longitude);
    return std::abs(v.x - target.x) + std::abs(v.y - target.y) + std::abs(v.z - target.z) < 1e-12;
}

}

class TestGlobePlaces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Dedicated IPs read the user's names for them from the defaults.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Qt Test pairs this with flagName() by the _data suffix and runs that test once for each row.
    // The column names and types must match its QFETCH lines, or the run fails.
    void flagName_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("name");
        QTest::newRow("address") << "https://cdn.example.com/flags/United_Kingdom.png" << "United_Kingdom";
        QTest::newRow("relative") << "United_Kingdom.png" << "United_Kingdom";
        QTest::newRow("no extension") << "https://cdn.example.com/flags/France" << "France";
        QTest::newRow("brackets and apostrophe") << "https://x.example/f/Cote_d'Ivoire.png" << "Cote_d'Ivoire";
        // The name is compared after decoding: %28 and %29 come back as the two brackets.
        QTest::newRow("percent-encoded") << "https://x.example/f/Burma_%28Myanmar%29.png" << "Burma_(Myanmar)";
        QTest::newRow("query ignored") << "https://x.example/f/Japan.svg?v=2" << "Japan";
        QTest::newRow("empty") << "" << "";
        // A raw space is not accepted in place of an encoded one, so the result is an empty name
        // and not "United Kingdom".
        QTest::newRow("not a URL") << "https://x.example/f/United Kingdom.png" << "";
    }
    void flagName()
    {
        QFETCH(QString, flag);
        QFETCH(QString, name);
        QCOMPARE(GlobeGeography::flagName(flag), name);
    }

    // Rows that test one rule give the others nothing to match, often with a flag such as
    // "Nowhere" or an empty title. A hit then proves the rule itself, and a miss proves that no
    // later rule stepped in.
    void coordinateSources_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("flagName");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("alias") << "msk.example.net" << "Russia" << "Russia" << true << 55.76 << 37.62;
        QTest::newRow("alias ignores case") << "LosAngeles.example.net" << "" << "" << true << 34.05 << -118.24;
        // The empty parts before the first name are skipped, so "..spb.example.net" is looked up
        // as "spb".
        QTest::newRow("alias through leading dots") << "..spb.example.net" << "" << "" << true << 59.93 << 30.36;
        QTest::newRow("numbered name") << "london3.server" << "Somewhere - Elsewhere" << "Nowhere" << true << 51.55 << -0.75;
        // The two escapes are the Arabic-Indic digits 3 and 1, so stripping ASCII digits alone
        // would leave "paris" unfound. The upper-case ending shows that the suffix is matched
        // without regard to case.
        QTest::newRow("numbered name, Unicode digits") << QString::fromUtf8("paris\u0663\u0661.SERVER") << "" << "" << true
                                                       << 48.86 << 2.35;
        // The label is the one that placed London above, and only the ending differs.
        QTest::newRow("numbered name needs .server") << "london3.example.net" << "" << "Nowhere" << false << 0.0 << 0.0;
        // New York is known as a title city, as the next row shows with the same address, but the
        // numbered-name rule does not take it from the address. The title's bare "United States"
        // does not help either, because the country is found by the flag's name.
        QTest::newRow("numbered name is no alias") << "newyork1.server" << "United States" << "Nowhere" << false << 0.0 << 0.0;
        QTest::newRow("title city") << "newyork1.server" << "United States - New York, NY" << "United_States" << true
                                    << 40.71 << -74.01;
        // The city is what follows the dash up to the comma, with spaces and tabs removed from
        // both ends: " \t Paris \t" becomes "Paris".
        QTest::newRow("title city trimmed") << "x1.example.net" << QString::fromUtf8("France - \t Paris \t,Île") << "France"
                                            << true << 48.86 << 2.35;
        QTest::newRow("title city with flag") << "x2.example.net" << "Switzerland - Media" << "Switzerland" << true << 46.20
                                              << 6.15;
        // Cutting at the first comma leaves an empty city, so the flag decides and gives the
        // country's own point, far from the New York one above.
        QTest::newRow("title without city falls to country") << "x3.example.net" << "United States - ,," << "United_States"
                                                             << true << 39.10 << -94.58;
        QTest::newRow("country") << "x4.example.net" << "Austria" << "Austria" << true << 48.21 << 16.37;
        // Unlike addresses, flag names must match in case. The correctly written title does not
        // make up for it.
        QTest::newRow("country is case-sensitive") << "x5.example.net" << "Austria" << "austria" << false << 0.0 << 0.0;
        QTest::newRow("nothing") << "x6.example.net" << "Atlantis - Poseidonia" << "Atlantis" << false << 0.0 << 0.0;
        QTest::newRow("empty") << "" << "" << "" << false << 0.0 << 0.0;
    }
    void coordinateSources()
    {
        QFETCH(QString, address);
        QFETCH(QString, title);
        QFETCH(QString, flagName);
        QFETCH(bool, found);
        const auto coordinate = coordinateOf(server(address, title, flagName));
        QCOMPARE(coordinate.has_value(), found);
        // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only
        // with a value. The zeros in the rows that expect no match are fillers and are not
        // compared.
        if (found) {
            QFETCH(double, latitude);
            QFETCH(double, longitude);
            QCOMPARE(*coordinate, (GlobeCoordinate{latitude, longitude}));
        }
    }

    void dedicatedStoreComesFirst()
    {
        const ServerDescriptor london = server("london3.server", "UK - London", "United_Kingdom");
        // The first entry belongs to another host and is passed over; the second matches although
        // its case differs. The result is 10, 20 and not the 51.55, -0.75 that the address alone
        // would give.
        const QList<DedicatedIP> store{dedicated("other.server", 1, 1), dedicated("LONDON3.server", 10, 20)};
        QCOMPARE(*coordinateOf(london, store), (GlobeCoordinate{10, 20}));

        // The first ready entry for the host decides: without coordinates it places nothing and the
        // later rules apply; a pending entry is passed over.
        const QList<DedicatedIP> noCoordinates{dedicated("london3.server", std::nullopt, 20), dedicated("london3.server", 10, 20)};
        QCOMPARE(*coordinateOf(london, noCoordinates), (GlobeCoordinate{51.55, -0.75}));
        const QList<DedicatedIP> pendingFirst{dedicated("london3.server", 5, 5, true), dedicated("london3.server", 10, 20)};
        QCOMPARE(*coordinateOf(london, pendingFirst), (GlobeCoordinate{10, 20}));
        // An empty address asks no dedicated IP.
        const QList<DedicatedIP> emptyHost{dedicated("", 10, 20)};
        // The entry's host equals the server's empty address, so a plain comparison would place
        // the server at 10, 20. The unknown flag leaves no other source.
        QVERIFY(!coordinateOf(server("", "", "Atlantis"), emptyHost));
    }

    void dedicatedPinsSkipPendingAndUnplaced()
    {
        // Of the five entries, "b" is pending, "c" lacks a latitude and "d" a longitude. The two
        // left keep their input order.
        const QList<DedicatedIP> entries{dedicated("a.example", 50, 8), dedicated("b.example", 1, 2, true),
                                            dedicated("c.example", std::nullopt, 2), dedicated("d.example", 3, std::nullopt),
                                            dedicated("e.example", -10, 100)};
        const auto pins = GlobePlaces::pins(entries);
        QCOMPARE(pins.size(), 2);
        QCOMPARE(pins[0].server.address(), QString("a.example"));
        QVERIFY(pins[0].isDedicated && !pins[0].isFavorite);
        QVERIFY(isAt(pins[0].place, 50, 8));
        QCOMPARE(pins[1].server.address(), QString("e.example"));
    }

    void pinsPutFavouritesFirstAndOnePerPosition()
    {
        const QList<ServerDescriptor> servers{server("paris1.example", "France - Paris", "France"),
                                         server("paris2.example", "France - Paris", "France"),
                                         server("vienna.example", "Austria - Vienna", "Austria"),
                                         server("vienne.example", "Austria - Vienne", "Austria"),
                                         server("nowhere.example", "Atlantis", "Atlantis"),
                                         server("berlin.example", "Germany", "Germany")};
        // These are the very coordinates that the Germany flag gives berlin.example, so the two
        // pins coincide and the expected list shows that both are kept.
        const QList<DedicatedIP> entries{dedicated("mine.example", 52.52, 13.40)};
        // Because favourites are placed first, paris2 claims Paris and paris1 is the one dropped,
        // although it comes earlier in the catalogue. The server in Atlantis has no coordinate and
        // gets no pin.
        const auto pins = GlobePlaces::pins(servers, {"paris2.example", "berlin.example"}, entries, {});
        QStringList addresses;
        for (const ServerPin& pin : pins)
            addresses.append(pin.server.address());
        // Favourites in their order, then the rest; "vienne" shares Vienna's coordinates, and the
        // dedicated IP in Berlin takes no part in the position check.
        QCOMPARE(addresses, QStringList({"mine.example", "paris2.example", "berlin.example", "vienna.example"}));
        QVERIFY(pins[1].isFavorite && pins[2].isFavorite && !pins[3].isFavorite);
        QVERIFY(!pins[1].isDedicated);
        QVERIFY(isAt(pins[2].place, 52.52, 13.40));
    }

    void placesGroupServersAtOneSpot()
    {
        const ServerRow parisA = row(server("paris1.example", "France - Paris", "France"));
        const ServerRow parisB = row(server("paris2.example", "France - Paris", "France"), true);
        const ServerRow vienna = row(server("vienna.example", "Austria - Vienna", "Austria"));
        const ServerRow nowhere = row(server("nowhere.example", "Atlantis", "Atlantis"));
        // The favourite stands last on purpose: it must still come first in the result and
        // represent Paris in place of parisA.
        const QList<ServerRow> rows{parisA, vienna, nowhere, parisB};
        const auto places = GlobePlaces::places(rows, {});

        QCOMPARE(places.size(), 2);
        const GlobePlace& paris = places[0];
        QVERIFY(paris.pin.isFavorite);
        QCOMPARE(paris.row, parisB);
        QCOMPARE(paris.addresses, QSet<QString>({"paris1.example", "paris2.example"}));
        QCOMPARE(places[1].row, vienna);
        QCOMPARE(places[1].addresses, QSet<QString>({"vienna.example"}));

        // A place's id is the address of the row that represents it, so asking for the merged
        // paris1 returns the place named paris2.
        QCOMPARE(GlobePlaces::place("paris1.example", places)->id(), QString("paris2.example"));
        QCOMPARE(GlobePlaces::place("paris2.example", places)->id(), QString("paris2.example"));
        QVERIFY(!GlobePlaces::place("nowhere.example", places));
        // This lookup compares addresses exactly, unlike the match between a server and a
        // dedicated IP's host.
        QVERIFY(!GlobePlaces::place("PARIS1.example", places));
    }

    void placeLookupPrefersIdentity()
    {
        // Both places list "b.example", and the first lacks its own address. Looking up
        // "b.example" must pass over the earlier member match in favour of the place whose id it
        // is, and "a.example" can be found by id alone.
        GlobePlace first{{}, row(server("a.example", "", "")), {"b.example"}};
        GlobePlace second{{}, row(server("b.example", "", "")), {"b.example"}};
        const QList<GlobePlace> places{first, second};
        QCOMPARE(GlobePlaces::place("b.example", places), second);
        QCOMPARE(GlobePlaces::place("a.example", places), first);
    }

    void dedicatedPlaces()
    {
        const DedicatedIP ready = dedicated("mine.example", 48.86, 2.35);
        const DedicatedIP pending = dedicated("pending.example", 1, 1, true);
        // A catalogue server whose address is the dedicated IP's host name, ignoring case.
        const ServerRow same = row(server("MINE.example", "France - Lille", "France"));
        const ServerRow paris = row(server("paris.example", "France - Paris", "France"));
        const QList<ServerRow> rows{same, paris};
        // The pending entry gives no place. "same" takes 48.86, 2.35 from the dedicated IP and
        // "paris" reaches the same numbers through its title, so the two catalogue servers merge
        // into one place beside the dedicated one.
        const auto places = GlobePlaces::places(rows, QList<DedicatedIP>{ready, pending});

        QCOMPARE(places.size(), 2);
        QVERIFY(places[0].pin.isDedicated);
        QCOMPARE(places[0].row, row(ready.descriptor()));
        // Address sets keep each server's own spelling, so "MINE.example" is not counted here
        // although it names the same host.
        QCOMPARE(places[0].addresses, QSet<QString>({"mine.example"}));
        // The catalogue server stands at the dedicated IP's spot, in Paris, not in Lille; it holds its
        // own pin there beside the dedicated one, and the Paris server joins it.
        QCOMPARE(places[1].row, same);
        QVERIFY(isAt(places[1].pin.place, 48.86, 2.35));
        QCOMPARE(places[1].addresses, QSet<QString>({"MINE.example", "paris.example"}));
        QCOMPARE(GlobePlaces::place("paris.example", places), places[1]);
    }

    void dedicatedRowWinsForItsAddress()
    {
        const DedicatedIP ready = dedicated("shared.example", 10, 10);
        // Here the address equals the host name letter for letter, unlike "MINE.example" in the
        // test above, which kept its own row.
        const ServerRow catalogue = row(server("shared.example", "Austria - Vienna", "Austria"), true);
        const auto places = GlobePlaces::places(QList<ServerRow>{catalogue}, QList<DedicatedIP>{ready}, {});
        QCOMPARE(places.size(), 2);
        // The catalogue pin's row is looked up by address, and the dedicated IP's row came first.
        QCOMPARE(places[1].row, row(ready.descriptor()));
        // The pin keeps the favourite mark of the catalogue server, while the row beside it is the
        // dedicated one and has none. Within one place the two marks can therefore differ.
        QVERIFY(places[1].pin.isFavorite);
        QCOMPARE(places[1].addresses, QSet<QString>({"shared.example"}));
    }

    void placesEqualByRowAndAddresses()
    {
        const ServerRow r = row(server("a.example", "France", "France"));
        const GlobePlace a{{r.server, GlobeVector(1, 0, 0), false, false}, r, {"a.example"}};
        GlobePlace b = a;
        // The pin takes no part in equality, so comparing two lists of places does not reveal that
        // a spot has moved.
        b.pin.place = GlobeVector(0, 1, 0);
        QCOMPARE(a, b);
        b.row.isFavourite = true;
        QVERIFY(!(a == b));
        // Restoring the copy first makes the added address the only difference.
        b = a;
        b.addresses.insert("c.example");
        QVERIFY(!(a == b));
    }

    // Places hold the catalogue's records whole: servers that share title, flag and address but not
    // their key or connect address are other places, and a place keeps the row's key.
    void placesKeepWholeRecords()
    {
        const ServerDescriptor plain("France - Paris", "paris.example", flagBase + "France.png", "paris.example", false,
                                     QStringLiteral("key-one"));
        const ServerDescriptor rekeyed("France - Paris", "paris.example", flagBase + "France.png", "paris.example", false,
                                       QStringLiteral("key-two"));
        const ServerDescriptor moved("France - Paris", "paris.example", flagBase + "France.png", "paris.example", false,
                                     QStringLiteral("key-one"), QStringLiteral("10.0.0.7"));
        // Each server gets a list of its own, because servers at one position would be merged into
        // a single place and could not be compared.
        const auto first = GlobePlaces::places(QList<ServerRow>{row(plain)}, {});
        const auto second = GlobePlaces::places(QList<ServerRow>{row(rekeyed)}, {});
        const auto third = GlobePlaces::places(QList<ServerRow>{row(moved)}, {});
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].row.server.wireguardPublicKey(), QString("key-one"));
        QCOMPARE(first[0].pin.server, plain);
        // Since equality looks at rows and addresses, and the addresses are the same here, the key
        // alone must make the rows differ; in the next line it is the connect address.
        QVERIFY(first != second);
        QVERIFY(first != third);

        // Built without the helper, so that the id differs from the host name and a key is set.
        // The key must pass through descriptor() into the place's row.
        const DedicatedIP mine = DedicatedIP({.id = "7", .title = "Germany", .flag = flagBase + "Germany.png",
                                              .hostname = "mine.example", .wireguardPublicKey = "k", .latitude = 50,
                                              .longitude = 8});
        const auto dedicatedPlaces = GlobePlaces::places({}, QList<DedicatedIP>{mine});
        QCOMPARE(dedicatedPlaces.size(), 1);
        QCOMPARE(dedicatedPlaces[0].row.server, mine.descriptor());
        QCOMPARE(dedicatedPlaces[0].row.server.wireguardPublicKey(), QString("k"));
    }

    void emptyInputsGiveNoPlaces()
    {
        const auto places = GlobePlaces::places({}, {});
        QVERIFY(places.isEmpty());
        QVERIFY(!GlobePlaces::place("a.example", places));
    }
};

// A main without a GUI is enough, as nothing here paints or opens a window. The include after it
// brings in the meta-object code that a Q_OBJECT class declared in a source file needs.
QTEST_GUILESS_MAIN(TestGlobePlaces)
#include "tst_globe_places.moc"
