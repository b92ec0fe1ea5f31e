/*
 * Runs tables of typed addresses and domains through EmailRule: trimming and lower-casing, the
 * form and length test, the proposal for a mistyped domain, and the edit distance. A `_data` slot
 * fills rows that Qt Test hands one by one to the slot of the same name, so a new case usually
 * needs just a new row. Nothing is kept between rows, so their order does not matter.
 */
#include "accounts/EmailRule.h"

#include <QTest>

namespace {

// An address of exactly `bytes` UTF-8 bytes that has the address form.
QString addressOfLength(int bytes)
{
    // Both long labels have 63 characters, the most the rule accepts in a label, so only the total
    // length can decide the result. The domain takes 63 + 1 + 63 + 4 = 131 bytes.
    const QString domain = QString(63, QLatin1Char('b')) + QLatin1Char('.') + QString(63, QLatin1Char('c'))
        + QStringLiteral(".com");
    // The @ takes one byte and the domain 131, so 254 gives a local part of 122 letters and 255
    // one of 123. All characters are ASCII, so characters and bytes count alike. `bytes` must be
    // at least 133 to leave a local part.
    return QString(bytes - 1 - int(domain.size()), QLatin1Char('a')) + QLatin1Char('@') + domain;
}

} // namespace

class TestEmailRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalized_data();
    void normalized();
    void validity_data();
    void validity();
    void suggestion_data();
    void suggestion();
    void editDistanceIsTheRestrictedForm_data();
    void editDistanceIsTheRestrictedForm();
};

void TestEmailRule::normalized_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normal");
    QTest::newRow("blanks and a capital domain") << QStringLiteral("  John.Doe@EXAMPLE.Com \n")
                                                 << QStringLiteral("John.Doe@example.com");
    // With no @ there is no domain to lower-case, so the capitals stay. Trimming touches the ends
    // alone: the blank between the words remains.
    QTest::newRow("no @") << QStringLiteral("\tJohn Doe ") << QStringLiteral("John Doe");
    QTest::newRow("the last @ splits") << QStringLiteral("A@B@C.ORG") << QStringLiteral("A@B@c.org");
    QTest::newRow("empty") << QString() << QString();
}

void TestEmailRule::normalized()
{
    QFETCH(QString, typed);
    QFETCH(QString, normal);
    QCOMPARE(EmailRule::normalized(typed), normal);
}

void TestEmailRule::validity_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("user@example.com") << true;
    // The test applies to the trimmed text, so raw input can be passed without calling
    // normalized() first.
    QTest::newRow("blanks and capitals") << QStringLiteral("  John.Doe@EXAMPLE.Com \n") << true;
    QTest::newRow("specials and a grave accent") << QStringLiteral("a.b!#$%&'*+/=?^_`{|}~-@mail.example.org") << true;
    QTest::newRow("no @") << QStringLiteral("user.example.com") << false;
    QTest::newRow("domain without a dot") << QStringLiteral("user@localhost") << false;
    QTest::newRow("label starting with a hyphen") << QStringLiteral("user@-example.com") << false;
    QTest::newRow("label ending with a hyphen") << QStringLiteral("user@example-.com") << false;
    // One character over the limit of 63 for a label.
    QTest::newRow("label of 64 characters") << QStringLiteral("u@") + QString(64, QLatin1Char('x')) + QStringLiteral(".com")
                                            << false;
    QTest::newRow("non-ASCII local part") << QStringLiteral("jösé@example.com") << false;
    QTest::newRow("non-ASCII domain") << QStringLiteral("user@exämple.com") << false;
    QTest::newRow("blank inside") << QStringLiteral("us er@example.com") << false;
    QTest::newRow("only blanks") << QStringLiteral("   ") << false;
    // The longest accepted total. The local part has 122 characters here, so the length rule is
    // about the whole address.
    QTest::newRow("254 bytes") << addressOfLength(254) << true;
    QTest::newRow("255 bytes") << addressOfLength(255) << false;
}

void TestEmailRule::validity()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(EmailRule::isValid(address), valid);
}

void TestEmailRule::suggestion_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("suggested"); // empty: none

    QTest::newRow("swapped letters") << QStringLiteral("user@gmial.com") << QStringLiteral("user@gmail.com");
    QTest::newRow("local part keeps its case") << QStringLiteral(" John.Doe@GMAI.com ")
                                               << QStringLiteral("John.Doe@gmail.com");
    // Dropping an l and adding the final m makes two edits, which a long domain allows.
    QTest::newRow("two edits from a long domain") << QStringLiteral("x@gmaill.co") << QStringLiteral("x@gmail.com");
    // The swap of i and a counts as one edit and the missing m as another, which again makes two.
    // Without swaps as single edits this would be three.
    QTest::newRow("swap and a letter from a long domain") << QStringLiteral("x@hotmial.co")
                                                          << QStringLiteral("x@hotmail.com");
    // A short domain allows one edit, here d to e. The next row needs two for the same domain and
    // gets no suggestion.
    QTest::newRow("one edit from a short domain") << QStringLiteral("x@gmx.dd") << QStringLiteral("x@gmx.de");
    QTest::newRow("two edits from a short domain") << QStringLiteral("x@gmx.xx") << QString();
    QTest::newRow("a tie goes to the earlier domain") << QStringLiteral("x@yahoo.er") << QStringLiteral("x@yahoo.fr");
    // A distance of zero means there is nothing to correct. The next row shows that capitals do
    // not count as edits here, although editDistance() itself counts them.
    QTest::newRow("a known domain") << QStringLiteral("x@gmail.com") << QString();
    QTest::newRow("a known domain in capitals") << QStringLiteral("x@GMAIL.COM") << QString();
    QTest::newRow("three characters") << QStringLiteral("x@g.c") << QString();
    QTest::newRow("far from everything") << QStringLiteral("x@example.org") << QString();
    QTest::newRow("no @") << QStringLiteral("gmial.com") << QString();
}

void TestEmailRule::suggestion()
{
    QFETCH(QString, address);
    QFETCH(QString, suggested);
    // No suggestion is compared as the empty string, which lets the table use plain text for both
    // outcomes.
    QCOMPARE(EmailRule::suggestion(address).value_or(QString()), suggested);
}

void TestEmailRule::editDistanceIsTheRestrictedForm_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("equal") << QStringLiteral("gmail.com") << QStringLiteral("gmail.com") << 0;
    QTest::newRow("empty") << QString() << QStringLiteral("abc") << 3;
    QTest::newRow("swap") << QStringLiteral("gmial") << QStringLiteral("gmail") << 1;
    // The unrestricted distance would be 2: swap to "ac", then insert b between. The restricted
    // form may not edit a swapped pair again, so 3 remains.
    QTest::newRow("swap with an insertion between is three") << QStringLiteral("ca") << QStringLiteral("abc") << 3;
    QTest::newRow("case counts") << QStringLiteral("Gmail") << QStringLiteral("gmail") << 1;
    QTest::newRow("a character of two code points is one") << QStringLiteral("e\u0301x") << QStringLiteral("ex") << 1;
}

void TestEmailRule::editDistanceIsTheRestrictedForm()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    QCOMPARE(EmailRule::editDistance(a, b), distance);
    // The distance must not depend on the order of the arguments, so the one row checks both
    // directions.
    QCOMPARE(EmailRule::editDistance(b, a), distance);
}

// The guiless main needs no display. The moc include below it is required because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEmailRule)
#include "tst_emailrule.moc"
