// orvel-testbed-collector: records the batches the analytics client uploads, on 127.0.0.1.
//
//   --port-file PATH   write the chosen port there once the server listens
//
// Upload route: POST /batch with {"api_key": "...", "events": [{"event_type": ..., "insert_id": ...}, ...]}.
// Control routes for tests (see testbed/support/AnalyticsCollector.h):
//   GET  /control/batches    every accepted upload body, oldest first
//   GET  /control/attempts   {"attempts": N}: every upload, accepted or not
//   POST /control/fail       {"count": N, "status": S}: answer the next N uploads with S and record nothing
//   POST /control/reset      forget everything

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

// The request handlers share one instance, and httplib runs them on worker threads, so each
// handler takes the mutex before it touches a field. failStatus has meaning only while failCount
// is above zero.
struct State {
    std::mutex mutex;
    QJsonArray batches;
    int attempts = 0;
    int failCount = 0;
    int failStatus = 500;
};

void replyJson(httplib::Response& response, int status, const QJsonDocument& document)
{
    response.status = status;
    response.set_content(document.toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Checks an upload the way the service would: a key and well-formed events.
QString problemOf(const QJsonDocument& document)
{
    // Text that fails to parse gives a null document, so broken JSON ends here as well as a
    // top-level array.
    if (!document.isObject())
        return QStringLiteral("body is not a JSON object");
    const QJsonObject body = document.object();
    // toString() gives an empty string for a value that is absent or not a string, so a numeric
    // key counts as missing.
    if (body.value(QLatin1String("api_key")).toString().isEmpty())
        return QStringLiteral("missing api_key");
    if (!body.value(QLatin1String("events")).isArray())
        return QStringLiteral("missing events");
    // An empty events array passes, since the loop then has nothing to refuse.
    for (const QJsonValue& value : body.value(QLatin1String("events")).toArray()) {
        // An entry that is not an object becomes an empty one and fails the first test below. One
        // bad event refuses the whole batch.
        const QJsonObject event = value.toObject();
        if (event.value(QLatin1String("event_type")).toString().isEmpty()
            || event.value(QLatin1String("insert_id")).toString().isEmpty()
            || event.value(QLatin1String("device_id")).toString().isEmpty())
            return QStringLiteral("malformed event");
    }
    // A null string means no problem; the caller tests it with isEmpty().
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Writing to a connection the client has closed can raise SIGPIPE, whose default action would
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QString portFile;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype index = arguments.indexOf(QStringLiteral("--port-file"));
    if (index >= 0 && index + 1 < arguments.size())
        portFile = arguments.at(index + 1);

    // Declared before the server, so it is destroyed after the handlers that hold a reference to
    // it.
    State state;
    httplib::Server server;

    server.Post("/batch", [&state](const httplib::Request& request, httplib::Response& response) {
        // Held for the whole request, so a control route cannot see an upload that is counted but
        // not yet recorded or refused.
        std::lock_guard lock(state.mutex);
        ++state.attempts;
        // Scripted failures come before validation, so a malformed body uses one up too. With
        // count 2 and status 503, the next two uploads get 503 and the third is judged on its
        // content.
        if (state.failCount > 0) {
            --state.failCount;
            replyJson(response, state.failStatus, QJsonDocument(QJsonObject {{QStringLiteral("error"), QStringLiteral("scripted failure")}}));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        const QString problem = problemOf(document);
        if (!problem.isEmpty()) {
            replyJson(response, 400, QJsonDocument(QJsonObject {{QStringLiteral("error"), problem}}));
            return;
        }
        state.batches.append(document.object());
        const qsizetype count = document.object().value(QLatin1String("events")).toArray().size();
        replyJson(response, 200, QJsonDocument(QJsonObject {{QStringLiteral("code"), 200}, {QStringLiteral("events_ingested"), count}}));
    });
    server.Get("/control/batches", [&state](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        replyJson(response, 200, QJsonDocument(state.batches));
    });
    server.Get("/control/attempts", [&state](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        replyJson(response, 200, QJsonDocument(QJsonObject {{QStringLiteral("attempts"), state.attempts}}));
    });
    server.Post("/control/fail", [&state](const httplib::Request& request, httplib::Response& response) {
        // A body that does not parse becomes an empty object: count falls to 0, which cancels
        // pending failures, and status to 500.
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        std::lock_guard lock(state.mutex);
        state.failCount = body.value(QLatin1String("count")).toInt();
        state.failStatus = body.value(QLatin1String("status")).toInt(500);
        replyJson(response, 200, QJsonDocument(QJsonObject {}));
    });
    server.Post("/control/reset", [&state](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(state.mutex);
        state.batches = QJsonArray();
        state.attempts = 0;
        // failStatus can stay as it is, because /control/fail sets it together with the count.
        state.failCount = 0;
        replyJson(response, 200, QJsonDocument(QJsonObject {}));
    });

    // The system picks a free port. The socket already listens after this call, so a client that
    // connects before listen_after_bind() waits in the backlog.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "orvel-testbed-collector: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (!portFile.isEmpty()) {
        // QSaveFile writes a temporary file and renames it on commit, so a test polling for the
        // path does not read a half-written port.
        QSaveFile file(portFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(port)) < 0 || !file.commit()) {
            std::fprintf(stderr, "orvel-testbed-collector: cannot write the port file\n");
            return 1;
        }
    }
    // Blocks here serving requests; no handler stops the server.
    server.listen_after_bind();
    return 0;
}
