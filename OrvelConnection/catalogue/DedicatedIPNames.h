#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class DedicatedIP;

namespace platform {
class UserDefaults;
}

// The names the user gives to dedicated IPs and personal servers, by entry id, and when a name
// was pushed to the personal-server service. Static only; used on the main thread.
class DedicatedIPNames {
public:
    DedicatedIPNames() = delete;

    static constexpr QLatin1String namesKey {"personalServerNames"};    // id -> name
    static constexpr QLatin1String sentKey {"personalServerNamesSent"}; // id -> date sent
    // Stored as a name: the user chose the default name.
    static const QString useDefault; // U+0001

    // Where the names live: the standard defaults unless a test installs another store
    // (an empty function restores the standard one).
    static platform::UserDefaults& defaults();
    static void setDefaults(std::function<platform::UserDefaults&()> source);

    // The stored name; none when there is none or it is not a text.
    static std::optional<QString> name(const QString& id);
    // None or an empty name removes the id.
    static void set(const std::optional<QString>& name, const QString& id);
    static void markSent(const QString& id, const QDateTime& date);
    // Drops each local name that the service now reports itself, or that was sent more than
    // 120 seconds ago: after that the service's name wins. Entries without a sent date are left.
    static void reconcile(const QList<DedicatedIP>& entries, const QDateTime& now);
    static void removeAll();
};
