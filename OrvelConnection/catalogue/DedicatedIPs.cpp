/*
 * Holds the account's entries in memory, mirrors them in the defaults and turns the difference
 * between two successive lists into signals and stored notices. A reply enters through record(),
 * which builds one combined list on the calling thread's data and hands it to apply() on the main
 * thread. apply() compares that list with the old one, saves and publishes it, then settles the
 * selection and raises the remaining events. The selection is kept as an id and looked up in the
 * current list each time, so the same id can stop yielding an entry when the list changes.
 */
#include "catalogue/DedicatedIPs.h"

#include "catalogue/DedicatedIPNames.h"
#include "ultra/UltraAccount.h"
#include "ultra/UltraMembership.h"

#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <algorithm>

namespace {

// Returns a reference to the pointer itself, so setShared() can assign through it. Null means the
// built-in store is used.
DedicatedIPs*& sharedOverride()
{
    static DedicatedIPs* store = nullptr;
    return store;
}

// The result points into the list passed in, so it is valid only while that list lives unchanged;
// copy the entry before replacing the list.
const DedicatedIP* findId(const QList<DedicatedIP>& entries, const QString& id)
{
    const auto it = std::find_if(entries.cbegin(), entries.cend(), [&](const DedicatedIP& e) { return e.id() == id; });
    return it == entries.cend() ? nullptr : &*it;
}

// Lower case here matches the lower-cased lookup in isPersonalServer(). Entries without a host
// name are skipped, or an empty address would count as known.
void addHostnames(QSet<QString>& known, const QList<DedicatedIP>& entries)
{
    for (const DedicatedIP& entry : entries) {
        if (!entry.hostname().isEmpty())
            known.insert(entry.hostname().toLower());
    }
}

// Whether the connect endpoint of the selected entry moved.
bool endpointDiffers(const DedicatedIP& a, const DedicatedIP& b)
{
    // The public address counts too, so a change of that alone is reported as a moved endpoint.
    return a.hostname().compare(b.hostname(), Qt::CaseInsensitive) != 0 || a.ip() != b.ip()
        || a.wireguardPublicKey() != b.wireguardPublicKey() || a.connectIP() != b.connectIP();
}

} // namespace

const QString DedicatedIPs::didChangeNotification = QStringLiteral("dedicatedIPsDidChange");

DedicatedIPs& DedicatedIPs::shared()
{
    if (sharedOverride())
        return *sharedOverride();
    // Never deleted, so references to it stay valid until the process ends. It is not created
    // while an override is installed.
    static DedicatedIPs* store = new DedicatedIPs([]() -> platform::UserDefaults& {
        return platform::UserDefaults::standard();
    });
    return *store;
}

void DedicatedIPs::setShared(DedicatedIPs* store)
{
    sharedOverride() = store;
}

DedicatedIPs::DedicatedIPs(DefaultsSource defaults, QObject* parent)
    : DedicatedIPSelection(parent)
    , m_defaults(std::move(defaults))
{
    // Missing or undecodable data both give an empty list.
    if (const std::optional<QByteArray> data = this->defaults().data(entriesKey))
        m_entries = json::decode<QList<DedicatedIP>>(*data).toOptional().value_or(QList<DedicatedIP>());
    m_selectedId = this->defaults().string(selectedIdKey);
    addHostnames(m_knownHostnames, m_entries);
    // An ended entry is no longer in the list, but its host name stays known after a restart while
    // its notice is unacknowledged.
    if (const std::optional<DedicatedIP> ended = pendingEndedNotice())
        addHostnames(m_knownHostnames, {*ended});
    // The key's presence matters, not its content: an empty stored array means ids are already
    // being kept, and the fallback below must not run.
    if (this->defaults().contains(readyIdsKey)) {
        for (const QVariant& id : this->defaults().array(readyIdsKey).value_or(QVariantList())) {
            if (id.typeId() == QMetaType::QString)
                m_readyIds.insert(id.toString());
        }
    } else {
        // Entries usable before the ids were kept never raise a ready event.
        for (const DedicatedIP& entry : std::as_const(m_entries)) {
            if (!entry.isPending())
                m_readyIds.insert(entry.id());
        }
    }
}

std::optional<DedicatedIP> DedicatedIPs::selected() const
{
    if (!m_selectedId)
        return std::nullopt;
    // The id may outlive its entry, or the entry may have become pending; both give none here
    // although m_selectedId is still set.
    const DedicatedIP* entry = findId(m_entries, *m_selectedId);
    return entry && !entry->isPending() ? std::optional<DedicatedIP>(*entry) : std::nullopt;
}

std::optional<DedicatedIP> DedicatedIPs::storedRecord(const QString& key) const
{
    const std::optional<QByteArray> data = defaults().data(key);
    return data ? json::decode<DedicatedIP>(*data).toOptional() : std::nullopt;
}

std::optional<DedicatedIP> DedicatedIPs::pendingEndedNotice() const
{
    return storedRecord(endedKey);
}

bool DedicatedIPs::endedNoticeWasSelected() const
{
    return defaults().boolean(endedWasSelectedKey).value_or(false);
}

void DedicatedIPs::acknowledgeEnded()
{
    // Both keys describe one notice and go together, or the flag would carry over without its
    // entry.
    defaults().remove(endedKey);
    defaults().remove(endedWasSelectedKey);
}

std::optional<DedicatedIP> DedicatedIPs::pendingReadyNotice() const
{
    return storedRecord(readyKey);
}

void DedicatedIPs::acknowledgeReady()
{
    defaults().remove(readyKey);
}

std::optional<DedicatedIP> DedicatedIPs::entry(const QString& address) const
{
    // Without this check an empty address would match a usable entry whose host name is empty.
    if (address.isEmpty())
        return std::nullopt;
    for (const DedicatedIP& entry : m_entries) {
        if (!entry.isPending() && entry.hostname().compare(address, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

std::optional<DedicatedIP> DedicatedIPs::entryWithId(const QString& id) const
{
    const DedicatedIP* entry = findId(m_entries, id);
    return entry ? std::optional<DedicatedIP>(*entry) : std::nullopt;
}

bool DedicatedIPs::isPersonalServer(const QString& address) const
{
    // The known names include those of entries that have since left the list, so this can be true
    // where entry() finds nothing.
    const QString lower = address.toLower();
    if (m_knownHostnames.contains(lower))
        return true;
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&](const DedicatedIP& e) { return !e.ip().isEmpty() && e.ip() == lower; });
}

bool DedicatedIPs::isPersonalServerAddress(const QString& address)
{
    return shared().isPersonalServer(address);
}

bool DedicatedIPs::isDedicated(const Server* server) const
{
    if (!server)
        return false;
    // A DedicatedIP object counts by its type alone, even if it is pending or not in this store.
    // Other servers are looked up by address, which finds usable entries only.
    if (dynamic_cast<const DedicatedIP*>(server))
        return true;
    return entry(server->address()).has_value();
}

bool DedicatedIPs::connectionTypeWorks(const Server* server, VPNConnectionType type, const DedicatedIPs& store)
{
    // A null server is not dedicated, so every type works for it.
    return DedicatedIP::works(type) || !store.isDedicated(server);
}

void DedicatedIPs::select(const std::optional<DedicatedIP>& entry)
{
    // A pending entry leaves the present selection as it is; only none clears it.
    if (entry && entry->isPending())
        return;
    const std::optional<QString> id = entry ? std::optional<QString>(entry->id()) : std::nullopt;
    if (id == m_selectedId)
        return;
    // Stored and set in memory before the signal, so a listener that reads either sees the new
    // selection.
    if (id)
        defaults().set(selectedIdKey, *id);
    else
        defaults().remove(selectedIdKey);
    m_selectedId = id;
    Q_EMIT selectedIdChanged(m_selectedId);
}

void DedicatedIPs::apply(const QList<DedicatedIP>& entries, const std::optional<Replacement>& replacing)
{
    // These three are taken before anything changes. The ready-ids key is written further down,
    // and selected() reads m_entries, which is replaced later, so reading them afterwards would
    // lose the old state.
    const QList<DedicatedIP> previous = m_entries;
    const bool hadReadyIds = defaults().contains(readyIdsKey);
    const std::optional<DedicatedIP> previousSelected = selected();

    addHostnames(m_knownHostnames, entries);

    QList<DedicatedIP> removed;
    for (const DedicatedIP& old : previous) {
        // A replaced entry has not ended. If "7" is replaced by "ultra-3", the absence of "7"
        // raises no ended notice.
        if (!findId(entries, old.id()) && !(replacing && old.id() == replacing->oldId))
            removed.append(old);
    }

    // Whether the selected entry is gone; a replaced one moves on to its successor.
    std::optional<DedicatedIP> gone;
    if (previousSelected) {
        bool moved = false;
        // The selection moves only to a usable successor. If that is absent or pending, `moved`
        // stays false and the old entry is judged by the check below like any other.
        if (replacing && previousSelected->id() == replacing->oldId) {
            const DedicatedIP* successor = findId(entries, replacing->newId);
            if (successor && !successor->isPending())
                select(*successor);
            moved = m_selectedId == replacing->newId;
        }
        if (!moved) {
            const DedicatedIP* now = findId(entries, previousSelected->id());
            // Turning pending counts as gone too. Such an entry is still in the list, so it raises
            // the gone signals but no ended notice.
            if (!now || now->isPending())
                gone = previousSelected;
        }
    }

    std::optional<DedicatedIP> ready;
    for (const DedicatedIP& entry : entries) {
        if (entry.isPending()) {
            // Forgetting the id lets the entry raise a ready event again when it next becomes
            // usable.
            m_readyIds.remove(entry.id());
            continue;
        }
        if (m_readyIds.contains(entry.id()))
            continue;
        m_readyIds.insert(entry.id());
        // Only the first candidate raises the event. Later ones have already been recorded as
        // ready, so they will not raise it with the next list either.
        if (ready)
            continue;
        // New to the list counts only once ready ids were kept: never on the first list after install.
        const DedicatedIP* before = findId(previous, entry.id());
        // An entry "7" that was pending and is now usable qualifies. An unknown "8" qualifies only
        // if the ready-ids key existed before this call, so a first list with "8" in it stays
        // silent.
        if ((before && before->isPending()) || (!before && hadReadyIds))
            ready = entry;
    }
    QSet<QString> ids;
    for (const DedicatedIP& entry : entries)
        ids.insert(entry.id());
    // Ids of departed entries are dropped, so an entry that comes back counts as new.
    m_readyIds.intersect(ids);
    QStringList sortedIds(m_readyIds.cbegin(), m_readyIds.cend());
    // A set has no fixed order; sorting makes equal sets give the same stored value.
    sortedIds.sort();
    // Written even when empty, because the key's presence tells the next call that a first list
    // has been handled.
    defaults().set(readyIdsKey, QVariantList(sortedIds.cbegin(), sortedIds.cend()));

    if (entries != m_entries) {
        // An empty list is stored as a missing key, which the constructor reads back as empty.
        if (entries.isEmpty()) {
            defaults().remove(entriesKey);
        } else if (const std::optional<QByteArray> data = DedicatedIP::encoded(entries)) {
            defaults().set(entriesKey, *data);
        }
        // Replaced before the signal and the notification, so listeners that call back find the
        // new list.
        m_entries = entries;
        Q_EMIT entriesChanged(m_entries);
        platform::NotificationCenter::defaultCenter().post(didChangeNotification);
    }

    if (previousSelected) {
        // Must follow the replacement of m_entries, as it looks the id up in the new list. The ids
        // must match, so a selection that moved to a successor raises no endpoint change.
        const std::optional<DedicatedIP> now = selected();
        if (now && now->id() == previousSelected->id() && endpointDiffers(*now, *previousSelected)) {
            Q_EMIT selectedEntryEndpointChanged(*now);
            Q_EMIT selectedEndpointChanged(now->descriptor());
        }
    }

    if (gone) {
        // Cleared first, so the listeners of both signals find no selection.
        select(std::nullopt);
        Q_EMIT selectedEntryGone(*gone);
        Q_EMIT selectionGone();
    } else if (m_selectedId && !selected()) {
        // An id that names no usable entry is dropped quietly.
        select(std::nullopt);
    }

    if (!removed.isEmpty()) {
        // One list raises at most one ended notice, and the selected entry comes first. If 1, 2
        // and 3 shrink to 1, the notice is for 3 when 3 was selected, and otherwise for 2.
        const DedicatedIP* wasSelected = previousSelected ? findId(removed, previousSelected->id()) : nullptr;
        const DedicatedIP ended = wasSelected ? *wasSelected : removed.first();
        if (const std::optional<QByteArray> data = ended.encoded()) {
            // Saved before the signal, so a listener can read or acknowledge the notice at once.
            // It overwrites an earlier notice still waiting.
            defaults().set(endedKey, *data);
            defaults().set(endedWasSelectedKey, wasSelected != nullptr);
            Q_EMIT entryEnded(ended);
        }
    }

    if (ready) {
        // As with the ended notice, it is stored before the signal and replaces one not yet
        // acknowledged.
        if (const std::optional<QByteArray> data = ready->encoded()) {
            defaults().set(readyKey, *data);
            Q_EMIT entryReady(*ready);
        }
    }
}

void DedicatedIPs::reset()
{
    // Removing the ready ids makes the next list count as a first one, so its unknown entries
    // raise no ready event.
    for (const QLatin1String& key : {entriesKey, selectedIdKey, readyIdsKey, readyKey, endedKey, endedWasSelectedKey})
        defaults().remove(key);
    m_knownHostnames.clear();
    m_readyIds.clear();
    // The plain change signals are still emitted, each only if its value really changes, so views
    // can empty themselves. No ended, ready or gone event is raised.
    if (!m_entries.isEmpty()) {
        m_entries.clear();
        Q_EMIT entriesChanged(m_entries);
    }
    if (m_selectedId) {
        m_selectedId.reset();
        Q_EMIT selectedIdChanged(m_selectedId);
    }
}

void DedicatedIPs::record(const QJsonObject& reply, DedicatedIPs& store)
{
    // None and an empty list differ: none keeps the present dedicated IPs, while an empty array
    // removes them.
    const std::optional<QList<DedicatedIP>> dedicated = DedicatedIP::list(reply.value(QStringLiteral("dedicated")));
    QList<UltraMembership> memberships;
    for (const char* key : {"ultra", "ultra_shared"}) {
        const QJsonValue value = reply.value(QLatin1String(key));
        if (!value.isObject())
            continue;
        if (const std::optional<UltraMembership::Parsed> parsed = UltraMembership::from(value.toObject()))
            memberships.append(parsed->membership);
    }
    std::optional<Replacement> replacing;
    const auto owner = std::find_if(memberships.cbegin(), memberships.cend(),
                                    [](const UltraMembership& m) { return m.isOwner(); });
    // Only an owner's membership can name a replaced entry; one on a shared membership is ignored.
    if (owner != memberships.cend() && owner->server.replaces)
        replacing = Replacement {*owner->server.replaces, owner->server.entryId()};

    // The work may be queued, and the store may be destroyed before it runs; the pointer is then
    // null and the reply is dropped.
    QPointer<DedicatedIPs> target(&store);
    platform::onMainThread([target, dedicated, memberships, replacing] {
        if (!target)
            return;
        QList<DedicatedIP> combined;
        if (dedicated) {
            combined = *dedicated;
        } else {
            for (const DedicatedIP& entry : target->m_entries) {
                // Personal servers are left out because the memberships below supply them again;
                // keeping them would give duplicates. A reply without a usable membership
                // therefore removes them.
                if (!entry.isUltra())
                    combined.append(entry);
            }
        }
        for (const UltraMembership& membership : memberships)
            combined.append(membership.dedicatedEntry());
        // Runs before apply(), so listeners to the new list already read the settled names. The
        // automatic selection comes last because it searches the list that apply() stores.
        DedicatedIPNames::reconcile(combined, platform::Clock::shared().now());
        target->apply(combined, replacing);
        target->selectUltraIfOnlyServer(UltraAccount::shared());
    });
}

void DedicatedIPs::selectUltraIfOnlyServer(const UltraAccount& account)
{
    if (!account.isLimited())
        return;
    // A selected personal server is kept even if it is not the first in the list. A selected
    // dedicated IP gives way to the personal one.
    if (const std::optional<DedicatedIP> current = selected(); current && current->isUltra())
        return;
    const auto personal = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                       [](const DedicatedIP& e) { return e.isUltra() && !e.isPending(); });
    if (personal != m_entries.cend())
        select(*personal);
}

std::optional<ServerDescriptor> DedicatedIPs::descriptor(const QString& address) const
{
    const std::optional<DedicatedIP> found = entry(address);
    return found ? std::optional<ServerDescriptor>(found->descriptor()) : std::nullopt;
}

std::optional<ServerDescriptor> DedicatedIPs::selectedDescriptor() const
{
    const std::optional<DedicatedIP> current = selected();
    return current ? std::optional<ServerDescriptor>(current->descriptor()) : std::nullopt;
}

void DedicatedIPs::selectEntry(const QString& address)
{
    // An address without a usable entry gives none, which clears the selection.
    select(entry(address));
}

void DedicatedIPs::clearSelection()
{
    select(std::nullopt);
}
