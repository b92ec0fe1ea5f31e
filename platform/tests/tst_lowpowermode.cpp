/*
 * Checks that platform::LowPowerMode is on while the active profile is "power-saver", against fake
 * services on a private session bus. Tests that need a service publish a fake under one of two
 * names on one connection and give the mode object another, so values and signals really cross the
 * bus. Delivery takes time, so changes are awaited with QTRY macros, and cleanup() drops the
 * connections before the bus goes.
 */
#include "platform/LowPowerMode.h"

#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

// The power-profiles service as the desktop runs it: one property, changes announced by signal.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    // Read afresh by the getter; changing it sends no signal, so announce() must follow where the
    // mode should notice.
    QString profile = QStringLiteral("balanced");
    QString activeProfile() const { return profile; }
};

class FakePowerProfilesNew : public FakePowerProfiles {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.PowerProfiles")
};

class TestLowPowerMode : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::PrivateSessionBus> m_bus;

    // Publishes a fake service under its name on a connection of its own.
    QDBusConnection publish(FakePowerProfiles& fake, const QString& service, const QString& connection)
    {
        QDBusConnection bus = m_bus->connect(connection);
        const QString path = u'/' + QString(service).replace(u'.', u'/');
        // Exported before the name is claimed, so a client that reacts to the name already finds
        // the object.
        bus.registerObject(path, &fake, QDBusConnection::ExportAllProperties);
        bus.registerService(service);
        return bus;
    }
    // The fake's property has no notify signal, so PropertiesChanged is built by hand: interface,
    // changed values, invalidated names. The service name serves as interface name, which holds
    // for both fakes.
    static void announce(QDBusConnection& bus, const QString& service, const QString& profile)
    {
        const QString path = u'/' + QString(service).replace(u'.', u'/');
        QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << service << QVariantMap {{"ActiveProfile", profile}} << QStringList();
        bus.send(signal);
    }

private Q_SLOTS:
    void init()
    {
        m_bus = std::make_unique<testbed::PrivateSessionBus>(false);
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->startError()));
    }
    void cleanup()
    {
        // Qt keeps connections by name for the whole process; one left behind would still point at
        // the old bus when the next test uses its name.
        for (const char* name : {"watcher", "service", "probe"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        m_bus.reset();
    }

    void noServiceIsNotLowPower()
    {
        platform::LowPowerMode mode(m_bus->connect("watcher"));
        QVERIFY(!mode.isOn());
        // Nothing was started on our behalf.
        QVERIFY(!m_bus->connect("probe").interface()->isServiceRegistered("net.hadess.PowerProfiles").value());
    }

    void followsTheActiveProfile_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("current name") << "org.freedesktop.UPower.PowerProfiles";
        QTest::newRow("former name") << "net.hadess.PowerProfiles";
    }
    void followsTheActiveProfile()
    {
        QFETCH(QString, service);
        FakePowerProfilesNew current;
        FakePowerProfiles former;
        // The cast gives both branches one type, so fake refers to the object itself and not to a
        // copy.
        FakePowerProfiles& fake = service.startsWith("org.") ? static_cast<FakePowerProfiles&>(current) : former;
        fake.profile = "power-saver";
        QDBusConnection serviceBus = publish(fake, service, "service");

        platform::LowPowerMode mode(m_bus->connect("watcher"));
        QSignalSpy changes(&mode, &platform::LowPowerMode::isOnChanged);
        QTRY_VERIFY(mode.isOn());

        // Signals from the first read are dropped, so the counts below start at zero.
        changes.clear();
        fake.profile = "balanced";
        announce(serviceBus, service, "balanced");
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(!mode.isOn());
        // Every report is passed on, also one that changes nothing.
        announce(serviceBus, service, "balanced");
        QTRY_COMPARE(changes.size(), 2);
        QVERIFY(!mode.isOn());
        announce(serviceBus, service, "power-saver");
        QTRY_VERIFY(mode.isOn());
    }

    void serviceComingAndGoing()
    {
        platform::LowPowerMode mode(m_bus->connect("watcher"));
        QVERIFY(!mode.isOn());
        FakePowerProfiles fake;
        fake.profile = "power-saver";
        {
            QDBusConnection serviceBus = publish(fake, "net.hadess.PowerProfiles", "service");
            QTRY_VERIFY(mode.isOn());
            // The connection stays open until cleanup(); losing the name alone must turn the mode
            // off.
            serviceBus.unregisterService("net.hadess.PowerProfiles");
        }
        QTRY_VERIFY(!mode.isOn());
    }
};

QTEST_GUILESS_MAIN(TestLowPowerMode)
#include "tst_lowpowermode.moc"
