/*
 * Carries API requests out and their replies back as DataReply values, and supplies password
 * hashing, reachability and the locale code. A send hops to the main thread, waits until
 * SecureTransport is ready for the address, then goes through the shared session with a size limit
 * on the reply. The awaitable send only wraps the completion one. The timeout limit is atomic and
 * the reachability probe sits behind a mutex, so both can be used from several threads.
 */
#include "api/APIManager.h"

#include "api/SecureTransport.h"

#include "platform/BoundedReply.h"
#include "platform/MainThread.h"
#include "platform/NetworkAccess.h"
#include "platform/Offload.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cstring>

#include <sodium.h>

namespace {

// The service's wire contract for the password form.
const QByteArray kSalt = QByteArrayLiteral("Rw7q#Tz!pX2v&Lm9cB");
constexpr int kHashRounds = 1102;
constexpr int kHashLength = 50;

// PBKDF2-HMAC-SHA256. The keyed HMAC state is made once and copied for every round, so a round
// costs two SHA-256 blocks (Qt's digestor re-keys its HMAC every round, about four times the work).
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int rounds, int length)
{
    crypto_auth_hmacsha256_state keyed;
    crypto_auth_hmacsha256_init(&keyed, reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()));
    QByteArray key;
    // Each block yields 32 bytes, so a 50-byte key takes two: all of block 1 and the first 18
    // bytes of block 2. PBKDF2 numbers its blocks from 1 and appends the number to the salt in
    // big-endian order.
    for (quint32 block = 1; key.size() < length; ++block) {
        const unsigned char index[4] = {uchar(block >> 24), uchar(block >> 16), uchar(block >> 8), uchar(block)};
        unsigned char u[crypto_auth_hmacsha256_BYTES];
        unsigned char t[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_state state = keyed;
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()));
        crypto_auth_hmacsha256_update(&state, index, sizeof index);
        crypto_auth_hmacsha256_final(&state, u);
        std::memcpy(t, u, sizeof t);
        // The salted HMAC above was the first round, so 1102 rounds mean 1101 passes here, each
        // hashing the previous u and folding it into t.
        for (int round = 1; round < rounds; ++round) {
            // Finishing an HMAC uses its state up, so every round starts from a fresh copy of the
            // keyed one.
            state = keyed;
            crypto_auth_hmacsha256_update(&state, u, sizeof u);
            crypto_auth_hmacsha256_final(&state, u);
            for (size_t i = 0; i < sizeof t; ++i)
                t[i] ^= u[i];
        }
        key.append(reinterpret_cast<const char*>(t), qMin<qsizetype>(sizeof t, length - key.size()));
        sodium_memzero(u, sizeof u);
        sodium_memzero(t, sizeof t);
    }
    // The keyed state is derived from the password, so it is wiped like u and t.
    sodium_memzero(&keyed, sizeof keyed);
    return key;
}

std::atomic<qint64> g_timeoutLimitMs{std::numeric_limits<qint64>::max()};

// Guards the probe below; take it before touching reachabilityProbe().
QMutex& probeMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<bool()>& reachabilityProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Failure and status are carried separately, so a reader can tell a failed transfer that still has
// a status from one without.
DataReply fromRead(const platform::ReadReply& read)
{
    DataReply data;
    data.status = read.status;
    data.transportFailed = read.failed();
    data.networkError = read.networkError;
    data.errorText = read.errorText;
    data.body = read.body;
    return data;
}

} // namespace

bool APIManager::offlineMode = false;

// Code 0 is a known value meaning unknown, while an unlisted integer such as 3 gives none; callers
// can tell the two apart.
std::optional<APIManager::ResponseErrorCode> APIManager::responseErrorCode(qint64 value)
{
    switch (value) {
    case 0: return ResponseErrorCode::unknown;
    case 1: return ResponseErrorCode::wrongUsernameOrPassword;
    case 2: return ResponseErrorCode::invalidUsername;
    case 10: return ResponseErrorCode::noConnection;
    default: return std::nullopt;
    }
}

QNetworkAccessManager* APIManager::session()
{
    Q_ASSERT(platform::isMainThread());
    // Made again when asked for after a quit took it (a request sent as the program winds down).
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = platform::makeNetworkAccess(QCoreApplication::instance());
        // A redirect elsewhere would take the request's body (a password, say) with it: it is
        // refused as a failed call. Requests that may go elsewhere say so themselves.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return manager;
}

void APIManager::send(const APIRequest& request, Completion<const DataReply&> handler)
{
    // The request is copied into both lambdas because they may run after the caller's reference is
    // gone.
    platform::onMainThread([request, handler = std::move(handler)] {
        const QNetworkRequest networkRequest = request.toNetworkRequest();
        SecureTransport::whenReadyFor(networkRequest.url(), [request, networkRequest, handler] {
            platform::BoundedReply::send(*session(), networkRequest, request.method(), request.body(),
                                         {request.maxReplyBytes(), {}, {}},
                                         [handler](const platform::ReadReply& read) { handler(fromRead(read)); });
        });
    });
}

QCoro::Task<DataReply> APIManager::send(const APIRequest& request)
{
    return apidetail::awaitCompletion<DataReply>(
        [request](std::function<void(DataReply)> done) { send(request, [done](const DataReply& reply) { done(reply); }); });
}

std::chrono::milliseconds APIManager::timeoutLimit()
{
    return std::chrono::milliseconds(g_timeoutLimitMs.load());
}

void APIManager::setTimeoutLimit(std::chrono::milliseconds limit)
{
    g_timeoutLimitMs = limit.count();
}

void APIManager::resetTimeoutLimit()
{
    g_timeoutLimitMs = std::numeric_limits<qint64>::max();
}

std::optional<QString> APIManager::hashedPassword(const QString& password)
{
    // sodium_init returns 1 when it has already run and a negative value on failure, hence the
    // test for >= 0. The static runs it once, even with several threads hashing.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        return std::nullopt;
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), kSalt, kHashRounds, kHashLength);
    if (key.size() != kHashLength)
        return std::nullopt;
    // Two hex digits per byte: 50 bytes become 100 characters.
    return QString::fromLatin1(key.toHex());
}

bool APIManager::isConnectedToInternet()
{
    {
        // The probe runs while the lock is held, and QMutex is not recursive, so a probe must not
        // call isConnectedToInternet or setReachabilityProbe.
        QMutexLocker lock(&probeMutex());
        if (reachabilityProbe())
            return reachabilityProbe()();
    }
    // The backend is loaded once, on the main thread; until then the state is unknown.
    if (platform::isMainThread() && !QNetworkInformation::instance()) {
        // Touched on the main thread alone, so a plain bool is enough. It is set before loading,
        // so a failed load is not tried again.
        static bool tried = false;
        if (!tried) {
            tried = true;
            if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
                QNetworkInformation::loadBackendByName(u"glib");
        }
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    // Only a definite Disconnected counts as offline; no backend or an unknown state reads as
    // connected.
    return !information || information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void APIManager::setReachabilityProbe(std::function<bool()> probe)
{
    QMutexLocker lock(&probeMutex());
    reachabilityProbe() = std::move(probe);
}

QString APIManager::locale()
{
    const QLocale current;
    // The C locale names no real language, so it falls back to English.
    if (current.language() == QLocale::C || current.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(current.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

QCoro::Task<std::optional<QString>> APIManager::hashedPasswordAside(QString password)
{
    return platform::offload<std::optional<QString>>(*QThreadPool::globalInstance(), [password] { return hashedPassword(password); });
}

void APIManager::hashThen(const QString& password, std::function<void(std::optional<QString>)> next)
{
    // The continuation runs on the pool thread, not the caller's, so it has to get to the main
    // thread itself before running a completion.
    QThreadPool::globalInstance()->start([password, next = std::move(next)] { next(hashedPassword(password)); });
}
