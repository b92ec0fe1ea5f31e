#pragma once

#include "accounts/TwoFactorChallenge.h"
#include "api/APIRefusal.h"
#include "api/APIRequest.h"
#include "api/DataReply.h"
#include "api/GeolocationData.h"
#include "api/LoginResponse.h"
#include "api/Response.h"
#include "catalogue/FirstLaunchServerResponse.h"
#include "catalogue/ServerDescriptor.h"
#include "catalogue/ServerEndpoints.h"
#include "catalogue/ServerListResponse.h"
#include "core/OrvelError.h"
#include "core/Result.h"
#include "parameters/VPNProtocolParameters.h"
#include "platform/BoundedReply.h"
#include "platform/CompletionWaker.h"

#include <QJsonObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace apidetail {

// Suspends a coroutine until a completion-style call calls back, then resumes it with the value.
// A call that drops its completion unrun (its reply went with the program) resumes it too: the
// co_await throws platform::WaitCancelled, so the waiting coroutines end without going on.
template <typename T>
struct CompletionAwaiter {
    std::function<void(std::function<void(T)>)> start;
    std::optional<T> result;
    bool cancelled = false;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto waker = std::make_shared<platform::CompletionWaker>(handle, cancelled);
        start([waker, result = &result](T value) {
            if (!waker->waiting())
                return;
            *result = std::move(value);
            waker->wake();
        });
    }
    T await_resume()
    {
        if (cancelled)
            throw platform::WaitCancelled {};
        return std::move(*result);
    }
};

template <typename T>
QCoro::Task<T> awaitCompletion(std::function<void(std::function<void(T)>)> start)
{
    // A named awaiter: GCC 12 destroys temporaries of a co_await expression twice.
    CompletionAwaiter<T> awaiter{std::move(start), std::nullopt};
    co_return co_await awaiter;
}

} // namespace apidetail

// The one client of the service's API. Static only.
//
// Every call comes in two forms: a completion form whose completion runs exactly once on the
// main thread, and an asynchronous form (QCoro::Task) that resumes its caller there with the same
// value. Calls may be made from any thread; requests go out from the main thread through one
// shared QNetworkAccessManager, and replies are read there. Failures are values.
//
// Replies of sign-in and status feed the stores that own what they carry (personal-server
// accounts, dedicated IPs, the two-factor token, the account e-mail status, the device-login
// notice) before the completion runs; a reply that does not read whole feeds none of them.
// No password, hash or token is ever written to a log.
class APIManager {
public:
    APIManager() = delete;

    using Request = APIRequest;

    enum class ResponseErrorCode { unknown = 0, wrongUsernameOrPassword = 1, invalidUsername = 2, noConnection = 10 };
    // None for any other integer.
    static std::optional<ResponseErrorCode> responseErrorCode(qint64 value);

    // Failures of the calls that report an error instead of a Response.
    enum class ProtocolFetchError { noValue, noData, unableToDecode };
    friend constexpr const char* errorTypeName(ProtocolFetchError) { return "APIManager.ProtocolFetchError"; }

    // The account status: the expiry as the service wrote it and the plan. A trial account
    // answers the end of its trial and no plan.
    struct AccountStatus {
        QString expiration;
        std::optional<QString> subscription;
        bool isTrial = false;
        bool operator==(const AccountStatus&) const = default;
    };

    // The signed-in server list.
    struct ServersV3Answer {
        enum class Kind { list, refused, unavailable, noConnection };
        Kind kind = Kind::unavailable;
        std::optional<ServerListV3Response> servers; // kind list
        int status = 0;                               // kind refused: the HTTP status
    };

    // The raw answer of a breach-scanner call.
    struct BreachScannerReply {
        std::optional<int> status;
        std::optional<QByteArray> body;
    };

    template <typename T>
    using Completion = std::function<void(T)>;

    // --- Transport -------------------------------------------------------------------------

    // The shared HTTP session, created on first use on the main thread. An https request goes
    // out through it only once SecureTransport is ready for its address. Redirects stay on the
    // request's origin unless a request allows more.
    static QNetworkAccessManager* session();
    // The largest reply a call reads, unpacked (APIRequest::maxReplyBytes says which call may read
    // more); platform::BoundedReply counts it as the reply arrives.
    static constexpr qint64 maxReplyBytes = platform::BoundedReply::defaultLimit;
    // The server lists', which the service sends with tens of thousands of servers.
    static constexpr qint64 maxServerListBytes = 64 * 1024 * 1024;
    // Sends the request; the handler gets the raw reply on the main thread, once. A redirect to
    // another origin, a reply over the call's limit and one that does not unpack are failed
    // transfers.
    static void send(const APIRequest& request, Completion<const DataReply&> handler);
    static QCoro::Task<DataReply> send(const APIRequest& request);

    // The timeout of every request is its own (APIRequest::timeout) but never more than this
    // limit. Unlimited by default; tests shorten it to exercise timeouts without waiting.
    static std::chrono::milliseconds timeoutLimit();
    static void setTimeoutLimit(std::chrono::milliseconds limit);
    static void resetTimeoutLimit();

    // The password form most account calls send: PBKDF2-HMAC-SHA256 of the UTF-8 password with the
    // service's fixed salt, 1102 rounds, 50 bytes, lower-case hex (100 characters). None when the
    // derivation fails. Pure; any thread.
    static std::optional<QString> hashedPassword(const QString& password);
    // The same, worked out on the hashing threads; the awaiting coroutine goes on on its own thread.
    static QCoro::Task<std::optional<QString>> hashedPasswordAside(QString password);

    // Whether the network is reachable now (QNetworkInformation; an unknown state counts as
    // reachable). Tests install a probe of their own; an empty function restores the default.
    static bool isConnectedToInternet();
    static void setReachabilityProbe(std::function<bool()> probe);

    // Nothing reads or writes it.
    static bool offlineMode;

    // The language code of the current locale, "en" when it has none.
    static QString locale();

    // --- Sign-in and status ----------------------------------------------------------------

    // Sends the password as typed. Refused only for the two-factor codes 5, 7, 8, 9, 11 and the
    // personal-server codes 60, 61, 62; code 1 is wrongUsernameOrPassword; else unknown.
    static void loginWith(const QString& username, const QString& password,
                          const std::optional<TwoFactorAnswer>& twoFactor, Completion<Response<LoginResponse>> completion);
    static QCoro::Task<Response<LoginResponse>> loginWith(QString username, QString password,
                                                          std::optional<TwoFactorAnswer> twoFactor = std::nullopt);
    // Hashes the password on a worker thread, then asks; every refusal is unknown.
    static void status(const QString& username, const QString& password, Completion<Response<AccountStatus>> completion);
    static QCoro::Task<Response<AccountStatus>> status(QString username, QString password);
    // The signed-in account's status, asked for what recording it does (dedicated IPs, personal
    // servers); the password is read on the keychain's side. Nothing without a stored login.
    static QCoro::Task<> refreshStoredAccountStatus();

    // --- Server lists, spare addresses, network preferences, protocol parameters -----------

    static void serversList(Completion<Response<QList<ServerDescriptor>>> completion);
    static QCoro::Task<Response<QList<ServerDescriptor>>> serversList();
    // The same list, but only a 2xx reply that decodes counts; everything else is unknown.
    static QCoro::Task<Response<QList<ServerDescriptor>>> serverList2();
    // 404 is unavailable, another non-2xx status refused; a 2xx reply without a usable, non-empty
    // list is unavailable.
    static void serversListV3(const QString& username, const QString& password, Completion<ServersV3Answer> completion);
    static QCoro::Task<ServersV3Answer> serversListV3(QString username, QString password);
    static void spareServer(const QString& server, const QString& username, const QString& password,
                            Completion<SpareAnswer> completion);
    static QCoro::Task<SpareAnswer> spareServer(QString server, QString username, QString password);

    static void fetchFirstLaunchServers(Completion<Response<ServerConfig>> success, Completion<ProtocolFetchError> failure);
    static QCoro::Task<Result<ServerConfig, ProtocolFetchError>> fetchFirstLaunchServers();
    static void fetchNetworkPrefsStrings(const QString& key, Completion<std::optional<QStringList>> completion);
    static QCoro::Task<std::optional<QStringList>> fetchNetworkPrefsStrings(QString key);
    static void fetchNetworkPrefs(Completion<std::optional<QJsonObject>> completion);
    static QCoro::Task<std::optional<QJsonObject>> fetchNetworkPrefs();
    // The value under key when it is a Boolean, none otherwise; the client's error when the request
    // failed, unableToDecode when the body is not a JSON object.
    static void fetchOnboardingSwitch(const QString& key, Completion<Result<std::optional<bool>>> completion);
    static QCoro::Task<Result<std::optional<bool>>> fetchOnboardingSwitch(QString key);

    static void getProtocolParameters(const QString& username, const QString& password,
                                      Completion<Response<VPNProtocolParameters>> success,
                                      Completion<ProtocolFetchError> failure);
    static QCoro::Task<Result<VPNProtocolParameters, ProtocolFetchError>> getProtocolParameters(QString username,
                                                                                                 QString password);
    // The reading of a protocol-parameter reply, shared with the parameter fetch.
    static Result<VPNProtocolParameters, ProtocolFetchError> readProtocolParameters(const DataReply& reply);

    // --- Geolocation, breach scanner, account maintenance ----------------------------------

    static void geolocateIp(const QString& locale, Completion<Response<GeolocationData>> completion);
    static QCoro::Task<Response<GeolocationData>> geolocateIp(QString locale);
    static void breachScanner(BreachScannerCall call, const QJsonObject& parameters, Completion<BreachScannerReply> completion);
    static QCoro::Task<BreachScannerReply> breachScanner(BreachScannerCall call, QJsonObject parameters);
    // Sends the hash with the user name: the scanner state of an account is not public.
    static void checkDBSStatus(const QString& username, const QString& password, Completion<Response<bool>> completion);
    static QCoro::Task<Response<bool>> checkDBSStatus(QString username, QString password);
    // 200 is success(true), 403 success(false).
    static void activateDBS(const QString& username, const QString& password, Completion<Response<bool>> completion);
    static QCoro::Task<Response<bool>> activateDBS(QString username, QString password);
    static void deactivateDBS(const QString& username, const QString& password, Completion<Response<bool>> completion);
    static QCoro::Task<Response<bool>> deactivateDBS(QString username, QString password);
    static void createClientArea(const QString& username, const QString& email, const QString& password,
                                 Completion<Response<bool>> completion);
    static QCoro::Task<Response<bool>> createClientArea(QString username, QString email, QString password);
    // Only HTTP 200 is success; 401 is authenticationError.
    static void deleteAccount(const QString& username, const QString& password, Completion<Response<NoValue>> completion);
    static QCoro::Task<Response<NoValue>> deleteAccount(QString username, QString password);

private:
    static void hashThen(const QString& password, std::function<void(std::optional<QString>)> next);
};

using ServersV3Answer = APIManager::ServersV3Answer;
