/*
 * Puts the voice-intent actions on D-Bus as slots, each of which first checks that the caller runs
 * under the configured owner's uid. Connecting, disconnecting and status run as coroutines: the
 * slot marks its reply as delayed and returns a placeholder that is not sent, and replyWhenDone
 * sends the answer or error later. Location searches and failed location matches are answered
 * within the call. registerOn makes the slots reachable, and the destructor withdraws them.
 */
#include "intents/IntentService.h"

#include "intents/IntentBus.h"
#include "intents/VoiceIntents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>

namespace {
QString busErrorName(SiriIntentError::Kind kind)
{
    switch (kind) {
    case SiriIntentError::Kind::failed:
        return QString::fromLatin1(IntentBus::errorFailed);
    case SiriIntentError::Kind::signedOut:
        return QString::fromLatin1(IntentBus::errorSignedOut);
    case SiriIntentError::Kind::noServer:
        return QString::fromLatin1(IntentBus::errorNoServer);
    case SiriIntentError::Kind::unknownLocation:
        return QString::fromLatin1(IntentBus::errorUnknownLocation);
    }
    return QString::fromLatin1(IntentBus::errorFailed);
}

// The reply to a call once its action is done: (s answer), or (b value, s answer) for the status.
QCoro::Task<> replyWhenDone(QDBusConnection bus, QDBusMessage call, QCoro::Task<IntentResult> action, bool withValue)
{
    // The parameters are taken by value because this coroutine can outlive the slot, whose
    // message() is valid only during the call.
    const IntentResult result = co_await std::move(action);
    if (const auto* error = std::get_if<SiriIntentError>(&result)) {
        bus.send(call.createErrorReply(busErrorName(error->kind()), error->text()));
        co_return;
    }
    const IntentAnswer& answer = std::get<IntentAnswer>(result);
    QVariantList arguments;
    // The order must match the method's out values: Status declares a bool, then a string. A
    // missing value is sent as false.
    if (withValue)
        arguments.append(answer.value.value_or(false));
    arguments.append(answer.dialog);
    bus.send(call.createReply(arguments));
}

// The caller's text as an error message quotes it: a short start, so a long argument is not
// echoed back whole.
QString quotedArgument(const QString& argument)
{
    constexpr qsizetype shown = 32;
    if (argument.size() <= shown)
        return argument;
    // QString counts UTF-16 units, so the cut must not split a surrogate pair: if unit 31 of a
    // 40-unit text is a high surrogate, its partner is unit 32, and only 31 units are kept.
    const qsizetype cut = argument.at(shown - 1).isHighSurrogate() ? shown - 1 : shown;
    return argument.left(cut) + QStringLiteral("…");
}

QString candidateList(const QList<LocationEntity>& candidates)
{
    // Five candidates are listed in full; with seven, the first five are followed by an ellipsis.
    constexpr qsizetype shown = 5;
    QStringList names;
    for (qsizetype i = 0; i < candidates.size() && i < shown; ++i)
        names.append(candidates.at(i).name);
    QString list = names.join(QStringLiteral("; "));
    if (candidates.size() > shown)
        list += QStringLiteral("; …");
    return list;
}
}

QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusLocation& location)
{
    // The structure groups both strings into one (ss) element; the reading operator must take them
    // in the same order.
    argument.beginStructure();
    argument << location.id << location.name;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusLocation& location)
{
    argument.beginStructure();
    argument >> location.id >> location.name;
    argument.endStructure();
    return argument;
}

IntentService::IntentService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // Qt D-Bus marshals custom types only once they are registered, and the list returned by
    // Locations counts as a type of its own.
    qDBusRegisterMetaType<IntentBusLocation>();
    qDBusRegisterMetaType<QList<IntentBusLocation>>();
}

IntentService::~IntentService()
{
    // m_bus is set only after registerOn has fully succeeded, so a failed attempt leaves nothing
    // to undo here.
    if (m_bus) {
        m_bus->unregisterService(QString::fromLatin1(IntentBus::serviceName));
        m_bus->unregisterObject(QString::fromLatin1(IntentBus::objectPath));
    }
}

bool IntentService::registerOn(QDBusConnection bus, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_bus)
        return fail(QStringLiteral("the intents are already on a bus"));
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
    // The object goes up before the name, so a client that sees the name finds the object behind
    // it. ExportAllSlots also means that a public slot added to this class becomes callable from
    // the bus and needs its own owner check.
    if (!bus.registerObject(QString::fromLatin1(IntentBus::objectPath), this, QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("the intents object could not be exported"));
    if (!bus.registerService(QString::fromLatin1(IntentBus::serviceName))) {
        // The reason is copied before another call on the bus can replace the last error. Removing
        // the object lets registerOn be tried again.
        const QString reason = bus.lastError().message();
        bus.unregisterObject(QString::fromLatin1(IntentBus::objectPath));
        return fail(QStringLiteral("the bus name %1 is taken: %2").arg(QString::fromLatin1(IntentBus::serviceName), reason));
    }
    m_bus = bus;
    return true;
}

bool IntentService::callerIsOwner()
{
    // The uid comes from the bus daemon, not from the caller's message. A failed query, as when
    // the caller has already left the bus, counts as a refusal. This works only inside a slot
    // called over D-Bus.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == m_configuration.ownerUid)
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Orvel may control it."));
    return false;
}

QString IntentService::Connect()
{
    if (callerIsOwner()) {
        // Set before the action starts, because a coroutine that never suspends replies before
        // this slot returns, and Qt would then send the empty string as a second reply. Dropping
        // the returned task does not stop the coroutine.
        setDelayedReply(true);
        replyWhenDone(connection(), message(), ConnectVPNIntent::perform(m_configuration.model), false);
    }
    return {};
}

QString IntentService::ConnectToLocation(const QString& location)
{
    if (!callerIsOwner())
        return {};
    const LocationQuery::Resolution resolution = m_configuration.locations.resolve(location);
    if (const auto* ambiguous = std::get_if<LocationQuery::Ambiguous>(&resolution)) {
        sendErrorReply(QString::fromLatin1(IntentBus::errorAmbiguousLocation),
                       QStringLiteral("Several Orvel locations match \"%1\": %2.")
                           .arg(quotedArgument(location), candidateList(ambiguous->candidates)));
        return {};
    }
    if (std::holds_alternative<LocationQuery::NotFound>(resolution)) {
        sendErrorReply(QString::fromLatin1(IntentBus::errorNoSuchLocation),
                       QStringLiteral("Orvel has no location matching \"%1\".").arg(quotedArgument(location)));
        return {};
    }
    setDelayedReply(true);
    // The other two outcomes have returned by now; a further alternative in Resolution would need
    // its own branch, or std::get would throw.
    replyWhenDone(connection(), message(),
                  ConnectToLocationIntent::perform(m_configuration.model, std::get<LocationEntity>(resolution)), false);
    return {};
}

QString IntentService::Disconnect()
{
    if (callerIsOwner()) {
        setDelayedReply(true);
        replyWhenDone(connection(), message(), DisconnectVPNIntent::perform(m_configuration.model), false);
    }
    return {};
}

// Qt maps the return value to the first out value and the non-const reference to the second.
bool IntentService::Status(QString& answer)
{
    Q_UNUSED(answer) // the delayed reply carries it
    if (callerIsOwner()) {
        setDelayedReply(true);
        replyWhenDone(connection(), message(), VPNStatusIntent::perform(m_configuration.model), true);
    }
    return false;
}

QList<IntentBusLocation> IntentService::Locations(const QString& search)
{
    QList<IntentBusLocation> result;
    if (!callerIsOwner())
        return result;
    // A search that matches nothing gives an empty list, not an error as in ConnectToLocation.
    for (const LocationEntity& entity : m_configuration.locations.entitiesMatching(search))
        result.append({entity.id, entity.name});
    return result;
}
