// Television user codes: normalising what the user types, telling a whole code, and reading the
// code out of a television's link.
#include "devices/DeviceUserCode.h"

#include <QTest>

// Drives the static functions of DeviceUserCode through Qt Test's data tables. Each _data slot
// fills the rows, and the slot of the same name without the suffix runs once per row, fetching
// columns by the names given there. The site host is state that outlives a single test, so one
// test may change it only because cleanup puts it back.
class TestDeviceUserCode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, even a failed one, so a
    // host set by linksFollowTheSiteHost cannot leak into rows that expect orvel.app.
    void cleanup() { DeviceUserCode::setSiteHost(QStringLiteral("orvel.app")); }

    void normalised_data();
    void normalised();
    void complete_data();
    void complete();
    void links_data();
    void links();
    void linksFollowTheSiteHost();
};

void TestDeviceUserCode::normalised_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("complete");

    QTest::newRow("space") << QStringLiteral("abcd efgh") << QStringLiteral("ABCD-EFGH") << true;
    QTest::newRow("hyphen-minus") << QStringLiteral("abcd-efgh") << QStringLiteral("ABCD-EFGH") << true;
    QTest::newRow("unicode hyphen") << QStringLiteral("abcd\u2010efgh") << QStringLiteral("ABCD-EFGH") << true;
    QTest::newRow("en dash") << QStringLiteral("abcd\u2013efgh") << QStringLiteral("ABCD-EFGH") << true;
    // Mixes ASCII space, tab and line breaks with a no-break space, an ideographic space and a
    // line separator, so stripping only ASCII white space would fail here.
    QTest::newRow("white space of all kinds") << QStringLiteral(" \tab\u00a0cd\r\nef\u3000gh\u2028")
                                              << QStringLiteral("ABCD-EFGH") << true;
    QTest::newRow("dash in another place moves") << QStringLiteral("ab-cdefgh") << QStringLiteral("ABCD-EFGH") << true;
    QTest::newRow("three characters, no dash") << QStringLiteral("a2c") << QStringLiteral("A2C") << false;
    // The dash appears only once a fifth character exists: A2C4 stays bare, while abcde in the
    // next row becomes ABCD-E.
    QTest::newRow("four characters, no dash") << QStringLiteral("a2c4") << QStringLiteral("A2C4") << false;
    QTest::newRow("five characters") << QStringLiteral("abcde") << QStringLiteral("ABCD-E") << false;
    // Surplus characters are kept, not cut off, so an overlong entry stays visibly wrong and
    // incomplete.
    QTest::newRow("ten characters, one dash") << QStringLiteral("abcdefghjk") << QStringLiteral("ABCD-EFGHJK") << false;
    // Characters that a code cannot contain are neither dropped nor swapped for similar ones; they
    // stay in the text and make it incomplete.
    QTest::newRow("zero stays") << QStringLiteral("abcd-efg0") << QStringLiteral("ABCD-EFG0") << false;
    QTest::newRow("one stays") << QStringLiteral("1bcd-efgh") << QStringLiteral("1BCD-EFGH") << false;
    QTest::newRow("I stays") << QStringLiteral("abcd-efgi") << QStringLiteral("ABCD-EFGI") << false;
    QTest::newRow("O stays") << QStringLiteral("abcd-efgo") << QStringLiteral("ABCD-EFGO") << false;
    QTest::newRow("punctuation stays") << QStringLiteral("ab.d_efgh") << QStringLiteral("AB.D-_EFGH") << false;
    // Upper-casing can lengthen the text: one typed character becomes two here, so mapping
    // character by character would not do.
    QTest::newRow("full upper-casing") << QStringLiteral("\u00df") << QStringLiteral("SS") << false;
    // The letter and its combining accent count as one of the four before the dash. Counting
    // UTF-16 units would put the dash after C instead of D.
    QTest::newRow("accented letter counts once") << QStringLiteral("e\u0301bcdefgh")
                                                 << QStringLiteral("E\u0301BCD-EFGH") << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestDeviceUserCode::normalised()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, complete);
    QCOMPARE(DeviceUserCode::normalized(typed), expected);
    QCOMPARE(DeviceUserCode::isComplete(typed), complete);
    // The normalised form must give the same verdict as the raw text, so callers may check either
    // one.
    QCOMPARE(DeviceUserCode::isComplete(expected), complete);
}

void TestDeviceUserCode::complete_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("complete");

    QTest::newRow("whole alphabet, first part") << QStringLiteral("2345-6789") << true;
    QTest::newRow("whole alphabet, last part") << QStringLiteral("WXYZ-ABCD") << true;
    QTest::newRow("seven valid characters") << QStringLiteral("ABCD-EFG") << false;
    QTest::newRow("nine valid characters") << QStringLiteral("ABCD-EFGHJ") << false;
    QTest::newRow("two dashes typed") << QStringLiteral("AB-CD-EF-GH") << true;
    QTest::newRow("a letter outside the alphabet") << QStringLiteral("ABCD-EFG\u00c4") << false;
    // A Unicode digit test would accept this character; only the exact characters of the alphabet
    // count.
    QTest::newRow("full-width digit") << QStringLiteral("ABCD-EFG\uff12") << false;
}

void TestDeviceUserCode::complete()
{
    QFETCH(QString, code);
    QFETCH(bool, complete);
    QCOMPARE(DeviceUserCode::isComplete(code), complete);
}

void TestDeviceUserCode::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("code"); // empty: no code

    QTest::newRow("site") << QStringLiteral("https://orvel.app/tv/ABCD-EFGH") << QStringLiteral("ABCD-EFGH");
    QTest::newRow("www") << QStringLiteral("https://www.orvel.app/tv/abcdefgh") << QStringLiteral("ABCD-EFGH");
    QTest::newRow("host in capitals") << QStringLiteral("https://ORVEL.APP/TV/abcd-efgh") << QStringLiteral("ABCD-EFGH");
    QTest::newRow("trailing slash") << QStringLiteral("https://orvel.app/tv/ABCD-EFGH/") << QStringLiteral("ABCD-EFGH");
    QTest::newRow("query and fragment ignored") << QStringLiteral("https://orvel.app/tv/ABCD-EFGH?x=1#top")
                                                << QStringLiteral("ABCD-EFGH");
    QTest::newRow("encoded dash") << QStringLiteral("https://orvel.app/tv/ABCD%2DEFGH") << QStringLiteral("ABCD-EFGH");
    QTest::newRow("other host") << QStringLiteral("https://orvel.example/tv/ABCD-EFGH") << QString();
    // Guards against a plain suffix comparison, which would match orvel.app at the end of this
    // host.
    QTest::newRow("host that ends like the site") << QStringLiteral("https://evilorvel.app/tv/ABCD-EFGH") << QString();
    QTest::newRow("subdomain other than www") << QStringLiteral("https://tv.orvel.app/tv/ABCD-EFGH") << QString();
    // Everything before the @ is user info, so the host here is evil.example.
    QTest::newRow("site as user info") << QStringLiteral("https://orvel.app@evil.example/tv/ABCD-EFGH") << QString();
    QTest::newRow("one component") << QStringLiteral("https://orvel.app/ABCD-EFGH") << QString();
    QTest::newRow("three components") << QStringLiteral("https://orvel.app/tv/ABCD-EFGH/x") << QString();
    QTest::newRow("first component not tv") << QStringLiteral("https://orvel.app/tvs/ABCD-EFGH") << QString();
    QTest::newRow("incomplete code") << QStringLiteral("https://orvel.app/tv/ABCD-EFG") << QString();
    QTest::newRow("look-alike in code") << QStringLiteral("https://orvel.app/tv/ABCD-EFG0") << QString();
    // The encoded slash neither separates components nor gets dropped like a dash, so the last
    // component is not a whole code.
    QTest::newRow("encoded slash stays in the code") << QStringLiteral("https://orvel.app/tv/ABCD%2FEFGH") << QString();
    QTest::newRow("no host") << QStringLiteral("/tv/ABCD-EFGH") << QString();
    QTest::newRow("not a link") << QStringLiteral("ABCD-EFGH") << QString();
}

void TestDeviceUserCode::links()
{
    QFETCH(QString, link);
    QFETCH(QString, code);
    const std::optional<QString> read = DeviceUserCode::fromUrl(QUrl(link));
    // A missing code becomes an empty string, which matches the rows whose expected code is
    // QString().
    QCOMPARE(read.value_or(QString()), code);
}

void TestDeviceUserCode::linksFollowTheSiteHost()
{
    DeviceUserCode::setSiteHost(QStringLiteral("tv.example"));
    QCOMPARE(DeviceUserCode::fromUrl(QUrl(QStringLiteral("https://www.tv.example/tv/ABCD-EFGH"))),
             std::optional<QString>(QStringLiteral("ABCD-EFGH")));
    // Setting a host replaces the earlier one rather than adding to it, so the former site's links
    // stop yielding codes.
    QCOMPARE(DeviceUserCode::fromUrl(QUrl(QStringLiteral("https://orvel.app/tv/ABCD-EFGH"))), std::nullopt);
    QCOMPARE(DeviceUserCode::defaultVerificationURI(), QStringLiteral("https://tv.example/tv"));
}

QTEST_GUILESS_MAIN(TestDeviceUserCode)
#include "tst_deviceusercode.moc"
