#include "ultra/UltraAccount.h"

#include "settings/KeyChainController.h"
#include "ultra/UltraSignIn.h"

#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>

UltraAccount& UltraAccount::shared()
{
    static UltraAccount* account = new UltraAccount(QStringLiteral("ultra"), QString(), true);
    return *account;
}

UltraAccount& UltraAccount::seat()
{
    static UltraAccount* account = new UltraAccount(QStringLiteral("ultra_shared"), QStringLiteral(".seat"), false);
    return *account;
}

UltraAccount::UltraAccount(QString replyKey, QString suffix, bool ownServer)
    : m_replyKey(std::move(replyKey))
    , m_suffix(std::move(suffix))
    , m_ownServer(ownServer)
{
    if (const std::optional<QByteArray> stored = defaults().data(membershipKey())) {
        const QJsonDocument document = QJsonDocument::fromJson(*stored);
        if (document.isObject() && isUsable(document.object()))
            m_membership = document.object();
    }
}

platform::UserDefaults& UltraAccount::defaults() const
{
    return platform::UserDefaults::standard();
}

bool UltraAccount::isUsable(const QJsonObject& membership)
{
    const QString role = membership.value(QStringLiteral("role")).toString().toLower();
    return membership.value(QStringLiteral("server")).isObject()
        && (role == QLatin1String("owner") || role == QLatin1String("member"));
}

void UltraAccount::record(const QJsonObject& reply, const QList<UltraAccount*>& accounts)
{
    const QList<UltraAccount*> targets = accounts.isEmpty() ? QList<UltraAccount*>{&shared(), &seat()} : accounts;
    platform::onMainThread([reply, targets] {
        for (UltraAccount* account : targets) {
            const QJsonValue value = reply.value(account->replyKey());
            if (value.isObject() && isUsable(value.toObject()))
                account->set(value.toObject());
            else if (value.isUndefined())
                account->clear();
        }
    });
}

void UltraAccount::recordError(const std::optional<QString>& code, UltraAccount& account)
{
    if (!code)
        return;
    if (*code == QLatin1String("63")) {
        UltraSignIn::again();
    } else if (*code == QLatin1String("61") || *code == QLatin1String("62")) {
        const AccessEnd end = *code == QLatin1String("61") ? AccessEnd::removed : AccessEnd::ended;
        UltraAccount* target = &account;
        platform::asyncOnMainThread([target, end] { target->endAccess(end); });
    }
}

void UltraAccount::set(const QJsonObject& membership)
{
    defaults().set(membershipKey(), QJsonDocument(membership).toJson(QJsonDocument::Compact));
    if (m_membership == membership)
        return;
    m_membership = membership;
    Q_EMIT membershipChanged();
}

void UltraAccount::clear()
{
    defaults().remove(membershipKey());
    if (m_ownServer)
        KeyChainController::saveUltraKeys(std::nullopt);
    else
        KeyChainController::saveUltraSeatKeys(std::nullopt);
    if (m_membership) {
        m_membership.reset();
        Q_EMIT membershipChanged();
    }
}

void UltraAccount::endAccess(AccessEnd end)
{
    const QJsonValue owner = m_membership ? m_membership->value(QStringLiteral("server")).toObject().value(QStringLiteral("owner_name"))
                                          : QJsonValue();
    m_endedOwnerName = owner.isString() ? std::optional<QString>(owner.toString()) : std::nullopt;
    clear();
    Q_EMIT accessEnded(end);
}
