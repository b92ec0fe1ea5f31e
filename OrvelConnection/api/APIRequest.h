#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The breach-scanner sub-calls.
enum class BreachScannerCall { list, check, settings, ack, preview, addEmail, removeEmail, resendEmail };
// The account sub-calls of sign-in by mailed code, e-mail change and register check.
enum class RestoreCall { verify, requestCode, setPassword, registerCheck, changeEmail };
// The television and device sub-calls.
enum class DeviceCall { start, poll, approve, signOut, list, revoke };
// The personal-server sub-calls.
enum class UltraCall { server, inviteCreate, inviteResend, inviteCancel, userRemove, portOpen, portClose, settings,
                       leave, joinCheck, join };

// One call of the service's API: path, method, timeout, headers and the JSON body of its parameters.
// The sub-call of the four families only picks the path; it is never sent.
class APIRequest {
public:
    enum class Kind {
        serversList,
        serversListV3,
        spareServer,
        login,
        status,
        geolocateIp,
        createClientArea,
        deleteAccount,
        dbsStatus,
        activateDBS,
        deactivateDBS,
        breachScanner,
        protocolParameters,
        restore,
        device,
        ultra,
        firstLaunchServers,
    };

    static APIRequest serversList(QJsonObject parameters) { return {Kind::serversList, std::move(parameters)}; }
    static APIRequest serversListV3(QJsonObject parameters) { return {Kind::serversListV3, std::move(parameters)}; }
    static APIRequest spareServer(QJsonObject parameters) { return {Kind::spareServer, std::move(parameters)}; }
    static APIRequest login(QJsonObject parameters) { return {Kind::login, std::move(parameters)}; }
    static APIRequest status(QJsonObject parameters) { return {Kind::status, std::move(parameters)}; }
    static APIRequest geolocateIp(QJsonObject parameters) { return {Kind::geolocateIp, std::move(parameters)}; }
    static APIRequest createClientArea(QJsonObject parameters) { return {Kind::createClientArea, std::move(parameters)}; }
    static APIRequest deleteAccount(QJsonObject parameters) { return {Kind::deleteAccount, std::move(parameters)}; }
    static APIRequest dbsStatus(QJsonObject parameters) { return {Kind::dbsStatus, std::move(parameters)}; }
    static APIRequest activateDBS(QJsonObject parameters) { return {Kind::activateDBS, std::move(parameters)}; }
    static APIRequest deactivateDBS(QJsonObject parameters) { return {Kind::deactivateDBS, std::move(parameters)}; }
    static APIRequest breachScanner(BreachScannerCall call, QJsonObject parameters);
    static APIRequest protocolParameters(QJsonObject parameters) { return {Kind::protocolParameters, std::move(parameters)}; }
    static APIRequest restore(RestoreCall call, QJsonObject parameters);
    static APIRequest device(DeviceCall call, QJsonObject parameters);
    static APIRequest ultra(UltraCall call, QJsonObject parameters);
    static APIRequest firstLaunchServers() { return {Kind::firstLaunchServers, std::nullopt}; }

    Kind kind() const { return m_kind; }
    QString path() const;
    QByteArray method() const; // "GET" for firstLaunchServers, else "POST"
    // 20 s for the server lists, 8 s for the spare lookup and the device sign-out, 15 s for the
    // geolocation, 60 s for every other call.
    std::chrono::milliseconds timeout() const;
    // The largest reply this call reads.
    qint64 maxReplyBytes() const;
    // The parameters; none for the GET call.
    const std::optional<QJsonObject>& parameters() const { return m_parameters; }
    // The JSON body; empty for the GET call.
    QByteArray body() const;

    // The request as the HTTP client sends it: base address + path, the client headers
    // ("X-Orvel-Channel" for the direct build, "X-Orvel-Version" on the signed-in list and the
    // spare lookup), and the timeout (limited by APIManager::timeoutLimit()).
    QNetworkRequest toNetworkRequest() const;

    // The headers a request carries beside the "User-Agent" and "X-Orvel-Platform" of every
    // request of the client.
    struct ClientHeaders {
        std::optional<QString> channel; // "X-Orvel-Channel"
        std::optional<QString> version; // "X-Orvel-Version"
        bool json = false;              // a JSON body: its content type
    };
    // The service's address for any path, appended to the base address as written; none when
    // the two do not form a valid URL or the result leaves the base's scheme, host or port (a
    // path that does not start with "/" can move the host, and a body's credentials with it).
    static std::optional<QUrl> serviceUrl(const QString& path);
    // A request to a service address with the client headers.
    static QNetworkRequest clientRequest(const QUrl& url, const ClientHeaders& headers);

private:
    APIRequest(Kind kind, std::optional<QJsonObject> parameters)
        : m_kind(kind)
        , m_parameters(std::move(parameters))
    {
    }

    static APIRequest withSubCall(Kind kind, int subCall, QJsonObject parameters);

    Kind m_kind;
    int m_subCall = -1;
    std::optional<QJsonObject> m_parameters;
};
