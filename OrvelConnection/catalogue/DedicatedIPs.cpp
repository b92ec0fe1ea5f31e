#include "catalogue/DedicatedIPs.h"

#include "platform/MainThread.h"

DedicatedIPs& DedicatedIPs::shared()
{
    static DedicatedIPs* store = new DedicatedIPs();
    return *store;
}

void DedicatedIPs::record(const QJsonObject& reply, DedicatedIPs& store)
{
    const QJsonValue dedicated = reply.value(QStringLiteral("dedicated"));
    QList<QJsonObject> memberships;
    for (const char* key : {"ultra", "ultra_shared"}) {
        const QJsonValue membership = reply.value(QLatin1String(key));
        if (membership.isObject() && membership.toObject().value(QStringLiteral("server")).isObject())
            memberships.append(membership.toObject());
    }
    DedicatedIPs* target = &store;
    const bool hasDedicated = dedicated.isArray();
    const QJsonArray list = dedicated.toArray();
    platform::onMainThread([target, hasDedicated, list, memberships] {
        target->apply(hasDedicated ? list : target->m_dedicated, memberships);
    });
}

void DedicatedIPs::apply(const QJsonArray& dedicated, const QList<QJsonObject>& personal)
{
    if (dedicated == m_dedicated && personal == m_personal)
        return;
    m_dedicated = dedicated;
    m_personal = personal;
    Q_EMIT entriesChanged();
}

void DedicatedIPs::reset()
{
    apply({}, {});
}
