#include "ServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace testbed {

namespace {
const char kTestGeolocationKey[] = "TestbedGeolocationKey0123456789abcdefghijKLMNOP";
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

EndpointOverride EndpointOverride::reply(int status, const QByteArray& body)
{
    EndpointOverride override;
    override.status = status;
    override.body = body;
    return override;
}

EndpointOverride EndpointOverride::json(int status, const QJsonObject& body)
{
    return reply(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

EndpointOverride EndpointOverride::redirect(int status, const QUrl& to)
{
    EndpointOverride override = reply(status, {});
    override.location = to.toString(QUrl::FullyEncoded);
    return override;
}

EndpointOverride EndpointOverride::closed()
{
    EndpointOverride override;
    override.closeConnection = true;
    return override;
}

EndpointOverride EndpointOverride::delayed(int ms)
{
    EndpointOverride override;
    override.delayMs = ms;
    return override;
}

ServiceFixture::ServiceFixture(Mode mode, int generatedServers)
    : m_peer(QStringLiteral("service/orvel-testbed-service"),
             QStringList {QStringLiteral("--fixtures"), fixtureDir(), QStringLiteral("--geolocation-key"), geolocationKey()}
                 + (mode == Mode::demo ? QStringList {QStringLiteral("--demo"), QStringLiteral("--update-feed"), m_feedDir.path()}
                                       : QStringList {})
                 + (generatedServers > 0 ? QStringList {QStringLiteral("--servers"), QString::number(generatedServers)}
                                         : QStringList {}))
{
    if (!isRunning())
        return;
    m_baseUrlEnv.emplace("ORVEL_API_BASE_URL", baseUrl().toString().toUtf8());
    m_geolocationKeyEnv.emplace("ORVEL_GEOLOCATION_ACCESS_KEY", geolocationKey().toUtf8());
    if (mode == Mode::demo)
        m_feedCaEnv.emplace("ORVEL_TESTBED_CA", m_feedDir.filePath(QStringLiteral("cert.pem")).toUtf8());
}

QUrl ServiceFixture::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QString ServiceFixture::geolocationKey()
{
    return QString::fromLatin1(kTestGeolocationKey);
}

void ServiceFixture::reset()
{
    control("POST", QStringLiteral("reset"));
}

void ServiceFixture::overrideEndpoint(const QString& path, const EndpointOverride& override)
{
    QJsonObject body{{QStringLiteral("path"), path},
                     {QStringLiteral("delay_ms"), override.delayMs},
                     {QStringLiteral("close"), override.closeConnection},
                     {QStringLiteral("truncate"), override.truncate},
                     {QStringLiteral("times"), override.times}};
    if (override.status)
        body.insert(QStringLiteral("status"), *override.status);
    if (override.body)
        body.insert(QStringLiteral("body"), QString::fromUtf8(*override.body));
    if (!override.location.isEmpty())
        body.insert(QStringLiteral("location"), override.location);
    body.insert(QStringLiteral("pad"), double(override.pad));
    body.insert(QStringLiteral("chunked"), override.chunked);
    body.insert(QStringLiteral("pack"), override.pack);
    if (!override.encoding.isEmpty())
        body.insert(QStringLiteral("encoding"), override.encoding);
    control("POST", QStringLiteral("override"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void ServiceFixture::clearOverride(const QString& path)
{
    const QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("clear"), true}};
    control("POST", QStringLiteral("override"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

qint64 ServiceFixture::streamedBytes() const
{
    return qint64(QJsonDocument::fromJson(control("GET", QStringLiteral("streamed"))).object().value(QStringLiteral("bytes")).toDouble());
}

QList<RecordedRequest> ServiceFixture::requests(const QString& path) const
{
    QList<RecordedRequest> result;
    const QJsonArray list =
        QJsonDocument::fromJson(control("GET", QStringLiteral("requests"))).object().value(QStringLiteral("requests")).toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        RecordedRequest request{object.value(QStringLiteral("method")).toString(),
                                object.value(QStringLiteral("path")).toString(),
                                object.value(QStringLiteral("headers")).toObject(),
                                object.value(QStringLiteral("body")).toString().toUtf8()};
        if (path.isEmpty() || request.path == path)
            result.append(request);
    }
    return result;
}

void ServiceFixture::putAccount(const QJsonObject& record)
{
    control("POST", QStringLiteral("account"), QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QJsonObject ServiceFixture::account(const QString& username) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("username"), username);
    const QByteArray reply = control("GET", QStringLiteral("account?") + query.toString(QUrl::FullyEncoded));
    return QJsonDocument::fromJson(reply).object().value(QStringLiteral("account")).toObject();
}

QStringList ServiceFixture::problems() const
{
    if (!isRunning())
        return {QStringLiteral("the service is not running: ") + startError()};
    const QJsonObject reply = QJsonDocument::fromJson(control("GET", QStringLiteral("problems"))).object();
    if (!reply.contains(QStringLiteral("problems")))
        return {QStringLiteral("the service does not answer its control endpoint")};
    QStringList list;
    for (const QJsonValue& value : reply.value(QStringLiteral("problems")).toArray())
        list.append(value.toString());
    return list;
}

QString ServiceFixture::fixtureDir()
{
    return QStringLiteral(ORVEL_SERVICE_FIXTURE_DIR);
}

QJsonObject ServiceFixture::fixtureAccount(const QString& username)
{
    QFile file(QDir(fixtureDir()).filePath(QStringLiteral("accounts.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray accounts = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray();
    for (const QJsonValue& value : accounts) {
        if (value.toObject().value(QStringLiteral("username")).toString() == username)
            return value.toObject();
    }
    return {};
}

// The peer's exchange needs no event loop, so control calls never run the client's pending
// callbacks in the middle of a test step.
QByteArray ServiceFixture::control(const QByteArray& method, const QString& path, const QByteArray& body) const
{
    return m_peer.exchange(method, QStringLiteral("/__testbed/") + path, body);
}

} // namespace testbed
