#include <QtTest>

#include "backend/AmplitudeBackend.h"

#include "support/Recorders.h"

using namespace analytics;

namespace {
// The set operations of an identify call as "name=value" texts, sorted.
QStringList sets(const ClientCall& call)
{
    QStringList result;
    for (const Identify::Operation& operation : call.identify()->operations()) {
        if (operation.kind == Identify::Operation::Kind::set)
            result.append(operation.property + QLatin1Char('=') + operation.value.toString());
    }
    result.sort();
    return result;
}
}

class TestBackend : public QObject {
    Q_OBJECT

    std::vector<ClientCall> calls;

    std::unique_ptr<AmplitudeBackend> makeBackend()
    {
        auto backend = std::make_unique<AmplitudeBackend>(std::make_unique<RecordingClient>(&calls), AnalyticsPlatform::macos,
                                                          AnalyticsChannel::macDirect, AnalyticsFormFactor::desktop);
        return backend;
    }

private Q_SLOTS:
    void init() { calls.clear(); }

    void constructionIdentifiesTheStaticProperties()
    {
        const auto backend = makeBackend();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(sets(calls[0]), (QStringList {"channel=mac_direct", "form_factor=desktop", "platform=macos"}));
        for (const auto& operation : calls[0].identify()->operations())
            QCOMPARE(operation.value.typeId(), QMetaType::QString);
    }

    // After the client's reset: the static properties, then the remembered device values;
    // account properties such as "logged_in" are not remembered.
    void resetResendsStaticAndDeviceProperties()
    {
        const auto backend = makeBackend();
        backend->reportUserProperty(AnalyticsUserProperty::theme, "dark");
        backend->reportUserProperty(AnalyticsUserProperty::loggedIn, true);
        backend->reportUserProperty(AnalyticsUserProperty::quantumSafe, true);
        backend->unsetUserProperties({AnalyticsUserProperty::theme.rawValue});
        calls.clear();
        backend->reset();
        QCOMPARE(calls.size(), std::size_t(3));
        QVERIFY(calls[0].isReset());
        QCOMPARE(sets(calls[1]), (QStringList {"channel=mac_direct", "form_factor=desktop", "platform=macos"}));
        QCOMPARE(sets(calls[2]), (QStringList {"quantum_safe=true", "theme=dark"}));
        QCOMPARE(calls[2].identify()->operations().size(), std::size_t(2));
    }

    void resetWithoutDeviceValuesIdentifiesOnce()
    {
        const auto backend = makeBackend();
        backend->reportUserProperty(AnalyticsUserProperty::loggedIn, true);
        calls.clear();
        backend->reset();
        QCOMPARE(calls.size(), std::size_t(2));
        QVERIFY(calls[0].isReset());
        QCOMPARE(sets(calls[1]).size(), 3);
    }

    void propertiesKeepTheirKind()
    {
        const auto backend = makeBackend();
        calls.clear();
        backend->setFavoritesCount(3);
        backend->setAlwaysOn(true);
        backend->reportUserProperty(AnalyticsUserProperty(QStringLiteral("ratio")), 0.5);
        QCOMPARE(calls.size(), std::size_t(3));
        QCOMPARE(calls[0].identify()->operations().front().value.typeId(), QMetaType::LongLong);
        QCOMPARE(calls[1].identify()->operations().front().value.typeId(), QMetaType::Bool);
        QCOMPARE(calls[2].identify()->operations().front().value.typeId(), QMetaType::Double);
    }

    void unsetSendsOneIdentifyInOrderAndNothingWhenEmpty()
    {
        const auto backend = makeBackend();
        calls.clear();
        backend->unsetUserProperties({});
        QVERIFY(calls.empty());
        backend->unsetUserProperties({QStringLiteral("email"), QStringLiteral("username")});
        QCOMPARE(calls.size(), std::size_t(1));
        const auto& operations = calls[0].identify()->operations();
        QCOMPARE(operations.size(), std::size_t(2));
        QCOMPARE(operations[0].kind, Identify::Operation::Kind::unset);
        QCOMPARE(operations[0].property, QStringLiteral("email"));
        QCOMPARE(operations[1].property, QStringLiteral("username"));
    }

    void eventsKeepAbsentAndEmptyMapsApart()
    {
        const auto backend = makeBackend();
        calls.clear();
        backend->reportEvent(AnalyticsEvent::signOutPressed);
        backend->reportEvent(AnalyticsEvent::appOpened, AnalyticsParameters {});
        backend->appOpened(true);
        QCOMPARE(calls.size(), std::size_t(3));
        QCOMPARE(calls[0].track()->event.eventType, QStringLiteral("sign_out_pressed"));
        QVERIFY(!calls[0].track()->event.eventProperties.has_value());
        QVERIFY(calls[1].track()->event.eventProperties.has_value());
        QVERIFY(calls[1].track()->event.eventProperties->isEmpty());
        QCOMPARE(calls[2].track()->event.eventProperties->value(QStringLiteral("first_open")), QVariant(true));
    }

    void userIdPassesThrough()
    {
        const auto backend = makeBackend();
        calls.clear();
        backend->setUserId(QStringLiteral("abc"));
        backend->setUserId(std::nullopt);
        QCOMPARE(std::get<ClientCall::SetUserId>(calls[0].call).userId, std::optional<QString>(QStringLiteral("abc")));
        QCOMPARE(std::get<ClientCall::SetUserId>(calls[1].call).userId, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestBackend)
#include "tst_backend.moc"
