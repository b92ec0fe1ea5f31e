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
// through floods and descriptor shortages). When the runtime folder's path is too long for a
// socket, or there is no runtime folder, both live in a folder of the user's own making instead
// (ProviderSocket::fallbackFolder): no other user can take that place first, so the guard holds.
// A later start hands its "orvel:" links to the primary, which raises its window and acts on them,
// and then ends. Links that would not fit in a request stay behind; the window is raised anyway.
//
// Only our own user reaches the socket: the folder is closed to others, and the primary checks
// every peer's uid (SO_PEERCRED) as the secondary checks the primary's before it sends anything.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,     // this process is the one instance; the signals below report later starts
        handedOver,  // another instance runs and took our links (those that fit): end this process
        unreachable, // another instance holds the lock but did not answer in time: end this process,
                     // as running beside it would have two apps writing one user's state
        unavailable  // no safe folder or socket: errorString() says why; end this process too,
                     // as nothing would keep a second one from starting
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary or hands the links to the one that runs. Blocks for at most
    // claimTimeoutMs while a primary that is still starting opens its socket, or does not answer.
    Role claim(const QList<QUrl>& urls);
    // Why claim() answered `unreachable` or `unavailable`.
    QString errorString() const { return m_error; }
    // How many of the links given to claim() were left out of the hand-over as too long.
    qsizetype linksLeftOut() const { return m_linksLeftOut; }

    // The links among command-line arguments: every argument that is a valid URL with the scheme
    // "orvel" (any case), in order; anything else is ignored.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);

    // The links of a complete request from a later start; none when it breaks the form.
    static std::optional<QList<QUrl>> parseRequest(const QByteArray& request);
    // A later start's request: its "orvel:" links in order, as many as fit in maximumRequestBytes
    // (one too long is left out, and counted in leftOut).
    static QByteArray request(const QList<QUrl>& urls, qsizetype* leftOut = nullptr);

    // The socket and lock a primary uses; empty (with the reason) when no safe folder can be had.
    static QString socketPath(QString* error = nullptr);
    static QString lockPath();

    // The longest request a primary reads, and how long it waits for one.
    static constexpr qsizetype maximumRequestBytes = 16 * 1024;
    static constexpr int requestTimeoutMs = 2000;
    // How long a later start tries to reach a primary that holds the lock: one still building its
    // first window answers once its event loop runs.
    static constexpr int claimTimeoutMs = 10000;

Q_SIGNALS:
    // A later start asked for the window; always comes first, also when links follow.
    void activationRequested();
    // The links a later start was given (only "orvel:" ones), in their order.
    void urlsReceived(const QList<QUrl>& urls);

private:
    void accept(QLocalSocket* socket);
    static bool handOver(const QString& path, const QByteArray& request, int timeoutMs, QString* error);

    // Requests are short and come one start at a time.
    platform::LocalSocketServer m_server {{.silentPerPeer = 4, .perPeer = 4, .connections = 16}};
    QString m_error;
    qsizetype m_linksLeftOut = 0;
};
