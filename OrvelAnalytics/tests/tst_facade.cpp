/*
 * Checks that the analytics facade hands calls on to its backends and that the spy used by other
 * tests records them faithfully. The first two tests build a manager with two recording backends
 * or with none; the others call the spy directly and read its records back. Much depends on
 * telling an absent value from an empty one, for event parameters as well as for the user id.
 */
#include <QtTest>

#include "AnalyticsManagerImpl.h"
#include "AnalyticsManagerSpy.h"

#include "support/Recorders.h"

using namespace analytics;

class TestFacade : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each call reaches the first backend, then the second, with the same arguments.
    void fansOutInOrder()
    {
        // Both backends write to this one list, which is what makes their relative order visible.
        // It is declared before the manager so that it outlives the backends pointing to it.
        QStringList log;
        AnalyticsManagerImpl manager({std::make_shared<RecordingBackend>(QStringLiteral("A"), &log),
                                      std::make_shared<RecordingBackend>(QStringLiteral("B"), &log)});
        manager.reportEvent(AnalyticsEvent::signOutPressed);
        manager.reportEvent(AnalyticsEvent::appOpened, AnalyticsParameters {});
        manager.reportUserProperty(AnalyticsUserProperty::loggedIn, true);
        manager.unsetUserProperties({QStringLiteral("email"), QStringLiteral("username")});
        manager.setUserId(QStringLiteral("id"));
        manager.setUserId(std::nullopt);
        manager.reset();
        // The log tells a missing parameter map ("absent") from an empty one ("0").
        QCOMPARE(log, (QStringList {
            "A event sign_out_pressed absent", "B event sign_out_pressed absent",
            "A event app_opened 0", "B event app_opened 0",
            "A property logged_in=true", "B property logged_in=true",
            "A unset email,username", "B unset email,username",
            "A user id", "B user id", "A user none", "B user none",
            "A reset", "B reset"}));
    }

    void withoutBackendsNothingHappens()
    {
        AnalyticsManagerImpl manager({});
        manager.connectionFail(AnalyticsProtocol::wireguard, false, QStringLiteral("a"), ConnectionFailReason::busy, 1);
        manager.reset();
        QVERIFY(manager.backends().empty());
    }

    void spyKeepsAbsentAndEmptyApart()
    {
        AnalyticsManagerSpy spy;
        spy.reportEvent(AnalyticsEvent::signOutPressed);
        spy.reportEvent(AnalyticsEvent::signOutPressed, AnalyticsParameters {});
        const auto events = spy.events();
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(!events[0].parameters.has_value());
        QVERIFY(events[1].parameters.has_value() && events[1].parameters->isEmpty());
        QVERIFY(!(events[0] == events[1]));
        QVERIFY((events[1] == AnalyticsManagerSpy::Reported {AnalyticsEvent::signOutPressed, AnalyticsParameters {}}));
    }

    void spyRecordsIdentityAndProperties()
    {
        AnalyticsManagerSpy spy;
        QVERIFY(!spy.userId().has_value());
        spy.setUserId(QStringLiteral("abc"));
        // The outer optional says whether an id was ever reported, the inner one whether there is
        // a user.
        QCOMPARE(spy.userId(), std::optional<std::optional<QString>>(QStringLiteral("abc")));
        spy.reset();
        // A reset counts as reporting that there is no user: the outer value is set and the inner
        // one is empty.
        QVERIFY(spy.userId().has_value());
        QVERIFY(!spy.userId()->has_value());
        QCOMPARE(spy.resetCount(), 1);

        spy.setTheme(AnalyticsTheme::dark, AnalyticsTheme::light);
        // The second call replaces the first, so theme goes from dark to light and one value per
        // property remains.
        spy.setTheme(AnalyticsTheme::light, AnalyticsTheme::light);
        const auto properties = spy.userProperties();
        QVERIFY(properties.find(AnalyticsUserProperty::theme).value() == AnalyticsValue("light"));
        QVERIFY(properties.find(AnalyticsUserProperty::themeShown).value() == AnalyticsValue("light"));
        spy.unsetUserProperties({QStringLiteral("a")});
        spy.unsetUserProperties({QStringLiteral("b"), QStringLiteral("c")});
        // Names from separate calls add up in call order, unlike property values, where the last
        // one wins.
        QCOMPARE(spy.unsetUserProperties(), (QStringList {"a", "b", "c"}));
    }
};

QTEST_GUILESS_MAIN(TestFacade)
#include "tst_facade.moc"
