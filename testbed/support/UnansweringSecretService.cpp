#include "UnansweringSecretService.h"

#include "PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace testbed {

namespace {
const QString kItem = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
// Each unlock gets a prompt of its own, as a real service's are.
const QString kPromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/p");

QVariant paths(const QStringList& list)
{
    QList<QDBusObjectPath> out;
    for (const QString& p : list)
        out.append(QDBusObjectPath(p));
    return QVariant::fromValue(out);
}

// The properties a proxy loads: a service with no collections, and a locked item.
QVariantMap properties(const QString& interface)
{
    if (interface == QLatin1String("org.freedesktop.Secret.Service"))
        return {{QStringLiteral("Collections"), paths({})}};
    if (interface == QLatin1String("org.freedesktop.Secret.Item")) {
        return {{QStringLiteral("Locked"), true},
                {QStringLiteral("Attributes"), QVariant::fromValue(QMap<QString, QString>())},
                {QStringLiteral("Label"), QString()},
                {QStringLiteral("Created"), quint64(0)},
                {QStringLiteral("Modified"), quint64(0)}};
    }
    return {};
}
}

UnansweringSecretService::UnansweringSecretService(const PrivateSessionBus& bus, Mode mode)
    : m_mode(mode)
    , m_connectionName(QStringLiteral("unanswering-secret-service-%1").arg(quintptr(this)))
    , m_connection(bus.connect(m_connectionName))
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    m_running = m_connection.isConnected() && m_connection.registerVirtualObject(QStringLiteral("/org"), this, QDBusConnection::SubPath)
        && m_connection.registerService(QStringLiteral("org.freedesktop.secrets"));
}

UnansweringSecretService::~UnansweringSecretService()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    m_connection.unregisterObject(QStringLiteral("/org"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool UnansweringSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    m_calls.append(member);
    if (m_mode == Mode::silent)
        return true;
    QVariantList reply;
    if (member == QLatin1String("GetAll"))
        reply = {properties(message.arguments().value(0).toString())};
    else if (member == QLatin1String("SearchItems"))
        reply = {paths({}), paths({kItem})};
    else if (member == QLatin1String("Unlock"))
        reply = {paths({}), QVariant::fromValue(QDBusObjectPath(kPromptPrefix + QString::number(++m_prompts)))};
    else if (member != QLatin1String("Prompt") && member != QLatin1String("Dismiss"))
        return true; // nothing else is part of the way to the prompt
    // The prompt is shown, and completes only when it is withdrawn, or at once when declined.
    connection.send(message.createReply(reply));
    if (member == QLatin1String("Dismiss") || (member == QLatin1String("Prompt") && m_mode == Mode::declining)) {
        QDBusMessage completed = QDBusMessage::createSignal(message.path(), QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
        completed << true << QVariant::fromValue(QDBusVariant(paths({}))); // what an unlock answers: the objects unlocked
        connection.send(completed);
    }
    return true;
}

} // namespace testbed
