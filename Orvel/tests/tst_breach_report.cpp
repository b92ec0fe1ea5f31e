/*
 * Checks how breach reports are decoded from JSON, which states, counts, dates and narrowed copies
 * are derived from them, and which sentences are shown for them. Most decoding tests build a small
 * reply as a JSON object, serialise it and read it back through BreachReport::fromJson, so they
 * exercise the same entry point with real bytes. The later tests call the static date and text
 * functions directly. Clock, default locale and app language are shared by the whole process, so
 * each test starts with a new fake clock and ends by restoring the other two.
 */
#include <QtTest>

#include "breach/BreachReport.h"
#include "breach/BreachText.h"
#include "resources/L10n.h"

#include "platform/Clock.h"

using State = BreachReport::State;
using PhaseKind = BreachReport::Address::Phase::Kind;

// Qt Test stores table columns as meta-types, so both enums must be declared here before addColumn
// and QFETCH can use them in the state and phase tables.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(PhaseKind)

namespace {

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// For replies that are expected to decode. QVERIFY fails by a plain return, which a function
// returning a value cannot do, so a failure here ends the whole run through qFatal instead of
// failing one test.
BreachReport decoded(const QJsonObject& object)
{
    const auto report = BreachReport::fromJson(bytes(object));
    if (!report)
        qFatal("report did not decode");
    return *report;
}

// Builds the smallest reply that decodes: an eligible flag and an empty watch. Keys in extra
// replace those of the same name whole, so passing a "watch" object swaps out the empty one and
// does not merge with it.
QJsonObject minimal(QJsonObject extra = {})
{
    QJsonObject object {{"eligible", true}, {"watch", QJsonObject {}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills the table for the slot
// without that ending, which then runs once per row. init and cleanup run around every row, so
// rows cannot pass state to each other.
class TestBreachReport : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::ScopedFakeClock> m_clock;

private Q_SLOTS:
    void init() { m_clock = std::make_unique<platform::ScopedFakeClock>(); }
    // Runs after a failed check too, since a failing QVERIFY just returns from the test. Without
    // the two resets, a test that sets a German locale would change the texts seen by the tests
    // after it.
    void cleanup()
    {
        // Drops the fake clock before the next init makes another. Assigning over a live one would
        // construct the new clock first and destroy the old one after it, so the two lifetimes
        // would overlap.
        m_clock.reset();
        QLocale::setDefault(QLocale::c());
        l10n::setLanguage(l10n::developmentLanguage);
    }

    void minimalReplyTakesEveryDefault()
    {
        const BreachReport r = decoded(minimal());
        QVERIFY(r.eligible);
        QCOMPARE(r.email, QString());
        QCOMPARE(r.watch, BreachReport::Watch());
        // The comparison above would still hold if the default itself changed, because both sides
        // would change together. This line pins the actual word.
        QCOMPARE(r.watch.status, QStringLiteral("new"));
        QCOMPARE(r.summary, BreachReport::Summary());
        QVERIFY(r.breaches.isEmpty() && r.hits.isEmpty() && r.emails.isEmpty());
        QVERIFY(!r.count && !r.limit && !r.used && !r.sourceURL);
        QVERIFY(!r.locked && !r.canPreview);
    }

    // Apart from the rows that lack a required key or are no JSON object, each row spoils one
    // field of a reply that otherwise decodes, so a failure points at that field. A wrong type
    // must reject the report and must not be read as the default: "breaches" sent as an object is
    // not an empty list.
    void strictFieldsFailTheReport_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no eligible") << bytes({{"watch", QJsonObject {}}});
        QTest::newRow("no watch") << bytes({{"eligible", true}});
        QTest::newRow("enabled as text") << bytes(minimal({{"watch", QJsonObject {{"enabled", "yes"}}}}));
        QTest::newRow("pending as number") << bytes(minimal({{"watch", QJsonObject {{"pending", 1}}}}));
        QTest::newRow("email as number") << bytes(minimal({{"email", 3}}));
        QTest::newRow("breaches as object") << bytes(minimal({{"breaches", QJsonObject {{"name", "A"}}}}));
        QTest::newRow("breaches as text") << bytes(minimal({{"breaches", "A"}}));
        QTest::newRow("data class without n")
            << bytes(minimal({{"summary", QJsonObject {{"data_classes", QJsonArray {QJsonObject {{"class", "x"}}}}}}}));
        // A fraction in "count" rejects the report, while the lenient test below shows that a
        // fraction in "used" is merely ignored.
        QTest::newRow("count fractional") << bytes(minimal({{"count", 1.5}}));
        QTest::newRow("source_url as bool") << bytes(minimal({{"source_url", true}}));
        // The text breaks off inside a literal and is not JSON at all. The next row is valid JSON
        // but has an array at the top where an object is needed.
        QTest::newRow("not json") << QByteArray("{\"eligible\": tru");
        QTest::newRow("array") << QByteArray("[]");
    }
    void strictFieldsFailTheReport()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!BreachReport::fromJson(body));
    }

    void lenientFieldsAreAbsorbed()
    {
        const QJsonArray emails {QJsonObject {{"email", "a@x.test"}, {"kind", 5}, {"total", "3"}},
                                 QJsonObject {{"kind", "extra"}},
                                 "not an object",
                                 QJsonObject {{"email", "b@x.test"}, {"state", "paused"}}};
        const BreachReport r = decoded(minimal({{"emails", emails}, {"limit", "5"}, {"used", 2.5},
                                                {"hits", QJsonArray {QJsonObject {{"title", "no name"}}}},
                                                {"breaches", QJsonArray {QJsonObject {{"name", "A"}}}}}));
        QCOMPARE(r.emails.size(), 2);
        QCOMPARE(r.emails.at(0).email, QStringLiteral("a@x.test"));
        QCOMPARE(r.emails.at(0).kind, QStringLiteral("login"));
        QCOMPARE(r.emails.at(0).total, 0);
        QCOMPARE(r.emails.at(1).state, QStringLiteral("paused"));
        // The text "5" is not converted to a number and 2.5 is not rounded; both fields end up as
        // if they had not been sent.
        QVERIFY(!r.limit && !r.used);
        QCOMPARE(r.hits, r.breaches); // a bad "hits" is the breach list as sent
        QCOMPARE(decoded(minimal({{"emails", "x"}})).emails.size(), 0);
    }

    // The faulty entry stands first, in the middle or last, so a reader that stops early or skips
    // what it cannot read fails at least one row.
    void badBreachFailsTheReport_data()
    {
        QTest::addColumn<QJsonArray>("breaches");
        const QJsonObject a {{"name", "A"}, {"emails", QJsonArray {"one"}}};
        const QJsonObject b {{"name", "B"}, {"pwn_count", 7}};
        QTest::newRow("nameless") << QJsonArray {a, QJsonObject {{"title", "x"}}, b};
        QTest::newRow("count as text") << QJsonArray {QJsonObject {{"name", "C"}, {"pwn_count", "9"}}, a, b};
        QTest::newRow("verified as text") << QJsonArray {a, QJsonObject {{"name", "D"}, {"verified", "yes"}}, b};
        QTest::newRow("null element") << QJsonArray {a, QJsonValue(), b};
        QTest::newRow("number element") << QJsonArray {a, 5};
        // Merging keeps the title of the first A, so the numeric title of the second copy would
        // not show in the result. The report must fail all the same, which means that entries are
        // checked before duplicates are folded together.
        QTest::newRow("bad copy of a good one") << QJsonArray {a, QJsonObject {{"name", "A"}, {"title", 3}}, b};
    }
    // A report that left out what it could not read would say "no breaches" where the service found some.
    void badBreachFailsTheReport()
    {
        QFETCH(QJsonArray, breaches);
        const QJsonObject watch {{"enabled", true}, {"status", "found"}};
        QVERIFY(!BreachReport::fromJson(bytes(minimal({{"watch", watch}, {"breaches", breaches}}))));
        // "hits" alone stays lenient: a bad list reads as the breach list.
        const BreachReport r = decoded(minimal({{"breaches", QJsonArray {QJsonObject {{"name", "A"}}}}, {"hits", breaches}}));
        // Good entries inside a bad "hits" list are not rescued. With the row "nameless", a and b
        // are both readable, yet hits holds just the single A from "breaches".
        QCOMPARE(r.hits, r.breaches);
    }

    void breachDefaultsAndAddresses()
    {
        // A has a single "email" and no list, B has an empty one, C has a list of the wrong type,
        // and D has both forms. The single address is the fallback for a missing or unusable list,
        // and a proper list wins over it.
        const QJsonArray breaches {QJsonObject {{"name", "A"}, {"email", "one@x.test"}},
                                   QJsonObject {{"name", "B"}, {"email", ""}},
                                   QJsonObject {{"name", "C"}, {"emails", 7}, {"email", "c@x.test"}},
                                   QJsonObject {{"name", "D"}, {"emails", QJsonArray {"d1", "d2"}}, {"email", "x"}}};
        const BreachReport r = decoded(minimal({{"breaches", breaches}}));
        // A missing title is filled with the name, and a missing "verified" counts as true.
        QCOMPARE(r.breaches.at(0).title, QStringLiteral("A"));
        QVERIFY(r.breaches.at(0).verified);
        QCOMPARE(r.breaches.at(0).emails, QStringList {"one@x.test"});
        // An empty address gives an empty list, not a list holding one empty string.
        QVERIFY(r.breaches.at(1).emails.isEmpty());
        QCOMPARE(r.breaches.at(2).emails, QStringList {"c@x.test"});
        // The extra parentheses are needed because the preprocessor splits macro arguments at
        // commas inside braces. The one-element lists above have no such comma.
        QCOMPARE(r.breaches.at(3).emails, (QStringList {"d1", "d2"}));
    }

    // Entries with the same name become one, at the place of the first. The first title stays and
    // the addresses are joined without repeats: "one" followed by "two", "one" gives "one", "two".
    void duplicatesMergeWithUnreviewedWinning()
    {
        const QJsonArray breaches {
            QJsonObject {{"name", "A"}, {"title", "first"}, {"acknowledged_at", "2026-01-01T00:00:00Z"}, {"emails", QJsonArray {"one"}}},
            QJsonObject {{"name", "B"}, {"acknowledged_at", "2026-01-01T00:00:00Z"}},
            QJsonObject {{"name", "A"}, {"title", "second"}, {"emails", QJsonArray {"two", "one"}}},
            QJsonObject {{"name", "B"}, {"acknowledged_at", "2026-02-01T00:00:00Z"}}};
        const BreachReport r = decoded(minimal({{"breaches", breaches}}));
        QCOMPARE(r.breaches.size(), 2);
        QCOMPARE(r.breaches.at(0).title, QStringLiteral("first"));
        QCOMPARE(r.breaches.at(0).emails, (QStringList {"one", "two"}));
        // One copy of A is reviewed and the other is not, so the merged A counts as not reviewed.
        // Keeping the date would hide a breach that still needs attention.
        QCOMPARE(r.breaches.at(0).acknowledgedAt, QString());
        // Both copies of B are reviewed, so a date remains, and it is the one from the first copy.
        QCOMPARE(r.breaches.at(1).acknowledgedAt, QStringLiteral("2026-01-01T00:00:00Z"));
        // The reply has no "hits", so hits takes the breach list as sent, before merging: four
        // entries against two breaches. Of those two, just A is unreviewed.
        QCOMPARE(r.hits.size(), 4);
        QCOMPARE(r.breachCount(), 2);
        QCOMPARE(r.unreviewedCount(), 1);
    }

    // The rows fix which condition wins when several hold. An ineligible reply with a pending
    // check is ineligible, and a pending check wins over a watch that is not enabled.
    void state_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<State>("state");
        const QJsonArray one {QJsonObject {{"name", "A"}}};
        const QJsonArray reviewed {QJsonObject {{"name", "A"}, {"acknowledged_at", "2026-01-01T00:00:00Z"}}};
        const QJsonObject on {{"enabled", true}, {"status", "ok"}};
        QTest::newRow("ineligible") << QJsonObject {{"eligible", false}, {"watch", QJsonObject {{"pending", true}}}} << State::ineligible;
        QTest::newRow("pending beats off") << minimal({{"watch", QJsonObject {{"pending", true}}}}) << State::checking;
        QTest::newRow("off") << minimal() << State::off;
        QTest::newRow("not checked") << minimal({{"watch", QJsonObject {{"enabled", true}}}}) << State::notChecked;
        QTest::newRow("failed") << minimal({{"watch", QJsonObject {{"enabled", true}, {"status", "error"}}}}) << State::failed;
        QTest::newRow("none") << minimal({{"watch", on}}) << State::noBreaches;
        QTest::newRow("to review") << minimal({{"watch", on}, {"breaches", one}}) << State::toReview;
        QTest::newRow("all reviewed") << minimal({{"watch", on}, {"breaches", reviewed}}) << State::allReviewed;
        // Being ineligible does not settle the state alone. With the watch on and an unreviewed
        // breach present, the breach decides, so it stays visible.
        QTest::newRow("ineligible with breaches falls through")
            << QJsonObject {{"eligible", false}, {"watch", on}, {"breaches", one}} << State::toReview;
    }
    void state()
    {
        QFETCH(QJsonObject, body);
        QFETCH(State, state);
        QCOMPARE(decoded(body).state(), state);
    }

    // Each row is one address entry, and the second value is the number carried along with the
    // phase. A declined address reports 0 even though its entry says 3 unreviewed.
    void phase_data()
    {
        QTest::addColumn<QJsonObject>("address");
        QTest::addColumn<PhaseKind>("kind");
        QTest::addColumn<qint64>("unreviewed");
        QTest::newRow("declined") << QJsonObject {{"state", "declined"}, {"unreviewed", 3}} << PhaseKind::declined << qint64(0);
        QTest::newRow("paused") << QJsonObject {{"state", "paused"}} << PhaseKind::paused << qint64(0);
        QTest::newRow("waiting") << QJsonObject {{"state", "pending"}} << PhaseKind::waiting << qint64(0);
        QTest::newRow("to review") << QJsonObject {{"total", 4}, {"unreviewed", 2}} << PhaseKind::toReview << qint64(2);
        QTest::newRow("all reviewed") << QJsonObject {{"total", 2}} << PhaseKind::allReviewed << qint64(0);
        QTest::newRow("not checked") << QJsonObject {} << PhaseKind::notChecked << qint64(0);
        // The counts outweigh the status word: "found" with a total of 0 means no breaches. The
        // status "error" in the next row is not recognised for an address, although the watch as a
        // whole treats it as failed.
        QTest::newRow("found none") << QJsonObject {{"status", "found"}} << PhaseKind::noBreaches << qint64(0);
        QTest::newRow("unknown") << QJsonObject {{"status", "error"}} << PhaseKind::unknownStatus << qint64(0);
    }
    void phase()
    {
        QFETCH(QJsonObject, address);
        QFETCH(PhaseKind, kind);
        QFETCH(qint64, unreviewed);
        // Entries without an address are dropped while decoding, which would leave nothing at
        // index 0 for the check below.
        address.insert("email", "a@x.test");
        const BreachReport r = decoded(minimal({{"emails", QJsonArray {address}}}));
        QCOMPARE(r.emails.at(0).phase(), (BreachReport::Address::Phase {kind, unreviewed}));
    }

    void scopedToOneAddress()
    {
        // Two copies of A differ by address: the one for "two" alone is unreviewed, and the one
        // shared by "one" and "two" is reviewed. L names no address at all.
        const QJsonArray hits {QJsonObject {{"name", "A"}, {"emails", QJsonArray {"two"}}},
                               QJsonObject {{"name", "L"}},
                               QJsonObject {{"name", "A"}, {"emails", QJsonArray {"one", "two"}}, {"acknowledged_at", "x"}},
                               QJsonObject {{"name", "B"}, {"emails", QJsonArray {"one"}}, {"acknowledged_at", "x"}}};
        const QJsonArray emails {
            QJsonObject {{"email", "one"}, {"kind", "login"}, {"status", "found"}, {"checked_at", "2026-01-01T10:00:00Z"}},
            QJsonObject {{"email", "two"}, {"kind", "extra"}, {"state", "pending"}}};
        const QJsonObject watch {{"enabled", true}, {"status", "ok"}, {"checked_at", "2025-01-01T00:00:00Z"}, {"next_check", "n"}};
        // "breaches" is empty here while "hits" has four entries, so the scoped reports below can
        // get their breaches from hits alone.
        const BreachReport r = decoded(minimal({{"watch", watch}, {"breaches", QJsonArray()}, {"hits", hits},
                                                {"emails", emails}, {"limit", 3}, {"locked", true}}));

        const BreachReport one = r.scoped("one");
        QCOMPARE(one.email, QStringLiteral("one"));
        QVERIFY(one.locked);
        QCOMPARE(one.watch.status, QStringLiteral("found"));
        QCOMPARE(one.watch.checkedAt, QStringLiteral("2026-01-01T10:00:00Z"));
        QCOMPARE(one.hits.size(), 3); // L (login address, no list), A, B
        QCOMPARE(one.breaches.size(), 3);
        QCOMPARE(one.summary.total, 3);
        // Just L is unreviewed. The unreviewed copy of A belongs to "two" and must not count
        // against "one".
        QCOMPARE(one.summary.unreviewed, 1);
        // The address list and its limit describe the whole account, so they are left out of a
        // report for one address, although the source had a limit of 3.
        QVERIFY(one.emails.isEmpty() && !one.limit && !one.used);

        const BreachReport two = r.scoped("two");
        // The entry for "two" has no status or check time. The scoped watch shows the defaults and
        // does not borrow "ok" or the dates of the whole watch.
        QCOMPARE(two.watch.status, QStringLiteral("new"));
        QVERIFY(two.watch.checkedAt.isEmpty() && two.watch.nextCheck.isEmpty());
        QCOMPARE(two.breaches.size(), 1); // both copies of A, merged; no login rule for it
        QCOMPARE(two.breaches.at(0).acknowledgedAt, QString());

        // An address that is not in the list keeps the watch of the whole report but gets no
        // breaches, not even L.
        const BreachReport stranger = r.scoped("three");
        QCOMPARE(stranger.watch, r.watch);
        QVERIFY(stranger.breaches.isEmpty());
    }

    void countsAndDates()
    {
        const QJsonArray emails {
            QJsonObject {{"email", "a"}, {"total", 2}, {"checked_at", "2026-01-01T08:00:00Z"}},
            QJsonObject {{"email", "b"}, {"state", "declined"}, {"checked_at", "2026-01-01T11:00:00Z"}},
            QJsonObject {{"email", "c"}, {"checked_at", "not a date"}}};
        BreachReport r = decoded(minimal({{"emails", emails},
                                          {"watch", QJsonObject {{"checked_at", "2026-01-01T07:00:00Z"},
                                                                 {"can_check_at", "2026-01-01T12:30:00Z"}}}}));
        // The declined address b is left out, so a and c remain. Of these, a alone has a total
        // above zero, and without a "used" value the used count is also 2. A sent value takes
        // precedence, as the 9 shows.
        QCOMPARE(r.activeEmails().size(), 2);
        QCOMPARE(r.exposedAddressCount(), 1);
        QCOMPARE(r.usedCount(), 2);
        r.used = 9;
        QCOMPARE(r.usedCount(), 9);
        // The declined address's later check does not count; the bad one is skipped.
        QCOMPARE(r.lastCheckedDate(), QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC));
        // The date is given while it still lies ahead and is dropped once the clock has passed it.
        // This relies on the fake clock starting within the hour before 12:30 UTC on that day, so
        // that one hour's advance crosses it.
        QCOMPARE(r.canCheckDate(), QDateTime(QDate(2026, 1, 1), QTime(12, 30), Qt::UTC));
        m_clock->clock.advance(std::chrono::hours(1));
        QVERIFY(!r.canCheckDate());
    }

    // An invalid QDateTime in the second column means that the text must be refused.
    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QTest::newRow("zulu") << "2026-03-01T12:00:00Z" << noon;
        // 13:30 at an offset of +01:30 is 12:00 UTC, the same instant as the row above.
        QTest::newRow("offset") << "2026-03-01T13:30:00+01:30" << noon;
        QTest::newRow("fraction") << "2026-03-01T12:00:00.250Z" << noon.addMSecs(250);
        // QDateTime holds milliseconds, so .1234567 comes out as 123 ms. The zone -00:00 is
        // accepted as UTC.
        QTest::newRow("long fraction") << "2026-03-01T12:00:00.1234567-00:00" << noon.addMSecs(123);
        QTest::newRow("empty") << "" << QDateTime();
        // Qt's own ISO reader would take this as local time, and the bare date in the next row as
        // midnight. Refusing both keeps the result independent of the machine's zone.
        QTest::newRow("no zone") << "2026-03-01T12:00:00" << QDateTime();
        QTest::newRow("date only") << "2026-03-01" << QDateTime();
        QTest::newRow("space") << "2026-03-01 12:00:00Z" << QDateTime();
        QTest::newRow("bad day") << "2026-02-30T12:00:00Z" << QDateTime();
        QTest::newRow("hour 24") << "2026-03-01T24:00:00Z" << QDateTime();
        QTest::newRow("trailing") << "2026-03-01T12:00:00Zx" << QDateTime();
        // A pattern that ends in $ would still match before a final line feed, so this case needs
        // its own row.
        QTest::newRow("trailing line feed") << "2026-03-01T12:00:00Z\n" << QDateTime();
        QTest::newRow("leap second") << "2026-12-31T23:59:60Z" << QDateTime();
        QTest::newRow("compact zone") << "2026-03-01T12:00:00+0100" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const auto parsed = BreachReport::parseDate(text);
        QCOMPARE(parsed.has_value(), date.isValid());
        // Refused texts have no value to read. For the others, QDateTime equality compares
        // instants, so the zone in which the result is held does not matter.
        if (parsed)
            QCOMPARE(*parsed, date);
    }

    // Breach dates are written as the locale of the app's language writes a medium date and a
    // month with its year, in the desktop's region; the desktop's language plays no part.
    void breachDates_data()
    {
        QTest::addColumn<QString>("appLanguage");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::newRow("english, american desktop") << "en" << "en_US" << "May 2019" << "May 24, 2019";
        QTest::newRow("english, british desktop") << "en" << "en_GB" << "May 2019" << "24 May 2019";
        // The region sets the order of day and month, and the app language sets the words: the day
        // comes first as in Germany, but the month is "May" and not "Mai".
        QTest::newRow("english, german desktop") << "en" << "de_DE" << "May 2019" << "24 May 2019";
        QTest::newRow("german, german desktop") << "de" << "de_DE" << "Mai 2019" << "24. Mai 2019";
        QTest::newRow("french") << "fr" << "fr_FR" << "mai 2019" << "24 mai 2019";
        QTest::newRow("japanese") << "ja" << "ja_JP" << "2019年5月" << "2019年5月24日";
    }
    void breachDates()
    {
        QFETCH(QString, appLanguage);
        QFETCH(QString, desktop);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QLocale::setDefault(QLocale(desktop));
        l10n::setLanguage(appLanguage);
        // A breach date is midnight UTC. Shown in local time west of Greenwich it would fall on
        // May 23, so the day text below must not shift with the zone.
        QCOMPARE(BreachReport::parseBreachDate("2019-05-24"), QDateTime(QDate(2019, 5, 24), QTime(0, 0), Qt::UTC));
        // The shape must be exactly four, two and two digits, and the day must exist: 2016-02-30
        // has the right shape but is refused. The text under test doubles as the failure message.
        for (const char* bad : {"2019-5-24", "2016-02-30", "2019-05-24T00:00:00Z", "", "24.05.2019", "2019-05-24\n"})
            QVERIFY2(!BreachReport::parseBreachDate(bad), bad);
        QCOMPARE(BreachReport::breachMonthText("2019-05-24"), month);
        QCOMPARE(BreachReport::breachDayText("2019-05-24"), day);
        // Text that is no valid date is shown as it was sent, so something readable remains.
        QCOMPARE(BreachReport::breachMonthText("2016-02-30"), QStringLiteral("2016-02-30"));
        QCOMPARE(BreachReport::breachDayText("soon"), QStringLiteral("soon"));
    }

    void relativeTime()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // This is the fake clock from init, so the day stays fixed. The checks look at the start
        // of the text because the hour depends on the machine's zone.
        const QDateTime now = platform::Clock::shared().now();
        QVERIFY(BreachReport::relativeTimeText(now).startsWith(QStringLiteral("today at ")));
        QVERIFY(BreachReport::relativeTimeText(now.addDays(-1)).startsWith(QStringLiteral("yesterday at ")));
        // Nine days before the fake clock's 1 January 2026 is 23 December 2025, too far back for a
        // relative word, so the year must appear.
        QVERIFY(BreachReport::relativeTimeText(now.addDays(-9)).contains(QStringLiteral("2025")));
    }

    void dataClassNames()
    {
        // A German desktop does not make the English texts German.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // English text lowers the first letter so that the name can stand inside a sentence.
        // German keeps it as sent.
        QCOMPARE(BreachReport::dataClassText("Email addresses"), QStringLiteral("email addresses"));
        l10n::setLanguage(QStringLiteral("de"));
        QCOMPARE(BreachReport::dataClassText("Email addresses"), QStringLiteral("Email addresses"));
        QVERIFY(BreachReport::sensitiveDataClasses().contains("Credit card CVV"));
        QVERIFY(!BreachReport::sensitiveDataClasses().contains("passwords"));
        // Pins the size of the set, so adding or removing a class means changing this number as
        // well.
        QCOMPARE(BreachReport::sensitiveDataClasses().size(), 12);
    }

    // The menu table's lookup gives an optional, so a key missing there fails the comparison even
    // if BreachText falls back to some text of its own.
    void texts()
    {
        // Every sentence is the menu table's.
        for (const char* key : {"breachNotReviewedCount", "breachFoundIn", "breachNextToReview", "breachNextPossible",
                                "breachFirstCheck", "breachLastCheck", "breachNextCheck", "breachOffMeta", "breachAllWith",
                                "breachReviewedNote", "breachTipChangePassword", "breachTipPhishing", "breachTipTwoStep",
                                "p15Schedule", "p15RemoveTitle", "breachMonthAndAccounts", "breachAndMore", "p15ErrInvalid",
                                "p15ErrDuplicate", "p15ErrLimit", "p15ErrDeclined", "p15ErrRateLimited", "p15ErrUnavailable",
                                "breachRelativeToday", "breachRelativeYesterday", "breachDayAtTime"})
            QCOMPARE(l10n::lookup(QString::fromLatin1(key), l10n::menuLocalizable), std::optional(BreachText::lookup(key)));
        QCOMPARE(BreachText::notReviewedCount(3), QStringLiteral("3 not reviewed"));
        QCOMPARE(BreachText::andMore("Passwords", 2), QStringLiteral("Passwords and 2 more"));
        // Inserted text must come through unchanged. Scanning the result again for placeholders
        // would damage a name that contains %@ or %lld.
        QCOMPARE(BreachText::removeTitle("%@ %lld <b>x</b>"), QStringLiteral("Stop watching %@ %lld <b>x</b>?"));
        // Numbers are clamped to the 32-bit range. Plain wrapping would turn 5000000000 into
        // 705032704, a believable but wrong count.
        QCOMPARE(BreachText::format("breachNotReviewedCount", QList<qint64> {5000000000}), QStringLiteral("2147483647 not reviewed"));
        QCOMPARE(BreachText::format("breachNotReviewedCount", QList<qint64> {-5000000000}), QStringLiteral("-2147483648 not reviewed"));
        // An unknown key serves as its own format, and the numbers fill its placeholders in order.
        QCOMPARE(BreachText::format("noSuchKey %lld of %lld", QList<qint64> {1, 2}), QStringLiteral("noSuchKey 1 of 2"));
        // %% becomes a single percent sign and %@ takes the x. The numbered placeholder asks for a
        // second argument that was not given, so it stays as written.
        QCOMPARE(BreachText::format("100%% %@ %2$@", QStringLiteral("x")), QStringLiteral("100% x %2$@"));
    }

    void refusalTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("key");
        QTest::newRow("invalid") << "invalid" << false << "p15ErrInvalid";
        // Codes are matched with their exact case, so "Invalid" gets the general text that unknown
        // codes get.
        QTest::newRow("other case") << "Invalid" << false << "p15ErrUnavailable";
        QTest::newRow("exists") << "exists" << false << "p15ErrDuplicate";
        // Shares its sentence with "exists", and the time passed along has no effect on it.
        QTest::newRow("duplicate") << "duplicate" << true << "p15ErrDuplicate";
        QTest::newRow("limit") << "limit" << false << "p15ErrLimit";
        QTest::newRow("declined") << "declined" << false << "p15ErrDeclined";
        QTest::newRow("mails without time") << "mails" << false << "p15ErrUnavailable";
        QTest::newRow("off") << "off" << false << "p15ErrUnavailable";
    }
    void refusalTexts()
    {
        QFETCH(QString, code);
        QFETCH(bool, withTime);
        QFETCH(QString, key);
        const auto at = withTime ? std::optional(QDateTime(QDate(2026, 1, 3), QTime(9, 5), Qt::UTC)) : std::nullopt;
        QCOMPARE(BreachText::refusal(code, at), BreachText::lookup(key));
    }

    void rateLimitedNamesOnlyTheTime()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDateTime at = QDateTime(QDate(2026, 1, 3), QTime(9, 5), Qt::UTC);
        // Built through local time, as the expected text must be, so the test holds in any time
        // zone.
        const QString time = QLocale().toString(at.toLocalTime().time(), QLocale::ShortFormat);
        const QString text = BreachText::refusal("rate_limited", at);
        // U+2068 and U+2069 isolate the time, so its writing direction cannot reorder the sentence
        // around it.
        QCOMPARE(text, BreachText::format("p15ErrRateLimited", QChar(0x2068) + time + QChar(0x2069)));
        QVERIFY(!text.contains(QStringLiteral("2026")));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBreachReport)
#include "tst_breach_report.moc"
