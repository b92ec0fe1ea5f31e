/*
 * Checks how JSON replies become records and records become JSON, together with the decoder's
 * rules for numbers and text and the raw values of the enums and errors stored beside them. Most
 * tests build a good reply with the helpers below, spoil one part of it and look at the outcome.
 * Decoding gives either the record or a DecodingError with a kind and the path to the value;
 * fromDictionary() gives the record or nothing. The tests share no state and may run in any order.
 */
#include "api/DBSStatusResponse.h"
#include "api/LoginResponse.h"
#include "connection/OrvelInternalStatus.h"
#include "connection/PostQuantumFallbackReason.h"
#include "connection/VPNConnectFailure.h"
#include "connection/VPNConnectionStatus.h"
#include "connection/VPNConnectionType.h"
#include "connection/VPNProtocolManagerError.h"
#include "json/Json.h"
#include "ultra/UltraTunnelKeys.h"

#include <QJsonDocument>
#include <QTest>

using json::DecodingError;
using Kind = DecodingError::Kind;

// Lets a test table hold the kind as a column, since QFETCH passes values through QVariant.
Q_DECLARE_METATYPE(DecodingError::Kind)

namespace {

// Builds one identity whose fields all derive from `id`: "2" gives the private key k2 and an
// address ending in 2. The id goes in unescaped, so it must be plain digits or letters.
QByteArray identity(const char* id)
{
    return QByteArray(R"({"id":")") + id + R"(","privatekey":"k)" + id + R"(","ip":"10.0.0.)" + id + R"("})";
}

// A complete reply with crypto identity 1 and obfs identity 2. `extra` is pasted in behind the
// lists, so it must be empty or start with a comma. Other tests replace pieces of this exact text,
// so its spacing and key order matter to them.
QByteArray loginReply(const QByteArray& extra)
{
    return R"({"status":"success","cryptoids":[)" + identity("1") + R"(],"obfsids":[)" + identity("2") + "]" + extra + "}";
}

// A key without a last-used date; tests that need the date set it afterwards.
UltraKey key(const QString& id)
{
    return UltraKey {id, QStringLiteral("priv-") + id, QStringLiteral("10.9.0.") + id, std::nullopt};
}

} // namespace

class TestJsonRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void integersMustBeExactAndInRange_data();
    void integersMustBeExactAndInRange();
    void errorsNameTheKeyAndTheProblem_data();
    void errorsNameTheKeyAndTheProblem();
    void textRules_data();
    void textRules();
    void dictionaryWithNonJsonValueGivesNone();
    void decodingErrorBridgesLikeThePlatformDecoder();

    void loginReplyDecodes();
    void loginReplyRejects_data();
    void loginReplyRejects();
    void malformedDeviceIsDroppedNotFatal_data();
    void malformedDeviceIsDroppedNotFatal();
    void loginReplyEncodingLeavesOutAbsentFields();
    void dbsStatus();

    void ultraKeyReadsNumericIdAndLenientDate();
    void ultraTunnelKeysRoundTripAndStrictRead();
    void ultraIdentitiesFallBackToFirstPair_data();
    void ultraIdentitiesFallBackToFirstPair();
    void ultraEndpointLookupAndServes();

    void vocabularyRawValues();
    void failureRecord();
    void libraryErrorsBridgeByTypeNameAndPosition();
};

void TestJsonRecords::integersMustBeExactAndInRange_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<bool>("accepted");
    // Read for rejected rows only; in accepted rows the value is a filler.
    QTest::addColumn<Kind>("kind");

    QTest::newRow("u16 max") << QByteArray("u16") << QByteArray("65535") << true << Kind::dataCorrupted;
    // A number that does not fit is corrupted data, while text or a boolean is a type mismatch,
    // even where the text holds a fitting number such as "5".
    QTest::newRow("u16 above") << QByteArray("u16") << QByteArray("70000") << false << Kind::dataCorrupted;
    QTest::newRow("u16 negative") << QByteArray("u16") << QByteArray("-1") << false << Kind::dataCorrupted;
    QTest::newRow("u16 fraction") << QByteArray("u16") << QByteArray("5.5") << false << Kind::dataCorrupted;
    // Whole in value although written with a point, so it is accepted. 5.5 above would lose its
    // fraction and is refused.
    QTest::newRow("u16 whole with point") << QByteArray("u16") << QByteArray("5.0") << true << Kind::dataCorrupted;
    QTest::newRow("u16 text") << QByteArray("u16") << QByteArray("\"5\"") << false << Kind::typeMismatch;
    QTest::newRow("u16 boolean") << QByteArray("u16") << QByteArray("true") << false << Kind::typeMismatch;
    QTest::newRow("u32 max") << QByteArray("u32") << QByteArray("4294967295") << true << Kind::dataCorrupted;
    QTest::newRow("u32 above") << QByteArray("u32") << QByteArray("4294967296") << false << Kind::dataCorrupted;
    // 2^63 - 1 cannot be held by a double, which would round it up to 2^63, the refused value of
    // the next row. The pair passes only if large integers are kept exact.
    QTest::newRow("i64 max") << QByteArray("i64") << QByteArray("9223372036854775807") << true << Kind::dataCorrupted;
    QTest::newRow("i64 above") << QByteArray("i64") << QByteArray("9223372036854775808") << false << Kind::dataCorrupted;
    QTest::newRow("i64 min") << QByteArray("i64") << QByteArray("-9223372036854775808") << true << Kind::dataCorrupted;
    // A whole number, but far beyond 64 bits. It must be refused, not cut down to the largest
    // value.
    QTest::newRow("i64 exponent") << QByteArray("i64") << QByteArray("1e300") << false << Kind::dataCorrupted;
}

void TestJsonRecords::integersMustBeExactAndInRange()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, number);
    QFETCH(bool, accepted);
    QFETCH(Kind, kind);

    // The number is wrapped in an object so that an error has a key to name.
    const QByteArray text = "{\"n\":" + number + "}";
    std::optional<DecodingError> error;
    if (type == "u16") {
        const auto r = json::decode<QMap<QString, quint16>>(text);
        // For the "5.0" row the expected value is taken from the text with ".0" removed, because
        // toLongLong() gives 0 for text with a point.
        if (!r)
            error = r.error();
        else
            QCOMPARE(qint64(r.value().value(QStringLiteral("n"))), QByteArray(number).replace(".0", "").toLongLong());
    } else if (type == "u32") {
        const auto r = json::decode<QMap<QString, quint32>>(text);
        if (!r)
            error = r.error();
        else
            QCOMPARE(qint64(r.value().value(QStringLiteral("n"))), number.toLongLong());
    } else {
        const auto r = json::decode<QMap<QString, qint64>>(text);
        if (!r)
            error = r.error();
        else
            QCOMPARE(r.value().value(QStringLiteral("n")), number.toLongLong());
    }
    // `error` is filled by whichever branch ran, so one check serves all three integer types.
    QCOMPARE(!error.has_value(), accepted);
    if (error) {
        QCOMPARE(error->kind, kind);
        QCOMPARE(error->key(), QStringLiteral("n"));
    }
}

void TestJsonRecords::errorsNameTheKeyAndTheProblem_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");

    // A key that is absent and a key that holds null are different kinds: keyNotFound here,
    // valueNotFound in the next row.
    QTest::newRow("missing status") << QByteArray(R"({"cryptoids":[],"obfsids":[]})") << Kind::keyNotFound
                                    << QStringLiteral("status: no value for the key");
    // Spoils the crypto identity alone. The expected path includes the position in the list, 0, so
    // the message points at the exact element.
    QTest::newRow("null private key in a list")
        << loginReply("").replace(R"("privatekey":"k1")", R"("privatekey":null)") << Kind::valueNotFound
        << QStringLiteral("cryptoids.0.privatekey: null in place of a value");
    QTest::newRow("number for text") << QByteArray(R"({"status":1,"cryptoids":[],"obfsids":[]})") << Kind::typeMismatch
                                     << QStringLiteral("status: expected String, found a number");
    // The empty message means that the text is not compared, just the kind; the wording for broken
    // JSON is left open.
    QTest::newRow("not json") << QByteArray("{\"status\":") << Kind::dataCorrupted << QString();
}

void TestJsonRecords::errorsNameTheKeyAndTheProblem()
{
    QFETCH(QByteArray, reply);
    QFETCH(Kind, kind);
    QFETCH(QString, message);

    const auto decoded = json::decode<LoginResponse>(reply);
    QVERIFY(!decoded);
    QCOMPARE(decoded.error().kind, kind);
    if (!message.isEmpty())
        QCOMPARE(decoded.error().message(), message);
}

void TestJsonRecords::textRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lineProblem");
    QTest::addColumn<QString>("keyProblem");

    const QString none;
    const QString lineBreak = QStringLiteral("line break");
    const QString notKey = QStringLiteral("not a 32-byte base64 key");
    // 32 bytes encode to 44 characters that end in a single "=". The fill byte is arbitrary, as
    // only length and alphabet matter.
    const QString key32 = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());
    // Empty text passes both checks, so neither of them can be used to demand that a value is
    // present.
    QTest::newRow("empty") << QString() << none << none;
    QTest::newRow("32-byte key") << key32 << none << none;
    // 31, 32 and 33 bytes all encode to 44 characters and differ in padding: two signs, one and
    // none. The length of the text cannot tell them apart, so the decoded size has to count.
    QTest::newRow("31-byte key") << QString::fromLatin1(QByteArray(31, 'a').toBase64()) << none << notKey;
    QTest::newRow("33-byte key") << QString::fromLatin1(QByteArray(33, 'a').toBase64()) << none << notKey;
    QTest::newRow("unpadded key") << key32.chopped(1) << none << notKey;
    // By default QByteArray::fromBase64() skips characters outside its alphabet, so this row and
    // the next need a stricter check than decoding alone.
    QTest::newRow("url alphabet") << QString(key32).replace(0, 1, QLatin1Char('-')) << none << notKey;
    QTest::newRow("inner space") << QString(key32).replace(4, 1, QLatin1Char(' ')) << none << notKey;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << lineBreak << lineBreak;
    QTest::newRow("carriage return") << QStringLiteral("a\r") << lineBreak << lineBreak;
    QTest::newRow("vertical tab") << QStringLiteral("\va") << lineBreak << lineBreak;
    QTest::newRow("next line") << QStringLiteral("a\u0085") << lineBreak << lineBreak;
    QTest::newRow("line separator") << QStringLiteral("a\u2028") << lineBreak << lineBreak;
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029") << lineBreak << lineBreak;
    // The key in front is valid, and the line break is what gets reported. In base64Key32() that
    // problem comes before the one about the key.
    QTest::newRow("key with trailing line feed") << key32 + QLatin1Char('\n') << lineBreak << lineBreak;
    // Passes as a single line but is still no key, so the two checks part here.
    QTest::newRow("tab is not a line break") << QStringLiteral("a\tb") << none << notKey;
}

void TestJsonRecords::textRules()
{
    QFETCH(QString, text);
    QFETCH(QString, lineProblem);
    QFETCH(QString, keyProblem);
    // No problem is compared as the empty string, matching `none` in the table.
    QCOMPARE(json::singleLine(text).value_or(QString()), lineProblem);
    QCOMPARE(json::base64Key32(text).value_or(QString()), keyProblem);
}

void TestJsonRecords::dictionaryWithNonJsonValueGivesNone()
{
    QVariantMap reply {{QStringLiteral("active"), true}};
    // Shows that the plain dictionary decodes, so the failures below come from the value added to
    // it.
    QCOMPARE(json::fromDictionary<DBSStatusResponse>(reply)->active, true);

    QVariantMap withDate = reply;
    // A date has no JSON form. The whole dictionary is refused, although the "active" entry beside
    // it is good.
    withDate.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    QVERIFY(!json::fromDictionary<DBSStatusResponse>(withDate));

    QVariantMap nestedData = reply;
    // The bytes sit in a map inside a list, so the check has to go down through both.
    nestedData.insert(QStringLiteral("list"), QVariantList {QVariantMap {{QStringLiteral("x"), QByteArray("raw")}}});
    QVERIFY(!json::fromDictionary<DBSStatusResponse>(nestedData));

    QVariantMap notFinite = reply;
    // Infinity is a double, but JSON cannot express it.
    notFinite.insert(QStringLiteral("n"), qInf());
    QVERIFY(!json::fromDictionary<DBSStatusResponse>(notFinite));

    // A whole double from a parsed dictionary is an integer; null is JSON.
    const QVariantMap dictionary {{QStringLiteral("port"), 51820.0}, {QStringLiteral("host"), QStringLiteral("h")},
                                  {QStringLiteral("pubkey"), QStringLiteral("p")}, {QStringLiteral("ip"), QVariant()}};
    const auto endpoint = json::fromDictionary<UltraEndpoint>(dictionary);
    QVERIFY(endpoint);
    QCOMPARE(endpoint->port, 51820);
    QVERIFY(!endpoint->ip);
}

void TestJsonRecords::decodingErrorBridgesLikeThePlatformDecoder()
{
    // A DecodingError is built from its kind, the path to the value and a text, in that order.
    const DecodingError missing {Kind::keyNotFound, {QStringLiteral("status")}, QStringLiteral("no value for the key")};
    QCOMPARE(missing.toError().domain, QStringLiteral("NSCocoaErrorDomain"));
    // A missing key and corrupt data bridge to different codes, 4865 and 4864, in the same Cocoa
    // domain. Callers that compare domain and code depend on both.
    QCOMPARE(missing.toError().code, 4865);
    const DecodingError corrupt {Kind::dataCorrupted, {QStringLiteral("obfs2"), QStringLiteral("h1")}, QStringLiteral("line break")};
    QCOMPARE(corrupt.toError().code, 4864);
    // The path is joined with dots and put before the text, so the two parts become "obfs2.h1".
    QCOMPARE(corrupt.toError().description, QStringLiteral("obfs2.h1: line break"));
}

void TestJsonRecords::loginReplyDecodes()
{
    // Covers three cases at once: a null user name counts as absent, a complete device is read,
    // and the unknown key "extra" is ignored.
    const auto decoded = json::decode<LoginResponse>(
        loginReply(R"(,"username":null,"password":"pw","device":{"id":"d","name":"TV","account":"a"},"extra":[1])"));
    QVERIFY(decoded);
    const LoginResponse& reply = decoded.value();
    QCOMPARE(reply.status, QStringLiteral("success"));
    QVERIFY(!reply.username);
    QCOMPARE(reply.password, QStringLiteral("pw"));
    QCOMPARE(reply.cryptoIds, (QList<CryptoId> {{"1", "k1", "10.0.0.1"}}));
    QCOMPARE(reply.obfsIds, (QList<ObfsId> {{"2", "k2", "10.0.0.2"}}));
    QCOMPARE(reply.device, (DeviceLoginInfo {"d", "TV", "a"}));

    // Empty lists are accepted. What the decoder insists on is that both keys are present.
    const auto empty = json::decode<LoginResponse>(QByteArray(R"({"status":"success","cryptoids":[],"obfsids":[]})"));
    QVERIFY(empty);
    QVERIFY(empty.value().cryptoIds.isEmpty() && empty.value().obfsIds.isEmpty());

    // The same reply takes the way through a QVariantMap and must give an equal record, so the two
    // entry points may not drift apart.
    const auto fromDictionary = json::fromDictionary<LoginResponse>(
        QJsonDocument::fromJson(loginReply("")).object().toVariantMap());
    QVERIFY(fromDictionary);
    QCOMPARE(*fromDictionary, json::decode<LoginResponse>(loginReply("")).value());
}

void TestJsonRecords::loginReplyRejects_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no cryptoids") << QByteArray(R"({"status":"success","obfsids":[]})");
    QTest::newRow("no obfsids") << QByteArray(R"({"status":"success","cryptoids":[]})");
    // One bad identity rejects the whole reply; it is not skipped. Here it is the obfs identity,
    // in the next row the crypto one.
    QTest::newRow("null private key") << loginReply("").replace(R"("privatekey":"k2")", R"("privatekey":null)");
    QTest::newRow("identity without ip") << loginReply("").replace(R"(,"ip":"10.0.0.1")", "");
    // An identity's id must be text here, whereas UltraKey also takes a number.
    QTest::newRow("numeric identity id") << loginReply("").replace(R"("id":"1")", R"("id":1)");
    // The user name may be absent or null, but a value of the wrong type is still an error.
    QTest::newRow("username not text") << loginReply(R"(,"username":7)");
    QTest::newRow("list not an array") << QByteArray(R"({"status":"success","cryptoids":{},"obfsids":[]})");
    QTest::newRow("top-level array") << QByteArray("[]");
}

void TestJsonRecords::loginReplyRejects()
{
    QFETCH(QByteArray, reply);
    QVERIFY(!json::decode<LoginResponse>(reply));
}

void TestJsonRecords::malformedDeviceIsDroppedNotFatal_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::newRow("number") << QByteArray("5");
    QTest::newRow("string") << QByteArray("\"tv\"");
    QTest::newRow("null") << QByteArray("null");
    // A device is all or nothing: with the account missing, the id and name are not kept either.
    QTest::newRow("object lacking a key") << QByteArray(R"({"id":"d","name":"TV"})");
    QTest::newRow("object with wrong type") << QByteArray(R"({"id":"d","name":"TV","account":false})");
}

void TestJsonRecords::malformedDeviceIsDroppedNotFatal()
{
    QFETCH(QByteArray, device);
    // The user name in front of the device is there to show that the other fields survive a bad
    // device.
    const auto decoded = json::decode<LoginResponse>(loginReply(R"(,"username":"u","device":)" + device));
    QVERIFY(decoded);
    QVERIFY(!decoded.value().device);
    QCOMPARE(decoded.value().username, QStringLiteral("u"));
    QCOMPARE(decoded.value().cryptoIds.size(), 1);
}

void TestJsonRecords::loginReplyEncodingLeavesOutAbsentFields()
{
    // The values are positional: status, no user name, no password, an empty crypto list, one obfs
    // identity and no device.
    LoginResponse reply {QStringLiteral("success"), std::nullopt, std::nullopt, {}, {{"2", "k", "ip"}}, std::nullopt};
    const QJsonObject encoded = QJsonDocument::fromJson(json::encode(reply)).object();
    // QJsonObject lists its keys in sorted order. The empty crypto list is still written, since
    // the decoder refuses a reply without that key; absent optional fields leave no key at all.
    QCOMPARE(encoded.keys(), (QStringList {"cryptoids", "obfsids", "status"}));
    QCOMPARE(json::decode<LoginResponse>(json::encode(reply)).value(), reply);

    // Repeats the round trip with optional fields filled, which the first record left out.
    reply.username = QStringLiteral("u");
    reply.device = DeviceLoginInfo {"d", "n", "a"};
    QCOMPARE(json::decode<LoginResponse>(json::encode(reply)).value(), reply);
}

void TestJsonRecords::dbsStatus()
{
    QCOMPARE(json::decode<DBSStatusResponse>(QByteArray(R"({"active":true})")).value().active, true);
    // The number 1 is not taken for true.
    QVERIFY(!json::decode<DBSStatusResponse>(QByteArray(R"({"active":1})")));
    QVERIFY(!json::decode<DBSStatusResponse>(QByteArray(R"({})")));
}

void TestJsonRecords::ultraKeyReadsNumericIdAndLenientDate()
{
    // Six keys that differ in id or date. An unusable date costs only the date: the key itself is
    // kept and the list still decodes.
    const auto keys = json::decode<QList<UltraKey>>(QByteArray(R"([
        {"id":42,"privatekey":"a","ip":"10.1.0.1","last_used":"2024-05-01T12:00:00Z"},
        {"id":"x","privatekey":"b","ip":"10.1.0.2","last_used":"2024-05-01T14:00:00+02:00"},
        {"id":"y","privatekey":"c","ip":"10.1.0.3","last_used":"2024-05-01T12:00:00.5Z"},
        {"id":"z","privatekey":"d","ip":"10.1.0.4","last_used":1714564800},
        {"id":"w","privatekey":"e","ip":"10.1.0.5","last_used":"2024-13-01T12:00:00Z"},
        {"id":"v","privatekey":"f","ip":"10.1.0.6","last_used":"9999-12-31T23:00:00-02:00"}])"));
    QVERIFY(keys);
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    QCOMPARE(keys.value()[0].id, QStringLiteral("42"));
    QCOMPARE(keys.value()[0].lastUsed, noon);
    // 14:00 at an offset of two hours is 12:00 UTC, the same moment as in the first key.
    QCOMPARE(keys.value()[1].lastUsed, noon);
    // The date reading is narrow: a fraction of a second, a number and month 13 each give no date.
    QVERIFY(!keys.value()[2].lastUsed);
    QVERIFY(!keys.value()[3].lastUsed);
    QVERIFY(!keys.value()[4].lastUsed);
    // 23:00 at two hours behind UTC is 01:00 UTC on the first day of the year 10000, which has
    // five digits.
    QVERIFY(!keys.value()[5].lastUsed); // not writable back as a four-digit UTC year

    const QJsonObject written = keys.value()[1].toJson();
    // Dates are written in UTC with a Z, so the offset of the original text is not kept.
    QCOMPARE(written.value(QStringLiteral("last_used")).toString(), QStringLiteral("2024-05-01T12:00:00Z"));
    // A date that could not be read is left out on writing; no null or old text takes its place.
    QVERIFY(!keys.value()[2].toJson().contains(QStringLiteral("last_used")));

    // The id may be text or a number but not a boolean. In the next check the missing private key
    // fails the list, as that field has no lenient reading.
    QVERIFY(!json::decode<QList<UltraKey>>(QByteArray(R"([{"id":true,"privatekey":"a","ip":"b"}])")));
    QVERIFY(!json::decode<QList<UltraKey>>(QByteArray(R"([{"id":"1","ip":"b"}])")));
}

void TestJsonRecords::ultraTunnelKeysRoundTripAndStrictRead()
{
    UltraTunnelKeys keys;
    keys.endpoints.insert(QStringLiteral("wg"), UltraEndpoint {"wg.example", 51820, "pub", QStringLiteral("198.51.100.7")});
    keys.endpoints.insert(QStringLiteral("awg"), UltraEndpoint {"awg.example", 443, "pub2", std::nullopt});
    keys.crypto = {key("1"), key("2")};
    keys.obfs = {key("3")};
    // Uses whole seconds in UTC, the form in which dates are written. A fraction would not survive
    // the round trip and the comparison would fail.
    keys.crypto[0].lastUsed = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    keys.selectedIndex = 1;

    const QByteArray encoded = json::encode(keys);
    QCOMPARE(json::decode<UltraTunnelKeys>(encoded).value(), keys);
    // An endpoint without an address omits the key instead of writing null.
    QVERIFY(!QJsonDocument::fromJson(encoded).object()[QStringLiteral("endpoints")][QStringLiteral("awg")].toObject().contains(
        QStringLiteral("ip")));

    for (const char* required : {"endpoints", "crypto", "obfs", "selectedIndex"}) {
        // Starts again from the good text in each round, so exactly one key is missing at a time
        // and a failure names it.
        QJsonObject object = QJsonDocument::fromJson(encoded).object();
        object.remove(QLatin1String(required));
        QVERIFY2(!json::decode<UltraTunnelKeys>(QJsonValue(object)), required);
    }
    // A port given as text is refused, even if it holds the right digits.
    QVERIFY(!json::decode<UltraTunnelKeys>(QByteArray(encoded).replace("51820", "\"51820\"")));
}

void TestJsonRecords::ultraIdentitiesFallBackToFirstPair_data()
{
    QTest::addColumn<int>("cryptoCount");
    QTest::addColumn<int>("obfsCount");
    QTest::addColumn<qint64>("selected");
    QTest::addColumn<int>("expected"); // -1: none

    QTest::newRow("selected in range") << 3 << 3 << qint64(2) << 2;
    // Index 2 exists in the crypto list but not in the obfs list. Both fall back to 0 together,
    // because one index selects from both lists.
    QTest::newRow("beyond the shorter list") << 3 << 2 << qint64(2) << 0;
    QTest::newRow("negative") << 3 << 3 << qint64(-1) << 0;
    // With either list empty there is no pair to return, not even a half-filled one.
    QTest::newRow("no crypto") << 0 << 2 << qint64(0) << -1;
    QTest::newRow("no obfs") << 2 << 0 << qint64(0) << -1;
}

void TestJsonRecords::ultraIdentitiesFallBackToFirstPair()
{
    QFETCH(int, cryptoCount);
    QFETCH(int, obfsCount);
    QFETCH(qint64, selected);
    QFETCH(int, expected);

    UltraTunnelKeys keys;
    // The ids carry a letter for the list and the position in it, so an identity taken from the
    // wrong list or index shows in the comparison.
    for (int i = 0; i < cryptoCount; ++i)
        keys.crypto.append(key(QStringLiteral("c%1").arg(i)));
    for (int i = 0; i < obfsCount; ++i)
        keys.obfs.append(key(QStringLiteral("o%1").arg(i)));
    keys.selectedIndex = selected;

    const auto pair = keys.identities();
    // Returns early, since the checks below dereference the pair and use `expected` as an index.
    if (expected < 0) {
        QVERIFY(!pair);
        return;
    }
    QVERIFY(pair);
    QCOMPARE(pair->first, (CryptoId {keys.crypto[expected].id, keys.crypto[expected].privateKey, keys.crypto[expected].ip}));
    QCOMPARE(pair->second.id, keys.obfs[expected].id);
}

void TestJsonRecords::ultraEndpointLookupAndServes()
{
    UltraTunnelKeys keys;
    // Without endpoints no host is served.
    QVERIFY(!keys.serves(QStringLiteral("a.example")));
    // Written in mixed case so that the lookup with a lower-case name proves that case is ignored.
    keys.endpoints.insert(QStringLiteral("wg"), UltraEndpoint {"WG.Example", 1, "p", QStringLiteral("203.0.113.1")});
    keys.endpoints.insert(QStringLiteral("awg"), UltraEndpoint {"awg.example", 2, "p", std::nullopt});
    QVERIFY(keys.serves(QStringLiteral("wg.example")));
    // serves() compares host names. The address of the same endpoint does not match, although
    // connectHost() would use it.
    QVERIFY(!keys.serves(QStringLiteral("203.0.113.1")));

    // wgStandard takes "wg" and wgLight takes "awg". amneziaWG also takes "awg" here because there
    // is no "awg2" yet; once that is added below, it is preferred.
    QCOMPARE(keys.endpoint(WireGuardConnectionType::wgStandard)->port, 1);
    QCOMPARE(keys.endpoint(WireGuardConnectionType::wgLight)->port, 2);
    QCOMPARE(keys.endpoint(WireGuardConnectionType::amneziaWG)->port, 2);
    // The address is used for connecting where there is one; otherwise the host name is.
    QCOMPARE(keys.endpoint(WireGuardConnectionType::wgStandard)->connectHost(), QStringLiteral("203.0.113.1"));
    QCOMPARE(keys.endpoint(WireGuardConnectionType::wgLight)->connectHost(), QStringLiteral("awg.example"));
    keys.endpoints.insert(QStringLiteral("awg2"), UltraEndpoint {"awg2.example", 3, "p", std::nullopt});
    QCOMPARE(keys.endpoint(WireGuardConnectionType::amneziaWG)->port, 3);
    keys.endpoints.remove(QStringLiteral("wg"));
    // Unlike amneziaWG, wgStandard has no second choice: without "wg" it gets no endpoint, even
    // though others remain.
    QVERIFY(!keys.endpoint(WireGuardConnectionType::wgStandard));
}

void TestJsonRecords::vocabularyRawValues()
{
    // 2 is known and 3 is not. These numbers are what the settings store, so changing them would
    // alter the meaning of saved values.
    QCOMPARE(fromRawValue<VPNConnectionStatus>(2), VPNConnectionStatus::connected);
    QVERIFY(!fromRawValue<VPNConnectionStatus>(3));
    QCOMPARE(fromRawValue<VPNConnectionType>(4), VPNConnectionType::amneziaWG);
    QVERIFY(!fromRawValue<VPNConnectionType>(5));
    QVERIFY(!fromRawValue<VPNConnectionType>(-1));

    QCOMPARE(group(VPNConnectionType::ipsec), VPNConnectionGroup::appleStandard);
    QCOMPARE(group(VPNConnectionType::wireguardObfs), VPNConnectionGroup::wireguard);
    // The obfs type maps to wgLight, the name under which endpoints are looked up. A type outside
    // the WireGuard group has no such counterpart, as the next check shows.
    QCOMPARE(wireGuardConnectionType(VPNConnectionType::wireguardObfs), WireGuardConnectionType::wgLight);
    QVERIFY(!wireGuardConnectionType(VPNConnectionType::ikev2));

    QCOMPARE(fromRawValue<WireGuardConnectionType>(QStringLiteral("amneziaWG")), WireGuardConnectionType::amneziaWG);
    QCOMPARE(rawValue(WireGuardConnectionType::wgStandard), QStringLiteral("wgStandard"));
    // Raw texts are matched exactly, so a different case gives no value.
    QVERIFY(!fromRawValue<WireGuardConnectionType>(QStringLiteral("wgstandard")));

    // Reads each listed reason back from its own text. Two reasons sharing a text, or one missing
    // from the reading side, would fail here.
    for (const PostQuantumFallbackReason reason : allPostQuantumFallbackReasons())
        QCOMPARE(fromRawValue<PostQuantumFallbackReason>(rawValue(reason)), reason);
    // The stored text differs from the enumerator's name, and the name itself is not accepted when
    // reading.
    QCOMPARE(rawValue(PostQuantumFallbackReason::noService), QStringLiteral("no_service"));
    QVERIFY(!fromRawValue<PostQuantumFallbackReason>(QStringLiteral("noService")));

    QCOMPARE(fromRawValue<ProfileRepairStep>(QStringLiteral("recreate")), ProfileRepairStep::recreate);
    QCOMPARE(fromRawValue<VPNConnectFailure::Stage>(QStringLiteral("tunnel")), VPNConnectFailure::Stage::tunnel);
    QVERIFY(!fromRawValue<VPNConnectFailure::Stage>(QStringLiteral("Tunnel")));
}

void TestJsonRecords::failureRecord()
{
    const VPNConnectFailure tunnel(VPNConnectFailure::Stage::tunnel, QStringLiteral("NEVPNConnectionErrorDomain"), 6, false, false);
    // The value is stage, domain and code joined by colons. A negative code keeps its sign, as the
    // next record shows.
    QCOMPARE(tunnel.analyticsValue(), QStringLiteral("tunnel:NEVPNConnectionErrorDomain:6"));
    const VPNConnectFailure negative(VPNConnectFailure::Stage::start, QStringLiteral("D"), -25300, false, false);
    QCOMPARE(negative.analyticsValue(), QStringLiteral("start:D:-25300"));

    const VPNConnectFailure spare(VPNConnectFailure::Stage::configure, QStringLiteral("Orvel.SpareLookup"), 429, false, true);
    QCOMPARE(spare.analyticsValue(), QStringLiteral("configure:Orvel.SpareLookup:429"));
    // The two records differ in the last flag alone. It counts in the comparison, although the
    // analytics text holds just stage, domain and code.
    QVERIFY(spare != VPNConnectFailure(VPNConnectFailure::Stage::configure, QStringLiteral("Orvel.SpareLookup"), 429, false, false));
    QVERIFY(spare == VPNConnectFailure(VPNConnectFailure::Stage::configure, QStringLiteral("Orvel.SpareLookup"), 429, false, true));
}

void TestJsonRecords::libraryErrorsBridgeByTypeNameAndPosition()
{
    const OrvelError noUsername = libraryError(VPNProtocolManagerError::noUsername);
    QCOMPARE(noUsername.domain, QStringLiteral("OrvelConnection.VPNProtocolManagerError"));
    // The codes 2 and 6 are pinned, so a change to the enum that shifts them fails here and not in
    // whatever compares codes later.
    QCOMPARE(noUsername.code, 2);
    QCOMPARE(libraryError(VPNProtocolManagerError::serverUnreachable).code, 6);
    QVERIFY(noUsername.is(VPNProtocolManagerError::noUsername));
    QVERIFY(!noUsername.is(VPNProtocolManagerError::noIdentities));
    // Without a text of its own the error gets the generic sentence, built from domain and code.
    // The apostrophe is U+2019, so a plain one would not compare equal.
    QCOMPARE(noUsername.localizedDescription(),
             QStringLiteral("The operation couldn\u2019t be completed. (OrvelConnection.VPNProtocolManagerError error 2.)"));
    // A text given with the error replaces the generic sentence completely.
    QCOMPARE(libraryError(VPNProtocolManagerError::noPublicKey, QStringLiteral("text")).localizedDescription(), QStringLiteral("text"));
}

QTEST_GUILESS_MAIN(TestJsonRecords)
#include "tst_jsonrecords.moc"
