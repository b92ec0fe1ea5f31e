#include <QtTest>

#include "messages/InAppMessage.h"
#include "messages/InAppMessages.h"

#include <QJsonDocument>

namespace {
// JSON written with single quotes, to keep the tables readable.
QByteArray quoted(const char* json)
{
    return QByteArray(json).replace('\'', '"');
}

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(quoted(json)).object();
}

// A valid message with one field replaced (or removed when the value is undefined).
QJsonObject base(const QString& key = {}, const QJsonValue& value = QJsonValue::Undefined)
{
    QJsonObject json = object("{'id':'m1','kind':'card','show':'once','title':'Hello','body':'World',"
        "'placement':['countries_top']}");
    if (!key.isEmpty()) {
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
    }
    return json;
}

QJsonObject action(const char* json)
{
    return object(json);
}
}

class TestInAppMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageIsKeptOrDropped_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("kept");
        QTest::newRow("valid") << base() << true;
        QTest::newRow("kind with spaces") << base("kind", QStringLiteral("  menu \n")) << true;
        QTest::newRow("kind capitalised") << base("kind", QStringLiteral("Card")) << false;
        QTest::newRow("unknown kind") << base("kind", QStringLiteral("banner")) << false;
        QTest::newRow("kind not a string") << base("kind", 3) << false;
        QTest::newRow("no id") << base("id") << false;
        QTest::newRow("blank id") << base("id", QStringLiteral(" \t\n")) << false;
        QTest::newRow("id a number") << base("id", 7) << false;
        QTest::newRow("unknown show") << base("show", QStringLiteral("twice")) << false;
        QTest::newRow("until_closed") << base("show", QStringLiteral("until_closed")) << true;
        QTest::newRow("whats_new kind") << base("kind", QStringLiteral("whats_new")) << true;
        QJsonObject blank = base("title", QString());
        blank.insert(QStringLiteral("body"), QStringLiteral("   "));
        QTest::newRow("empty title, blank body") << blank << false;
        QTest::newRow("only a body") << base("title") << true;
    }
    void messageIsKeptOrDropped()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, kept);
        QCOMPARE(InAppMessage::from(json).has_value(), kept);
    }

    void fieldsAreReadLeniently()
    {
        QJsonObject json = object("{'id':'  m2 ','kind':'celebration','show':'always','title':' Hi ',"
            "'body':'\\n Text <b>bold</b>\\n','placement':[3,'menu','',{'x':1}],'starts':'2026-03-01T10:00:00Z',"
            "'ends':'2026-03-02T10:00:00.250+02:00','confetti':1,'whats_new':{'pages':[1,2]}}");
        const auto m = InAppMessage::from(json);
        QVERIFY(m);
        QCOMPARE(m->id, QStringLiteral("m2"));
        QCOMPARE(m->kind, InAppMessage::Kind::celebration);
        QCOMPARE(m->show, InAppMessage::Show::always);
        QCOMPARE(m->title, QStringLiteral("Hi"));
        // Markup is kept as text: the views show it as plain text.
        QCOMPARE(m->body, QStringLiteral("Text <b>bold</b>"));
        QCOMPARE(m->placement, (QStringList {QStringLiteral("menu"), QString()}));
        QCOMPARE(*m->starts, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(*m->ends, QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0, 250), Qt::UTC));
        QVERIFY(m->confetti);
        QCOMPARE(m->whatsNewJSON, QString::fromUtf8(quoted("{'pages':[1,2]}")));
        QVERIFY(!m->action);
        QVERIFY(m->isClosable()); // a celebration can always be closed
    }

    void looseValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("placement");
        QTest::addColumn<bool>("confetti");
        QTest::addColumn<bool>("hasEnd");
        const QStringList top {QStringLiteral("countries_top")};
        QTest::newRow("placement as a string") << "placement" << QJsonValue(QStringLiteral("menu"))
                                               << QStringList {QStringLiteral("menu")} << false << false;
        QTest::newRow("placement a number") << "placement" << QJsonValue(1) << QStringList() << false << false;
        QTest::newRow("confetti true") << "confetti" << QJsonValue(true) << top << true << false;
        QTest::newRow("confetti as text") << "confetti" << QJsonValue(QStringLiteral("true")) << top << false << false;
        QTest::newRow("confetti 2") << "confetti" << QJsonValue(2) << top << false << false;
        QTest::newRow("ends no date") << "ends" << QJsonValue(QStringLiteral("tomorrow")) << top << false << false;
        QTest::newRow("ends without zone") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00:00")) << top
                                           << false << false;
        QTest::newRow("ends without seconds") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00Z")) << top
                                              << false << false;
        QTest::newRow("ends with a fraction") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00:00.5Z"))
                                              << top << false << true;
        QTest::newRow("ends 15 hours ahead") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00:00+15:00")) << top
                                             << false << true;
        QTest::newRow("ends with a line feed") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00:00Z\n")) << top
                                               << false << false;
        QTest::newRow("ends with a leading blank") << "ends" << QJsonValue(QStringLiteral(" 2026-03-01T10:00:00Z"))
                                                   << top << false << false;
        QTest::newRow("ends with a lower-case z") << "ends" << QJsonValue(QStringLiteral("2026-03-01T10:00:00z")) << top
                                                  << false << false;
        QTest::newRow("ends a number") << "ends" << QJsonValue(1000) << top << false << false;
        QTest::newRow("ends no such day") << "ends" << QJsonValue(QStringLiteral("2026-02-30T10:00:00Z")) << top
                                          << false << false;
    }
    void looseValues()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, placement);
        QFETCH(bool, confetti);
        QFETCH(bool, hasEnd);
        const auto m = InAppMessage::from(base(key, value));
        QVERIFY(m); // none of these drops the message
        QCOMPARE(m->placement, placement);
        QCOMPARE(m->confetti, confetti);
        QCOMPARE(m->ends.has_value(), hasEnd);
        if (hasEnd)
            QVERIFY(m->ends->isValid());
    }

    void offsetsAreAppliedExactly()
    {
        const auto far = InAppMessage::from(base(QStringLiteral("starts"), QStringLiteral("2026-03-01T10:00:00+15:00")));
        QCOMPARE(*far->starts, QDateTime(QDate(2026, 2, 28), QTime(19, 0), Qt::UTC));
        const auto west = InAppMessage::from(base(QStringLiteral("starts"), QStringLiteral("2026-03-01T10:00:00-05:30")));
        QCOMPARE(*west->starts, QDateTime(QDate(2026, 3, 1), QTime(15, 30), Qt::UTC));
    }

    // Only https links are ever kept; a dropped action leaves the message without a button.
    void actions_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("screen");
        QTest::newRow("https") << action("{'type':'open_url','label':' Go ','url':'https://orvel.example/a?b=1'}")
                               << true << "https://orvel.example/a?b=1" << QString();
        QTest::newRow("HTTPS in capitals") << action("{'type':'open_url','label':'Go','url':'HTTPS://orvel.example/'}")
                                           << true << "https://orvel.example/" << QString();
        QTest::newRow("http") << action("{'type':'open_url','label':'Go','url':'http://orvel.example/'}") << false
                              << QString() << QString();
        QTest::newRow("javascript") << action("{'type':'open_url','label':'Go','url':'javascript:alert(1)'}")
                                    << false << QString() << QString();
        QTest::newRow("file") << action("{'type':'open_url','label':'Go','url':'file:///etc/passwd'}") << false
                              << QString() << QString();
        QTest::newRow("no scheme") << action("{'type':'open_url','label':'Go','url':'orvel.example/a'}") << false
                                   << QString() << QString();
        QTest::newRow("not a url") << action("{'type':'open_url','label':'Go','url':'https://exa mple/'}") << false
                                   << QString() << QString();
        QTest::newRow("url missing") << action("{'type':'open_url','label':'Go'}") << false << QString() << QString();
        QTest::newRow("type with a space") << action("{'type':' open_url','label':'Go','url':'https://a.example/'}")
                                           << false << QString() << QString();
        QTest::newRow("blank label") << action("{'type':'open_url','label':' \\n','url':'https://a.example/'}")
                                     << false << QString() << QString();
        QTest::newRow("screen and url") << action("{'type':'open_screen','label':'Go','screen':' \\tservers ',"
            "'url':'https://a.example/'}")
                                        << true << QString() << "servers";
        QTest::newRow("blank screen") << action("{'type':'open_screen','label':'Go','screen':'   '}") << false
                                      << QString() << QString();
        QTest::newRow("unknown screen name") << action("{'type':'open_screen','label':'Go','screen':'nowhere'}")
                                             << true << QString() << "nowhere";
    }
    void actions()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, kept);
        QFETCH(QString, url);
        QFETCH(QString, screen);
        const auto m = InAppMessage::from(base(QStringLiteral("action"), json));
        QVERIFY(m);
        QCOMPARE(m->action.has_value(), kept);
        if (!kept)
            return;
        QCOMPARE(m->action->label, QStringLiteral("Go"));
        QCOMPARE(m->action->url ? m->action->url->toString() : QString(), url);
        QCOMPARE(m->action->screen.value_or(QString()), screen);
        if (m->action->url)
            QCOMPARE(m->action->url->scheme(), QStringLiteral("https"));
    }

    void feedReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count"); // -1: not a feed
        QTest::newRow("not json") << QByteArray("<html>") << -1;
        QTest::newRow("array") << QByteArray("[]") << -1;
        QTest::newRow("no messages") << quoted("{'status':'success'}") << -1;
        QTest::newRow("messages an object") << quoted("{'messages':{}}") << -1;
        QTest::newRow("empty") << quoted("{'messages':[]}") << 0;
        QTest::newRow("junk elements") << quoted("{'messages':[1,'x',null,[],{}]}") << 0;
    }
    void feedReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        const auto list = InAppMessages::parseReply(reply);
        QCOMPARE(list.has_value(), count >= 0);
        if (list)
            QCOMPARE(list->size(), count);
    }

    void firstValidMessageClaimsItsIdentifier()
    {
        const auto list = InAppMessages::parseReply(quoted("{'messages':["
            "{'id':'a','kind':'card','show':'never','title':'dropped'},"
            "{'id':'a ','kind':'card','show':'once','title':'first'},"
            "{'id':'b','kind':'menu','show':'once','title':'other'},"
            "{'id':'a','kind':'menu','show':'once','title':'second'}]}"));
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(0).id, QStringLiteral("a"));
        QCOMPARE(list->at(0).title, QStringLiteral("first"));
        QCOMPARE(list->at(1).id, QStringLiteral("b"));
    }

    void storedFormRoundTrips()
    {
        const auto m = InAppMessage::from(object("{'id':'m','kind':'menu','show':'until_closed','title':'T',"
            "'body':'B','placement':['menu','launch'],'starts':'2026-03-01T10:00:00.125Z','confetti':true,"
            "'action':{'type':'open_url','label':'L','url':'https://orvel.example/x'},'whats_new':{'a':1}}"));
        QVERIFY(m);
        const QJsonObject stored = m->toStored();
        QVERIFY(stored.value(QStringLiteral("starts")).isDouble());
        QVERIFY(!stored.contains(QStringLiteral("ends")));
        QCOMPARE(stored.value(QStringLiteral("whatsNewJSON")).toString(), QString::fromUtf8(quoted("{'a':1}")));
        QCOMPARE(InAppMessage::fromStored(stored), m);
    }

    void storedFormIsStrict_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("no title") << "title" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no placement") << "placement" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("confetti a number") << "confetti" << QJsonValue(1);
        QTest::newRow("unknown kind") << "kind" << QJsonValue(QStringLiteral("banner"));
        QTest::newRow("unknown show") << "show" << QJsonValue(QStringLiteral("sometimes"));
        QTest::newRow("starts a text") << "starts" << QJsonValue(QStringLiteral("2026-03-01T10:00:00Z"));
        QTest::newRow("starts far off") << "starts" << QJsonValue(1e300);
        QTest::newRow("unknown action type")
            << "action" << QJsonValue(object("{'label':'L','type':'open_app','url':'https://a.example/'}"));
        QTest::newRow("http action")
            << "action" << QJsonValue(object("{'label':'L','type':'open_url','url':'http://a.example/'}"));
    }
    void storedFormIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const auto m = InAppMessage::from(base());
        QVERIFY(m);
        QJsonObject stored = m->toStored();
        QVERIFY(InAppMessage::fromStored(stored));
        if (value.isUndefined())
            stored.remove(key);
        else
            stored.insert(key, value);
        QCOMPARE(InAppMessage::fromStored(stored), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestInAppMessage)
#include "tst_inappmessage.moc"
