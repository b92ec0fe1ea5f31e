#include "Keychain.h"

#include "MainThread.h"
#include "Offload.h"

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

int InMemoryKeychain::count() const
{
    QMutexLocker lock(const_cast<QMutex*>(&m_mutex));
    return static_cast<int>(m_items.size());
}

// ---- Secret Service with a fall back to memory ------------------------------------------

FallbackKeychain::FallbackKeychain(std::function<void()> notice)
    : m_usingMemory(!SecretServiceKeychain::isAvailable())
    , m_notice(std::move(notice))
{
    if (m_usingMemory && m_notice)
        m_notice();
}

qint32 FallbackKeychain::run(const std::function<qint32(KeychainStore&)>& call)
{
    // No lock is held across a call: a call on the GUI thread lets events run while it waits, and
    // one of them may well use the store too.
    if (!isUsingMemory()) {
        const qint32 status = call(m_service);
        if (status != KeychainStatus::notAvailable)
            return status;
        // A service that restarted has a new bus name: reach it afresh before giving up on it.
        SecretServiceKeychain::reconnect();
        if (SecretServiceKeychain::isAvailable())
            return call(m_service);
        bool announce = false;
        {
            QMutexLocker lock(&m_mutex);
            announce = !m_usingMemory;
            m_usingMemory = true;
        }
        // The notice may well use the store itself.
        if (announce && m_notice)
            m_notice();
    }
    return call(m_memory);
}

qint32 FallbackKeychain::add(const KeychainItem& item)
{
    return run([&](KeychainStore& store) { return store.add(item); });
}

qint32 FallbackKeychain::update(const KeychainQuery& query, const QByteArray& data)
{
    return run([&](KeychainStore& store) { return store.update(query, data); });
}

qint32 FallbackKeychain::copy(const KeychainQuery& query, KeychainItem* out)
{
    return run([&](KeychainStore& store) { return store.copy(query, out); });
}

qint32 FallbackKeychain::remove(const KeychainQuery& query)
{
    return run([&](KeychainStore& store) { return store.remove(query); });
}

bool FallbackKeychain::isUsingMemory() const
{
    QMutexLocker lock(&m_mutex);
    return m_usingMemory;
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
    qCWarning(lcKeychain) << "No Secret Service answers: passwords and keys are kept in memory for this run only";
    if (handler)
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
    return !g_override.load() && defaultStore().isUsingMemory();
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
