#pragma once

#include "intents/IntentModel.h"
#include "intents/LocationQuery.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <sys/types.h>
#include <unistd.h>

// One location as it goes over the bus: (s id, s name).
struct IntentBusLocation {
    QString id;
    QString name;
};
Q_DECLARE_METATYPE(IntentBusLocation)
QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusLocation& location);
const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusLocation& location);

// The voice-intent actions offered on the session bus (names in IntentBus.h) for the command-line
// verbs, desktop actions and anything else of the user's that wants to drive the app.
//
// Only the user who runs the app may call: every call's sender is checked against our uid (as the
// bus daemon reports it) and anyone else is refused with AccessDenied. Actions answer by a delayed
// reply once done, so the app keeps running while a connect is being watched.
class IntentService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.orvel.Orvel.Intents")

public:
    struct Configuration {
        IntentModelLookup model;
        LocationQuery locations;
        // The one user allowed to call.
        uid_t ownerUid = ::getuid();
    };

    explicit IntentService(Configuration configuration, QObject* parent = nullptr);
    ~IntentService() override;

    // Exports the object and takes the service name on the bus; false with the reason when the
    // bus is not there or the name is taken.
    bool registerOn(QDBusConnection bus, QString* error);

public Q_SLOTS:
    QString Connect();
    QString ConnectToLocation(const QString& location);
    QString Disconnect();
    bool Status(QString& answer);
    QList<IntentBusLocation> Locations(const QString& search);

private:
    bool callerIsOwner();

    Configuration m_configuration;
    std::optional<QDBusConnection> m_bus;
};
