#pragma once

#include "catalogue/DedicatedIP.h"
#include "catalogue/DedicatedIPSelection.h"
#include "connection/VPNConnectionType.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class UltraAccount;

namespace platform {
class UserDefaults;
}

// The signed-in account's dedicated IPs and personal servers, the user's selection among them,
// and the events each new list from the service raises: an entry ended (left the account), an
// entry became ready (usable for the first time), the selected entry is gone, the selected
// entry's endpoint changed. Everything is kept across launches in the defaults; the two notices
// stay until the application acknowledges them. Lives on the main thread.
class DedicatedIPs final : public DedicatedIPSelection {
    Q_OBJECT

public:
    using DefaultsSource = std::function<platform::UserDefaults&()>;

    static constexpr QLatin1String entriesKey {"dedicatedIPs"};
    static constexpr QLatin1String selectedIdKey {"dedicatedIPSelectedId"};
    static constexpr QLatin1String readyIdsKey {"dedicatedIPReadyIds"};
    static constexpr QLatin1String readyKey {"dedicatedIPReady"};
    static constexpr QLatin1String endedKey {"dedicatedIPEnded"};
    static constexpr QLatin1String endedWasSelectedKey {"dedicatedIPEndedWasSelected"};
    // Posted on the default notification centre whenever apply() published a changed list.
    static const QString didChangeNotification; // "dedicatedIPsDidChange"

    // An entry the service replaced by another (a dedicated IP by a personal server).
    struct Replacement {
        QString oldId;
        QString newId;
    };

    // The store over the standard defaults, created on first use; replaceable (null restores it).
    static DedicatedIPs& shared();
    static void setShared(DedicatedIPs* store);

    // Loads the persisted state.
    explicit DedicatedIPs(DefaultsSource defaults, QObject* parent = nullptr);

    QList<DedicatedIP> entries() const { return m_entries; }
    std::optional<QString> selectedId() const { return m_selectedId; }
    // The entry of the selected id when it is usable; none otherwise.
    std::optional<DedicatedIP> selected() const;
    // Every host name (lower case) of an entry seen since the last reset.
    QSet<QString> knownHostnames() const { return m_knownHostnames; }
    // Ids of the entries known to be usable.
    QSet<QString> readyIds() const { return m_readyIds; }

    // The notices not yet shown.
    std::optional<DedicatedIP> pendingEndedNotice() const;
    bool endedNoticeWasSelected() const;
    void acknowledgeEnded();
    std::optional<DedicatedIP> pendingReadyNotice() const;
    void acknowledgeReady();

    // The first usable entry whose host name is the address (letter case ignored).
    std::optional<DedicatedIP> entry(const QString& address) const;
    std::optional<DedicatedIP> entryWithId(const QString& id) const;
    // A host name seen since the last reset, or an entry's public address.
    bool isPersonalServer(const QString& address) const;
    // The same test on the shared store (what the analytics library is given).
    static bool isPersonalServerAddress(const QString& address);
    bool isDedicated(const Server* server) const;
    // Dedicated servers work over the WireGuard group only.
    static bool connectionTypeWorks(const Server* server, VPNConnectionType type, const DedicatedIPs& store);
    // The connection type cannot change while an entry is selected.
    bool locksProtocols() const { return m_selectedId.has_value(); }

    // Changes the selection; a pending entry is ignored.
    void select(const std::optional<DedicatedIP>& entry);
    // Takes a new list from the service and raises its events, each at most once per list.
    void apply(const QList<DedicatedIP>& entries, const std::optional<Replacement>& replacing = std::nullopt);
    // Forgets everything without events (sign-out). The user's names are not touched.
    void reset();

    // The account-reply intake: dedicated IPs from "dedicated" (kept as they are without it),
    // personal servers rebuilt from the membership objects, names reconciled, the list applied,
    // and a limited account's personal server selected. Reads the reply on the calling thread;
    // the store changes on the main thread (at once when called there, else queued).
    static void record(const QJsonObject& reply, DedicatedIPs& store);
    // Selects the first usable personal server when the account may use nothing else and no
    // personal server is selected.
    void selectUltraIfOnlyServer(const UltraAccount& account);

    // DedicatedIPSelection
    std::optional<ServerDescriptor> descriptor(const QString& address) const override;
    std::optional<ServerDescriptor> selectedDescriptor() const override;
    void selectEntry(const QString& address) override;
    void clearSelection() override;

Q_SIGNALS:
    void entriesChanged(const QList<DedicatedIP>& entries);
    void selectedIdChanged(const std::optional<QString>& id);
    void entryEnded(const DedicatedIP& entry);
    void entryReady(const DedicatedIP& entry);
    // The selected entry left, or can no longer be used; the selection is none by then.
    void selectedEntryGone(const DedicatedIP& entry);
    void selectedEntryEndpointChanged(const DedicatedIP& entry);

private:
    platform::UserDefaults& defaults() const { return m_defaults(); }
    std::optional<DedicatedIP> storedRecord(const QString& key) const;

    DefaultsSource m_defaults;
    QList<DedicatedIP> m_entries;
    std::optional<QString> m_selectedId;
    QSet<QString> m_knownHostnames;
    QSet<QString> m_readyIds;
};
