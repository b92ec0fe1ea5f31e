#include <QtTest>

#include "AnalyticsEvent.h"
#include "AnalyticsUserProperty.h"
#include "AnalyticsValue.h"
#include "Taxonomy.h"

#include <cmath>
#include <limits>

using namespace analytics;

namespace {
// Every case of an enumeration survives the trip through its raw value, and the raw values are distinct.
template <TaxonomyEnum E>
void checkRoundTrip(QStringList* raws)
{
    for (std::size_t i = 0; i < caseCount<E>(); ++i) {
        const E value = static_cast<E>(i);
        const QString raw = rawValue(value);
        QVERIFY2(fromRawValue<E>(raw) == value, qPrintable(raw));
        raws->append(raw);
    }
    QCOMPARE(QSet<QString>(raws->cbegin(), raws->cend()).size(), raws->size());
    raws->clear();
}
}

class TestVocabulary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainValuesBecomeTheirCase()
    {
        const AnalyticsValue fromBool = true;
        const AnalyticsValue fromInt = 7;
        const AnalyticsValue fromLong = qint64(1) << 40;
        const AnalyticsValue fromDouble = 2.5;
        const AnalyticsValue fromText = "text";
        const AnalyticsValue fromChar = 'x';
        QCOMPARE(fromBool.kind(), AnalyticsValue::Case::boolean);
        QCOMPARE(fromInt.kind(), AnalyticsValue::Case::integer);
        QCOMPARE(fromLong.intValue(), qint64(1) << 40);
        QCOMPARE(fromDouble.kind(), AnalyticsValue::Case::floating);
        QCOMPARE(fromText.stringValue(), QStringLiteral("text"));
        QCOMPARE(fromChar.stringValue(), QStringLiteral("x"));
        QCOMPARE(fromInt.anyValue().typeId(), QMetaType::LongLong);
        QCOMPARE(fromBool.anyValue().typeId(), QMetaType::Bool);
    }

    void equalityNeedsTheSameCase()
    {
        QVERIFY(AnalyticsValue(1) != AnalyticsValue(1.0));
        QVERIFY(AnalyticsValue(1) != AnalyticsValue(true));
        QVERIFY(AnalyticsValue("1") != AnalyticsValue(1));
        QVERIFY(AnalyticsValue(0.0) == AnalyticsValue(-0.0));
        const AnalyticsValue nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!(nan == nan));
        QVERIFY(AnalyticsValue("a") == AnalyticsValue(QStringLiteral("a")));
    }

    void anyValuesKeepsKeysAndKinds()
    {
        const AnalyticsParameters parameters {{QStringLiteral("a"), 1}, {QStringLiteral("b"), "x"}, {QStringLiteral("c"), false}};
        const QVariantMap any = anyValues(parameters);
        QCOMPARE(any.keys(), (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(any.value(QStringLiteral("a")).typeId(), QMetaType::LongLong);
        QCOMPARE(any.value(QStringLiteral("b")).toString(), QStringLiteral("x"));
        QCOMPARE(any.value(QStringLiteral("c")).typeId(), QMetaType::Bool);
        QVERIFY(anyValues({}).isEmpty());
    }

    void namesAreSentAsWritten()
    {
        QCOMPARE(AnalyticsUserProperty::protocolName.rawValue, QStringLiteral("protocol"));
        QCOMPARE(AnalyticsUserProperty::formFactor.rawValue, QStringLiteral("form_factor"));
        QCOMPARE(AnalyticsEvent::vodiIPChangeConfirmed.rawValue, QStringLiteral("vodi_ip_change_confirmed"));
        QCOMPARE(AnalyticsEvent::bday16Shown.rawValue, QStringLiteral("bday16_shown"));
        QCOMPARE(AnalyticsEvent(QStringLiteral("custom")), AnalyticsEvent(QStringLiteral("custom")));
        QCOMPARE(rawValue(LoginMethod::automatic), QStringLiteral("auto"));
        QCOMPARE(rawValue(AnalyticsChannel::macDirect), QStringLiteral("mac_direct"));
        QCOMPARE(rawValue(AnalyticsIntroStory::since2010), QStringLiteral("since_2010"));
        QCOMPARE(rawValue(MenuItem::changeEmail), QStringLiteral("change_email"));
        QCOMPARE(rawValue(ConnectionFailReason::serverUnavailable), QStringLiteral("server_unavailable"));
    }

    void everyCaseRoundTrips()
    {
        QStringList raws;
        checkRoundTrip<AnalyticsPlatform>(&raws);
        checkRoundTrip<AnalyticsChannel>(&raws);
        checkRoundTrip<AnalyticsFormFactor>(&raws);
        checkRoundTrip<AnalyticsProtocol>(&raws);
        checkRoundTrip<ConnectSource>(&raws);
        checkRoundTrip<ConnectionFailReason>(&raws);
        checkRoundTrip<AnalyticsSpareLookup>(&raws);
        checkRoundTrip<DisconnectReason>(&raws);
        checkRoundTrip<LoginMethod>(&raws);
        checkRoundTrip<LoginFailReason>(&raws);
        checkRoundTrip<AnalyticsQuantumSafeSource>(&raws);
        checkRoundTrip<AnalyticsFeature>(&raws);
        checkRoundTrip<AnalyticsPQ>(&raws);
        checkRoundTrip<AnalyticsPQReason>(&raws);
        checkRoundTrip<MenuItem>(&raws);
        checkRoundTrip<MessagePlacement>(&raws);
        checkRoundTrip<AnalyticsBuild>(&raws);
        checkRoundTrip<MenuOrigin>(&raws);
        checkRoundTrip<RatePromptReply>(&raws);
        checkRoundTrip<AnalyticsTheme>(&raws);
        checkRoundTrip<AnalyticsIntroStory>(&raws);
        QCOMPARE(caseCount<ConnectionFailReason>(), std::size_t(12));
        QCOMPARE(caseCount<MenuItem>(), std::size_t(17));
        QCOMPARE(caseCount<AnalyticsFeature>(), std::size_t(13));
    }

    void taxonomyValuesFallBackOrGiveNothing()
    {
        QCOMPARE(fromTaxonomyValue<AnalyticsProtocol>(u"amneziawg"), AnalyticsProtocol::amneziawg);
        // By the fallback, not by a case-insensitive match.
        QCOMPARE(fromTaxonomyValue<AnalyticsProtocol>(u"WireGuard"), AnalyticsProtocol::wireguard);
        QCOMPARE(fromTaxonomyValue<AnalyticsProtocol>(u"IKEv2"), AnalyticsProtocol::wireguard);
        QCOMPARE(fromTaxonomyValue<ConnectionFailReason>(u"tunnel"), ConnectionFailReason::unknown);
        QCOMPARE(fromRawValue<ConnectionFailReason>(u"tunnel"), std::nullopt);
        QCOMPARE(fromTaxonomyValue<ConnectionFailReason>(u"save_error"), ConnectionFailReason::saveError);
        QCOMPARE(fromTaxonomyValue<AnalyticsPQ>(std::nullopt), std::nullopt);
        QCOMPARE(fromTaxonomyValue<AnalyticsPQ>(QStringLiteral("On")), std::nullopt);
        QCOMPARE(fromTaxonomyValue<AnalyticsPQ>(QStringLiteral("fallback")), AnalyticsPQ::fallback);
        QCOMPARE(fromTaxonomyValue<AnalyticsSpareLookup>(QStringLiteral("daily_limit")), AnalyticsSpareLookup::dailyLimit);
        QCOMPARE(fromTaxonomyValue<AnalyticsPQReason>(QStringLiteral("nope")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
