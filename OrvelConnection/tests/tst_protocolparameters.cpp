/*
 * Checks how the protocol parameter JSON is decoded and how the wrapper then chooses among its
 * obfs, optm and obfs2 sections. The fixture builders make a valid record, and the tests change
 * one field or section before decoding it again. Errors in obfs, optm or status fail the whole
 * decode, while a bad obfs2 or pq is dropped and the rest is kept. The wrapper tests combine the
 * decoded record with two identities, and the address of the ObfsId helps decide whether amneziaWG
 * reads obfs2 or obfs. Two further tables pin down the text rules for address rewriting and for
 * usable decoys.
 */
#include "parameters/VPNProtocolParameterWrapper.h"
#include "parameters/VPNProtocolParameters.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Base64 text of exactly 32 bytes, the length the obfs2 keys must decode to.
const QString kKey32 = QString::fromLatin1(QByteArray(32, '\x01').toBase64());

// i2 is left out so that an absent optional can be checked. h4 is the largest 32-bit unsigned
// value, psk is plain text because obfs does not ask for a base64 key, and i3 holds a tag that
// decodes but that the wrapper later withholds.
QJsonObject obfsObject()
{
    return QJsonDocument::fromJson(R"({"port":51820,"jc":4,"jmin":40,"jmax":70,"s1":15,"s2":68,
        "h1":1,"h2":2,"h3":3,"h4":4294967295,"dns1":"10.1.0.1","dns2":"10.1.0.2","psk":"obfs-psk",
        "i1":"<b 0x0a0b>","i3":"<c>"})")
        .object();
}

// Has no psk, so the standard flavour must report no preshared key. Its numbers and DNS addresses
// differ from those in obfs and obfs2, so a value read from the wrong section fails the
// comparison.
QJsonObject optmObject()
{
    return QJsonDocument::fromJson(R"({"port":443,"jc":1,"jmin":2,"jmax":3,"dns1":"10.2.0.1","dns2":"10.2.0.2"})").object();
}

// Here h1 and the keepalive are texts, whereas obfs carries h1 as a number. s1, i1 and the cookie
// setting are missing on purpose: the tests expect them to stay absent and not to be borrowed from
// obfs.
QJsonObject obfs2Object()
{
    QJsonObject o = QJsonDocument::fromJson(R"({"port":8443,"jc":9,"jmin":10,"jmax":11,"s3":5,"h1":"100-200",
        "rekey_after_time":"120","random_trailers":true,"persistent_keepalive":"15",
        "dns1":"10.3.0.1","dns2":"10.3.0.2","i2":"<r 16>","i4":"<x>"})")
                        .object();
    // The keys are inserted afterwards because the raw JSON literal cannot refer to the computed
    // constant.
    o.insert(QStringLiteral("psk"), kKey32);
    o.insert(QStringLiteral("header_protection_key"), kKey32);
    return o;
}

QJsonObject parametersObject()
{
    return QJsonObject {{QStringLiteral("status"), QStringLiteral("success")},
                        {QStringLiteral("obfs"), obfsObject()},
                        {QStringLiteral("optm"), optmObject()},
                        {QStringLiteral("obfs2"), obfs2Object()},
                        {QStringLiteral("pq"), true}};
}

// Meant for records that must decode; tests that expect a failure call json::decode themselves. It
// returns a value, so it cannot use QVERIFY, which leaves a function with a bare return.
VPNProtocolParameters parameters(const QJsonObject& object = parametersObject())
{
    auto decoded = json::decode<VPNProtocolParameters>(QJsonValue(object));
    // qFatal ends the process, so value() below is not reached with an error in hand.
    if (!decoded)
        qFatal("fixture does not decode: %s", qPrintable(decoded.error().message()));
    return std::move(decoded).value();
}

// QJsonObject::value() returns a copy, so the changed section has to be put back into the outer
// object or the edit would be lost. An existing key is overwritten.
QJsonObject withObfs2Field(const QString& key, const QJsonValue& value)
{
    QJsonObject object = parametersObject();
    QJsonObject obfs2 = object.value(QStringLiteral("obfs2")).toObject();
    obfs2.insert(key, value);
    object.insert(QStringLiteral("obfs2"), obfs2);
    return object;
}

// The two identities carry different keys and addresses, so a test can tell which one an accessor
// used. The obfs address is the main switch: 10.64.x.x and 10.65.x.x have an Awg1 form, others do
// not. Of the three flags the middle one is false, and it is read back as bypassLocalNetworks.
VPNProtocolParameterWrapper wrapper(const QString& obfsAddress, const QJsonObject& object = parametersObject())
{
    return VPNProtocolParameterWrapper(parameters(object), CryptoId {"c", "crypto-key", "10.10.0.5/32"},
                                       ObfsId {"o", "obfs-key", obfsAddress}, QStringLiteral("amneziaWG"),
                                       QStringLiteral("host.example"), QStringLiteral("server-pub"), true, false, true);
}

} // namespace

// Qt Test finds the tests through the private slots and fills a test's rows from the slot with the
// same name plus "_data". Rename such a pair together, or the test loses its rows.
class TestProtocolParameters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullRecordDecodesAndRoundTrips();
    void badObfs2FieldDropsOnlyObfs2_data();
    void badObfs2FieldDropsOnlyObfs2();
    void obfs2AcceptsEmptyKeyAndNullOptionals();
    void wholeRecordFailures_data();
    void wholeRecordFailures();
    void lenientFieldsDropTheirOwnError();

    void awg1Address_data();
    void awg1Address();

    void wrapperWithObfs2SetUp();
    void wrapperWithoutObfs2SetUp();
    void wrapperStandardAndLightFlavours();
    void wrapperObfs2AbsentFieldsAndEmptyTexts();

    void decoyFilter_data();
    void decoyFilter();
};

// Covers the mapping from JSON keys to members, for example rekey_after_time to rekeyAfterTime,
// and checks that optionals missing from the fixture stay empty instead of taking a default.
void TestProtocolParameters::fullRecordDecodesAndRoundTrips()
{
    const VPNProtocolParameters p = parameters();
    QCOMPARE(p.status, QStringLiteral("success"));
    QCOMPARE(p.obfs.port, 51820);
    // Would not fit a signed 32-bit integer, so this guards the width of the field.
    QCOMPARE(p.obfs.h4, 4294967295u);
    QCOMPARE(p.obfs.i1, QStringLiteral("<b 0x0a0b>"));
    QVERIFY(!p.obfs.i2);
    QCOMPARE(p.optm.dns2, QStringLiteral("10.2.0.2"));
    QVERIFY(p.obfs2);
    QCOMPARE(p.obfs2->s3, quint16(5));
    QVERIFY(!p.obfs2->s1);
    QCOMPARE(p.obfs2->rekeyAfterTime, QStringLiteral("120"));
    QCOMPARE(p.obfs2->randomTrailers, true);
    QVERIFY(!p.obfs2->disableCookies);
    QCOMPARE(p.obfs2->psk, kKey32);
    QCOMPARE(p.pq, true);

    // Encoding writes what is present and nothing else; decoding that gives the same JSON back.
    const QByteArray encoded = json::encode(p);
    const QJsonObject object = QJsonDocument::fromJson(encoded).object();
    // Comparing whole objects also catches extra keys, such as a null written for the absent s1.
    QCOMPARE(object.value(QStringLiteral("obfs2")).toObject(), obfs2Object());
    QJsonObject obfs = obfsObject();
    QCOMPARE(object.value(QStringLiteral("obfs")).toObject(), obfs);
    // Compares bytes, not parsed JSON, so key order and number formatting must be stable across a
    // second pass too.
    QCOMPARE(json::encode(json::decode<VPNProtocolParameters>(encoded).value()), encoded);
}

// Each row spoils one field of an otherwise valid obfs2, so the reported key can be matched
// exactly.
void TestProtocolParameters::badObfs2FieldDropsOnlyObfs2_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    // Valid base64 with the wrong length. 31 and 32 bytes both encode to 44 characters, so the
    // fault shows only after decoding.
    QTest::newRow("psk of 31 bytes") << "psk" << QJsonValue(QString::fromLatin1(QByteArray(31, 'x').toBase64()));
    QTest::newRow("header key not base64") << "header_protection_key" << QJsonValue(QStringLiteral("not base64 at all"));
    // Right type, but a line break inside the text is refused.
    QTest::newRow("h1 with carriage return") << "h1" << QJsonValue(QStringLiteral("100\r200"));
    // U+2028 is a line break outside ASCII, so a check for carriage return and line feed alone
    // would let this row through.
    QTest::newRow("keepalive with line separator") << "persistent_keepalive" << QJsonValue(QStringLiteral("25\u2028"));
    // The largest 16-bit unsigned value is 65535.
    QTest::newRow("jc out of UInt16") << "jc" << QJsonValue(70000);
    QTest::newRow("s4 with fraction") << "s4" << QJsonValue(1.5);
    QTest::newRow("jmin as text") << "jmin" << QJsonValue(QStringLiteral("10"));
    QTest::newRow("random_trailers as number") << "random_trailers" << QJsonValue(1);
    // A number is right for h2 in obfs but wrong in obfs2, which takes these headers as text.
    QTest::newRow("h2 as number") << "h2" << QJsonValue(7);
    // Undefined marks a key to be taken out, which is a different case from the null in the next
    // row.
    QTest::newRow("port missing") << "port" << QJsonValue(QJsonValue::Undefined);
    // A required text may not be null, while an optional such as jc accepts null as absent.
    QTest::newRow("dns1 null") << "dns1" << QJsonValue(QJsonValue::Null);
}

void TestProtocolParameters::badObfs2FieldDropsOnlyObfs2()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);

    QJsonObject object = withObfs2Field(key, value);
    // Makes sure the key is really gone, so that the decoder meets a missing field and not some
    // leftover value.
    if (value.isUndefined()) {
        QJsonObject obfs2 = object.value(QStringLiteral("obfs2")).toObject();
        obfs2.remove(key);
        object.insert(QStringLiteral("obfs2"), obfs2);
    }
    // The nested record reports the exact key ...
    const auto alone = json::decode<Obfs2>(object.value(QStringLiteral("obfs2")));
    QVERIFY(!alone);
    // Decoding the section by itself shows which field failed; the full decode below succeeds and
    // gives no such error.
    QCOMPARE(alone.error().key(), key);
    // ... and the whole record drops obfs2 but keeps the rest.
    const auto decoded = json::decode<VPNProtocolParameters>(QJsonValue(object));
    QVERIFY(decoded);
    // Dropping is all or nothing: one bad field loses the whole section, not just that field.
    QVERIFY(!decoded.value().obfs2);
    QCOMPARE(decoded.value().obfs.port, 51820);
    QCOMPARE(decoded.value().optm.port, 443);
    QCOMPARE(decoded.value().pq, true);
}

// An empty header key passes although it is not 32 bytes long. A null jc counts as absent, and an
// i1 of the wrong type is dropped without failing the section, unlike a jmin of the wrong type.
void TestProtocolParameters::obfs2AcceptsEmptyKeyAndNullOptionals()
{
    QJsonObject object = withObfs2Field(QStringLiteral("header_protection_key"), QString());
    QJsonObject obfs2 = object.value(QStringLiteral("obfs2")).toObject();
    obfs2.insert(QStringLiteral("jc"), QJsonValue::Null);
    obfs2.insert(QStringLiteral("i1"), 5);
    object.insert(QStringLiteral("obfs2"), obfs2);

    const VPNProtocolParameters p = parameters(object);
    QVERIFY(p.obfs2);
    QCOMPARE(p.obfs2->headerProtectionKey, QString());
    QVERIFY(!p.obfs2->jc);
    QVERIFY(!p.obfs2->i1);
}

// The dotted path names the field to spoil and, once split, is also the coding path the error must
// report.
void TestProtocolParameters::wholeRecordFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("missing status") << "status" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("missing optm") << "optm" << QJsonValue(QJsonValue::Undefined);
    // One above the 16-bit limit of 65535.
    QTest::newRow("obfs port out of range") << "obfs.port" << QJsonValue(65536);
    QTest::newRow("obfs h1 negative") << "obfs.h1" << QJsonValue(-1);
    // One above 4294967295, which the fixture's h4 shows to be accepted.
    QTest::newRow("obfs h3 above UInt32") << "obfs.h3" << QJsonValue(4294967296.0);
    QTest::newRow("obfs psk null") << "obfs.psk" << QJsonValue(QJsonValue::Null);
    QTest::newRow("optm jc fraction") << "optm.jc" << QJsonValue(2.5);
    QTest::newRow("optm dns1 number") << "optm.dns1" << QJsonValue(1);
}

void TestProtocolParameters::wholeRecordFailures()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);

    QJsonObject object = parametersObject();
    const QStringList keys = path.split(QLatin1Char('.'));
    // One key edits the top level, two keys edit a section. Undefined occurs only in the top-level
    // rows, so the nested branch does not handle removal.
    if (keys.size() == 1) {
        if (value.isUndefined())
            object.remove(keys[0]);
        else
            object.insert(keys[0], value);
    } else {
        QJsonObject inner = object.value(keys[0]).toObject();
        inner.insert(keys[1], value);
        object.insert(keys[0], inner);
    }
    const auto decoded = json::decode<VPNProtocolParameters>(QJsonValue(object));
    QVERIFY(!decoded);
    // The path runs from the root, so "obfs.port" must give the two entries obfs and port. A
    // missing field is reported under its own name.
    QCOMPARE(decoded.error().codingPath, keys);
}

// Three wrong types in one record, and it still decodes. The damage stays local: i3 is lost while
// i1 and psk beside it survive, and obfs2 disappears because it is not an object.
void TestProtocolParameters::lenientFieldsDropTheirOwnError()
{
    QJsonObject object = parametersObject();
    object.insert(QStringLiteral("pq"), QStringLiteral("yes"));
    QJsonObject obfs = obfsObject();
    obfs.insert(QStringLiteral("i3"), 5);
    object.insert(QStringLiteral("obfs"), obfs);
    object.insert(QStringLiteral("obfs2"), QStringLiteral("not an object"));

    const VPNProtocolParameters p = parameters(object);
    QVERIFY(!p.pq);
    QVERIFY(!p.obfs.i3);
    QCOMPARE(p.obfs.i1, QStringLiteral("<b 0x0a0b>"));
    QCOMPARE(p.obfs.psk, QStringLiteral("obfs-psk"));
    QVERIFY(!p.obfs2);
    // A dropped pq is left out of the encoded JSON, not written as null or false.
    QVERIFY(!QJsonDocument::fromJson(json::encode(p)).object().contains(QStringLiteral("pq")));
}

// Parts that are not plain ASCII decimals from 0 to 255 are dropped first, and exactly four must
// then remain. The first must be 10 and the second 64 or 65; the second is raised by 10 and the
// result ends in /32.
void TestProtocolParameters::awg1Address_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("with prefix") << "10.64.3.7/32" << "10.74.3.7/32";
    QTest::newRow("65 without prefix") << "10.65.0.1" << "10.75.0.1/32";
    // 064 is read as decimal 64. Read as octal it would be 52 and the address would be refused.
    QTest::newRow("leading zeros") << "10.064.3.7" << "10.74.3.7/32";
    // Dropping "a" leaves 10, 64, 3 and 7, which is a complete address again.
    QTest::newRow("non-numeric part dropped") << "10.64.a.3.7" << "10.74.3.7/32";
    QTest::newRow("empty parts dropped") << "10..64.3.7" << "10.74.3.7/32";
    QTest::newRow("second part 66") << "10.66.0.1/32" << "";
    QTest::newRow("three parts") << "10.64.3/32" << "";
    // Dropping 300 leaves three parts, so there is no result.
    QTest::newRow("part of 300 dropped") << "10.64.3.300/32" << "";
    QTest::newRow("five parts") << "10.64.3.7.9" << "";
    QTest::newRow("first part 11") << "11.64.0.1" << "";
    // A sign makes the part invalid even though a number parser might take "+3" as 3; three parts
    // remain.
    QTest::newRow("signed part dropped") << "10.64.+3.7" << "";
    QTest::newRow("non-ascii digit dropped") << QStringLiteral("10.64.\u0663.3.7") << "10.74.3.7/32";
    QTest::newRow("empty") << "" << "";
}

void TestProtocolParameters::awg1Address()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // value_or folds "no address" into an empty text so that one column can express both outcomes.
    QCOMPARE(Awg1::address(input).value_or(QString()), expected);
}

void TestProtocolParameters::wrapperWithObfs2SetUp()
{
    const auto w = wrapper(QStringLiteral("10.64.0.9/32"));
    const auto awg = WireGuardConnectionType::amneziaWG;
    QCOMPARE(w.privateKey(awg), QStringLiteral("obfs-key"));
    QCOMPARE(w.ipAdress(awg), QStringLiteral("10.74.0.9/32"));
    QCOMPARE(w.dns1(awg), QStringLiteral("10.3.0.1"));
    QCOMPARE(w.dns2(awg), QStringLiteral("10.3.0.2"));
    QCOMPARE(w.junkPacketCount(awg), 9);
    QCOMPARE(w.junkPacketMinSize(awg), 10);
    QCOMPARE(w.junkPacketMaxSize(awg), 11);
    QCOMPARE(w.port(awg), QStringLiteral("8443"));
    QCOMPARE(w.presharedKey(awg), kKey32);
    QCOMPARE(w.persistentKeepAlive(awg), QStringLiteral("15"));
    QVERIFY(w.awg1());
    QCOMPARE(w.awg1Decoy2(), QStringLiteral("<r 16>"));
    QVERIFY(!w.awg1Decoy4()); // unknown tag
    // obfs2 has no i1, and the one in obfs is not used in its place.
    QVERIFY(!w.awg1Decoy1());
    // The special junk texts and the values below still come from obfs, even while obfs2 is in
    // use.
    QCOMPARE(w.specialJunk1(), QStringLiteral("<b 0x0a0b>"));
    // i3 was decoded, but its tag does not pass the decoy filter, so it is reported as absent.
    QVERIFY(!w.specialJunk3());
    QVERIFY(w.postQuantum());
    QCOMPARE(w.transportPacketMagicHeader(), 4294967295u);
    QCOMPARE(w.initPacketJunkSize(), 15);
    QCOMPARE(w.serverAddress(), QStringLiteral("host.example"));
    QVERIFY(w.isMalwareProtectionOn() && !w.bypassLocalNetworks() && w.isAdBlockerOn());
}

void TestProtocolParameters::wrapperWithoutObfs2SetUp()
{
    // obfs2 is present but the identity's address has no Awg1 form: amneziaWG reads obfs.
    const auto w = wrapper(QStringLiteral("10.1.2.3/32"));
    const auto awg = WireGuardConnectionType::amneziaWG;
    QCOMPARE(w.ipAdress(awg), QStringLiteral("10.1.2.3/32"));
    QCOMPARE(w.dns1(awg), QStringLiteral("10.1.0.1"));
    QCOMPARE(w.junkPacketCount(awg), 4);
    QCOMPARE(w.port(awg), QStringLiteral("51820"));
    QCOMPARE(w.presharedKey(awg), QStringLiteral("obfs-psk"));
    // obfs has no keepalive field, so 25 is the wrapper's default; the 15 in obfs2 must not leak
    // in.
    QCOMPARE(w.persistentKeepAlive(awg), QStringLiteral("25"));
    QVERIFY(!w.awg1());
    QVERIFY(!w.awg1Decoy2());

    // The opposite case: the address would qualify, but there is no obfs2, so the address stays as
    // it is. Both conditions are needed.
    QJsonObject noObfs2 = parametersObject();
    noObfs2.remove(QStringLiteral("obfs2"));
    noObfs2.remove(QStringLiteral("pq"));
    const auto plain = wrapper(QStringLiteral("10.64.0.9/32"), noObfs2);
    QCOMPARE(plain.ipAdress(awg), QStringLiteral("10.64.0.9/32"));
    QVERIFY(!plain.awg1());
    QVERIFY(!plain.postQuantum());
}

void TestProtocolParameters::wrapperStandardAndLightFlavours()
{
    const auto w = wrapper(QStringLiteral("10.64.0.9/32"));
    const auto standard = WireGuardConnectionType::wgStandard;
    const auto light = WireGuardConnectionType::wgLight;
    QCOMPARE(w.privateKey(standard), QStringLiteral("crypto-key"));
    QCOMPARE(w.ipAdress(standard), QStringLiteral("10.10.0.5/32"));
    QCOMPARE(w.dns1(standard), QStringLiteral("10.2.0.1"));
    QCOMPARE(w.junkPacketMaxSize(standard), 3);
    QCOMPARE(w.port(standard), QStringLiteral("443"));
    QVERIFY(!w.presharedKey(standard));
    QCOMPARE(w.persistentKeepAlive(standard), QStringLiteral("25"));

    QCOMPARE(w.privateKey(light), QStringLiteral("obfs-key"));
    QCOMPARE(w.ipAdress(light), QStringLiteral("10.64.0.9/32"));
    QCOMPARE(w.dns2(light), QStringLiteral("10.1.0.2"));
    QCOMPARE(w.junkPacketMinSize(light), 40);
    QCOMPARE(w.presharedKey(light), QStringLiteral("obfs-psk"));
    QCOMPARE(w.persistentKeepAlive(light), QStringLiteral("25"));
}

// Once obfs2 is in use, its gaps are not filled from obfs: missing junk values become 0, not 4, 40
// and 70, and a missing keepalive is none, not 25. An empty psk decodes but is reported as no key.
void TestProtocolParameters::wrapperObfs2AbsentFieldsAndEmptyTexts()
{
    QJsonObject object = withObfs2Field(QStringLiteral("psk"), QString());
    QJsonObject obfs2 = object.value(QStringLiteral("obfs2")).toObject();
    for (const char* key : {"jc", "jmin", "jmax", "persistent_keepalive"})
        obfs2.remove(QLatin1String(key));
    object.insert(QStringLiteral("obfs2"), obfs2);

    const auto w = wrapper(QStringLiteral("10.64.0.9/32"), object);
    const auto awg = WireGuardConnectionType::amneziaWG;
    QCOMPARE(w.junkPacketCount(awg), 0);
    QCOMPARE(w.junkPacketMinSize(awg), 0);
    QCOMPARE(w.junkPacketMaxSize(awg), 0);
    QVERIFY(!w.presharedKey(awg));
    QVERIFY(!w.persistentKeepAlive(awg));
}

// A usable value has at least one tag, only known and well-formed tags, no line break, and a total
// size within the limit. Text outside the tags is ignored.
void TestProtocolParameters::decoyFilter_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("usable");

    // The total is 2 bytes of hex, 16 random bytes and 4 for the t tag.
    QTest::newRow("three tags, 22 bytes") << "<b 0x0a0b><r 16><t>" << true;
    QTest::newRow("text between tags") << "a<b 0x0a0b> x <r 16>y<t>z" << true;
    QTest::newRow("hex without 0x") << "<b 0a0b>" << true;
    // Three hex digits do not make whole bytes.
    QTest::newRow("odd hex") << "<b 0xabc>" << false;
    QTest::newRow("empty hex") << "<b 0x>" << false;
    QTest::newRow("upper-case X") << "<b 0X0a>" << false;
    QTest::newRow("non-hex digit") << "<b 0x0g>" << false;
    QTest::newRow("largest random") << "<r 65507>" << true;
    // The limit applies to the sum: 65507 passes alone, but the 4 bytes of the t tag push it over.
    QTest::newRow("over the limit") << "<r 65507><t>" << false;
    // Too large for a 64-bit integer, so it must be refused and not wrap round to a small size.
    QTest::newRow("huge random") << "<r 99999999999999999999>" << false;
    QTest::newRow("negative") << "<r -1>" << false;
    // A plus sign is allowed here, unlike in the address parts.
    QTest::newRow("plus sign") << "<rc +5>" << true;
    QTest::newRow("no argument") << "<r>" << false;
    QTest::newRow("unknown name") << "<c>" << false;
    QTest::newRow("d alone") << "<d>" << true;
    QTest::newRow("ds and dz") << "<ds><dz 3><rd 2>" << true;
    QTest::newRow("t ignores argument") << "<t 99>" << true;
    QTest::newRow("extra tokens ignored") << "<r 4 5 6>" << true;
    QTest::newRow("spaces around") << "<  b   0x01  >" << true;
    QTest::newRow("no tag") << "plain text" << false;
    QTest::newRow("empty tag") << "<>" << false;
    QTest::newRow("blank tag") << "< >" << false;
    QTest::newRow("unterminated") << "<b 0x01" << false;
    // A valid first tag does not rescue the value; one broken tag spoils all of it.
    QTest::newRow("good then unterminated") << "<t><b 0x01" << false;
    // Other text between tags is ignored, but a line feed is refused.
    QTest::newRow("line feed") << "<t>\n<t>" << false;
    QTest::newRow("empty value") << "" << false;
}

void TestProtocolParameters::decoyFilter()
{
    QFETCH(QString, value);
    QFETCH(bool, usable);
    QCOMPARE(VPNProtocolParameterWrapper::isUsableDecoy(value), usable);
}

QTEST_GUILESS_MAIN(TestProtocolParameters)
#include "tst_protocolparameters.moc"
