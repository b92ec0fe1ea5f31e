#pragma once

#include "catalogue/ServerDescriptor.h"
#include "core/OrvelError.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

enum class ServerListLoadState { idle, loading, loaded, failed };

// Who is signed in, for the signed-in server list.
struct ServerListCredentials {
    QString username;
    QString password;
    friend bool operator==(const ServerListCredentials&, const ServerListCredentials&) = default;
};

// The catalogue as the application sees it: the list, the favourites, the selection and the
// default server. Lists hold descriptors; every list shown to the user is sorted by country.
// The change signals replay nothing: read the current value from the getter.
class ServerManagerProtocol : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<ServerDescriptor> servers() const = 0;
    virtual QList<ServerDescriptor> favoriteServers() const = 0;
    virtual std::optional<ServerDescriptor> selectedServer() const = 0;
    virtual std::optional<ServerDescriptor> defaultServer() const = 0;
    // The server to connect to at launch.
    virtual std::optional<ServerDescriptor> launchServer() const { return defaultServer(); }
    virtual void didSelectServer(const Server& server) = 0;
    virtual std::optional<ServerDescriptor> getServerByAddress(const QString& address) const = 0;
    // Adds the server to the favourites or removes it; answers whether it is a favourite now.
    virtual bool changeFavoriteStatus(const Server& server) = 0;
    // True while the stored list is still being read at start: the list is then empty because it
    // is not known yet, not because there are no servers. It ends with a serversChanged.
    virtual bool storedListPending() const { return false; }
    // The few servers of the stored list a start needs before the list itself: its first server,
    // its default and the servers at the addresses kept at hand, in list order. Read with the
    // catalogue, so the first frame can show the remembered server while the list is read.
    virtual QList<ServerDescriptor> startServers() const { return {}; }
    // The addresses (the recent servers) whose records the next start wants at hand.
    virtual void keepAtHand(const QStringList& addresses) { Q_UNUSED(addresses); }

Q_SIGNALS:
    void serversChanged(const QList<ServerDescriptor>& servers);
    void favoriteServersChanged(const QList<ServerDescriptor>& favourites);
    void selectedServerChanged(const std::optional<ServerDescriptor>& server);
};

// Refreshing the list on request and following the load state.
class ServerListRefreshing {
public:
    virtual ~ServerListRefreshing() = default;

    virtual ServerListLoadState serverListLoadState() const = 0;
    // Calls the observer with the current state at once, then with every state sent later,
    // on the context's thread while the context lives.
    virtual QMetaObject::Connection observeServerListLoadState(QObject* context,
                                                               std::function<void(ServerListLoadState)> observer) = 0;
    // Forced: one attempt now, joining a refresh in progress. Not forced: nothing when the list
    // is fresh (answers true), else a refresh with retries. Answers whether the list loaded.
    virtual QCoro::Task<bool> refreshServerList(bool force) = 0;
};

// The two fetches that set favourites and the default from the service.
class ServerFetcherProtocol {
public:
    virtual ~ServerFetcherProtocol() = default;

    // Applies the first-launch network preferences; answers the error when they could not be read.
    virtual QCoro::Task<std::optional<OrvelError>> fetchFirstLaunchServers() = 0;
    // Drops favourites that left the service's list and refreshes the rest.
    virtual QCoro::Task<> syncFavouriteServers() = 0;
};

Q_DECLARE_METATYPE(ServerListLoadState)
