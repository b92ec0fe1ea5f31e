// Personal-server join links: recognising them and reading the invitee's address and the code,
// all or nothing.
#include "ultra/UltraInviteLink.h"

#include <QTest>

Q_DECLARE_METATYPE(UltraInviteLink::Problem)

namespace {

QString base64url(const QByteArray& text)
{
    return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QString kAnn = base64url("ann@example.com"); // 20 characters: no padding needed

QUrl link(const QString& fragment, const QString& start = QStringLiteral("https://orvel.app/join"))
{
    return QUrl(start + QLatin1Char('#') + fragment);
}

} // namespace

class TestUltraInviteLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recognisesJoinLinks_data();
    void recognisesJoinLinks();
    void readsThePair_data();
    void readsThePair();
    void decodesAddresses_data();
    void decodesAddresses();
    void everyProblemHasANotice();
};

void TestUltraInviteLink::recognisesJoinLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("join");
    QTest::newRow("plain") << "https://orvel.app/join" << true;
    QTest::newRow("capitals") << "HTTPS://ORVEL.APP/JOIN" << true;
    QTest::newRow("www") << "https://www.orvel.app/join" << true;
    QTest::newRow("trailing slash") << "https://orvel.app/join/" << true;
    QTest::newRow("query ignored") << "https://orvel.app/join?x=1" << true;
    QTest::newRow("http") << "http://orvel.app/join" << false;
    QTest::newRow("other host") << "https://orvel.app.example/join" << false;
    QTest::newRow("other label") << "https://shop.orvel.app/join" << false;
    QTest::newRow("deeper path") << "https://orvel.app/join/x" << false;
    QTest::newRow("other path") << "https://orvel.app/invite" << false;
    QTest::newRow("root") << "https://orvel.app/" << false;
    QTest::newRow("custom scheme") << "orvel://join" << false;
}

void TestUltraInviteLink::recognisesJoinLinks()
{
    QFETCH(QString, url);
    QTEST(UltraInviteLink::isJoin(QUrl(url)), "join");
}

void TestUltraInviteLink::readsThePair_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("code");            // empty when refused
    QTest::addColumn<UltraInviteLink::Problem>("problem");

    using P = UltraInviteLink::Problem;
    const P none = P::notJoinLink; // not looked at when a code is expected
    QTest::newRow("plain") << link(QStringLiteral("ABCD1234/") + kAnn) << "ABCD-1234" << none;
    QTest::newRow("dashes anywhere") << link(QStringLiteral("ab-cd-12-34/") + kAnn) << "ABCD-1234" << none;
    QTest::newRow("encoded slash") << link(QStringLiteral("ABCD1234%2F") + kAnn) << "ABCD-1234" << none;
    QTest::newRow("www and slash") << link(QStringLiteral("ABCD1234/") + kAnn, QStringLiteral("https://www.orvel.app/join/"))
                                   << "ABCD-1234" << none;
    QTest::newRow("not a join link") << link(QStringLiteral("ABCD1234/") + kAnn, QStringLiteral("http://orvel.app/join"))
                                     << "" << P::notJoinLink;
    QTest::newRow("no fragment") << QUrl(QStringLiteral("https://orvel.app/join")) << "" << P::noFragment;
    QTest::newRow("empty fragment") << link(QString()) << "" << P::noFragment;
    QTest::newRow("no address piece") << link(QStringLiteral("ABCD1234/")) << "" << P::malformedEmail;
    QTest::newRow("three pieces") << link(QStringLiteral("ABCD1234/") + kAnn + QStringLiteral("/x")) << ""
                                  << P::malformedFragment;
    QTest::newRow("one piece") << link(QStringLiteral("ABCD1234")) << "" << P::malformedFragment;
    QTest::newRow("nine characters") << link(QStringLiteral("ABCD12345/") + kAnn) << "" << P::malformedCode;
    QTest::newRow("seven characters") << link(QStringLiteral("ABC-1234/") + kAnn) << "" << P::malformedCode;
    QTest::newRow("blank in code") << link(QStringLiteral("ABCD%201234/") + kAnn) << "" << P::malformedCode;
    QTest::newRow("non-ASCII letter") << link(QStringLiteral("ABCD123%C3%84/") + kAnn) << "" << P::malformedCode;
    QTest::newRow("underscore") << link(QStringLiteral("ABCD_1234/") + kAnn) << "" << P::malformedCode;
    QTest::newRow("bad address") << link(QStringLiteral("ABCD1234/") + base64url("nobody")) << "" << P::malformedEmail;
}

void TestUltraInviteLink::readsThePair()
{
    QFETCH(QUrl, url);
    QFETCH(QString, code);
    QFETCH(UltraInviteLink::Problem, problem);
    const Result<UltraInviteLink, UltraInviteLink::Problem> parsed = UltraInviteLink::parse(url);
    if (code.isEmpty()) {
        QVERIFY(!parsed);
        QCOMPARE(parsed.error(), problem);
        QVERIFY(!UltraInviteLink::from(url));
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed.value(), (UltraInviteLink {QStringLiteral("ann@example.com"), code}));
    QCOMPARE(UltraInviteLink::from(url), parsed.value());
}

void TestUltraInviteLink::decodesAddresses_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("address"); // empty when refused

    QTest::newRow("no padding") << kAnn << "ann@example.com";
    QTest::newRow("two missing") << base64url("a@example.com") << "a@example.com";      // 13 bytes: remainder 2
    QTest::newRow("one missing") << base64url("ab@example.com") << "ab@example.com";    // 14 bytes: remainder 3
    QTest::newRow("url alphabet") << base64url("Ü>?@ex.am") << QStringLiteral("Ü>?@ex.am");
    QTest::newRow("kept as decoded") << base64url("Ann@Example.COM") << "Ann@Example.COM";
    QTest::newRow("remainder of one") << kAnn + QStringLiteral("Q") << "";
    QTest::newRow("standard alphabet") << QStringLiteral("+/+/") << "";
    QTest::newRow("no @") << base64url("ann.example.com") << "";
    QTest::newRow("two @") << base64url("a@b@example.com") << "";
    QTest::newRow("nothing before @") << base64url("@example.com") << "";
    QTest::newRow("no dot after @") << base64url("ann@example") << "";
    QTest::newRow("line break") << base64url("ann@example.com\n") << "";
    QTest::newRow("blank inside") << base64url("ann @example.com") << "";
    QTest::newRow("control character") << base64url("ann@exa\x01mple.com") << "";
    QTest::newRow("not UTF-8") << base64url("ann@ex\xff.com") << "";
    QTest::newRow("empty") << QString() << "";
    QTest::newRow("401 characters") << QString(401, QLatin1Char('A')) << "";
}

void TestUltraInviteLink::decodesAddresses()
{
    QFETCH(QString, piece);
    QFETCH(QString, address);
    QCOMPARE(UltraInviteLink::decodedEmail(piece).value_or(QString()), address);
}

void TestUltraInviteLink::everyProblemHasANotice()
{
    using P = UltraInviteLink::Problem;
    for (P problem : {P::notJoinLink, P::noFragment, P::malformedFragment, P::malformedCode, P::malformedEmail})
        QVERIFY(!UltraInviteLink::describe(problem).isEmpty());
}

QTEST_GUILESS_MAIN(TestUltraInviteLink)
#include "tst_ultrainvitelink.moc"
