/*
 * Keeps VPN profiles as JSON files and runs one session per profile, which talks to a tunnel
 * provider process over a local socket. Starting reads the saved profile, opens the socket, sends
 * a start command and then follows the status lines the provider sends back; each status change is
 * posted as a notification. Sessions sit in a process-wide registry keyed by profile identifier,
 * so managers with the same identifier share one. Saving has to come before starting, because a
 * start uses what is on disk and not the fields of the caller's manager.
 */
#include "NetworkExtension.h"

#include "AtomicFile.h"
#include "Clock.h"
#include "CoalescingWorker.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "ProviderSocket.h"
#include "SignalAwaiter.h"
#include "TunnelProviderWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <utility>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcNE, "orvel.networkextension")

namespace platform {

namespace {

// Saved profiles reach the disk on a worker right after the save, so a connect never waits for
// the flush; what is left is flushed when the application quits.
class ProfileFlusher {
public:
    // The second static registers the quit routine exactly once, and only after the instance it
    // flushes has been constructed.
    static ProfileFlusher& shared()
    {
        static ProfileFlusher instance;
        static const bool flushedAtQuit = (qAddPostRoutine([] { instance.m_worker.flush(); }), true);
        Q_UNUSED(flushedAtQuit);
        return instance;
    }

    // Paths are kept as a set, so several saves of one profile before the worker runs cost a
    // single sync. The lock ends before the worker is scheduled, so the two are not held together.
    void add(const QString& path)
    {
        {
            std::lock_guard lock(m_mutex);
            m_paths.insert(path);
        }
        m_worker.schedule(std::chrono::milliseconds(0));
    }

private:
    // Takes the whole set under the lock and syncs outside it, so a save on another thread never
    // waits for the disk. A path added during the syncing lands in the emptied set and is handled
    // by the run that its own add schedules.
    void flushAll()
    {
        QSet<QString> paths;
        {
            std::lock_guard lock(m_mutex);
            paths.swap(m_paths);
        }
        for (const QString& path : std::as_const(paths)) {
            QString error;
            // A profile removed meanwhile has nothing left to flush.
            if (!syncFile(path, &error) && QFile::exists(path))
                qCWarning(lcNE).noquote() << "could not flush the VPN profile:" << error;
        }
    }

    std::mutex m_mutex;
    QSet<QString> m_paths;
    // Declared last so that it is destroyed first: its callback uses the mutex and the set, which
    // must still exist while the worker goes away.
    CoalescingWorker m_worker {[this] { flushAll(); }};
};
// The provider's error texts are outside text: logged on one line and cut short however long.
constexpr qsizetype kLoggedErrorLength = 300;

// Turns any text into one bounded log line. A text of 1000 characters becomes its first 300
// followed by a note that gives 1000 as the full length.
QString loggable(const QString& text)
{
    QString line = text.left(kLoggedErrorLength);
    // The cut can fall between the two halves of a surrogate pair; the lone first half is dropped,
    // which leaves 299 characters, so that the line stays valid UTF-16.
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    // Line breaks are control characters too, so replacing them keeps a provider from spreading
    // one message over several log lines.
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    if (text.size() > line.size())
        line += QStringLiteral("… (%1 characters in all)").arg(text.size());
    return line;
}

void logTunnelEnded(const NEError& error)
{
    qCWarning(lcNE).noquote() << "tunnel ended:" << loggable(error.domain) << error.code << loggable(error.message);
}
}

// The unqualified domain is the constant of the enclosing namespace. Code 1 from here and code 1
// from the connection errors therefore stay different, as NEError compares domain and code but not
// the message.
NEError NEVPNError::make(Code code, const QString& message)
{
    return NEError {QString::fromLatin1(domain), code, message};
}

NEError NEVPNConnectionError::make(Code code, const QString& message)
{
    return NEError {QString::fromLatin1(domain), code, message};
}

namespace {
using Wire = TunnelProviderWire::Command;
using WireEvent = TunnelProviderWire::Event;

// Written into every profile and demanded by decode, so changing the number makes the profiles
// already on disk read as corrupt.
constexpr int kFormat = 1;
// How long a stopping tunnel may take to confirm before the session closes the socket and counts
// it as disconnected.
constexpr int kStopGraceMs = 5000;
// Upper bound of a single attach; loading all profiles attaches one after the other, so three
// silent providers can hold a load for about 6 seconds.
constexpr int kAttachTimeoutMs = 2000;

// Owns the sessions, which have no QObject parent. They are deleted by deleteSessions or by the
// reset for tests.
QHash<QString, NETunnelProviderSession*>& registry()
{
    static QHash<QString, NETunnelProviderSession*> sessions;
    return sessions;
}

// The sessions go with the application: their waiting replies end then, and none is left behind.
void deleteSessions()
{
    // The registry is emptied before the first delete, since a session's destructor runs reply
    // handlers, and one that looked up a session must not find a pointer that is being deleted.
    qDeleteAll(std::exchange(registry(), {}));
}

// Accepts only the 36-character form without braces, as the manager's constructor generates it;
// the braced form has 38 characters and is refused, and so is the null UUID. The identifier
// becomes a file name, so this check also keeps path separators out of it in read.
bool isValidIdentifier(const QString& identifier)
{
    return !QUuid::fromString(identifier).isNull() && identifier.size() == 36;
}

// Disconnecting does not count as active although the socket may still be open: in that state a
// message is refused, a second stop does nothing, and a start opens a new connection instead of
// reusing the old one.
bool isActive(NEVPNStatus status)
{
    return status == NEVPNStatus::Connecting || status == NEVPNStatus::Connected
        || status == NEVPNStatus::Reasserting;
}

// What the start command carries about the profile. The keys and the base64 form of the password
// reference match the saved file; disconnectOnSleep is not passed on.
QVariantMap protocolForProvider(const NETunnelProviderProtocol& p)
{
    return {{QStringLiteral("providerBundleIdentifier"), p.providerBundleIdentifier},
            {QStringLiteral("serverAddress"), p.serverAddress},
            {QStringLiteral("passwordReference"), QString::fromLatin1(p.passwordReference.toBase64())},
            {QStringLiteral("providerConfiguration"), p.providerConfiguration}};
}
}

// ---- session ------------------------------------------------------------------------------

NETunnelProviderSession::NETunnelProviderSession(const QString& profileIdentifier)
    : m_profileIdentifier(profileIdentifier)
{
}

// Waiting reply handlers still run exactly once.
NETunnelProviderSession::~NETunnelProviderSession()
{
    failPendingReplies();
}

// The stored date survives a change to Reasserting but is hidden until the status is Connected
// again.
std::optional<QDateTime> NETunnelProviderSession::connectedDate() const
{
    return m_status == NEVPNStatus::Connected ? m_connectedDate : std::nullopt;
}

// An unchanged status posts nothing, so a restart while already connecting is silent. The new
// status is stored before posting, so observers that ask the session see the same value as in the
// notification. Moving on also drops the timeout of the transition just left, which is why callers
// set the status first and arm a new timeout afterwards.
void NETunnelProviderSession::setStatus(NEVPNStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    if (m_transitionWait)
        m_transitionWait->deleteLater();
    postStatus();
}

void NETunnelProviderSession::postStatus()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(NEVPNStatusDidChangeNotification),
                                             {{QString::fromLatin1(NEVPNStatusUserInfoKey), int(m_status)}}, this);
}

// Opens a connection to the provider and makes it the session's socket. The caller must have
// closed the earlier one; error has to be non-null and is written only on failure.
bool NETunnelProviderSession::openSocket(const QString& bundleIdentifier, NEError* error)
{
    QString why;
    const int fd = ProviderSocket::connectToProvider(bundleIdentifier, &why);
    if (fd < 0) {
        *error = NEVPNError::make(NEVPNError::ConnectionFailed, QStringLiteral("cannot reach the tunnel provider: ") + why);
        return false;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        // The socket did not take over the descriptor, so it is closed by hand here; after a
        // success the socket owns it.
        delete socket;
        ::close(fd);
        *error = NEVPNError::make(NEVPNError::ConnectionFailed, QStringLiteral("cannot use the provider socket"));
        return false;
    }
    // Each connection starts with an empty buffer, or a half-received line of the previous one
    // would be joined to the first line of this one.
    m_buffer = std::make_unique<TunnelProviderWire::LineBuffer>();
    m_socket = socket;
    connect(socket, &QLocalSocket::readyRead, this, &NETunnelProviderSession::onReadyRead);
    // The comparison ignores a disconnect of a socket that has since been replaced, which must not
    // end the tunnel running on the new one.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (m_socket == socket)
            onSocketGone();
    });
    return true;
}

// Without a socket the line is dropped silently. The flush matters where a stop command is
// followed at once by closeSocket, whose abort discards whatever is still waiting to be written.
void NETunnelProviderSession::send(const QByteArray& line)
{
    if (!m_socket)
        return;
    m_socket->write(line);
    m_socket->flush();
}

// Clears the member and cuts the signals before aborting, so the abort cannot come back through
// onSocketGone as if the provider had died. Deletion is deferred because the call may come from
// inside the socket's own readyRead signal.
void NETunnelProviderSession::closeSocket()
{
    if (!m_socket)
        return;
    QLocalSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Swaps the list out first: a handler may send another message, which would otherwise grow the
// vector while it is being walked.
void NETunnelProviderSession::failPendingReplies()
{
    std::vector<Pending> pending;
    pending.swap(m_pending);
    for (Pending& p : pending) {
        if (p.deadline)
            p.deadline->deleteLater();
        p.handler(std::nullopt);
    }
}

// Removes the entry before its handler is run by the caller. That gives each handler one call
// only, and lets it change the pending list without spoiling an iterator. The iterator passed in
// must not be the end.
NETunnelProviderSession::ReplyHandler NETunnelProviderSession::takePending(std::vector<Pending>::iterator it)
{
    // Deleted later: the timeout's own wait may be the one running now.
    if (it->deadline)
        it->deadline->deleteLater();
    ReplyHandler handler = std::move(it->handler);
    m_pending.erase(it);
    return handler;
}

// Gives the next start or stop timeout its owner and retires the previous one, so at most one
// transition timeout is current.
QObject* NETunnelProviderSession::freshTransitionWait()
{
    if (m_transitionWait)
        m_transitionWait->deleteLater();
    m_transitionWait = new QObject(this);
    return m_transitionWait;
}

// Common end for a tunnel that failed. The error, the socket, the date and the pending replies are
// settled before the status changes, so an observer of Disconnected can already read the error or
// start again.
void NETunnelProviderSession::finishWithError(const NEError& error)
{
    logTunnelEnded(error);
    m_lastDisconnectError = error;
    closeSocket();
    m_connectedDate.reset();
    failPendingReplies();
    setStatus(NEVPNStatus::Disconnected);
}

// Reads the profile anew on each call, so unsaved edits in a manager have no effect. Failures up
// to the opened socket are returned directly; later ones arrive as a status change plus the last
// disconnect error.
std::optional<NEError> NETunnelProviderSession::startVPNTunnel(const QVariantMap& options)
{
    NETunnelProviderManager saved;
    QString why;
    switch (NEPreferences::read(m_profileIdentifier, &saved, &why)) {
    case NEPreferences::ReadOutcome::Missing:
        return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("the profile is not saved"));
    case NEPreferences::ReadOutcome::Corrupt:
        return NEVPNError::make(NEVPNError::ConfigurationReadWriteFailed, why);
    case NEPreferences::ReadOutcome::Ok:
        break;
    }
    if (!saved.isEnabled)
        return NEVPNError::make(NEVPNError::ConfigurationDisabled, QStringLiteral("the profile is not enabled"));
    if (!saved.protocolConfiguration
        || !ProviderSocket::isValidBundleIdentifier(saved.protocolConfiguration->providerBundleIdentifier))
        return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("the profile names no valid provider"));

    // A running tunnel of this profile is restarted in place; the provider goes straight to connecting.
    if (!m_socket || !isActive(m_status)) {
        // Reached with a socket left only when it belongs to a tunnel that is not active, for
        // example one still disconnecting.
        closeSocket();
        NEError error;
        if (!openSocket(saved.protocolConfiguration->providerBundleIdentifier, &error))
            return error;
    }
    m_lastDisconnectError.reset();
    m_connectedDate.reset();
    m_stopRequested = false;
    m_wasConnected = false;
    // Timeouts remember the generation they were armed in. With a first start at 1 and a second at
    // 2, a timeout of the first finds 2 and does nothing, even though the status is Connecting
    // both times.
    const quint64 generation = ++m_startGeneration;

    Wire start;
    start.kind = Wire::Kind::Start;
    start.profile = m_profileIdentifier;
    start.options = options;
    start.configuration = protocolForProvider(*saved.protocolConfiguration);
    send(TunnelProviderWire::encode(start));
    setStatus(NEVPNStatus::Connecting);

    // Armed after setStatus, which would have dropped it together with the previous wait.
    Clock::shared().schedule(std::chrono::milliseconds(startTimeoutMs), freshTransitionWait(), [this, generation] {
        if (generation != m_startGeneration || m_status != NEVPNStatus::Connecting)
            return;
        send(TunnelProviderWire::encode(Wire {Wire::Kind::Stop, {}, {}, {}, 0, {}}));
        finishWithError(NEVPNConnectionError::make(NEVPNConnectionError::ServerNotResponding,
                                                   QStringLiteral("the provider did not bring the tunnel up in time")));
    });
    return std::nullopt;
}

// Only asks the provider to stop; the session is Disconnected once the provider says so, the
// socket closes, or the grace time runs out. The flag marks the end as wanted, so a closing socket
// is not reported as a failure and no on-demand restart follows.
void NETunnelProviderSession::stopVPNTunnel()
{
    if (!m_socket || !isActive(m_status))
        return;
    m_stopRequested = true;
    const quint64 generation = ++m_startGeneration;
    send(TunnelProviderWire::encode(Wire {Wire::Kind::Stop, {}, {}, {}, 0, {}}));
    setStatus(NEVPNStatus::Disconnecting);
    // A provider that does not confirm the stop is let go.
    Clock::shared().schedule(std::chrono::milliseconds(kStopGraceMs), freshTransitionWait(), [this, generation] {
        if (generation != m_startGeneration || m_status != NEVPNStatus::Disconnecting)
            return;
        closeSocket();
        m_connectedDate.reset();
        failPendingReplies();
        setStatus(NEVPNStatus::Disconnected);
    });
}

// When the message is refused, the error is returned and the handler is not called. Otherwise the
// handler is answered by whichever comes first: the reply with this id, the reply timeout, or the
// end of the tunnel.
std::optional<NEError> NETunnelProviderSession::sendProviderMessage(const QByteArray& message, ReplyHandler responseHandler)
{
    if (!m_socket || !isActive(m_status))
        return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("no tunnel is running"));
    // Ids keep counting across tunnels and are not reset by a start, so a late reply cannot be
    // matched to a newer message.
    const quint64 id = m_nextMessageId++;
    auto* deadline = new QObject(this);
    m_pending.push_back(Pending {id, std::move(responseHandler), deadline});
    Wire command;
    command.kind = Wire::Kind::Message;
    command.id = id;
    command.data = message;
    send(TunnelProviderWire::encode(command));
    Clock::shared().schedule(std::chrono::milliseconds(replyTimeoutMs), deadline, [this, id] {
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
        if (it == m_pending.end())
            return;
        takePending(it)(std::nullopt);
    });
    return std::nullopt;
}

// The error is copied at the time of the call, so a start made before the completion runs does not
// clear it. Queuing keeps the completion from running inside this call; if the session is deleted
// first, it does not run at all.
void NETunnelProviderSession::fetchLastDisconnectError(std::function<void(std::optional<NEError>)> completion)
{
    const std::optional<NEError> error = m_lastDisconnectError;
    QMetaObject::invokeMethod(this, [completion = std::move(completion), error] { completion(error); },
                              Qt::QueuedConnection);
}

// One read can bring several messages or just part of one, so complete lines are handled in a loop
// and the rest stays buffered for the next signal. Comparing pointers is enough to notice a
// replaced socket, as closeSocket defers the deletion and the old address is not reused meanwhile.
void NETunnelProviderSession::onReadyRead()
{
    QLocalSocket* socket = m_socket;
    if (!socket)
        return;
    m_buffer->append(socket->readAll());
    // A handler may close or replace the socket; stop reading then.
    while (m_socket == socket) {
        if (m_buffer->isBroken()) {
            send(TunnelProviderWire::encode(Wire {Wire::Kind::Stop, {}, {}, {}, 0, {}}));
            finishWithError(NEVPNConnectionError::make(NEVPNConnectionError::PluginFailed,
                                                       QStringLiteral("the provider sent an overlong line")));
            return;
        }
        const auto line = m_buffer->takeLine();
        if (!line)
            return;
        handleLine(*line);
    }
}

// Handles one message: a reply goes to its waiting handler, a status drives the session. A line
// that cannot be decoded ends the tunnel, and so does the status Invalid, which here means that
// the profile is not saved and is not the provider's to report.
void NETunnelProviderSession::handleLine(const QByteArray& line)
{
    QString why;
    const auto event = TunnelProviderWire::decodeEvent(line, &why);
    if (!event || (event->kind == WireEvent::Kind::Status && event->status == NEVPNStatus::Invalid)) {
        send(TunnelProviderWire::encode(Wire {Wire::Kind::Stop, {}, {}, {}, 0, {}}));
        finishWithError(NEVPNConnectionError::make(NEVPNConnectionError::PluginFailed,
                                                   QStringLiteral("the provider sent a malformed message: ") + why));
        return;
    }
    if (event->kind == WireEvent::Kind::Reply) {
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.id == event->id; });
        // A reply whose handler has already timed out has no entry left and is ignored.
        if (it == m_pending.end())
            return;
        takePending(it)(event->data);
        return;
    }
    Q_EMIT attachAnswered();
    switch (event->status) {
    case NEVPNStatus::Disconnected:
        // Overwritten even when the provider gives no error, so a clean end leaves none behind.
        m_lastDisconnectError = event->error;
        if (event->error)
            logTunnelEnded(*event->error);
        closeSocket();
        m_connectedDate.reset();
        failPendingReplies();
        setStatus(NEVPNStatus::Disconnected);
        // Comes after the status change; a start made in the meantime has reset m_wasConnected,
        // and then nothing is restarted.
        considerOnDemandRestart();
        break;
    case NEVPNStatus::Connected:
        m_wasConnected = true;
        // The provider's own time is preferred because after an attach the tunnel may have been up
        // long before this process; without it the moment of the message is used.
        m_connectedDate = event->connectedAtMs ? QDateTime::fromMSecsSinceEpoch(*event->connectedAtMs, Qt::UTC)
                                               : Clock::shared().now();
        setStatus(NEVPNStatus::Connected);
        break;
    default:
        setStatus(event->status);
        break;
    }
}

// Tells an expected close from a lost provider. If the tunnel was stopping or not active, the
// session just settles without an error; if it was active, the loss is recorded as a plugin
// failure and may lead to an on-demand restart.
void NETunnelProviderSession::onSocketGone()
{
    const NEVPNStatus was = m_status;
    if (was == NEVPNStatus::Disconnecting || m_stopRequested || !isActive(was)) {
        closeSocket();
        m_connectedDate.reset();
        failPendingReplies();
        // Invalid is kept, since turning it into Disconnected would present an unsaved profile as
        // a saved one.
        if (was != NEVPNStatus::Invalid)
            setStatus(NEVPNStatus::Disconnected);
        return;
    }
    finishWithError(NEVPNConnectionError::make(NEVPNConnectionError::PluginFailed,
                                               QStringLiteral("the tunnel provider went away")));
    considerOnDemandRestart();
}

void NETunnelProviderSession::considerOnDemandRestart()
{
    // Only a tunnel that was up and went down on its own comes back; a start that never got
    // there is not retried, so a provider that keeps failing cannot cause a loop.
    const bool wasConnected = std::exchange(m_wasConnected, false);
    if (!wasConnected || m_stopRequested)
        return;
    NETunnelProviderManager saved;
    QString why;
    // The profile is read again at the time of the drop, so switching on-demand off while the
    // tunnel was up takes effect. Only the first rule decides: a list of ignore then connect does
    // not restart.
    if (NEPreferences::read(m_profileIdentifier, &saved, &why) != NEPreferences::ReadOutcome::Ok || !saved.isEnabled
        || !saved.isOnDemandEnabled || !saved.onDemandRules || saved.onDemandRules->isEmpty()
        || saved.onDemandRules->front().action != NEOnDemandRule::Action::Connect)
        return;
    const quint64 generation = m_startGeneration;
    // A start within the delay raises the generation, say from 3 to 4, and a removed profile does
    // the same, so the delayed restart then finds itself outdated.
    Clock::shared().schedule(std::chrono::milliseconds(onDemandRestartDelayMs), this, [this, generation] {
        if (generation != m_startGeneration || m_status != NEVPNStatus::Disconnected)
            return;
        // The provider reads its parameters from the profile, as at any start without options.
        if (const auto error = startVPNTunnel())
            qCWarning(lcNE).noquote() << "on-demand start refused:" << error->message;
    });
}

// Asks a provider that may already be running about this profile, then waits for its status or the
// time limit. With a socket or an active tunnel there is nothing to learn and it returns at once.
QCoro::Task<> NETunnelProviderSession::attach(QString bundleIdentifier)
{
    if (m_socket || isActive(m_status))
        co_return;
    NEError error;
    if (!openSocket(bundleIdentifier, &error))
        co_return; // no provider running: nothing to attach to
    Wire command;
    command.kind = Wire::Kind::Attach;
    command.profile = m_profileIdentifier;
    send(TunnelProviderWire::encode(command));
    // The session can be deleted while the coroutine is suspended; the guarded pointer is checked
    // before any member is touched again.
    QPointer<NETunnelProviderSession> self(this);
    auto answered = std::make_shared<bool>(false);
    // The time limit emits the same signal as a real answer, so a silent provider also resumes the
    // coroutine. The flag is shared because the timer can fire after the coroutine has finished,
    // and must then stay quiet.
    Clock::shared().schedule(std::chrono::milliseconds(kAttachTimeoutMs), this, [this, answered] {
        if (!*answered)
            Q_EMIT attachAnswered();
    });
    SignalAwaiter answer(this, &NETunnelProviderSession::attachAnswered);
    co_await answer;
    *answered = true;
    // A provider that runs no tunnel of ours (or does not answer) keeps no connection.
    if (self && !isActive(m_status) && m_status != NEVPNStatus::Disconnecting)
        closeSocket();
}

// Only a profile that was unknown so far changes; saving over a running tunnel leaves its status
// and its connection alone.
void NETunnelProviderSession::profileSaved()
{
    if (m_status == NEVPNStatus::Invalid)
        setStatus(NEVPNStatus::Disconnected);
}

// Sends the stop without waiting for a confirmation, as the socket is closed right after. Raising
// the generation disarms a restart or timeout still waiting, which would otherwise act on a
// profile that is gone.
void NETunnelProviderSession::profileRemoved()
{
    if (m_socket && isActive(m_status))
        send(TunnelProviderWire::encode(Wire {Wire::Kind::Stop, {}, {}, {}, 0, {}}));
    ++m_startGeneration;
    closeSocket();
    m_connectedDate.reset();
    failPendingReplies();
    setStatus(NEVPNStatus::Invalid);
}

// ---- manager -------------------------------------------------------------------------------

NETunnelProviderManager::NETunnelProviderManager()
    : m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

NETunnelProviderManager::NETunnelProviderManager(const QString& identifier)
    : m_identifier(identifier)
{
}

// Looks the session up by identifier and creates it on first use, so copies of a manager reach the
// same session.
NETunnelProviderSession* NETunnelProviderManager::connection() const
{
    return NEPreferences::session(m_identifier);
}

// Reads every profile file in name order, skips those that fail, and then lets each session ask
// its provider for a running tunnel. The result comes only after the last attach is done, so the
// statuses are as current as the providers' answers.
QCoro::Task<NETunnelProviderManager::Result<std::vector<std::shared_ptr<NETunnelProviderManager>>>>
NETunnelProviderManager::loadAllFromPreferences()
{
    Result<std::vector<std::shared_ptr<NETunnelProviderManager>>> result;
    result.value.emplace();
    const QDir dir(NEPreferences::directory());
    removeInterruptedWrites(dir.path());
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // Drops the five characters of ".json", which leaves the identifier that read checks and
        // compares with the file's content.
        const QString identifier = file.chopped(5);
        NETunnelProviderManager manager;
        QString why;
        if (NEPreferences::read(identifier, &manager, &why) != NEPreferences::ReadOutcome::Ok) {
            qCWarning(lcNE).noquote() << "skipping unreadable VPN profile" << file << ":" << why;
            continue;
        }
        result.value->push_back(std::make_shared<NETunnelProviderManager>(std::move(manager)));
    }
    // Learn from a running provider whether a tunnel of these profiles is up (the app restarted).
    for (const auto& manager : *result.value) {
        NETunnelProviderSession* session = manager->connection();
        session->profileSaved();
        if (manager->protocolConfiguration)
            co_await session->attach(manager->protocolConfiguration->providerBundleIdentifier);
    }
    co_return result;
}

// Reads into a separate manager and copies the fields only on success, so a corrupt or missing
// file leaves this one as it was. Only the corrupt file is an error.
QCoro::Task<std::optional<NEError>> NETunnelProviderManager::loadFromPreferences()
{
    NETunnelProviderManager saved;
    QString why;
    switch (NEPreferences::read(m_identifier, &saved, &why)) {
    case NEPreferences::ReadOutcome::Missing:
        co_return std::nullopt;
    case NEPreferences::ReadOutcome::Corrupt:
        co_return NEVPNError::make(NEVPNError::ConfigurationReadWriteFailed, why);
    case NEPreferences::ReadOutcome::Ok:
        break;
    }
    protocolConfiguration = saved.protocolConfiguration;
    localizedDescription = saved.localizedDescription;
    isEnabled = saved.isEnabled;
    isOnDemandEnabled = saved.isOnDemandEnabled;
    onDemandRules = saved.onDemandRules;
    co_return std::nullopt;
}

// Applies the same provider check as a start, so a profile saved here is not refused later for
// that reason. The file is written before the session and the observers hear of it, so whoever
// reacts can read it. The notification is posted even when the content was unchanged.
QCoro::Task<std::optional<NEError>> NETunnelProviderManager::saveToPreferences()
{
    if (!protocolConfiguration)
        co_return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("the profile has no protocol configuration"));
    if (!ProviderSocket::isValidBundleIdentifier(protocolConfiguration->providerBundleIdentifier))
        co_return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("the provider bundle identifier is not valid"));
    if (auto error = NEPreferences::write(*this))
        co_return error;
    connection()->profileSaved();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(NEVPNConfigurationChangeNotification));
    co_return std::nullopt;
}

// The file goes first: if it cannot be removed, the error is returned and the tunnel keeps running
// with its profile intact.
QCoro::Task<std::optional<NEError>> NETunnelProviderManager::removeFromPreferences()
{
    const QString path = NEPreferences::filePath(m_identifier);
    if (!QFile::exists(path))
        co_return NEVPNError::make(NEVPNError::ConfigurationInvalid, QStringLiteral("the profile is not saved"));
    if (!QFile::remove(path))
        co_return NEVPNError::make(NEVPNError::ConfigurationReadWriteFailed, QStringLiteral("cannot remove the profile"));
    connection()->profileRemoved();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(NEVPNConfigurationChangeNotification));
    co_return std::nullopt;
}

// ---- preferences ---------------------------------------------------------------------------

QString NEPreferences::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/orvel/VPN preferences");
}

QString NEPreferences::filePath(const QString& identifier)
{
    return directory() + QLatin1Char('/') + identifier + QStringLiteral(".json");
}

// Returns the one session of an identifier, creating it on first request.
NETunnelProviderSession* NEPreferences::session(const QString& identifier)
{
    auto& sessions = registry();
    if (NETunnelProviderSession* existing = sessions.value(identifier))
        return existing;
    auto* created = new NETunnelProviderSession(identifier);
    // A session created on another thread is moved to the main thread, where its socket and its
    // queued calls have to run.
    if (QCoreApplication::instance() && !isMainThread())
        created->moveToThread(QCoreApplication::instance()->thread());
    // Sets the member directly instead of using setStatus, because a new session learning its
    // initial state is not a change to announce.
    if (QFile::exists(filePath(identifier)))
        created->m_status = NEVPNStatus::Disconnected;
    sessions.insert(identifier, created);
    static std::once_flag deletedAtExit;
    std::call_once(deletedAtExit, [] { qAddPostRoutine(deleteSessions); });
    return created;
}

// Closes the sockets without a stop command, so a provider keeps its tunnel and a later attach can
// find it, as after a real restart. Deletion is deferred, hence the sockets are closed here and
// not left to the destructors.
void NEPreferences::resetSessionsForTesting()
{
    auto& sessions = registry();
    for (NETunnelProviderSession* s : std::as_const(sessions)) {
        s->closeSocket();
        s->deleteLater();
    }
    sessions.clear();
}

// Gives the same bytes for the same content, as JSON objects keep their keys sorted; write depends
// on that to recognise an unchanged profile.
QByteArray NEPreferences::encode(const NETunnelProviderManager& m)
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    o.insert(QStringLiteral("identifier"), m.identifier());
    o.insert(QStringLiteral("localizedDescription"), m.localizedDescription);
    o.insert(QStringLiteral("enabled"), m.isEnabled);
    o.insert(QStringLiteral("onDemandEnabled"), m.isOnDemandEnabled);
    // The key is left out when no rules are set, while an empty list is written as an empty array,
    // so decode can tell the two apart.
    if (m.onDemandRules) {
        QJsonArray rules;
        for (const NEOnDemandRule& rule : *m.onDemandRules)
            rules.append(rule.action == NEOnDemandRule::Action::Connect ? QStringLiteral("connect") : QStringLiteral("ignore"));
        o.insert(QStringLiteral("onDemandRules"), rules);
    }
    if (m.protocolConfiguration) {
        const NETunnelProviderProtocol& p = *m.protocolConfiguration;
        o.insert(QStringLiteral("protocol"),
                 QJsonObject {{QStringLiteral("providerBundleIdentifier"), p.providerBundleIdentifier},
                              {QStringLiteral("serverAddress"), p.serverAddress},
                              {QStringLiteral("passwordReference"), QString::fromLatin1(p.passwordReference.toBase64())},
                              {QStringLiteral("providerConfiguration"), QJsonObject::fromVariantMap(p.providerConfiguration)},
                              {QStringLiteral("disconnectOnSleep"), p.disconnectOnSleep}});
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Checks each field's type before using it and stops at the first mismatch, so a partly filled
// profile is never returned. The reason goes to error if the caller passed one.
std::optional<NETunnelProviderManager> NEPreferences::decode(const QByteArray& bytes, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<NETunnelProviderManager> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    // Compares JSON values, so a missing key or the text "1" fails just like another number.
    if (o.value(QStringLiteral("format")) != QJsonValue(kFormat))
        return fail(QStringLiteral("unknown format"));
    const QJsonValue identifier = o.value(QStringLiteral("identifier"));
    const QJsonValue description = o.value(QStringLiteral("localizedDescription"));
    const QJsonValue enabled = o.value(QStringLiteral("enabled"));
    const QJsonValue onDemand = o.value(QStringLiteral("onDemandEnabled"));
    if (!identifier.isString() || !isValidIdentifier(identifier.toString()))
        return fail(QStringLiteral("identifier missing or not valid"));
    if (!description.isString() || !enabled.isBool() || !onDemand.isBool())
        return fail(QStringLiteral("description or switches missing"));

    NETunnelProviderManager m(identifier.toString());
    m.localizedDescription = description.toString();
    m.isEnabled = enabled.toBool();
    m.isOnDemandEnabled = onDemand.toBool();
    if (o.contains(QStringLiteral("onDemandRules"))) {
        const QJsonValue rulesValue = o.value(QStringLiteral("onDemandRules"));
        if (!rulesValue.isArray())
            return fail(QStringLiteral("on-demand rules are not a list"));
        QList<NEOnDemandRule> rules;
        for (const QJsonValue& rule : rulesValue.toArray()) {
            if (rule == QJsonValue(QStringLiteral("connect")))
                rules.append({NEOnDemandRule::Action::Connect});
            else if (rule == QJsonValue(QStringLiteral("ignore")))
                rules.append({NEOnDemandRule::Action::Ignore});
            else
                return fail(QStringLiteral("unknown on-demand rule"));
        }
        m.onDemandRules = rules;
    }
    if (o.contains(QStringLiteral("protocol"))) {
        const QJsonValue protocolValue = o.value(QStringLiteral("protocol"));
        if (!protocolValue.isObject())
            return fail(QStringLiteral("protocol is not an object"));
        const QJsonObject p = protocolValue.toObject();
        const QJsonValue bundle = p.value(QStringLiteral("providerBundleIdentifier"));
        const QJsonValue server = p.value(QStringLiteral("serverAddress"));
        const QJsonValue reference = p.value(QStringLiteral("passwordReference"));
        const QJsonValue configuration = p.value(QStringLiteral("providerConfiguration"));
        const QJsonValue onSleep = p.value(QStringLiteral("disconnectOnSleep"));
        if (!bundle.isString() || !server.isString() || !reference.isString() || !configuration.isObject()
            || !onSleep.isBool())
            return fail(QStringLiteral("protocol fields missing or mistyped"));
        // Aborting on errors matters: by default the decoder skips invalid characters, and a
        // damaged reference would load as different bytes.
        const auto referenceBytes = QByteArray::fromBase64Encoding(reference.toString().toLatin1(),
                                                                   QByteArray::AbortOnBase64DecodingErrors);
        if (!referenceBytes)
            return fail(QStringLiteral("password reference is not base64"));
        m.protocolConfiguration = NETunnelProviderProtocol {bundle.toString(), server.toString(), *referenceBytes,
                                                            configuration.toObject().toVariantMap(), onSleep.toBool()};
    }
    return m;
}

// Creates the folder, compares with the file already there, and only then replaces it. Success
// means that the content is visible to readers; the sync to disk is left to the flusher.
std::optional<NEError> NEPreferences::write(const NETunnelProviderManager& manager)
{
    QString error;
    if (!makePrivateDirectory(directory(), &error))
        return NEVPNError::make(NEVPNError::ConfigurationReadWriteFailed,
                                QStringLiteral("cannot create the VPN preferences folder: %1").arg(error));
    const QByteArray bytes = encode(manager);
    QFile current(filePath(manager.identifier()));
    // A connect saves the profile every time; an unchanged profile is not written (and synced) again.
    if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes)
        return std::nullopt;
    // Whole in the file for the provider when this returns; flushed to disk just after.
    if (!writeFileAtomicallyUnflushed(filePath(manager.identifier()), bytes, &error))
        return NEVPNError::make(NEVPNError::ConfigurationReadWriteFailed, error);
    ProfileFlusher::shared().add(filePath(manager.identifier()));
    return std::nullopt;
}

// The only way a profile gets from disk into a manager. Out is written only for Ok; a missing file
// is told apart from a corrupt one and leaves error untouched, so callers supply their own text
// for it.
NEPreferences::ReadOutcome NEPreferences::read(const QString& identifier, NETunnelProviderManager* out, QString* error)
{
    if (!isValidIdentifier(identifier)) {
        if (error)
            *error = QStringLiteral("not a profile identifier");
        return ReadOutcome::Corrupt;
    }
    QFile file(filePath(identifier));
    if (!file.exists())
        return ReadOutcome::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return ReadOutcome::Corrupt;
    }
    // Reads at most 4 << 20 = 4194304 bytes, which bounds the memory used; a longer file is cut
    // there, and JSON cut short does not parse, so it counts as corrupt.
    auto decoded = decode(file.read(4 << 20), error);
    if (!decoded)
        return ReadOutcome::Corrupt;
    // A profile file copied under another name would otherwise load as a second manager with the
    // first one's identifier, and both would drive the same session.
    if (decoded->identifier() != identifier) {
        if (error)
            *error = QStringLiteral("identifier does not match the file name");
        return ReadOutcome::Corrupt;
    }
    *out = std::move(*decoded);
    return ReadOutcome::Ok;
}

} // namespace platform
