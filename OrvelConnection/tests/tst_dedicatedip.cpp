// Dedicated-IP records: reading reply entries and the whole array, the stored form, the names
// shown for an entry (with the user's own names), flags, expiry and name reconciling.
#include "catalogue/BundledServerList.h"
#include "catalogue/DedicatedIP.h"
#include "catalogue/DedicatedIPNames.h"

#include "platform/UserDefaults.h"
#include "testbed/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

DedicatedIP activeEntry(const QString& id = QStringLiteral("1"))
{
    return DedicatedIP({.id = id,
                        .title = QStringLiteral("France - Paris"),
                        .countryCode = QStringLiteral("FR"),
                        .hostname = QStringLiteral("fr1.example"),
                        .ip = QStringLiteral("192.0.2.1"),
                        .wireguardPublicKey = QStringLiteral("key")});
}

// Copies the fields, lets the caller change them and builds a new entry, leaving the given one as
// it was. Going through the constructor matters: its clean-up of values, such as the trimming of
// the connect IP, applies to the changed fields too.
DedicatedIP with(const DedicatedIP& entry, const std::function<void(DedicatedIP::Fields&)>& change)
{
    DedicatedIP::Fields fields = entry.fields();
    change(fields);
    return DedicatedIP(fields);
}

} // namespace

// The names the user gives are held in process-wide settings, so each test gets its own settings
// file in its own home directory. Names set by one test or data row can't reach the next.
class TestDedicatedIP : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsReplyEntries_data();
    void readsReplyEntries();
    void readsCoordinatesAndConnectIP_data();
    void readsCoordinatesAndConnectIP();
    void listKeepsGoodEntriesAndDropsRepeats();
    void storedFormRoundTripsAndIsStrict();
    void unencodableCoordinates();
    void connectIPIsNormalisedEverywhere();
    void names_data();
    void names();
    void flagURL_data();
    void flagURL();
    void placeParts();
    void endDate();
    void descriptorAndServerView();
    void worksOnlyOverWireGuard();
    void reconcileKeepsRecentDifferingNames();
    void namesStore();

private:
    // The settings file lies inside this directory, so the directory has to outlive the settings
    // object.
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::UserDefaults> m_defaults;
};

// Builds the home first, then the settings file in it, and last points DedicatedIPNames at that
// file.
void TestDedicatedIP::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                          m_home->path() + QStringLiteral("/defaults.json"), false);
    // The function handed over holds a bare pointer to the settings object and doesn't keep it
    // alive. It is valid only until cleanup() takes it back.
    platform::UserDefaults* defaults = m_defaults.get();
    DedicatedIPNames::setDefaults([defaults]() -> platform::UserDefaults& { return *defaults; });
}

// Undoes init() in reverse: first the function that points at the settings, then the settings,
// then the directory with their file. The locale is put back here and not in the test that changes
// it, because this also runs when that test stops at a failed check.
void TestDedicatedIP::cleanup()
{
    DedicatedIPNames::setDefaults({});
    m_defaults.reset();
    m_home.reset();
    QLocale::setDefault(QLocale::c());
}

// Each row is one reply entry as JSON and what must be read from it. For a refused entry only
// "accepted" counts, and the other columns stay at their defaults.
void TestDedicatedIP::readsReplyEntries_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<bool>("changingIP");
    QTest::addColumn<bool>("trial");

    // The trailing flags stand in the order pending, ending, changing IP, trial and default to
    // false, so a row states only what differs from a plain active entry.
    const auto row = [](const char* name, const char* json, bool accepted, const char* id = "", bool pending = false,
                        bool ending = false, bool changing = false, bool trial = false) {
        QTest::newRow(name) << QByteArray(json) << accepted << QString::fromLatin1(id) << pending << ending << changing
                            << trial;
    };
    // Id and title are enough for a pending entry. The row after it shows that an active one is
    // refused without a host and a key.
    row("pending in any capitals", R"({"id":"p1","title":"Spain","status":"PeNdInG"})", true, "p1", true);
    row("active without host and key", R"({"id":"p1","title":"Spain","status":"active"})", false);
    row("numeric id", R"({"id":42,"title":"Spain","status":"pending"})", true, "42", true);
    // This number is 2^53 + 1, which a double can't hold: read as a double it would become
    // 9007199254740992 and name another entry. The id has to be read as an integer.
    row("large numeric id", R"({"id":9007199254740993,"title":"Spain","status":"pending"})", true,
        "9007199254740993", true);
    row("boolean id", R"({"id":true,"title":"Spain","status":"pending"})", false);
    // The id is trimmed, which leaves nothing here, and an empty id is refused. In the "active"
    // row the same trimming turns " 7 " into "7".
    row("blank id", R"({"id":"  ","title":"Spain","status":"pending"})", false);
    row("no title", R"({"id":"1","status":"pending"})", false);
    row("numeric title", R"({"id":"1","title":7,"status":"pending"})", false);
    row("active", R"({"id":" 7 ","title":"Spain","status":"active","hostname":"es.example","wgpubkey":"k"})", true,
        "7");
    // A missing status is not taken as active, even with host and key present.
    row("no status", R"({"id":"7","title":"Spain","hostname":"es.example","wgpubkey":"k"})", false);
    row("unknown status", R"({"id":"7","title":"Spain","status":"closed","hostname":"es.example","wgpubkey":"k"})",
        false);
    // Here the status itself says that the IP is changing. In the next row the status is needed
    // for "ending", so the change comes from a field of its own, and both flags must be set.
    row("ip change pending",
        R"({"id":"7","title":"Spain","status":"ip_change_pending","hostname":"es.example","wgpubkey":"k"})", true, "7",
        false, false, true);
    row("ending with an ip change",
        R"({"id":"7","title":"Spain","status":"Ending","ip_change_pending":true,"hostname":"h","wgpubkey":"k"})", true,
        "7", false, true, true);
    row("ip change as the number 1",
        R"({"id":"7","title":"Spain","status":"active","ip_change_pending":1,"hostname":"h","wgpubkey":"k"})", true, "7",
        false, false, true);
    row("trial as 1", R"({"id":"7","title":"Spain","status":"pending","trial":1})", true, "7", true, false, false, true);
    // For the trial flag the number 1 counts as true, but the text "true" and the number 2 do not.
    // Such a value doesn't spoil the entry: it is accepted with the flag off.
    row("trial as a text", R"({"id":"7","title":"Spain","status":"pending","trial":"true"})", true, "7", true);
    row("trial as 2", R"({"id":"7","title":"Spain","status":"pending","trial":2})", true, "7", true);
}

// Reads the row's JSON through fromReply(). A refused entry has no value, so the test must return
// before it looks at the fields.
void TestDedicatedIP::readsReplyEntries()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const std::optional<DedicatedIP> entry = DedicatedIP::fromReply(QJsonDocument::fromJson(json).object());
    QCOMPARE(entry.has_value(), accepted);
    if (!accepted)
        return;
    QTEST(entry->id(), "id");
    QTEST(entry->isPending(), "pending");
    QTEST(entry->isEnding(), "ending");
    QTEST(entry->isChangingIP(), "changingIP");
    QTEST(entry->isTrial(), "trial");
    // No row sends these three, so they must be off.
    QVERIFY(!entry->isUltra() && !entry->isShared() && !entry->isPaused());
    // A pending entry has no server yet. Nothing may be filled in for the fields that describe
    // one.
    if (entry->isPending()) {
        QVERIFY(entry->hostname().isEmpty() && entry->ip().isEmpty());
        QVERIFY(!entry->wireguardPublicKey() && !entry->latitude() && !entry->expires());
    }
}

// "extra" is a piece of JSON text that the test pastes into an otherwise good entry. Latitude and
// longitude count only as a pair: if either is missing or bad, neither is kept.
void TestDedicatedIP::readsCoordinatesAndConnectIP_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("hasCoordinates");
    QTest::addColumn<QString>("connectIP");

    QTest::newRow("numbers") << QByteArray(R"("lat":48.2,"lon":16.37)") << true << QString();
    // A number sent as text is accepted, with blanks around it, so " 16.37 " reads as 16.37.
    QTest::newRow("longitude as text") << QByteArray(R"("lat":48.2,"lon":" 16.37 ")") << true << QString();
    // Latitude must lie within 90 degrees of zero and longitude within 180. The limits themselves
    // are allowed, as -90 and -180 show in the next row, while 95 and 180.5 are out.
    QTest::newRow("latitude 95") << QByteArray(R"("lat":95,"lon":16)") << false << QString();
    QTest::newRow("longitude -180") << QByteArray(R"("lat":-90,"lon":-180)") << true << QString();
    QTest::newRow("longitude 180.5") << QByteArray(R"("lat":0,"lon":180.5)") << false << QString();
    QTest::newRow("no longitude") << QByteArray(R"("lat":48.2)") << false << QString();
    // true must not be read as the number 1, although 1 would be within the range.
    QTest::newRow("boolean latitude") << QByteArray(R"("lat":true,"lon":1)") << false << QString();
    QTest::newRow("word latitude") << QByteArray(R"("lat":"north","lon":1)") << false << QString();
    // Text that a number parser may accept as a double, so being parsed is not enough: the value
    // must also be a real position.
    QTest::newRow("nan as text") << QByteArray(R"("lat":"nan","lon":1)") << false << QString();
    QTest::newRow("connect ip with blanks") << QByteArray(R"("connect_ip":" 198.51.100.4 ")") << false
                                            << QStringLiteral("198.51.100.4");
    QTest::newRow("connect ip a host name") << QByteArray(R"("connect_ip":"edge.example")") << false << QString();
    // Blanks around the IP are trimmed, but a line break at the end makes it invalid. In the raw
    // string the \n is a JSON escape, so the parsed value holds a real line break. A plain trim of
    // all white space would let this one through.
    QTest::newRow("connect ip with a line break") << QByteArray(R"("connect_ip":"198.51.100.4\n")") << false << QString();
}

void TestDedicatedIP::readsCoordinatesAndConnectIP()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, hasCoordinates);
    QFETCH(QString, connectIP);
    // The base entry ends in a comma, so the pasted piece and the closing brace complete the
    // object.
    const QByteArray json = R"({"id":"1","title":"Austria","status":"active","hostname":"h","wgpubkey":"k",)" + extra + "}";
    const std::optional<DedicatedIP> entry = DedicatedIP::fromReply(QJsonDocument::fromJson(json).object());
    // Bad coordinates or a bad connect IP cost only those fields; the entry itself is still
    // accepted.
    QVERIFY(entry);
    QCOMPARE(entry->latitude().has_value(), hasCoordinates);
    QCOMPARE(entry->longitude().has_value(), hasCoordinates);
    // A missing connect IP is compared as an empty text, which is what the rows without one
    // expect.
    QCOMPARE(entry->connectIP().value_or(QString()), connectIP);
}

// Of the eight elements four remain. The text is no object, "bad" lacks host and key, the second
// "a" repeats an id, and "b" repeats the host of the first entry once capitals are ignored. "p1"
// and "p2" both stay: neither has a host, and two empty hosts are not a repeat.
void TestDedicatedIP::listKeepsGoodEntriesAndDropsRepeats()
{
    const QJsonValue array = QJsonDocument::fromJson(R"([
        "not an object",
        {"id":"a","title":"Spain","status":"active","hostname":"ES.example","wgpubkey":"k"},
        {"id":"bad","title":"Spain","status":"active"},
        {"id":"a","title":"Italy","status":"pending"},
        {"id":"b","title":"Spain","status":"active","hostname":"es.EXAMPLE","wgpubkey":"k2"},
        {"id":"p1","title":"Spain","status":"pending"},
        {"id":"p2","title":"Spain","status":"pending"},
        {"id":"c","title":"Chile","status":"active","hostname":"cl.example","wgpubkey":"k3"}
    ])").array();
    const std::optional<QList<DedicatedIP>> list = DedicatedIP::list(array);
    QVERIFY(list);
    QStringList ids;
    for (const DedicatedIP& entry : *list)
        ids << entry.id();
    QCOMPARE(ids, (QStringList {"a", "p1", "p2", "c"}));
    // The first of two entries with the same id wins, so "a" is the one from Spain and not the
    // later one from Italy.
    QCOMPARE(list->first().title(), QStringLiteral("Spain"));

    // A value that is not an array gives no list at all, and the text "[]" is no array either. An
    // empty array gives an empty list, so callers can tell an unreadable reply from a user who has
    // no entries.
    QVERIFY(!DedicatedIP::list(QJsonValue()));
    QVERIFY(!DedicatedIP::list(QJsonValue(QStringLiteral("[]"))));
    QCOMPARE(DedicatedIP::list(QJsonArray()).value().size(), 0);
}

void TestDedicatedIP::storedFormRoundTripsAndIsStrict()
{
    // Nearly every field differs from its default, so one that was lost on the way to JSON and
    // back would show up in the comparison.
    const DedicatedIP full({.id = QStringLiteral("ultra-9"),
                            .title = QStringLiteral("Japan - Tokyo"),
                            .countryCode = QStringLiteral("JP"),
                            .flag = QStringLiteral("https://flags.example/jp.png"),
                            .hostname = QStringLiteral("jp9.example"),
                            .ip = QStringLiteral("203.0.113.9"),
                            .connectIP = QStringLiteral("203.0.113.10"),
                            .wireguardPublicKey = QStringLiteral("pub"),
                            .latitude = 35.68,
                            .longitude = 139.69,
                            .isEnding = true,
                            .expires = QStringLiteral("2027-01-02"),
                            .isPending = false,
                            .isTrial = true,
                            .isChangingIP = true,
                            .isUltra = true,
                            .isPaused = true,
                            .isShared = true,
                            .ownerName = QStringLiteral("Olivia"),
                            .serverName = QStringLiteral("Tokyo box")});
    const QByteArray bytes = full.encoded().value();
    QCOMPARE(json::decode<DedicatedIP>(bytes).value(), full);

    // Optional fields without a value are left out of the stored object, not written as null.
    // Texts and flags are written even when empty or false.
    const DedicatedIP minimal({.id = QStringLiteral("1"), .title = QStringLiteral("Spain")});
    const QJsonObject written = minimal.toJson();
    // QJsonObject returns its keys sorted, so the expected order is alphabetical and says nothing
    // about the order of writing.
    QCOMPARE(written.keys(), (QStringList {"flag", "hostname", "id", "ip", "isChangingIP", "isEnding", "isPaused",
                                           "isPending", "isShared", "isTrial", "isUltra", "title"}));
    QCOMPARE(json::decode<DedicatedIP>(QJsonValue(written)).value(), minimal);

    // The six later flags may be missing; the rest is required and every present key must have its kind.
    QJsonObject noFlags = written;
    for (const char* key : {"isPending", "isTrial", "isChangingIP", "isUltra", "isPaused", "isShared"})
        noFlags.remove(QLatin1String(key));
    QCOMPARE(json::decode<DedicatedIP>(QJsonValue(noFlags)).value(), minimal);
    // isEnding is in this list and not among the six above: without it the entry can't be read
    // back.
    for (const char* key : {"id", "title", "flag", "hostname", "ip", "isEnding"}) {
        QJsonObject missing = written;
        missing.remove(QLatin1String(key));
        QVERIFY2(!json::decode<DedicatedIP>(QJsonValue(missing)), key);
    }
    // A flag that is present must be a boolean. Text in its place fails the whole decode and
    // doesn't fall back to false.
    QJsonObject wrongKind = written;
    wrongKind.insert(QStringLiteral("isPending"), QStringLiteral("yes"));
    QVERIFY(!json::decode<DedicatedIP>(QJsonValue(wrongKind)));
    // Starts again from the good object, so that latitude is the only wrong value. The stored form
    // is stricter than a reply, where a number sent as text is accepted.
    wrongKind = written;
    wrongKind.insert(QStringLiteral("latitude"), QStringLiteral("48.2"));
    QVERIFY(!json::decode<DedicatedIP>(QJsonValue(wrongKind)));
}

// JSON has no form for NaN. Reading a reply drops such a coordinate, but the constructor keeps it,
// so encoding has to refuse it. One such entry makes the whole list fail, so a caller gets no list
// with a gap in it.
void TestDedicatedIP::unencodableCoordinates()
{
    const DedicatedIP entry = with(activeEntry(), [](DedicatedIP::Fields& f) {
        f.latitude = std::numeric_limits<double>::quiet_NaN();
        f.longitude = 1;
    });
    QVERIFY(!entry.isEncodable());
    QVERIFY(!entry.encoded());
    QVERIFY(!DedicatedIP::encoded(QList<DedicatedIP> {activeEntry(), entry}));
    QVERIFY(DedicatedIP::encoded(QList<DedicatedIP> {activeEntry()}));
}

// The same rule for the connect IP holds whether an entry is built from fields or read back from
// storage: spaces and tabs around it are trimmed, and what is not a full IP is dropped.
void TestDedicatedIP::connectIPIsNormalisedEverywhere()
{
    const DedicatedIP built = with(activeEntry(), [](DedicatedIP::Fields& f) { f.connectIP = QStringLiteral("\t10.1.2.3 "); });
    QCOMPARE(built.connectIP(), QStringLiteral("10.1.2.3"));
    // Three parts are not a full address, so the entry is built without a connect IP.
    QVERIFY(!with(activeEntry(), [](DedicatedIP::Fields& f) { f.connectIP = QStringLiteral("10.1.2"); }).connectIP());

    QJsonObject stored = activeEntry().toJson();
    stored.insert(QStringLiteral("connectIP"), QStringLiteral(" 10.9.8.7"));
    QCOMPARE(json::decode<DedicatedIP>(QJsonValue(stored)).value().connectIP(), QStringLiteral("10.9.8.7"));
    // A host name in the stored form removes only the connect IP. The entry still decodes, unlike
    // one with a value of the wrong kind.
    stored.insert(QStringLiteral("connectIP"), QStringLiteral("host.example"));
    QVERIFY(!json::decode<DedicatedIP>(QJsonValue(stored)).value().connectIP());
}

// The display name is chosen in this order: for an entry that isn't shared, the user's own name;
// then the name the service holds; then the default name. The default name is the country code
// plus the IP, or the title if no code can be found.
void TestDedicatedIP::names_data()
{
    QTest::addColumn<DedicatedIP>("entry");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("displayName");

    const DedicatedIP active = activeEntry();
    // Keeps the IP of the active entry, so the "pending" row proves that the IP is left out
    // because of the state and not because it is missing.
    const DedicatedIP pending = with(active, [](DedicatedIP::Fields& f) { f.isPending = true; });
    // Without a code, the title is looked up among the built-in places. "Atlantis" is not there,
    // so its title is shown without the IP, while "Vienna" below gives AT and is named like an
    // entry with its own code.
    const DedicatedIP noCode = with(active, [](DedicatedIP::Fields& f) {
        f.countryCode.reset();
        f.title = QStringLiteral("Atlantis");
    });
    const DedicatedIP builtInPlace = with(noCode, [](DedicatedIP::Fields& f) { f.title = QStringLiteral("Vienna"); });
    const DedicatedIP named = with(active, [](DedicatedIP::Fields& f) { f.serverName = QStringLiteral("Home"); });
    const DedicatedIP shared = with(named, [](DedicatedIP::Fields& f) { f.isShared = true; });

    QTest::newRow("active") << active << QString() << "FR 192.0.2.1" << "FR 192.0.2.1";
    QTest::newRow("pending") << pending << QString() << "FR" << "FR";
    QTest::newRow("active without ip") << with(active, [](DedicatedIP::Fields& f) { f.ip.clear(); }) << QString() << "FR"
                                       << "FR";
    QTest::newRow("no code, unknown place") << noCode << QString() << "Atlantis" << "Atlantis";
    QTest::newRow("code of the built-in place") << builtInPlace << QString() << "AT 192.0.2.1" << "AT 192.0.2.1";
    QTest::newRow("own name") << active << "Office" << "FR 192.0.2.1" << "Office";
    // The marker is the user's choice of the default name. It must win over the service's "Home",
    // which the next row shows when no own name is stored.
    QTest::newRow("default marker") << named << DedicatedIPNames::useDefault << "FR 192.0.2.1" << "FR 192.0.2.1";
    QTest::newRow("server name") << named << QString() << "FR 192.0.2.1" << "Home";
    // The user's "Office" is stored for this id but not used, because the entry is shared.
    QTest::newRow("shared ignores own name") << shared << "Office" << "FR 192.0.2.1" << "Home";
}

void TestDedicatedIP::names()
{
    QFETCH(DedicatedIP, entry);
    QFETCH(QString, storedName);
    // An empty column stands for no stored name and is passed as nullopt, so nothing is stored for
    // that row.
    DedicatedIPNames::set(storedName.isEmpty() ? std::nullopt : std::optional<QString>(storedName), entry.id());
    QTEST(entry.defaultName(), "defaultName");
    QTEST(entry.displayName(), "displayName");
    // country() must give the display name, not the country, so it is checked against the same
    // column.
    QTEST(entry.country(), "displayName");
}

// The flag address is found in steps: the one that was sent, then a file name derived from the
// country code, then the flag of the built-in place in the title, and otherwise an empty text.
// "Nowhere" is no built-in place, so rows with that title depend on the flag or code alone.
void TestDedicatedIP::flagURL_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    const QString base = QStringLiteral("https://cdn.orvelnet.com/flags/m/");
    QTest::newRow("as sent") << "https://x.example/f.png" << "DE" << "Germany" << "https://x.example/f.png";
    QTest::newRow("table name, lower case code") << "" << "gb" << "Nowhere" << base + "United_Kingdom.png";
    QTest::newRow("english region name") << "" << "DE" << "Nowhere" << base + "Germany.png";
    // Blanks become underscores and the ampersand becomes "and" in the file name.
    QTest::newRow("ampersand and blanks") << "" << "AG" << "Nowhere" << base + "Antigua_and_Barbuda.png";
    // The letter outside ASCII stays as it is and is not percent-encoded at this point.
    QTest::newRow("non-ASCII name") << "" << "CW" << "Nowhere" << base + QStringLiteral("Curaçao.png");
    QTest::newRow("UK from the table") << "" << "UK" << "Nowhere" << base + "United_Kingdom.png";
    // The code leads nowhere, so the part of the title before the dash, "Austria", is looked up
    // instead. The expected value comes from the same table, so the row holds if that flag
    // changes.
    QTest::newRow("unknown code, built-in place") << "" << "QQ" << "Austria - Graz"
                                                  << BundledPlaces::place(QStringLiteral("Austria"))->flag;
    // Only two-letter codes are looked up, so a three-letter code gives no address even for a
    // known country.
    QTest::newRow("three letters") << "" << "DEU" << "Nowhere" << "";
    QTest::newRow("nothing known") << "" << "" << "Nowhere" << "";
}

void TestDedicatedIP::flagURL()
{
    QFETCH(QString, flag);
    QFETCH(QString, countryCode);
    QFETCH(QString, title);
    const DedicatedIP entry({.id = QStringLiteral("1"),
                             .title = title,
                             .countryCode = countryCode.isEmpty() ? std::nullopt : std::optional<QString>(countryCode),
                             .flag = flag});
    QTEST(entry.flagURL(), "expected");
    // flagURL() derives its answer on each call and leaves the stored field alone, also when that
    // field is empty.
    QCOMPARE(entry.flag(), flag);
}

// A title is split at its last " - ", so "US - New York - Queens" gives "US - New York" and
// "Queens". If there is no separator, or one side of it would be empty, the whole title is
// returned.
void TestDedicatedIP::placeParts()
{
    const auto titled = [](const char* title) { return DedicatedIP({.id = QStringLiteral("1"), .title = QLatin1String(title)}); };
    QCOMPARE(titled("France - Paris").countryName(), QStringLiteral("France"));
    QCOMPARE(titled("France - Paris").city(), QStringLiteral("Paris"));
    QCOMPARE(titled("US - New York - Queens").countryName(), QStringLiteral("US - New York"));
    QCOMPARE(titled("US - New York - Queens").city(), QStringLiteral("Queens"));
    QCOMPARE(titled("France").countryName(), QStringLiteral("France"));
    QCOMPARE(titled(" - Paris").countryName(), QStringLiteral(" - Paris"));
    QCOMPARE(titled("France - ").city(), QStringLiteral("France - "));
}

void TestDedicatedIP::endDate()
{
    const auto expiring = [](const char* expires) {
        return DedicatedIP({.id = QStringLiteral("1"), .title = QStringLiteral("Spain"), .expires = QLatin1String(expires)});
    };
    // The day is taken as midnight UTC, so the result doesn't depend on the time zone of the
    // machine.
    QCOMPARE(expiring("2027-03-05").endDate(), QDateTime(QDate(2027, 3, 5), QTime(0, 0), Qt::UTC));
    // The form is strict: four, two and two digits with dashes. "2027-3-5" lacks its zeros, and
    // "2027-02-30" has the right form but is no real day. Both the date and its text must then be
    // missing.
    for (const char* bad : {"tomorrow", "2027.03.05", "2027-02-30", "2027-3-5", ""}) {
        QVERIFY2(!expiring(bad).endDate(), bad);
        QVERIFY2(!expiring(bad).endDateText(), bad);
    }
    QVERIFY(!DedicatedIP({.id = QStringLiteral("1"), .title = QStringLiteral("Spain")}).endDate());

    // The text follows the default locale at the time of the call: the same date reads "Mar 5" and
    // then "5 Mar". The year is left out.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(expiring("2027-03-05").endDateText(), QStringLiteral("Mar 5"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QCOMPARE(expiring("2027-03-05").endDateText(), QStringLiteral("5 Mar"));
}

// The descriptor is what an ordinary server looks like to the rest of the catalogue. The display
// name takes the place of the country, and the host name serves as both address and remote id.
void TestDedicatedIP::descriptorAndServerView()
{
    // Stored under "1", the id activeEntry() uses by default, so the descriptor picks this name
    // up.
    DedicatedIPNames::set(QStringLiteral("Office"), QStringLiteral("1"));
    const DedicatedIP entry = with(activeEntry(), [](DedicatedIP::Fields& f) { f.connectIP = QStringLiteral("198.51.100.9"); });
    const ServerDescriptor descriptor = entry.descriptor();
    QCOMPARE(descriptor.country(), QStringLiteral("Office"));
    QCOMPARE(descriptor.address(), QStringLiteral("fr1.example"));
    QCOMPARE(descriptor.remoteId(), QStringLiteral("fr1.example"));
    QCOMPARE(descriptor.flag(), entry.flagURL());
    QCOMPARE(descriptor.wireguardPublicKey(), QStringLiteral("key"));
    QCOMPARE(descriptor.connectIP(), QStringLiteral("198.51.100.9"));
    QVERIFY(!descriptor.isDefault() && !descriptor.spare());

    // Seen through the base type, the same entry gives its fields unchanged. The flag differs from
    // the descriptor's, which holds the derived address.
    const Server& server = entry;
    QCOMPARE(server.address(), QStringLiteral("fr1.example"));
    QCOMPARE(server.flag(), QString()); // the field as stored, not the derived URL
    QVERIFY(!server.spare());
}

void TestDedicatedIP::worksOnlyOverWireGuard()
{
    QVERIFY(!DedicatedIP::works(VPNConnectionType::ikev2));
    QVERIFY(!DedicatedIP::works(VPNConnectionType::ipsec));
    QVERIFY(DedicatedIP::works(VPNConnectionType::wireguard));
    QVERIFY(DedicatedIP::works(VPNConnectionType::wireguardObfs));
    QVERIFY(DedicatedIP::works(VPNConnectionType::amneziaWG));
}

// A name the user has sent is kept for up to 120 seconds while the service still reports another
// one, and then gives way. Three entries cover the cases: a differing name, the default marker,
// and a name that was not marked as sent. Times are passed in, so the test doesn't wait.
void TestDedicatedIP::reconcileKeepsRecentDifferingNames()
{
    const QDateTime sent(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    const DedicatedIP server = with(activeEntry(QStringLiteral("ultra-1")),
                                    [](DedicatedIP::Fields& f) { f.serverName = QStringLiteral("Old"); });
    const DedicatedIP other = activeEntry(QStringLiteral("ultra-2"));
    const DedicatedIP unsent = activeEntry(QStringLiteral("3"));

    DedicatedIPNames::set(QStringLiteral("New"), server.id());
    DedicatedIPNames::markSent(server.id(), sent);
    DedicatedIPNames::set(DedicatedIPNames::useDefault, other.id());
    DedicatedIPNames::markSent(other.id(), sent);
    DedicatedIPNames::set(QStringLiteral("Mine"), unsent.id());

    // The default marker counts as no name, which is what the service has for the second entry.
    DedicatedIPNames::reconcile({server, other, unsent}, sent.addSecs(120));
    // At exactly 120 seconds "New" still holds against the service's "Old". One second later, in
    // the next call, it is dropped.
    QCOMPARE(DedicatedIPNames::name(server.id()), QStringLiteral("New"));
    QVERIFY(!DedicatedIPNames::name(other.id()));
    // No sent date is stored for this name, so reconciling leaves it alone however much time
    // passes.
    QCOMPARE(DedicatedIPNames::name(unsent.id()), QStringLiteral("Mine"));

    DedicatedIPNames::reconcile({server, unsent}, sent.addSecs(121));
    QVERIFY(!DedicatedIPNames::name(server.id()));
    QCOMPARE(DedicatedIPNames::name(unsent.id()), QStringLiteral("Mine"));
    // The sent dates go together with the names they belong to. The dictionary itself is still
    // there but empty.
    QVERIFY(m_defaults->dictionary(DedicatedIPNames::sentKey).value().isEmpty());

    // A name equal to the service's goes at once.
    DedicatedIPNames::set(QStringLiteral("Old"), server.id());
    DedicatedIPNames::markSent(server.id(), sent);
    // No time has passed since sending, so the name goes because it matches and not because it is
    // old.
    DedicatedIPNames::reconcile({server}, sent);
    QVERIFY(!DedicatedIPNames::name(server.id()));
}

void TestDedicatedIP::namesStore()
{
    DedicatedIPNames::set(QStringLiteral("A"), QStringLiteral("1"));
    DedicatedIPNames::set(QStringLiteral("B"), QStringLiteral("2"));
    // Setting an empty text removes the name, and only for that id: "B" must still be there.
    DedicatedIPNames::set(QString(), QStringLiteral("1"));
    QVERIFY(!DedicatedIPNames::name(QStringLiteral("1")));
    QCOMPARE(DedicatedIPNames::name(QStringLiteral("2")), QStringLiteral("B"));
    // Replaces the whole stored dictionary with a number where a name belongs. It must be read as
    // no name, not turned into the text "7".
    m_defaults->set(DedicatedIPNames::namesKey, QVariantMap {{QStringLiteral("3"), 7}});
    QVERIFY(!DedicatedIPNames::name(QStringLiteral("3")));

    // Without sent dates reconciling writes nothing.
    DedicatedIPNames::reconcile({activeEntry(QStringLiteral("3"))}, QDateTime::currentDateTimeUtc());
    QVERIFY(!m_defaults->contains(DedicatedIPNames::sentKey));

    // Puts a sent date in place first, so that removeAll() has both keys to clear. They must be
    // gone from the settings, not just left empty.
    DedicatedIPNames::markSent(QStringLiteral("3"), QDateTime::currentDateTimeUtc());
    DedicatedIPNames::removeAll();
    QVERIFY(!m_defaults->contains(DedicatedIPNames::namesKey) && !m_defaults->contains(DedicatedIPNames::sentKey));
}

// No window system is needed here, only the core application object.
QTEST_GUILESS_MAIN(TestDedicatedIP)
#include "tst_dedicatedip.moc"
