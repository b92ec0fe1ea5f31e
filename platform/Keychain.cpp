#include "Keychain.h"

#include "MainThread.h"
#include "Offload.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcKeychain, "orvel.keychain")

namespace platform {

QString KeychainStatus::message(qint32 status)
{
    switch (status) {
    case success:
        return QStringLiteral("No error.");
    case unimplemented:
        return QStringLiteral("Function or operation not implemented.");
    case param:
        return QStringLiteral("One or more parameters passed to a function were not valid.");
    case notAvailable:
        return QStringLiteral("No keychain is available.");
    case duplicateItem:
        return QStringLiteral("The specified item already exists in the keychain.");
    case itemNotFound:
        return QStringLiteral("The specified item could not be found in the keychain.");
    case interactionNotAllowed:
        return QStringLiteral("User interaction is not allowed.");
    case decode:
        return QStringLiteral("Unable to decode the provided data.");
    default:
        return QStringLiteral("Unknown keychain error.");
    }
}

namespace {
constexpr char kReferencePrefix[] = "orvel-keychain-ref:1:";

bool matches(const KeychainItem& item, const KeychainQuery& query)
{
    KeychainQuery q = query;
    if (q.persistentReference) {
        const auto resolved = KeychainStore::resolve(*q.persistentReference);
        if (!resolved)
            return false;
        q.account = resolved->account;
        q.service = resolved->service;
    }
    return (!q.account || *q.account == item.account) && (!q.service || *q.service == item.service);
}
}

QByteArray KeychainStore::persistentReference(const QByteArray& account, const QString& service)
{
    return QByteArray(kReferencePrefix) + account.toBase64() + ':' + service.toUtf8().toBase64();
}

std::optional<KeychainQuery> KeychainStore::resolve(const QByteArray& reference)
{
    if (!reference.startsWith(kReferencePrefix))
        return std::nullopt;
    const QList<QByteArray> parts = reference.mid(int(sizeof(kReferencePrefix) - 1)).split(':');
    if (parts.size() != 2)
        return std::nullopt;
    const auto account = QByteArray::fromBase64Encoding(parts[0], QByteArray::AbortOnBase64DecodingErrors);
    const auto service = QByteArray::fromBase64Encoding(parts[1], QByteArray::AbortOnBase64DecodingErrors);
    if (!account || !service)
        return std::nullopt;
    return KeychainQuery {*account, QString::fromUtf8(*service), std::nullopt};
}

// ---- memory ------------------------------------------------------------------------------

qint32 InMemoryKeychain::add(const KeychainItem& item)
{
    QMutexLocker lock(&m_mutex);
    for (const KeychainItem& existing : m_items) {
        if (existing.account == item.account && existing.service == item.service)
            return KeychainStatus::duplicateItem;
    }
    m_items.push_back(item);
    return KeychainStatus::success;
}

qint32 InMemoryKeychain::update(const KeychainQuery& query, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    for (KeychainItem& existing : m_items) {
        if (matches(existing, query)) {
            existing.data = data;
            return KeychainStatus::success;
        }
    }
    return KeychainStatus::itemNotFound;
}

qint32 InMemoryKeychain::copy(const KeychainQuery& query, KeychainItem* out)
{
    QMutexLocker lock(&m_mutex);
    for (const KeychainItem& existing : m_items) {
        if (matches(existing, query)) {
            if (out)
                *out = existing;
            return KeychainStatus::success;
        }
    }
    return KeychainStatus::itemNotFound;
}

qint32 InMemoryKeychain::remove(const KeychainQuery& query)
{
    QMutexLocker lock(&m_mutex);
    const auto removed = std::erase_if(m_items, [&](const KeychainItem& e) { return matches(e, query); });
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

std::vector<KeychainItem> InMemoryKeychain::items() const
{
    QMutexLocker lock(const_cast<QMutex*>(&m_mutex));
    return m_items;
}

int InMemoryKeychain::count() const
{
    QMutexLocker lock(const_cast<QMutex*>(&m_mutex));
    return static_cast<int>(m_items.size());
}

// ---- Secret Service with a fall back to memory ------------------------------------------

namespace {
// Statuses after which the service holds the item as asked, or rightly will not.
bool serviceDecided(qint32 status)
{
    using namespace KeychainStatus;
    return status == success || status == duplicateItem || status == itemNotFound || status == param;
}
}

FallbackKeychain::FallbackKeychain(std::function<void()> notice)
    : m_notice(std::move(notice))
{
}

void FallbackKeychain::announce(KeychainFallback reason)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_reason)
            return;
        m_reason = reason;
    }
    // The notice may well use the store itself: no lock is held.
    if (m_notice)
        m_notice();
}

bool FallbackKeychain::serviceAnswers()
{
    std::optional<bool> gone;
    QString goneOwner;
    {
        QMutexLocker lock(&m_mutex);
        gone = m_serviceGone;
        goneOwner = m_goneOwner;
    }
    if (gone == false)
        return true;
    if (gone) {
        // Only a service that took the name since is asked: one that stays silent would hold
        // every call up for the whole answer time.
        const QString owner = SecretServiceKeychain::owner();
        if (owner.isEmpty() || owner == goneOwner)
            return false;
        SecretServiceKeychain::reconnect();
    }
    // The first call, or one after a new service came, finds out, on the keychain's side like every call.
    const bool answers = SecretServiceKeychain::isAvailable();
    {
        QMutexLocker lock(&m_mutex);
        m_serviceGone = !answers;
        if (!answers)
            m_goneOwner = SecretServiceKeychain::owner();
    }
    if (gone && answers) {
        qCInfo(lcKeychain) << "A Secret Service answers again";
        Keychain::reportServiceGone(false);
    }
    return answers;
}

void FallbackKeychain::remember(const KeychainItem& item)
{
    m_seen.remove(KeychainQuery {item.account, item.service, std::nullopt});
    m_seen.add(item);
}

void FallbackKeychain::serviceWentAway()
{
    {
        QMutexLocker lock(&m_mutex);
        if (std::exchange(m_serviceGone, true) == true)
            return;
    }
    {
        const QString owner = SecretServiceKeychain::owner();
        QMutexLocker lock(&m_mutex);
        m_goneOwner = owner;
    }
    Keychain::reportServiceGone(true);
    // What this run stored in or read from the service lives on in memory.
    bool kept = false;
    for (const KeychainItem& item : m_seen.items())
        kept = m_memory.add(item) == KeychainStatus::success || kept;
    if (kept)
        announce(KeychainFallback::noService);
}

qint32 FallbackKeychain::run(const std::function<qint32(KeychainStore&)>& call)
{
    const qint32 status = call(m_service);
    if (status != KeychainStatus::notAvailable)
        return status;
    // A service that restarted has a new bus name: reach it afresh before giving up on it.
    SecretServiceKeychain::reconnect();
    if (SecretServiceKeychain::isAvailable())
        return call(m_service);
    serviceWentAway();
    return KeychainStatus::notAvailable;
}

qint32 FallbackKeychain::keep(const KeychainItem& item, qint32 serviceStatus)
{
    const qint32 kept = m_memory.add(item);
    using namespace KeychainStatus;
    announce(serviceStatus == notAvailable ? KeychainFallback::noService
             : serviceStatus == interactionNotAllowed ? KeychainFallback::locked
                                                      : KeychainFallback::refused);
    return kept;
}

qint32 FallbackKeychain::add(const KeychainItem& item)
{
    if (m_memory.copy(KeychainQuery {item.account, item.service, std::nullopt}, nullptr) == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    qint32 status = KeychainStatus::notAvailable;
    if (serviceAnswers()) {
        status = run([&](KeychainStore& store) { return store.add(item); });
        if (status == KeychainStatus::success)
            remember(item);
        if (serviceDecided(status))
            return status;
    }
    // Refused or gone: the secret still serves this run.
    return keep(item, status);
}

qint32 FallbackKeychain::update(const KeychainQuery& query, const QByteArray& data)
{
    if (m_memory.update(query, data) == KeychainStatus::success)
        return KeychainStatus::success;
    if (!serviceAnswers())
        return KeychainStatus::itemNotFound;
    const qint32 status = run([&](KeychainStore& store) { return store.update(query, data); });
    const auto attributes = query.persistentReference ? KeychainStore::resolve(*query.persistentReference) : query;
    if (status == KeychainStatus::success && attributes && attributes->account)
        remember(KeychainItem {*attributes->account, attributes->service.value_or(QString()), {}, data});
    if (serviceDecided(status))
        return status;
    // The service holds the item but will not change it now: the new content is kept in memory
    // (where reads look first), under the item's own attributes.
    if (!attributes || !attributes->account)
        return status;
    return keep(KeychainItem {*attributes->account, attributes->service.value_or(QString()), {}, data}, status);
}

qint32 FallbackKeychain::copy(const KeychainQuery& query, KeychainItem* out)
{
    // Without a service, what memory lacks is unknown rather than missing: it may well be in the
    // keyring of a service that is not running.
    const qint32 kept = m_memory.copy(query, out);
    if (kept == KeychainStatus::success)
        return kept;
    if (!serviceAnswers())
        return KeychainStatus::notAvailable;
    KeychainItem found;
    const qint32 status = run([&](KeychainStore& store) { return store.copy(query, out ? &found : nullptr); });
    if (status == KeychainStatus::success && out) {
        remember(found);
        *out = found;
    }
    // Gone during the call: what this run knew of it now answers from memory.
    return status == KeychainStatus::notAvailable && m_memory.copy(query, out) == KeychainStatus::success
        ? KeychainStatus::success
        : status;
}

qint32 FallbackKeychain::remove(const KeychainQuery& query)
{
    const qint32 kept = m_memory.remove(query);
    m_seen.remove(query);
    if (!serviceAnswers())
        return kept;
    const qint32 status = run([&](KeychainStore& store) { return store.remove(query); });
    if (status == KeychainStatus::notAvailable || (status == KeychainStatus::itemNotFound && kept == KeychainStatus::success))
        return kept;
    return status;
}

bool FallbackKeychain::isUsingMemory() const
{
    return fallbackReason().has_value();
}

std::optional<KeychainFallback> FallbackKeychain::fallbackReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_reason;
}

// ---- shared store ------------------------------------------------------------------------

namespace {
std::atomic<KeychainStore*> g_override {nullptr};
QMutex g_noticeMutex;
std::function<void()> g_noticeHandler;
bool g_noticeGiven = false;

void announceFallback()
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&g_noticeMutex);
        if (g_noticeGiven)
            return;
        g_noticeGiven = true;
        handler = g_noticeHandler;
    }
    qCWarning(lcKeychain) << "The Secret Service does not keep them: passwords and keys are kept in memory for this run only";
    if (handler && QCoreApplication::instance())
        asyncOnMainThread(std::move(handler));
    else if (handler)
        handler();
}

FallbackKeychain& defaultStore()
{
    static FallbackKeychain* const store = new FallbackKeychain(announceFallback);
    return *store;
}
}

KeychainStore& Keychain::shared()
{
    if (KeychainStore* store = g_override.load())
        return *store;
    return defaultStore();
}

void Keychain::setShared(KeychainStore* store)
{
    g_override.store(store);
}

bool Keychain::isUsingMemoryFallback()
{
    return memoryFallbackReason().has_value();
}

std::optional<KeychainFallback> Keychain::memoryFallbackReason()
{
    if (g_override.load())
        return std::nullopt;
    return defaultStore().fallbackReason();
}

namespace {
std::function<void(bool)> g_waitingHandler; // GUI thread
bool g_waiting = false;                     // GUI thread
std::function<void(bool)> g_goneHandler;    // GUI thread
// While the service is gone: a service taking its name is asked at once, not at the next call.
QDBusServiceWatcher* g_returnWatcher = nullptr; // GUI thread
}

void Keychain::setServiceGoneHandler(std::function<void(bool)> handler)
{
    g_goneHandler = std::move(handler);
}

void Keychain::reportServiceGone(bool gone)
{
    if (!QCoreApplication::instance())
        return;
    asyncOnMainThread([gone] {
        if (gone && !g_returnWatcher && !g_override.load()) {
            g_returnWatcher = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.secrets"), QDBusConnection::sessionBus(),
                                                      QDBusServiceWatcher::WatchForRegistration);
            QObject::connect(g_returnWatcher, &QDBusServiceWatcher::serviceRegistered, g_returnWatcher,
                             [] { Keychain::ask([] { defaultStore().serviceAnswers(); }); });
        } else if (!gone) {
            delete std::exchange(g_returnWatcher, nullptr);
        }
        // The store reports its changes only.
        if (g_goneHandler)
            g_goneHandler(gone);
    });
}

void Keychain::setWaitingHandler(std::function<void(bool)> handler)
{
    g_waitingHandler = std::move(handler);
}

void Keychain::reportWaiting(bool waiting)
{
    if (!QCoreApplication::instance())
        return;
    asyncOnMainThread([waiting] {
        if (std::exchange(g_waiting, waiting) != waiting && g_waitingHandler)
            g_waitingHandler(waiting);
    });
}

void Keychain::setFallbackNoticeHandler(std::function<void()> handler)
{
    bool alreadyFellBack = false;
    {
        QMutexLocker lock(&g_noticeMutex);
        g_noticeHandler = handler;
        alreadyFellBack = g_noticeGiven;
    }
    // A handler installed after the fallback happened still hears of it once.
    if (alreadyFellBack && handler)
        handler();
}

namespace {

// The process's own store is not made here: making it asks the Secret Service whether it answers.
bool asksAside()
{
    if (!QCoreApplication::instance() || !isMainThread())
        return false;
    const KeychainStore* installed = g_override.load();
    return !installed || !installed->answersAtOnce();
}

QThreadPool& askingPool()
{
    // One thread, so work runs in the order it was asked for.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(-1);
        return threads;
    }();
    return *pool;
}

// Closed, the asking thread waits at it before the work asked after the close. Never freed: a
// process that quits while it is closed leaves its thread waiting there.
struct AskGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
};

AskGate& askGate()
{
    static AskGate* const gate = new AskGate;
    return *gate;
}

} // namespace

void Keychain::holdAsks()
{
    AskGate& gate = askGate();
    {
        std::lock_guard lock(gate.mutex);
        if (!std::exchange(gate.open, false))
            return;
    }
    askingPool().start([&gate] {
        std::unique_lock lock(gate.mutex);
        gate.opened.wait(lock, [&gate] { return gate.open; });
    });
}

void Keychain::releaseAsks()
{
    AskGate& gate = askGate();
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
}

QCoro::Task<void> Keychain::ask(std::function<void()> work)
{
    if (!asksAside()) {
        work();
        co_return;
    }
    PoolHop hop(askingPool(), std::move(work));
    co_await hop;
}

} // namespace platform
