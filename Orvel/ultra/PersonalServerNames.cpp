#include "ultra/PersonalServerNames.h"

#include "accounts/TypedText.h"
#include "catalogue/DedicatedIPNames.h"
#include "ultra/UltraModel.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

const QString PersonalServerNames::renamedNotification = QStringLiteral("personalServerRenamed");

PersonalServerNames::PersonalServerNames(QObject* parent)
    : QObject(parent)
{
}

PersonalServerNames& PersonalServerNames::shared()
{
    static PersonalServerNames* names = new PersonalServerNames();
    return *names;
}

QString PersonalServerNames::cleaned(const QString& typed)
{
    const QStringList characters = TypedText::characters(typed.trimmed());
    return characters.mid(0, maxLength).join(QString());
}

void PersonalServerNames::setRefusal(const std::optional<QString>& refusal)
{
    if (m_refusal == refusal)
        return;
    m_refusal = refusal;
    Q_EMIT refusalChanged();
}

void PersonalServerNames::rename(const DedicatedIP& entry, const QString& typed, UltraModel& ultra)
{
    const QString name = cleaned(typed);
    const std::optional<QString> old = DedicatedIPNames::name(entry.id());
    const bool pushed = entry.isUltra() && !entry.isShared() && ultra.isOwner();
    const std::optional<QString> stored = store(entry, name, pushed);
    if (!pushed)
        return;
    Push next {name, stored, QPointer<UltraModel>(&ultra)};
    const auto queued = m_queues.find(entry.id());
    if (queued != m_queues.end()) {
        // A push of this entry is on its way: this name goes next, replacing one already waiting.
        queued->waiting = std::move(next);
        return;
    }
    m_queues.insert(entry.id(), Queue {std::nullopt, old});
    push(entry.id(), std::move(next));
}

std::optional<QString> PersonalServerNames::store(const DedicatedIP& entry, const QString& name, bool pushed)
{
    const std::optional<QString> serverName = entry.serverName();
    if (!name.isEmpty() && name != entry.defaultName()) {
        // A name equal to the service's needs no local copy unless it is on its way there.
        const bool serverHasIt = serverName && name == *serverName && !pushed;
        DedicatedIPNames::set(serverHasIt ? std::nullopt : std::optional<QString>(name), entry.id());
    } else {
        // The default name: the marker hides the service's old name while the new one travels.
        DedicatedIPNames::set(pushed && serverName ? std::optional<QString>(DedicatedIPNames::useDefault) : std::nullopt,
                              entry.id());
    }
    announce(entry.id());
    return DedicatedIPNames::name(entry.id());
}

void PersonalServerNames::announce(const QString& id)
{
    ++m_revision;
    Q_EMIT revisionChanged();
    platform::NotificationCenter::defaultCenter().post(platform::Notification {renamedNotification, nullptr, {}, id});
}

QCoro::Task<> PersonalServerNames::push(QString id, Push first)
{
    QPointer<PersonalServerNames> self(this);
    std::optional<Push> current = std::move(first);
    while (current) {
        UltraModel::ServerNameOutcome outcome = UltraModel::ServerNameOutcome::unsent();
        if (current->model) {
            QCoro::Task<UltraModel::ServerNameOutcome> call = current->model->setServerName(current->name);
            outcome = co_await std::move(call);
        }
        if (!self)
            co_return;
        Queue& queue = m_queues[id];
        // A newer name waits: it decides what the entry is called, so this outcome changes nothing local.
        const bool superseded = queue.waiting.has_value();
        switch (outcome.kind) {
        case UltraModel::ServerNameOutcome::Kind::sent:
            queue.accepted = current->stored;
            if (!superseded)
                DedicatedIPNames::markSent(id, platform::Clock::shared().now());
            break;
        case UltraModel::ServerNameOutcome::Kind::refused:
            // Put back the name the service holds, unless the stored name moved on meanwhile.
            if (!superseded && DedicatedIPNames::name(id) == current->stored) {
                DedicatedIPNames::set(queue.accepted, id);
                announce(id);
            }
            if (!superseded)
                setRefusal(outcome.text);
            break;
        case UltraModel::ServerNameOutcome::Kind::unsent:
            break;
        }
        current = std::exchange(queue.waiting, std::nullopt);
    }
    m_queues.remove(id);
}
