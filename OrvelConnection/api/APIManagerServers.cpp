// Server lists, spare addresses, the network preferences document and the protocol parameters.

#include "api/APIManager.h"

#include "accounts/DeviceLogin.h"
#include "core/Diagnostics.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

// Why a validated GET of the network preferences failed, as the onboarding switch reports it.
enum class ClientError { transportFailed, unacceptableStatus, emptyBody };
constexpr const char* errorTypeName(ClientError) { return "APIManager.ClientError"; }

// A GET that accepts only 2xx: the JSON object of the body, or the client's error.
Result<QJsonObject> validatedObject(const DataReply& reply)
{
    if (reply.transportFailed)
        return libraryError(ClientError::transportFailed, reply.errorText);
    if (!reply.isSuccessStatus())
        return libraryError(ClientError::unacceptableStatus, QString::number(reply.status.value_or(0)));
    if (reply.clientFailed())
        return libraryError(ClientError::emptyBody);
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return libraryError(APIManager::ProtocolFetchError::unableToDecode);
    return *object;
}

// The reply's JSON object, handed to the device-login notice before anything else is read.
void noticeDeviceLogin(const DataReply& reply)
{
    if (const std::optional<QJsonObject> object = reply.jsonObject())
        DeviceLogin::notice(*object);
}

Response<QList<ServerDescriptor>> readOpenList(const DataReply& reply)
{
    using R = Response<QList<ServerDescriptor>>;
    if (reply.clientFailed())
        return reply.hasResponse() ? R::unknown() : R::noConnection();
    if (!reply.hasBody())
        return R::unknown();
    Result<ServerListResponse, json::DecodingError> decoded = json::decode<ServerListResponse>(reply.body);
    if (!decoded)
        return R::unknown();
    return R::success(std::move(decoded).value().servers);
}

APIManager::ServersV3Answer readSignedInList(const DataReply& reply)
{
    using Answer = APIManager::ServersV3Answer;
    noticeDeviceLogin(reply);
    if (!reply.hasResponse())
        return {Answer::Kind::noConnection, std::nullopt, 0};
    if (!reply.isSuccessStatus()) {
        if (*reply.status == 404)
            return {Answer::Kind::unavailable, std::nullopt, 0};
        return {Answer::Kind::refused, std::nullopt, *reply.status};
    }
    if (!reply.transportFailed && reply.hasBody()) {
        Result<ServerListV3Response, json::DecodingError> decoded = json::decode<ServerListV3Response>(reply.body);
        // An empty list is no list: the catalogue keeps what it has and falls back to the open list.
        if (decoded && !decoded.value().servers.isEmpty())
            return {Answer::Kind::list, std::move(decoded).value(), 0};
    }
    return {Answer::Kind::unavailable, std::nullopt, 0};
}

SpareAnswer readSpare(const DataReply& reply, const QString& server)
{
    noticeDeviceLogin(reply);
    if (!reply.hasResponse())
        return SpareAnswer::unavailable();
    const int status = *reply.status;
    const std::optional<QJsonObject> object = reply.transportFailed ? std::nullopt : reply.jsonObject();
    if (reply.isSuccessStatus() && object && object->value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success"))) {
        const QJsonValue named = object->value(QStringLiteral("server"));
        const QJsonValue ip = object->value(QStringLiteral("ip"));
        if (named.isString() && named.toString().compare(server, Qt::CaseInsensitive) == 0 && ip.isString()) {
            const QString address = ServerDescriptor::trimmedBlanks(ip.toString());
            if (ServerEndpoints::isIPv4(address))
                return SpareAnswer::makeAddress(address);
        }
    }
    return SpareAnswer::unavailable(status);
}

APIRequest openListRequest()
{
    return APIRequest::serversList({{QStringLiteral("locale"), APIManager::locale()}});
}

Result<ServerConfig, APIManager::ProtocolFetchError> readFirstLaunch(const DataReply& reply)
{
    using Error = APIManager::ProtocolFetchError;
    if (reply.clientFailed())
        return Error::noValue;
    if (!reply.hasBody())
        return Error::noData;
    Result<ServerConfig, json::DecodingError> decoded = json::decode<ServerConfig>(reply.body);
    if (!decoded) {
        debugLine(QStringLiteral("first launch servers decoding error = ") + decoded.error().message());
        return Error::unableToDecode;
    }
    return std::move(decoded).value();
}

APIRequest parametersRequest(const QString& username, const QString& password)
{
    return APIRequest::protocolParameters({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
}

} // namespace

void APIManager::serversList(Completion<Response<QList<ServerDescriptor>>> completion)
{
    send(openListRequest(),
         [completion = std::move(completion)](const DataReply& reply) { completion(readOpenList(reply)); });
}

// A list of tens of thousands of servers takes a large part of a second to decode: a pool thread
// reads it, and the answer comes back here.
QCoro::Task<Response<QList<ServerDescriptor>>> APIManager::serversList()
{
    const DataReply reply = co_await send(openListRequest());
    co_return co_await QtConcurrent::run(readOpenList, reply);
}

QCoro::Task<Response<QList<ServerDescriptor>>> APIManager::serverList2()
{
    const DataReply reply = co_await send(openListRequest());
    if (reply.transportFailed || !reply.isSuccessStatus() || !reply.hasBody())
        co_return Response<QList<ServerDescriptor>>::unknown();
    Result<ServerListResponse, json::DecodingError> decoded = json::decode<ServerListResponse>(reply.body);
    if (!decoded)
        co_return Response<QList<ServerDescriptor>>::unknown();
    co_return Response<QList<ServerDescriptor>>::success(std::move(decoded).value().servers);
}

void APIManager::serversListV3(const QString& username, const QString& password, Completion<ServersV3Answer> completion)
{
    const QJsonObject parameters{{QStringLiteral("username"), username},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("locale"), locale()}};
    send(APIRequest::serversListV3(parameters),
         [completion = std::move(completion)](const DataReply& reply) { completion(readSignedInList(reply)); });
}

QCoro::Task<APIManager::ServersV3Answer> APIManager::serversListV3(QString username, QString password)
{
    const QJsonObject parameters{{QStringLiteral("username"), username},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("locale"), locale()}};
    const DataReply reply = co_await send(APIRequest::serversListV3(parameters));
    co_return co_await QtConcurrent::run(readSignedInList, reply);
}

void APIManager::spareServer(const QString& server, const QString& username, const QString& password,
                             Completion<SpareAnswer> completion)
{
    const QJsonObject parameters{{QStringLiteral("username"), username},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("server"), server}};
    send(APIRequest::spareServer(parameters), [server, completion = std::move(completion)](const DataReply& reply) {
        completion(readSpare(reply, server));
    });
}

QCoro::Task<SpareAnswer> APIManager::spareServer(QString server, QString username, QString password)
{
    return apidetail::awaitCompletion<SpareAnswer>(
        [=](Completion<SpareAnswer> done) { spareServer(server, username, password, std::move(done)); });
}

void APIManager::fetchFirstLaunchServers(Completion<Response<ServerConfig>> success, Completion<ProtocolFetchError> failure)
{
    send(APIRequest::firstLaunchServers(), [success = std::move(success), failure = std::move(failure)](const DataReply& reply) {
        Result<ServerConfig, ProtocolFetchError> outcome = readFirstLaunch(reply);
        if (!outcome)
            return failure(outcome.error());
        success(Response<ServerConfig>::success(std::move(outcome).value()));
    });
}

QCoro::Task<Result<ServerConfig, APIManager::ProtocolFetchError>> APIManager::fetchFirstLaunchServers()
{
    const DataReply reply = co_await send(APIRequest::firstLaunchServers());
    co_return readFirstLaunch(reply);
}

void APIManager::fetchNetworkPrefsStrings(const QString& key, Completion<std::optional<QStringList>> completion)
{
    send(APIRequest::firstLaunchServers(), [key, completion = std::move(completion)](const DataReply& reply) {
        const Result<QJsonObject> object = validatedObject(reply);
        if (!object || !object.value().value(key).isArray())
            return completion(std::nullopt);
        QStringList texts;
        for (const QJsonValue& element : object.value().value(key).toArray()) {
            if (element.isString())
                texts.append(element.toString());
        }
        completion(texts);
    });
}

QCoro::Task<std::optional<QStringList>> APIManager::fetchNetworkPrefsStrings(QString key)
{
    return apidetail::awaitCompletion<std::optional<QStringList>>(
        [key](Completion<std::optional<QStringList>> done) { fetchNetworkPrefsStrings(key, std::move(done)); });
}

void APIManager::fetchNetworkPrefs(Completion<std::optional<QJsonObject>> completion)
{
    send(APIRequest::firstLaunchServers(), [completion = std::move(completion)](const DataReply& reply) {
        completion(validatedObject(reply).toOptional());
    });
}

QCoro::Task<std::optional<QJsonObject>> APIManager::fetchNetworkPrefs()
{
    return apidetail::awaitCompletion<std::optional<QJsonObject>>(
        [](Completion<std::optional<QJsonObject>> done) { fetchNetworkPrefs(std::move(done)); });
}

void APIManager::fetchOnboardingSwitch(const QString& key, Completion<Result<std::optional<bool>>> completion)
{
    send(APIRequest::firstLaunchServers(), [key, completion = std::move(completion)](const DataReply& reply) {
        const Result<QJsonObject> object = validatedObject(reply);
        if (!object)
            return completion(object.error());
        const QJsonValue value = object.value().value(key);
        completion(value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt);
    });
}

QCoro::Task<Result<std::optional<bool>>> APIManager::fetchOnboardingSwitch(QString key)
{
    return apidetail::awaitCompletion<Result<std::optional<bool>>>(
        [key](Completion<Result<std::optional<bool>>> done) { fetchOnboardingSwitch(key, std::move(done)); });
}

Result<VPNProtocolParameters, APIManager::ProtocolFetchError> APIManager::readProtocolParameters(const DataReply& reply)
{
    noticeDeviceLogin(reply);
    if (reply.clientFailed())
        return ProtocolFetchError::noValue;
    if (!reply.hasBody())
        return ProtocolFetchError::noData;
    Result<VPNProtocolParameters, json::DecodingError> decoded = json::decode<VPNProtocolParameters>(reply.body);
    if (!decoded) {
        debugLine(QStringLiteral("protocol params decoding error = ") + decoded.error().message());
        return ProtocolFetchError::unableToDecode;
    }
    return std::move(decoded).value();
}

void APIManager::getProtocolParameters(const QString& username, const QString& password,
                                       Completion<Response<VPNProtocolParameters>> success,
                                       Completion<ProtocolFetchError> failure)
{
    send(parametersRequest(username, password),
         [success = std::move(success), failure = std::move(failure)](const DataReply& reply) {
             Result<VPNProtocolParameters, ProtocolFetchError> outcome = readProtocolParameters(reply);
             if (!outcome)
                 return failure(outcome.error());
             success(Response<VPNProtocolParameters>::success(std::move(outcome).value()));
         });
}

QCoro::Task<Result<VPNProtocolParameters, APIManager::ProtocolFetchError>>
APIManager::getProtocolParameters(QString username, QString password)
{
    const DataReply reply = co_await send(parametersRequest(username, password));
    co_return readProtocolParameters(reply);
}
