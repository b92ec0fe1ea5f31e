#pragma once

#include "platform/LocalSocketServer.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

// Keeps one running app per user. The first start becomes the primary: it holds a lock in the
// per-user runtime folder ($XDG_RUNTIME_DIR/orvel, 0700) and listens on a local socket beside it,
// taking the lock and the socket in one step (see LocalSocketServer, which also keeps listening
// through floods and descriptor shortages).
// A later start hands its "orvel:" links to the primary, which raises its window and acts on them,
// and then ends.
//
// Only our own user reaches the socket: the folder is closed to others, and the primary checks
// every peer's uid (SO_PEERCRED) as the secondary checks the primary's before it sends anything.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process is the one instance; the signals below report later starts
        handedOver, // another instance runs and took our links: end this process
        unavailable // no safe runtime folder or socket, or the running instance did not answer;
                    // errorString() says which, and the caller decides whether to run unguarded
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary or hands the links to the one that runs. Blocks for at most a few seconds
    // while a primary that is still starting opens its socket.
    Role claim(const QList<QUrl>& urls);
    // Why claim() answered `unavailable`.
    QString errorString() const { return m_error; }

    // The links among command-line arguments: every argument that is a valid URL with the scheme
    // "orvel" (any case), in order; anything else is ignored.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);

    // The links of a complete request from a later start; none when it breaks the form.
    static std::optional<QList<QUrl>> parseRequest(const QByteArray& request);

    // The socket and lock a primary uses; empty when there is no runtime folder.
    static QString socketPath();
    static QString lockPath();

    // The longest request a primary reads, and how long it waits for one.
    static constexpr qsizetype maximumRequestBytes = 16 * 1024;
    static constexpr int requestTimeoutMs = 2000;

Q_SIGNALS:
    // A later start asked for the window; always comes first, also when links follow.
    void activationRequested();
    // The links a later start was given (only "orvel:" ones), in their order.
    void urlsReceived(const QList<QUrl>& urls);

private:
    void accept(QLocalSocket* socket);
    static bool handOver(const QList<QUrl>& urls, QString* error);

    // Requests are short and come one start at a time.
    platform::LocalSocketServer m_server {{.silentPerPeer = 4, .connections = 16}};
    QString m_error;
};
