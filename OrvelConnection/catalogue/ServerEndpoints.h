#pragma once

#include "catalogue/ServerDescriptor.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

// The answer of the spare-address lookup.
struct SpareAnswer {
    enum class Kind { address, unavailable };

    Kind kind = Kind::unavailable;
    QString address;           // the spare address to connect to (kind address)
    std::optional<int> status; // the HTTP status of the lookup's reply, when one arrived (kind unavailable)

    static SpareAnswer makeAddress(QString address) { return {Kind::address, std::move(address), std::nullopt}; }
    static SpareAnswer unavailable(std::optional<int> status = std::nullopt) { return {Kind::unavailable, {}, status}; }

    // The value reported to analytics: none for an address, "none_now" (404), "daily_limit" (429),
    // "no_answer" otherwise.
    std::optional<QString> analyticsSpareLookup() const;

    friend bool operator==(const SpareAnswer& a, const SpareAnswer& b);
};

// The process-wide endpoint table: how each catalogue server is reached (its address, a connect IP
// from the list, or a spare address), what to try after a failed connect, and which server a bare
// IPv4 host belongs to. The catalogue fills it, the connection reads it from any thread; one lock
// guards the table, the pin and the refresh hook, and is held only for copies and short lookups.
class ServerEndpoints {
public:
    ServerEndpoints() = delete;

    // A host to connect to, and whether it came from the spare lookup.
    struct Target {
        QString host;
        bool isSpare = false;
        friend bool operator==(const Target&, const Target&) = default;
    };

    enum class RetryStep { none, connectIP, address, spare };

    // The endpoints of one catalogue list, keyed by server address.
    class Table {
    public:
        Table() = default;
        explicit Table(const QList<ServerDescriptor>& servers);

        // For a known server its list connect IP, else its address; for any other server its own
        // IPv4 connect IP, else its address.
        QString host(const Server& server) const;
        // For a known server its list spare mode; for any other server its own.
        std::optional<SpareMode> spare(const Server& server) const;

        bool knows(const QString& address) const;
        const QSet<QString>& known() const { return m_known; }
        const QHash<QString, QString>& ips() const { return m_ips; }
        const QHash<QString, SpareMode>& spares() const { return m_spares; }

    private:
        QSet<QString> m_known;
        QHash<QString, QString> m_ips;
        QHash<QString, SpareMode> m_spares;
    };

    // Refreshes the server list now and returns once the refresh ended. Runs on the catalogue's
    // thread; does nothing when the catalogue that installed it is gone.
    using RefreshOperation = std::function<QCoro::Task<>()>;

    static Table table();
    static void setTable(Table table);
    // The target of the latest connect attempt and the server address it was for.
    static void setPinned(const QString& address, const Target& target);
    static void setRefresh(RefreshOperation refresh);
    // A copy of the hook; run it after this call returned (the lock is not held then).
    static RefreshOperation refresh();

    // The pinned target's host for the pinned address, else the table's host.
    static QString host(const Server& server);
    static std::optional<SpareMode> spare(const Server& server);

    // What to try after a failed attempt to `tried`, decided on a copy of the table.
    static RetryStep retryStep(const Server& server, const Target& tried, const Table& table);

    // Remembers {host: address} under "serverEndpointLastConnect" when host is a bare IPv4
    // address other than the server address.
    static void rememberConnect(const QString& host, const QString& address, platform::UserDefaults& defaults);
    // The server address behind a host read back from the tunnel settings.
    static QString address(const QString& host, platform::UserDefaults& defaults);
    // A copy of the server whose connect IP records the host it was reached at.
    static ServerDescriptor savedSelection(const Server& server, const QString& host);

    static bool isIPv4(const QString& text);
    // True when the text, lower-cased, ends in ".server": reachable only through an IP or a spare.
    static bool isServerID(const QString& text);
    // Asks the sign-in and status calls to carry dedicated IPs ("ips": 1).
    static void decorate(QJsonObject& parameters);

    static const QString lastConnectKey; // "serverEndpointLastConnect"
};
