// Geolocation, the breach scanner's calls and account maintenance.

#include "api/APIManager.h"

#include "api/APIBase.h"
#include "api/DBSStatusResponse.h"
#include "core/Diagnostics.h"

#include "platform/MainThread.h"

namespace {

// Qt gives an empty object or an undefined value for a member that is missing or of another type,
// so a body without error.code needs no check of its own before the code is read.
std::optional<qint64> errorCodeOf(const QJsonObject& object)
{
    return errorCodeInteger(object.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")));
}

// A body that did not parse counts as not wrong credentials, which leaves the caller's unknown.
bool isWrongCredentials(const std::optional<QJsonObject>& object)
{
    return object && errorCodeOf(*object) == 1;
}

Response<GeolocationData> readGeolocation(const DataReply& reply)
{
    using R = Response<GeolocationData>;
    // The body is tested first: a client failure matters only when nothing was received. The HTTP
    // status plays no part in this reading.
    if (!reply.hasBody())
        return reply.clientFailed() ? R::noConnection() : R::unknown();
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return R::unknown();
    QString fields[4];
    const char* const keys[4] = {"ip", "location", "isp", "status"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = object->value(QLatin1String(keys[i]));
        // All four fields must be strings. One that is missing, null or a number makes the whole
        // reply unknown instead of leaving a gap in the result.
        if (!value.isString())
            return R::unknown();
        fields[i] = value.toString();
    }
    // The values are passed by position, so the order of keys has to stay in step with the fields
    // of GeolocationData.
    return R::success({fields[0], fields[1], fields[2], fields[3]});
}

Response<bool> readScannerStatus(const DataReply& reply)
{
    using R = Response<bool>;
    // A client failure after a response has arrived is not a lost connection, so it reads as
    // unknown; noConnection is kept for a failure with no response at all.
    if (reply.clientFailed())
        return reply.hasResponse() ? R::unknown() : R::noConnection();
    const std::optional<QJsonObject> object = reply.jsonObject();
    // This check has to come before the status is dereferenced below, as the status may be empty.
    if (!object || !reply.hasResponse())
        return R::unknown();
    // With 200 the body must also decode, and its active flag is the answer. With another status,
    // only error code 1 is told apart, as wrongUsernameOrPassword.
    if (*reply.status == 200) {
        const Result<DBSStatusResponse, json::DecodingError> decoded = json::decode<DBSStatusResponse>(QJsonValue(*object));
        return decoded ? R::success(decoded.value().active) : R::unknown();
    }
    return isWrongCredentials(object) ? R::wrongUsernameOrPassword() : R::unknown();
}

// The status alone settles 200 and 403, whatever the body holds. No response at all reads as
// unknown here, where readScannerStatus can answer noConnection.
Response<bool> readScannerSwitch(const DataReply& reply)
{
    using R = Response<bool>;
    if (!reply.hasResponse())
        return R::unknown();
    if (*reply.status == 200)
        return R::success(true);
    if (*reply.status == 403)
        return R::success(false);
    // The body of a failed transfer may be incomplete, so it is not parsed for an error code.
    return isWrongCredentials(reply.transportFailed ? std::nullopt : reply.jsonObject()) ? R::wrongUsernameOrPassword()
                                                                                         : R::unknown();
}

Response<bool> readClientArea(const DataReply& reply)
{
    using R = Response<bool>;
    if (reply.clientFailed())
        return reply.hasResponse() ? R::unknown() : R::noConnection();
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return R::unknown();
    // The outcome comes from the body's own status text, not the HTTP status. For example, status
    // "error" with error code 2 gives invalidUsername, while "error" with code 5 gives unknown. A
    // missing status reads as an empty string and ends as unknown too.
    const QString status = object->value(QStringLiteral("status")).toString();
    if (status == QLatin1String("success"))
        return R::success(true);
    if (status == QLatin1String("error") && errorCodeOf(*object) == 2)
        return R::invalidUsername();
    return R::unknown();
}

// The service's own words about a refused deletion, for the developer. The raw body is not
// written out: it is the service's to fill and may hold more than its message.
void describeRefusedDeletion(const DataReply& reply)
{
    if (reply.transportFailed || !reply.hasBody())
        return;
    const std::optional<QJsonObject> object = reply.jsonObject();
    // A refusal needs both a JSON object and the fields APIRefusal::from looks for; otherwise the
    // fixed line below is logged in its place.
    const std::optional<APIRefusal> refusal = object ? APIRefusal::from(*object) : std::nullopt;
    if (refusal)
        debugLine(QStringLiteral("delete account refused: code %1, %2")
                      .arg(quotedForDiagnostics(refusal->code), quotedForDiagnostics(refusal->description)));
    else
        debugLine(QStringLiteral("delete account refused: No data available"));
}

Response<NoValue> readDeletion(const DataReply& reply)
{
    using R = Response<NoValue>;
    if (!reply.hasResponse())
        return R::unknown();
    // Success needs no body, so a deletion answered with an empty 200 still counts.
    if (*reply.status == 200)
        return R::success({});
    // This writes a debug line and nothing more; the result below rests on the status alone.
    describeRefusedDeletion(reply);
    return *reply.status == 401 ? R::authenticationError() : R::unknown();
}

} // namespace

void APIManager::geolocateIp(const QString& locale, Completion<Response<GeolocationData>> completion)
{
    // The access key is read at each call, so a change to the environment variable applies from
    // the next lookup.
    const QJsonObject parameters{{QStringLiteral("accesskey"), GeolocationAccessKey::value()},
                                 {QStringLiteral("language"), locale}};
    send(APIRequest::geolocateIp(parameters),
         [completion = std::move(completion)](const DataReply& reply) { completion(readGeolocation(reply)); });
}

QCoro::Task<Response<GeolocationData>> APIManager::geolocateIp(QString locale)
{
    // The inner call has a second argument, the completion, which selects the overload above
    // instead of this one. The other awaitable forms below work the same way.
    return apidetail::awaitCompletion<Response<GeolocationData>>(
        [locale](Completion<Response<GeolocationData>> done) { geolocateIp(locale, std::move(done)); });
}

void APIManager::breachScanner(BreachScannerCall call, const QJsonObject& parameters, Completion<BreachScannerReply> completion)
{
    send(APIRequest::breachScanner(call, parameters), [completion = std::move(completion)](const DataReply& reply) {
        // A failed transfer hands over no body, even if some bytes arrived, but the status is
        // passed on as it stands.
        const bool hasBody = !reply.transportFailed && reply.hasBody();
        completion({reply.status, hasBody ? std::optional<QByteArray>(reply.body) : std::nullopt});
    });
}

QCoro::Task<APIManager::BreachScannerReply> APIManager::breachScanner(BreachScannerCall call, QJsonObject parameters)
{
    return apidetail::awaitCompletion<BreachScannerReply>(
        [=](Completion<BreachScannerReply> done) { breachScanner(call, parameters, std::move(done)); });
}

void APIManager::checkDBSStatus(const QString& username, const QString& password, Completion<Response<bool>> completion)
{
    // The continuation runs on a hashing thread. The failure branch therefore posts the completion
    // to the main thread itself, while the other branch can call send directly, since send makes
    // that hop. The completion is copied into either lambda because both branches need it.
    hashThen(password, [username, completion = std::move(completion)](std::optional<QString> hash) {
        if (!hash) {
            platform::asyncOnMainThread([completion] { completion(Response<bool>::unknown()); });
            return;
        }
        const QJsonObject parameters{{QStringLiteral("username"), username}, {QStringLiteral("password"), *hash}};
        send(APIRequest::dbsStatus(parameters), [completion](const DataReply& reply) { completion(readScannerStatus(reply)); });
    });
}

QCoro::Task<Response<bool>> APIManager::checkDBSStatus(QString username, QString password)
{
    return apidetail::awaitCompletion<Response<bool>>(
        [=](Completion<Response<bool>> done) { checkDBSStatus(username, password, std::move(done)); });
}

void APIManager::activateDBS(const QString& username, const QString& password, Completion<Response<bool>> completion)
{
    // The password goes out just as the caller passed it; unlike checkDBSStatus, nothing is hashed
    // on the way.
    const QJsonObject parameters{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    send(APIRequest::activateDBS(parameters),
         [completion = std::move(completion)](const DataReply& reply) { completion(readScannerSwitch(reply)); });
}

QCoro::Task<Response<bool>> APIManager::activateDBS(QString username, QString password)
{
    return apidetail::awaitCompletion<Response<bool>>(
        [=](Completion<Response<bool>> done) { activateDBS(username, password, std::move(done)); });
}

void APIManager::deactivateDBS(const QString& username, const QString& password, Completion<Response<bool>> completion)
{
    const QJsonObject parameters{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    // Shares its reader with activateDBS, so success(true) means the service answered 200 to this
    // request, not that the scanner is on.
    send(APIRequest::deactivateDBS(parameters),
         [completion = std::move(completion)](const DataReply& reply) { completion(readScannerSwitch(reply)); });
}

QCoro::Task<Response<bool>> APIManager::deactivateDBS(QString username, QString password)
{
    return apidetail::awaitCompletion<Response<bool>>(
        [=](Completion<Response<bool>> done) { deactivateDBS(username, password, std::move(done)); });
}

void APIManager::createClientArea(const QString& username, const QString& email, const QString& password,
                                  Completion<Response<bool>> completion)
{
    // Hashing comes first, so if it fails no request is sent and the caller gets unknown on the
    // main thread.
    hashThen(password, [username, email, completion = std::move(completion)](std::optional<QString> hash) {
        if (!hash) {
            platform::asyncOnMainThread([completion] { completion(Response<bool>::unknown()); });
            return;
        }
        // Only the hash is placed in the request, under the name "password"; the typed password
        // goes no further than the hashing step.
        const QJsonObject parameters{{QStringLiteral("username"), username},
                                     {QStringLiteral("email"), email},
                                     {QStringLiteral("password"), *hash}};
        send(APIRequest::createClientArea(parameters), [completion](const DataReply& reply) { completion(readClientArea(reply)); });
    });
}

QCoro::Task<Response<bool>> APIManager::createClientArea(QString username, QString email, QString password)
{
    return apidetail::awaitCompletion<Response<bool>>(
        [=](Completion<Response<bool>> done) { createClientArea(username, email, password, std::move(done)); });
}

void APIManager::deleteAccount(const QString& username, const QString& password, Completion<Response<NoValue>> completion)
{
    // No hashing happens here either, so the caller must pass the password in the form that is to
    // be sent.
    const QJsonObject parameters{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    send(APIRequest::deleteAccount(parameters),
         [completion = std::move(completion)](const DataReply& reply) { completion(readDeletion(reply)); });
}

QCoro::Task<Response<NoValue>> APIManager::deleteAccount(QString username, QString password)
{
    return apidetail::awaitCompletion<Response<NoValue>>(
        [=](Completion<Response<NoValue>> done) { deleteAccount(username, password, std::move(done)); });
}
