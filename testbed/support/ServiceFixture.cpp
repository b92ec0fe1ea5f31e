#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <csignal>
#include <sys/prctl.h>

namespace testbed {

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kControlTimeoutMs = 5000;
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

ServiceFixture::ServiceFixture()
{
    m_savedBaseUrl = qgetenv("ORVEL_API_BASE_URL");
    m_savedGeolocationKey = qgetenv("ORVEL_GEOLOCATION_ACCESS_KEY");
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The service must not outlive a test that crashed.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral(ORVEL_TESTBED_BIN_DIR "/service/orvel-testbed-service"),
                    {QStringLiteral("--port-file"), portFile, QStringLiteral("--fixtures"), fixtureDir(),
                     QStringLiteral("--geolocation-key"), geolocationKey()});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start the service: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            m_port = quint16(file.readAll().trimmed().toUInt());
            if (m_port > 0)
                break;
        }
        QThread::msleep(20);
    }
    if (m_port == 0) {
        m_error = QStringLiteral("the service did not report its port");
        return;
    }
    qputenv("ORVEL_API_BASE_URL", baseUrl().toString().toUtf8());
    qputenv("ORVEL_GEOLOCATION_ACCESS_KEY", geolocationKey().toUtf8());
}

ServiceFixture::~ServiceFixture()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("ORVEL_API_BASE_URL", m_savedBaseUrl);
    restore("ORVEL_GEOLOCATION_ACCESS_KEY", m_savedGeolocationKey);
}

QUrl ServiceFixture::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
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
    control("POST", QStringLiteral("override"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void ServiceFixture::clearOverride(const QString& path)
{
    const QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("clear"), true}};
    control("POST", QStringLiteral("override"), QJsonDocument(body).toJson(QJsonDocument::Compact));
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
        return {QStringLiteral("the service is not running: ") + m_error};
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

// A blocking HTTP/1.1 exchange that needs no event loop, so control calls never run the
// client's pending callbacks in the middle of a test step.
QByteArray ServiceFixture::control(const QByteArray& method, const QString& path, const QByteArray& body) const
{
    if (!isRunning())
        return {};
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kControlTimeoutMs))
        return {};
    const QByteArray request = method + " /__testbed/" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    socket.write(request);
    QByteArray reply;
    const QDeadlineTimer deadline(kControlTimeoutMs);
    while (!deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    return split < 0 ? QByteArray() : reply.mid(split + 4);
}

} // namespace testbed
