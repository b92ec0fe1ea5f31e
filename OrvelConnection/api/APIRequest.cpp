/*
 * Turns one API call into the parts an HTTP client needs. The factories fix a kind, its parameters
 * and, for four families, a sub-call number; path(), method(), timeout() and maxReplyBytes() are
 * worked out from these on demand. toNetworkRequest() joins path, headers and timeout, but a
 * QNetworkRequest holds neither verb nor body, so the sender has to take method() and body() as
 * well. serviceUrl() and clientRequest() need no APIRequest object: the first checks an address
 * built from text, the second puts the client headers on it.
 */
#include "api/APIRequest.h"

#include "api/APIBase.h"
#include "api/APIManager.h"
#include "api/ClientPlatform.h"
#include "api/MainBundle.h"

#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {

// Indexed by the enumerator's number, so each table must keep the order and length of its enum in
// the header: addEmail is 5 and picks "/dbs/breaches/emails/". A new sub-call needs its path at
// the same position, or path() reads the wrong entry or past the end.
const char* const kBreachPaths[] = {"/dbs/breaches/",       "/dbs/breaches/check/",         "/dbs/breaches/settings/",
                                    "/dbs/breaches/ack/",   "/dbs/breaches/preview/",       "/dbs/breaches/emails/",
                                    "/dbs/breaches/emails/remove/", "/dbs/breaches/emails/resend/"};
const char* const kRestorePaths[] = {"/account/verify/v1/", "/account/code/v1/", "/account/password/v1/",
                                     "/register/check/v1/", "/account/email/v1/"};
const char* const kDevicePaths[] = {"/device/start/v1/",   "/device/poll/v1/",  "/device/approve/v1/",
                                    "/device/signout/v1/", "/devices/list/v1/", "/devices/revoke/v1/"};
const char* const kUltraPaths[] = {"/ultra/server/v1/",       "/ultra/invite/create/v1/", "/ultra/invite/resend/v1/",
                                   "/ultra/invite/cancel/v1/", "/ultra/user/remove/v1/",  "/ultra/port/open/v1/",
                                   "/ultra/port/close/v1/",   "/ultra/settings/v1/",      "/ultra/leave/v1/",
                                   "/ultra/join/check/v1/",   "/ultra/join/v1/"};

} // namespace

// Kinds with a path table must be made here: the constructor leaves m_subCall at -1, which path()
// would then use as an index.
APIRequest APIRequest::withSubCall(Kind kind, int subCall, QJsonObject parameters)
{
    APIRequest request(kind, std::move(parameters));
    request.m_subCall = subCall;
    return request;
}

APIRequest APIRequest::breachScanner(BreachScannerCall call, QJsonObject parameters)
{
    return withSubCall(Kind::breachScanner, int(call), std::move(parameters));
}

APIRequest APIRequest::restore(RestoreCall call, QJsonObject parameters)
{
    return withSubCall(Kind::restore, int(call), std::move(parameters));
}

APIRequest APIRequest::device(DeviceCall call, QJsonObject parameters)
{
    return withSubCall(Kind::device, int(call), std::move(parameters));
}

APIRequest APIRequest::ultra(UltraCall call, QJsonObject parameters)
{
    return withSubCall(Kind::ultra, int(call), std::move(parameters));
}

QString APIRequest::path() const
{
    // No default, so a compiler that checks enum switches can point out a kind without a path.
    switch (m_kind) {
    case Kind::serversList: return QStringLiteral("/servers/v2/");
    case Kind::serversListV3: return QStringLiteral("/servers/v3/");
    case Kind::spareServer: return QStringLiteral("/servers/spare/v1/");
    case Kind::login: return QStringLiteral("/login/v5/");
    case Kind::status: return QStringLiteral("/status/v3/");
    case Kind::geolocateIp: return QStringLiteral("/geolocateip/v2/");
    case Kind::createClientArea: return QStringLiteral("/createclientarea/v1/");
    case Kind::deleteAccount: return QStringLiteral("/deleteaccount/");
    case Kind::dbsStatus: return QStringLiteral("/dbs/status/");
    case Kind::activateDBS: return QStringLiteral("/dbs/activate/");
    case Kind::deactivateDBS: return QStringLiteral("/dbs/deactivate/");
    case Kind::breachScanner: return QLatin1String(kBreachPaths[m_subCall]);
    case Kind::protocolParameters: return QStringLiteral("/protocolparams/");
    case Kind::restore: return QLatin1String(kRestorePaths[m_subCall]);
    case Kind::device: return QLatin1String(kDevicePaths[m_subCall]);
    case Kind::ultra: return QLatin1String(kUltraPaths[m_subCall]);
    case Kind::firstLaunchServers: return QStringLiteral("/networkprefs/");
    }
    return {};
}

QByteArray APIRequest::method() const
{
    return m_kind == Kind::firstLaunchServers ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
}

qint64 APIRequest::maxReplyBytes() const
{
    const bool list = m_kind == Kind::serversList || m_kind == Kind::serversListV3 || m_kind == Kind::firstLaunchServers;
    return list ? APIManager::maxServerListBytes : APIManager::maxReplyBytes;
}

std::chrono::milliseconds APIRequest::timeout() const
{
    switch (m_kind) {
    case Kind::serversList:
    case Kind::serversListV3: return 20s;
    case Kind::spareServer: return 8s;
    case Kind::geolocateIp: return 15s;
    case Kind::device: return m_subCall == int(DeviceCall::signOut) ? 8s : 60s;
    default: return 60s;
    }
}

QByteArray APIRequest::body() const
{
    // No parameters and empty parameters differ: the first gives no bytes, an empty object gives
    // "{}".
    if (!m_parameters)
        return {};
    return QJsonDocument(*m_parameters).toJson(QJsonDocument::Compact);
}

QNetworkRequest APIRequest::toNetworkRequest() const
{
    QUrl url = APIBase::url();
    url.setPath(path());
    std::optional<QString> version;
    if (m_kind == Kind::serversListV3 || m_kind == Kind::spareServer)
        version = MainBundle::info().shortVersion; // read at every request, unlike the User-Agent
    // The JSON flag follows the presence of parameters, so the GET call carries no content type,
    // while a call with an empty object still does.
    QNetworkRequest request = clientRequest(url, {ClientPlatform::channel(), version, m_parameters.has_value()});
    // The shorter of the two wins: a 60 s call under a 10 s limit gets 10000, as Qt counts in
    // milliseconds here.
    request.setTransferTimeout(int(std::min(timeout(), APIManager::timeoutLimit()).count()));
    return request;
}

std::optional<QUrl> APIRequest::serviceUrl(const QString& path)
{
    const QUrl base = APIBase::url();
    // Joined as text so that a query in the path stays one: "/a?b=1" keeps b=1, where setPath()
    // would escape the question mark. Strict mode refuses malformed text instead of repairing it.
    const QUrl url(base.toString() + path, QUrl::StrictMode);
    // The base address has no path: whatever the path says, scheme, host and port stay the base's.
    if (!url.isValid() || url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) != base)
        return std::nullopt;
    return url;
}

QNetworkRequest APIRequest::clientRequest(const QUrl& url, const ClientHeaders& headers)
{
    QNetworkRequest request(url);
    if (headers.json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Orvel-Platform", ClientPlatform::name().toUtf8());
    // A null value would drop the header; an empty version is still sent.
    if (headers.version)
        request.setRawHeader("X-Orvel-Version", headers.version->isEmpty() ? QByteArray("") : headers.version->toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, ClientUserAgent::value());
    // Without a channel the header is left out altogether.
    if (headers.channel)
        request.setRawHeader("X-Orvel-Channel", headers.channel->toUtf8());
    return request;
}
