// The rules of the personal-server pages that need no service: the status note of an entry in
// the device's time zone, port and member texts, the form rules (numbers, open-port requests,
// name lengths in user-perceived characters), sub-page identity, short dates, cleaned names and
// the reading of address-change replies.
#include <QtTest>

#include "ultra/DedicatedIPStatusNote.h"
#include "ultra/MyServerSubpage.h"
#include "ultra/PersonalServerNames.h"
#include "ultra/PersonalVPNIPChange.h"
#include "ultra/UltraFormRules.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"

#include "resources/L10n.h"

#include "platform/Clock.h"

#include <QSet>

#include <ctime>

using Failure = PersonalVPNIPChange::Failure;
using Values = UltraFormRules::OpenPortValues;

// QtTest hands table values from a _data slot to its test as QVariant, so these three types are
// declared to the meta-type system for addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(Values)

namespace {

// Builds an entry in which just the three flags and the expiry vary, so a row's result can depend
// on nothing else. A nullopt expires stands for an entry without an end date.
DedicatedIP entry(bool pending, bool changing, bool ending, std::optional<QString> expires)
{
    return DedicatedIP({.id = QStringLiteral("7"), .title = QStringLiteral("Germany"), .hostname = QStringLiteral("de7.example"),
                        .isEnding = ending, .expires = expires, .isPending = pending, .isChangingIP = changing});
}

// A text of the default table, or of the personal-server table for "ultra" keys.
QString text(const char* key)
{
    const QString name = QLatin1String(key);
    // The key's prefix picks the table: "ultraPortBlocked" goes to UltraText,
    // "dedicatedNoteEndsToday" to L10n. No arguments are passed on, so keys with placeholders are
    // looked up directly where their filled-in text is needed.
    return name.startsWith(QLatin1String("ultra")) ? UltraText::lookup(name) : L10n(name);
}

// Makes a port rule for the text tests. A nullopt last means a single port, a value makes it a
// range from first to last.
UltraPort port(qint64 first, std::optional<qint64> last, qint64 devicePort, UltraPort::Proto proto, bool blocked = false)
{
    UltraPort p;
    p.id = QStringLiteral("p");
    p.port = first;
    p.portEnd = last;
    p.devicePort = devicePort;
    // Fixed for all rows, which is why the expected lines speak of device 2.
    p.cryptoId = 2;
    p.proto = proto;
    p.isBlocked = blocked;
    return p;
}

} // namespace

// QtTest runs the private slots in the order they are declared and calls a test once per row of
// its _data slot. The time zone and the default locale are process-wide, so a test that switches
// the locale has to put the British one back for those after it.
class TestUltraRules : public QObject {
    Q_OBJECT

    QByteArray m_savedTZ;

private Q_SLOTS:
    void initTestCase()
    {
        // Nine hours ahead of UTC all year: the local day differs from the UTC day between 15:00 and 24:00 UTC.
        m_savedTZ = qgetenv("TZ");
        // Must come before any local date is worked out, because the day limits in the status note
        // tests are counted in this zone.
        qputenv("TZ", "Asia/Tokyo");
        // The C library keeps the zone it has already read; without this call the changed variable
        // might not take effect.
        tzset();
        // Fixes the order of day and month in the expected texts, such as "1 Apr", whatever the
        // machine's own locale is.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void cleanupTestCase()
    {
        // A null array means the variable was not set at all, which differs from set but empty.
        // Writing an empty value back would leave a variable behind that was not there before.
        if (m_savedTZ.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTZ);
        tzset();
    }

    // Every key the models use has an English text.
    void textsComeFromTheTables()
    {
        // A lookup that finds nothing may give an empty text or hand back the key itself, so both
        // count as a missing text. The key is passed as the message to name the one that failed.
        for (const char* key : {"ultraSomethingWrong", "ultraNoConnection", "ultraNameRule", "ultraPortRange %@ %@",
                                "ultraCryptoIdNumber %lld", "ultraCryptoIdPort %lld %@", "ultraPortBlocked",
                                "ultraPortRangeBlocked", "ultraConnectedNow", "dedicatedIPChangeRequested",
                                "dedicatedNoteEndsToday", "dedicatedNoteEndsOn %@"})
            QVERIFY2(!text(key).isEmpty() && text(key) != QLatin1String(key), key);
    }

    // The rows set out an order of precedence: pending silences the note, a requested address
    // change comes next, and only then does the end date count.
    void statusNote_data()
    {
        QTest::addColumn<DedicatedIP>("entry");
        QTest::addColumn<std::optional<QString>>("note");
        // Same day as the fake clock in statusNote; the two have to be changed together.
        const QString today = QStringLiteral("2026-03-31");
        // The date argument is already in its short British form, so this row also checks how the
        // note formats the day.
        const QString endsOn = L10n(QStringLiteral("dedicatedNoteEndsOn %@"), l10n::localizable, {QStringLiteral("1 Apr")});
        QTest::newRow("pending beats everything") << entry(true, true, true, today) << std::optional<QString>();
        QTest::newRow("changing beats ending") << entry(false, true, true, today) << std::optional(text("dedicatedIPChangeRequested"));
        QTest::newRow("ends today") << entry(false, false, true, today) << std::optional(text("dedicatedNoteEndsToday"));
        QTest::newRow("ends tomorrow") << entry(false, false, true, QStringLiteral("2026-04-01")) << std::optional(endsOn);
        // The expiry is expected as a bare date. With a time attached it gives no note, even
        // though its first ten characters name today.
        QTest::newRow("today with a time part") << entry(false, false, true, QStringLiteral("2026-03-31T00:00:00"))
                                                << std::optional<QString>();
        // Without a date there is nothing to say about the end, so the ending flag alone gives no
        // note.
        QTest::newRow("ending without expiry") << entry(false, false, true, std::nullopt) << std::optional<QString>();
        // The reverse case: the date matches today, but the entry is not ending, so the date alone
        // gives no note either.
        QTest::newRow("not ending, expiring today") << entry(false, false, false, today) << std::optional<QString>();
    }
    void statusNote()
    {
        QFETCH(DedicatedIP, entry);
        QFETCH(std::optional<QString>, note);
        platform::ScopedFakeClock clock;
        // Noon in Tokyo is 03:00 UTC on the same day, so these rows do not depend on which of the
        // two days is used. The next test covers the hours where they differ.
        clock.clock.setNow(QDateTime(QDate(2026, 3, 31), QTime(12, 0), QTimeZone(QByteArrayLiteral("Asia/Tokyo"))));
        QCOMPARE(DedicatedIPStatusNote::statusNote(entry, platform::Clock::shared().now()), note);
    }

    // Local midnight in Tokyo is 15:00 UTC: the note turns to "today" then, not at UTC midnight.
    void endsTodayFollowsTheLocalDay()
    {
        platform::ScopedFakeClock clock;
        const DedicatedIP ending = entry(false, false, true, QStringLiteral("2026-04-01"));
        // 14:59:30 UTC is 23:59:30 in Tokyo, still 31 March, thirty seconds before the day on
        // which the entry ends.
        clock.clock.setNow(QDateTime(QDate(2026, 3, 31), QTime(14, 59, 30), Qt::UTC));
        QVERIFY(!DedicatedIPStatusNote::endsToday(ending, clock.clock.now()));
        QVERIFY(DedicatedIPStatusNote::statusNote(ending, clock.clock.now())->startsWith(QStringLiteral("Ends on")));
        // Moves to 15:00:30 UTC, which is 00:00:30 on 1 April in Tokyo.
        clock.clock.advance(std::chrono::minutes(1));
        // Guards the point of the test: the UTC day has not changed, so only the local day can
        // explain the new answer below.
        QCOMPARE(clock.clock.now().toUTC().date(), QDate(2026, 3, 31));
        QVERIFY(DedicatedIPStatusNote::endsToday(ending, clock.clock.now()));
        QCOMPARE(DedicatedIPStatusNote::statusNote(ending, clock.clock.now()), std::optional(text("dedicatedNoteEndsToday")));
    }

    void portTexts_data()
    {
        QTest::addColumn<UltraPort>("port");
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QString>>("blocked");
        // Port 443 leads to the same port on the device, so the line names just the device. With
        // both protocols allowed no protocol is added at the end.
        QTest::newRow("single, same device port, both")
            << port(443, std::nullopt, 443, UltraPort::Proto::both)
            << QStringLiteral("443 → ") + UltraText::lookup(QStringLiteral("ultraCryptoIdNumber %lld"), {QStringLiteral("2")})
            << std::optional<QString>();
        // Ports 500 to 510 lead to 700, so the device's port has to be named, the protocol follows
        // after the dot, and the blocked note is the one for ranges rather than for a single port.
        QTest::newRow("range to another port, udp, blocked")
            << port(500, 510, 700, UltraPort::Proto::udp, true)
            << UltraText::lookup(QStringLiteral("ultraPortRange %@ %@"), {QStringLiteral("500"), QStringLiteral("510")})
                   + QStringLiteral(" → ")
                   + UltraText::lookup(QStringLiteral("ultraCryptoIdPort %lld %@"), {QStringLiteral("2"), QStringLiteral("700")})
                   + QStringLiteral(" · UDP")
            << std::optional(text("ultraPortRangeBlocked"));
        // Written out in full instead of being built from the tables, so the row also pins the
        // wording and the separators.
        QTest::newRow("large numbers are not grouped")
            << port(40001, std::nullopt, 22, UltraPort::Proto::tcp, true) << QStringLiteral("40001 → Device 2, port 22 · TCP")
            << std::optional(text("ultraPortBlocked"));
    }
    void portTexts()
    {
        QFETCH(UltraPort, port);
        QFETCH(QString, line);
        QFETCH(std::optional<QString>, blocked);
        // German groups thousands with a dot, so a number formatted by locale would come out as
        // 40.001 and fail the last row.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(UltraKitText::summaryLine(port), line);
        QCOMPARE(UltraKitText::blockedNote(port), blocked);
        // Later tests, shortDates among them, expect the British locale again.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }

    void memberInitial_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QString>("initial");
        QTest::newRow("name") << std::optional<QString>("max") << std::optional<QString>("a@b.test") << "M";
        // A name that is present but empty still counts as the name: the address is not used in
        // its place and the result is the question mark.
        QTest::newRow("empty name wins") << std::optional<QString>("") << std::optional<QString>("a@b.test") << "?";
        QTest::newRow("address") << std::optional<QString>() << std::optional<QString>("zoe@b.test") << "Z";
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<QString>() << "?";
        // The letter and its combining accent form one visible character. Taking the first code
        // unit alone would give a bare "E" and lose the accent.
        QTest::newRow("accent typed as two code points") << std::optional<QString>(QStringLiteral("e\u0301mile"))
                                                       << std::optional<QString>() << QStringLiteral("E\u0301");
        // The emoji takes two UTF-16 units, so cutting after the first would leave half a
        // surrogate pair.
        QTest::newRow("emoji") << std::optional<QString>(QStringLiteral("😀 Sam")) << std::optional<QString>() << QStringLiteral("😀");
    }
    void memberInitial()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, email);
        QFETCH(QString, initial);
        UltraUser user;
        user.id = QStringLiteral("u");
        user.name = name;
        user.email = email;
        QCOMPARE(UltraKitText::initial(user), initial);
    }

    // The rule is an optional sign followed by plain digits 0 to 9 and nothing else, within 64
    // bits. Text that breaks it gives no value, not zero.
    void numberReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("value");
        QTest::newRow("digits") << "8080" << std::optional<qint64>(8080);
        QTest::newRow("plus") << "+80" << std::optional<qint64>(80);
        // Reading accepts a negative number; whether it makes sense as a port is not decided here.
        QTest::newRow("minus") << "-1" << std::optional<qint64>(-1);
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("sign only") << "+" << std::optional<qint64>();
        QTest::newRow("letter") << "80a" << std::optional<qint64>();
        // QString's own number conversion skips blanks at both ends, so this row and the line feed
        // below fail if the text is passed to it unchecked.
        QTest::newRow("leading blank") << " 80" << std::optional<qint64>();
        QTest::newRow("trailing line feed") << "80\n" << std::optional<qint64>();
        // These are digits in Unicode too, so a check by character class would let them through;
        // only the ASCII digits count.
        QTest::newRow("arabic-indic digits") << QStringLiteral("٨٠") << std::optional<qint64>();
        QTest::newRow("64-bit limit") << "9223372036854775807" << std::optional<qint64>(Q_INT64_C(9223372036854775807));
        // One more than the largest qint64. It has to give no value instead of wrapping round or
        // stopping at the limit.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << std::optional<qint64>();
    }
    void numberReading()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, value);
        QCOMPARE(UltraFormRules::number(text), value);
    }

    // Two answers are checked for the same input: whether the form may be sent, and which values
    // it would send. The values are read even when the form is refused, so they say nothing about
    // whether it is valid.
    void openPortForm_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("portEnd");
        QTest::addColumn<QString>("devicePort");
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<Values>("values");
        QTest::newRow("single") << "8080" << "" << "" << true << Values {8080, std::nullopt, std::nullopt};
        QTest::newRow("range") << "8080" << "8090" << "22" << true << Values {8080, 8090, 22};
        QTest::newRow("reversed range") << "8090" << "8080" << "" << false << Values {8090, 8080, std::nullopt};
        // The end has to lie above the first port; a range of one port is refused and belongs in
        // the single field.
        QTest::newRow("empty range") << "8080" << "8080" << "" << false << Values {8080, 8080, std::nullopt};
        // The unreadable end is dropped from the values and looks the same as an end left blank.
        // Only canSubmit tells the two apart.
        QTest::newRow("end not a number") << "8080" << "x" << "" << false << Values {8080, std::nullopt, std::nullopt};
        // An end without a first port is dropped as well, so the values are completely empty
        // although 8090 is a readable number.
        QTest::newRow("end without port") << "" << "8090" << "" << false << Values {};
        QTest::newRow("device port with a letter") << "80" << "" << "80a" << false << Values {80, std::nullopt, std::nullopt};
        QTest::newRow("device port with a blank") << "80" << "" << " 80" << false << Values {80, std::nullopt, std::nullopt};
        QTest::newRow("plus sign") << "+80" << "" << "" << true << Values {80, std::nullopt, std::nullopt};
        // Blank fields do not block the form: with nothing typed it can be sent and carries no
        // values.
        QTest::newRow("all empty") << "" << "" << "" << true << Values {};
    }
    void openPortForm()
    {
        QFETCH(QString, port);
        QFETCH(QString, portEnd);
        QFETCH(QString, devicePort);
        QFETCH(bool, canSubmit);
        QFETCH(Values, values);
        QCOMPARE(UltraFormRules::canOpenPort(port, portEnd, devicePort), canSubmit);
        QCOMPARE(UltraFormRules::openPortValues(port, portEnd, devicePort), values);
    }

    void initialDevice()
    {
        UltraUser you;
        you.isYou = true;
        UltraTunnelKeys keys;
        // The index counts from zero and the device number from one, so index 2 gives device 3
        // below.
        keys.selectedIndex = 2;
        QCOMPARE(UltraFormRules::initialDevice(you, keys), 3);
        QCOMPARE(UltraFormRules::initialDevice(you, std::nullopt), 1);
        you.isYou = false;
        // The selection belongs to the user's own devices. For another member the keys are ignored
        // and the first device is proposed.
        QCOMPARE(UltraFormRules::initialDevice(you, keys), 1);
    }

    // Lengths count what the user sees as one character, not bytes or UTF-16 units.
    void nameLengths()
    {
        const QString family = QStringLiteral("👨‍👩‍👧"); // one character, eight UTF-16 units
        const QString accent = QStringLiteral("e\u0301");
        QVERIFY(UltraFormRules::ownerNameFits(QString()));
        QVERIFY(UltraFormRules::ownerNameFits(QString(40, QLatin1Char('a'))));
        QVERIFY(!UltraFormRules::ownerNameFits(QString(41, QLatin1Char('a'))));
        // Forty families are 320 UTF-16 units, yet they fit, because the limit is forty visible
        // characters.
        QVERIFY(UltraFormRules::ownerNameFits(family.repeated(40)));
        QVERIFY(!UltraFormRules::ownerNameFits(family.repeated(41)));
        QVERIFY(UltraFormRules::ownerNameFits(accent.repeated(40)));

        // Blanks and line breaks at both ends go first, then the name is cut to thirty characters:
        // 40 letters between blanks become 30.
        QCOMPARE(PersonalServerNames::cleaned(QStringLiteral(" \n") + QString(40, QLatin1Char('x')) + QStringLiteral("\t\n")),
                 QString(30, QLatin1Char('x')));
        QCOMPARE(PersonalServerNames::cleaned(family.repeated(31)), family.repeated(30));
        // 29 letters and the accented one make 30 characters in 31 units. A cut by units would
        // drop the accent; a cut by characters drops just the "b".
        QCOMPARE(PersonalServerNames::cleaned(QString(29, QLatin1Char('a')) + accent + QStringLiteral("b")),
                 QString(29, QLatin1Char('a')) + accent);
        // Only blanks leave an empty name, and QCOMPARE treats an empty and a null QString as
        // equal.
        QCOMPARE(PersonalServerNames::cleaned(QStringLiteral("   ")), QString());
    }

    void subpageIdentity()
    {
        QCOMPARE(MyServerSubpage::user(QStringLiteral("a")), MyServerSubpage::user(QStringLiteral("a")));
        QVERIFY(!(MyServerSubpage::user(QStringLiteral("a")) == MyServerSubpage::user(QStringLiteral("b"))));
        // The same id on another kind of page is another page, so the kind has to be part of the
        // comparison.
        QVERIFY(!(MyServerSubpage::user(QStringLiteral("a")) == MyServerSubpage::openPort(QStringLiteral("a"))));
        QCOMPARE(MyServerSubpage::invite(), MyServerSubpage::invite());
        // Five pages go in and one is a repeat. The set relies on the hash agreeing with equality:
        // equal pages must hash alike or the repeat would stay, giving five.
        const QSet<MyServerSubpage> pages {MyServerSubpage::user(QStringLiteral("a")), MyServerSubpage::user(QStringLiteral("a")),
                                           MyServerSubpage::openPort(QStringLiteral("a")), MyServerSubpage::invite(),
                                           MyServerSubpage::ownerName()};
        QCOMPARE(pages.size(), 4);
    }

    // The input has a fixed year-month-day form while the output follows the default locale, so
    // the same date reads "5 Mar" or "Mar 5". The year is left out.
    void shortDates()
    {
        QCOMPARE(UltraModel::shortDate(QStringLiteral("2024-03-05")), std::optional<QString>(QStringLiteral("5 Mar")));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(UltraModel::shortDate(QStringLiteral("2024-03-05")), std::optional<QString>(QStringLiteral("Mar 5")));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // A date in another notation is not guessed at and gives no text, the same as no date at
        // all.
        QCOMPARE(UltraModel::shortDate(QStringLiteral("05.03.2024")), std::optional<QString>());
        QCOMPARE(UltraModel::shortDate(std::nullopt), std::optional<QString>());
    }

    void ipChangeReplies_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<std::optional<Failure>>("failure");
        using F = std::optional<Failure>;
        // No body at all means that the service was not reached. An empty body, in the next row,
        // is a reply that cannot be read, so it gives a different failure.
        QTest::newRow("nothing came back") << std::optional<QByteArray>() << F(Failure::noConnection);
        QTest::newRow("empty body") << std::optional<QByteArray>("") << F(Failure::failed);
        QTest::newRow("not JSON") << std::optional<QByteArray>("<html>") << F(Failure::failed);
        QTest::newRow("an array") << std::optional<QByteArray>("[]") << F(Failure::failed);
        // The code is accepted as a number or as text, and both 31 and "31" lead to the same
        // failure. A boolean is not turned into a code.
        QTest::newRow("code as number") << std::optional<QByteArray>(R"({"status":"error","error":{"code":31}})") << F(Failure::noCard);
        QTest::newRow("code as text") << std::optional<QByteArray>(R"({"status":"error","error":{"code":"31"}})") << F(Failure::noCard);
        QTest::newRow("code as boolean") << std::optional<QByteArray>(R"({"status":"error","error":{"code":true}})") << F(Failure::failed);
        // "34" would be a known code inside an error object, but in the object's own place it is
        // not looked at.
        QTest::newRow("error not an object") << std::optional<QByteArray>(R"({"status":"error","error":"34"})") << F(Failure::failed);
        QTest::newRow("other code") << std::optional<QByteArray>(R"({"status":"error","error":{"code":"99"}})") << F(Failure::failed);
        QTest::newRow("success") << std::optional<QByteArray>(R"({"status":"success"})") << F();
    }
    void ipChangeReplies()
    {
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(std::optional<Failure>, failure);
        const Result<QJsonObject, Failure> read = PersonalVPNIPChange::read(body);
        // Turns the result into an optional so that success, which has no error, can be compared
        // with the empty optional of the last row.
        QCOMPARE(read.ok() ? std::optional<Failure>() : std::optional(read.error()), failure);
    }

    void failureCodes()
    {
        // Codes are matched as text, not by value: "034" equals 34 as a number but is unknown
        // here. Unknown, empty and absent codes share the general failure.
        const QList<std::pair<QString, Failure>> table {
            {"22", Failure::unavailable}, {"30", Failure::notFound}, {"31", Failure::noCard}, {"32", Failure::declined},
            {"33", Failure::storeBuild},  {"34", Failure::alreadyRequested}, {"034", Failure::failed}, {"", Failure::failed}};
        for (const auto& [code, failure] : table)
            QCOMPARE(PersonalVPNIPChange::failure(code), failure);
        QCOMPARE(PersonalVPNIPChange::failure(std::nullopt), Failure::failed);
    }

    // Rows with made set to false have no quote to look into, so their remaining columns are
    // placeholders and are not compared.
    void quotes_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("made");
        QTest::addColumn<std::optional<QString>>("price");
        QTest::addColumn<bool>("cardOnFile");
        QTest::addColumn<QUrl>("url");
        const QUrl fallback = PersonalVPNIPChange::defaultPaymentPage();
        const QUrl card(QStringLiteral("https://pay.example/card"));
        QTest::newRow("empty") << QJsonObject() << false << std::optional<QString>() << true << QUrl();
        // Free wins over a price sent along with it: the quote is made but carries no price.
        QTest::newRow("free with a price") << QJsonObject {{"status", "success"}, {"free", true}, {"price", "$5"}, {"url", card.toString()}}
                                           << true << std::optional<QString>() << true << card;
        // The price is trimmed before it is judged, so two blanks count as no price, and without
        // free there is nothing to offer.
        QTest::newRow("blank price, not free") << QJsonObject {{"status", "success"}, {"price", "  "}} << false
                                               << std::optional<QString>() << true << QUrl();
        // The quote survives an address that is not accepted; only the address is replaced by the
        // default page. The price loses its blanks, from " $5 " to "$5".
        QTest::newRow("http address") << QJsonObject {{"status", "success"}, {"price", " $5 "}, {"url", "http://pay.example/card"}}
                                      << true << std::optional<QString>("$5") << true << fallback;
        // QUrl would lower-case the scheme, so this row pins that the address is refused as it was
        // sent.
        QTest::newRow("upper-case scheme") << QJsonObject {{"status", "success"}, {"price", "$5"}, {"url", "HTTPS://pay.example/card"}}
                                           << true << std::optional<QString>("$5") << true << fallback;
        QTest::newRow("script address") << QJsonObject {{"status", "success"}, {"price", "$5"}, {"url", "javascript:alert(1)"}}
                                        << true << std::optional<QString>("$5") << true << fallback;
        // The text "true" is not the boolean, so the offer is not free and keeps its price. A real
        // false for card_on_file is taken over.
        QTest::newRow("no card, free as text") << QJsonObject {{"status", "success"}, {"free", "true"}, {"price", "$5"}, {"card_on_file", false}}
                                               << true << std::optional<QString>("$5") << false << fallback;
        // Zero is not a boolean either; the flag then falls back to true, as it does when it is
        // left out.
        QTest::newRow("card flag not a boolean") << QJsonObject {{"status", "success"}, {"price", "$5"}, {"card_on_file", 0}}
                                                 << true << std::optional<QString>("$5") << true << fallback;
    }
    void quotes()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, made);
        QFETCH(std::optional<QString>, price);
        QFETCH(bool, cardOnFile);
        QFETCH(QUrl, url);
        const std::optional<PersonalVPNIPChange::Quote> quote = PersonalVPNIPChange::Quote::from(reply);
        QCOMPARE(quote.has_value(), made);
        if (!quote)
            return;
        QCOMPARE(quote->price, price);
        QCOMPARE(quote->cardOnFile, cardOnFile);
        QCOMPARE(quote->url, url);
        // Holds for the default page as well, so whichever address a quote ends up with, it is an
        // https one.
        QCOMPARE(quote->url.scheme(), QStringLiteral("https"));
    }
};

// None of these tests opens a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestUltraRules)
#include "tst_ultrarules.moc"
