/*
 * Runs an HTTP service on the loopback address that answers a client under test and notes what it
 * sends wrong. Endpoints are added first, then bind picks the port and run blocks until stop. Each
 * request enters dispatch, which either hands it to control or records it, takes a pending
 * override, checks headers and credential and calls the endpoint's handler. That work happens
 * under m_mutex, while delays and the shaping of the answer come after it is released. Control
 * requests set overrides and accounts and read back the recorded requests and problems.
 */
#include "Service.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <zlib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace testbed::service {

namespace {

// Requests under this prefix go to control and are neither recorded nor checked, so a test's own
// calls do not mix with the client's.
const QString kControlPrefix = QStringLiteral("/__testbed/");

// The length is passed along, so a body with zero bytes in it survives the conversion; toStd does
// the same the other way.
QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Gives the port in host byte order, or -1 when the descriptor is not a socket, has no peer or is
// of another address family. No real port equals -1, so such descriptors cannot match in
// dropConnection.
int socketPort(int fd, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

// httplib gives handlers no socket, so a dropped connection is made by finding the accepted
// socket of this request among the process's descriptors and shutting it down.
void dropConnection(int localPort, int remotePort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        // Skips the standard streams, and also the "." and ".." entries, which atoi turns into 0.
        if (fd <= 2)
            continue;
        // The local port is shared by all connections to the service, so the remote port tells
        // them apart: with clients on 50001 and 50002, only one descriptor has the wanted pair.
        // The listening socket has no peer and fails the second test.
        if (socketPort(fd, false) == localPort && socketPort(fd, true) == remotePort) {
            // Shut down but not closed, because httplib still owns the descriptor and will close
            // it. Closing it here could let the number be reused before then.
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

void send(httplib::Response& response, const Reply& reply)
{
    response.status = reply.status;
    response.set_content(toStd(reply.body), reply.contentType);
}

// A gzip stream of the bytes; empty when zlib fails.
std::string gzipped(const QByteArray& bytes)
{
    z_stream stream {};
    // 15 window bits, plus 16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case size, so a single Z_FINISH call has room for the whole
    // stream. Any result but Z_STREAM_END empties the string, and the caller then sends the body
    // uncompressed.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

// The body followed by pad spaces, gzipped a piece at a time: a bomb's few kilobytes never stand
// for its size in memory. Empty when zlib fails.
std::string gzippedPadded(const QByteArray& bytes, qint64 pad)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    static const std::string spaces(64 * 1024, ' ');
    std::string out;
    char buffer[16 * 1024];
    // Feeds one piece and drains the output through the small buffer. A full buffer may mean more
    // is waiting, so the loop goes on; when finishing it runs until zlib reports the end of the
    // stream. Z_BUF_ERROR only says that no progress was possible and ends the loop normally,
    // which is why Z_STREAM_ERROR alone counts as failure.
    const auto pump = [&](const char* data, size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = uInt(size);
        int rc = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            rc = deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (rc == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0 || flush == Z_FINISH));
        return rc != Z_STREAM_ERROR;
    };
    bool ok = pump(bytes.constData(), size_t(bytes.size()), Z_NO_FLUSH);
    // Feeds the same block of spaces again and again: a pad of 150000 goes in as 65536, 65536 and
    // 18928 bytes.
    for (qint64 left = pad; ok && left > 0; left -= qint64(spaces.size()))
        ok = pump(spaces.data(), size_t(std::min<qint64>(left, qint64(spaces.size()))), Z_NO_FLUSH);
    // Writes what deflate still holds back and the gzip trailer, without which the stream would be
    // incomplete.
    ok = ok && pump(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return ok ? out : std::string();
}

// An endpoint's answer. httplib answers a client that accepts brotli, as Qt's does, in brotli at
// its slowest setting: over two seconds a megabyte, so a list of 50,000 servers took longer than the
// client waits. A large body goes out gzipped by the service itself, under a type httplib leaves
// alone, as quickly as the real service answers.
void send(const httplib::Request& request, httplib::Response& response, const Reply& reply)
{
    constexpr qsizetype compressFrom = 64 * 1024;
    const std::string accepted = request.get_header_value("Accept-Encoding");
    if (reply.body.size() >= compressFrom && accepted.find("gzip") != std::string::npos) {
        if (std::string body = gzipped(reply.body); !body.empty()) {
            response.status = reply.status;
            response.set_header("Content-Encoding", "gzip");
            response.set_content(std::move(body), reply.contentType + "; charset=utf-8");
            return;
        }
    }
    send(response, reply);
}

Reply controlReply(const QJsonObject& object)
{
    return Reply::json(object);
}

} // namespace

Reply Reply::json(const QJsonObject& object, int status)
{
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The "status" field inside the JSON is separate from the HTTP status in the parameter, and it
// replaces any "status" among the fields.
Reply Reply::success(QJsonObject fields, int status)
{
    fields.insert(QStringLiteral("status"), QStringLiteral("success"));
    return json(fields, status);
}

// A code that reads as an integer goes out as a JSON number and any other as a string: "404"
// becomes 404, while "E12" stays text. The status and error set here replace fields of the same
// name in extra.
Reply Reply::refusal(const QString& code, const QString& description, int status, const QJsonObject& extra)
{
    QJsonObject object = extra;
    bool numeric = false;
    const int number = code.toInt(&numeric);
    object.insert(QStringLiteral("status"), QStringLiteral("error"));
    object.insert(QStringLiteral("error"),
                  QJsonObject{{QStringLiteral("code"), numeric ? QJsonValue(number) : QJsonValue(code)},
                              {QStringLiteral("description"), description}});
    return json(object, status);
}

Reply Reply::wrongCredentials(int status)
{
    return refusal(QStringLiteral("1"), QStringLiteral("Wrong username or password"), status);
}

// Unlike refusal, this keeps the code in whatever JSON type the script gives it. A script without
// "http" is answered with status 200, so the error shows in the body alone.
Reply Reply::scripted(const QJsonObject& refusal)
{
    QJsonObject object = refusal.value(QStringLiteral("extra")).toObject();
    object.insert(QStringLiteral("status"), QStringLiteral("error"));
    object.insert(QStringLiteral("error"),
                  QJsonObject{{QStringLiteral("code"), refusal.value(QStringLiteral("code"))},
                              {QStringLiteral("description"), refusal.value(QStringLiteral("description"))}});
    return json(object, refusal.value(QStringLiteral("http")).toInt(200));
}

Reply Reply::raw(int status, const QByteArray& body, const std::string& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// Accounts are loaded before the server can take a request. The routes only lead to dispatch,
// which looks up endpoints per request, so add can follow construction.
Service::Service(Options options)
    : m_options(std::move(options))
    , m_server(std::make_unique<httplib::Server>())
{
    reset();
    // Every request goes through one dispatcher, whatever its method and path, so requests the
    // table does not know are answered and reported too.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);
    m_server->set_keep_alive_timeout(30);
}

// Defined here, where httplib::Server is a complete type, as its unique_ptr needs to delete it.
Service::~Service() = default;

// Takes no lock, while dispatch walks the same list, so endpoints must be added before run.
void Service::add(Endpoint endpoint)
{
    m_endpoints.push_back(std::move(endpoint));
}

// The system picks a free port, which is returned; a negative value means that binding failed. It
// must come before run, which listens on the socket bound here.
int Service::bind()
{
    return m_server->bind_to_any_port("127.0.0.1");
}

void Service::run()
{
    m_server->listen_after_bind();
}

// The flag is set first so that a delayed or streaming answer ends early. Otherwise the server
// would have to wait for those workers to finish.
void Service::stop()
{
    m_stopping = true;
    m_server->stop();
}

// A file that cannot be opened gives the same empty result as an empty one. fixtureObject in turn
// makes an empty object of it, as it does of text that is not a JSON object.
QByteArray Service::fixtureFile(const QString& name) const
{
    QFile file(QDir(m_options.fixtureDir).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonObject Service::fixtureObject(const QString& name) const
{
    return QJsonDocument::fromJson(fixtureFile(name)).object();
}

// Takes no lock; the checks that call it run inside dispatch's locked section.
void Service::problem(const QString& text)
{
    m_problems.append(text);
}

// Back to the fixture's state, including accounts changed through control; the endpoints stay. The
// old store is destroyed, so account pointers taken before are no longer valid. It does not lock,
// as control calls it with m_mutex held.
void Service::reset()
{
    m_accounts = std::make_unique<AccountStore>(
        fixtureObject(QStringLiteral("accounts.json")).value(QStringLiteral("accounts")).toArray(), m_options.demo);
    m_overrides.clear();
    m_areaState.clear();
    m_requests.clear();
    m_problems.clear();
    m_streamed = 0;
}

void Service::dispatch(const httplib::Request& request, httplib::Response& response)
{
    const QString method = QString::fromStdString(request.method);
    const QString path = QString::fromStdString(request.path);
    const QByteArray body = toBytes(request.body);

    if (path.startsWith(kControlPrefix)) {
        std::lock_guard lock(m_mutex);
        if (!control(request, response))
            send(response, Reply::refusal(QStringLiteral("404"), QStringLiteral("No such control"), 404));
        return;
    }

    std::optional<Override> override;
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        QJsonObject headers;
        // Names are lower-cased so that a test finds a header whatever its spelling. A header sent
        // twice keeps a single value, since the later insert replaces the earlier.
        for (const auto& [name, value] : request.headers)
            headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        m_requests.push_back({method, path, headers, body});

        // Taken before the endpoint is looked up, so a request with the wrong method or to an
        // unknown path also uses up one of the override's times.
        override = takeOverride(path);
        const Endpoint* endpoint = nullptr;
        bool pathKnown = false;
        // The loop does not stop at the first path match, because the same path may be listed
        // again with another method. pathKnown then separates a wrong method from an unknown path
        // in the report.
        for (const Endpoint& candidate : m_endpoints) {
            if (candidate.path != path)
                continue;
            pathKnown = true;
            if (candidate.method == method)
                endpoint = &candidate;
        }
        // An override is enough to answer a path that no endpoint serves, and such a request is
        // not reported as a problem.
        if (!endpoint && !override) {
            problem(pathKnown ? QStringLiteral("wrong method %1 for %2").arg(method, path)
                              : QStringLiteral("unexpected request %1 %2").arg(method, path));
            reply = Reply::refusal(QStringLiteral("404"), QStringLiteral("Not found"), 404);
        } else if (endpoint) {
            // The rules hold for overridden answers too: the test still sees what the client sent wrong.
            checkHeaders(*endpoint, request);
            // When the answer is replaced the handler does not run, so its effects on the
            // service's state do not happen either. An override that only delays or shapes the
            // answer still runs it.
            const bool replaced = override && (override->status || override->replacesBody);
            reply = answer(*endpoint, body, !replaced);
        }
        // A status alone gives an empty body, and a body alone gives status 200: {"status": 503}
        // answers 503 with nothing in it.
        if (override && (override->status || override->replacesBody)) {
            reply.status = override->status.value_or(200);
            reply.body = override->body;
        }
    }

    // The wait comes after the lock is released, so other requests are served meanwhile. It sleeps
    // in steps of 10 ms to notice a stop soon.
    if (override && override->delayMs > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(override->delayMs);
        while (!m_stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (override && override->closeConnection) {
        dropConnection(request.local_port, request.remote_port);
        // The handler still has to leave a response behind, but the socket is already shut down
        // and the client does not get it.
        response.status = 500;
        return;
    }
    if (override && override->truncate) {
        // httplib calls the provider after dispatch has returned, when reply is gone, so the
        // lambda shares ownership of a copy.
        auto payload = std::make_shared<std::string>(toStd(reply.body));
        response.status = reply.status;
        response.set_content_provider(payload->size(), reply.contentType,
                                      [payload](size_t offset, size_t, httplib::DataSink& sink) {
                                          // The full size is announced but half is written, and
                                          // returning false then breaks off the transfer: for a
                                          // 10-byte body the client is promised 10 bytes and gets
                                          // 5.
                                          if (offset == 0)
                                              sink.write(payload->data(), payload->size() / 2);
                                          return false;
                                      });
        return;
    }
    if (override && (override->chunked || override->pack || override->pad > 0 || !override->encoding.empty())) {
        sendShaped(response, reply, *override);
        return;
    }
    send(request, response, reply);
    // Added only to an answer sent the ordinary way; closed, truncated and shaped answers have
    // returned before this.
    if (override && !override->location.empty())
        response.set_header("Location", override->location);
}

// Under a type httplib leaves alone, so what goes out is exactly what the override shapes.
void Service::sendShaped(httplib::Response& response, const Reply& reply, const Override& override)
{
    response.status = reply.status;
    const std::string type = reply.contentType + "; charset=utf-8";
    // Only a label: nothing is encoded because of it. A test can thus mark a plain body as gzip,
    // or send a packed one without saying so.
    if (!override.encoding.empty())
        response.set_header("Content-Encoding", override.encoding);
    // Packing is decided first, so an override that also asks for chunks is sent packed in one
    // piece.
    if (override.pack) {
        response.set_content(gzippedPadded(reply.body, override.pad), type);
        return;
    }
    if (!override.chunked) {
        // Spaces after a JSON document are allowed, so a padded body still parses while its size
        // grows.
        response.set_content(toStd(reply.body) + std::string(size_t(override.pad), ' '), type);
        return;
    }
    // Starts again for each chunked answer, so the "streamed" control reports on the latest one.
    m_streamed = 0;
    const qint64 total = reply.body.size() + override.pad;
    auto body = std::make_shared<std::string>(toStd(reply.body));
    response.set_chunked_content_provider(type, [this, body, total](size_t offset, httplib::DataSink& sink) {
        static const std::string spaces(64 * 1024, ' ');
        if (qint64(offset) >= total || m_stopping) {
            sink.done();
            return true;
        }
        // The body goes first, then spaces until the total is reached. With a 100-byte body and a
        // pad of 100000, the calls send 100 bytes at offset 0, 65536 at offset 100 and 34464 at
        // offset 65636, and the one at 100100 ends the stream.
        const std::string& from = offset < body->size() ? *body : spaces;
        const size_t start = offset < body->size() ? offset : 0;
        const size_t length = size_t(std::min<qint64>(total - qint64(offset), qint64(from.size() - start)));
        // A failed write means the client has gone, and returning false ends the stream. Bytes are
        // counted after a successful write, so the count shows how far the answer got.
        if (!sink.write(from.data() + start, length))
            return false;
        m_streamed += qint64(length);
        return true;
    });
}

// Returns a copy, because the entry may be erased here. With times at 2 the first request leaves 1
// and the second removes the entry; zero or a negative value keeps it until it is cleared,
// replaced or reset. The caller holds m_mutex.
std::optional<Override> Service::takeOverride(const QString& path)
{
    const auto it = m_overrides.find(path);
    if (it == m_overrides.end())
        return std::nullopt;
    Override override = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        m_overrides.erase(it);
    return override;
}

Reply Service::answer(const Endpoint& endpoint, const QByteArray& body, bool runHandler)
{
    Call call;
    call.method = endpoint.method;
    call.path = endpoint.path;
    call.service = this;
    if (endpoint.method == QLatin1String("POST")) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            problem(QStringLiteral("%1: body is not a JSON object").arg(endpoint.path));
            return Reply::refusal(QStringLiteral("1"), QStringLiteral("Malformed request"), 400);
        }
        call.body = document.object();
    } else if (!body.isEmpty()) {
        problem(QStringLiteral("%1: %2 with a body").arg(endpoint.path, endpoint.method));
    }
    checkCredential(endpoint, call);
    return runHandler ? endpoint.handler(call) : Reply();
}

// Only reports: a request with wrong headers is answered as usual, and the test finds out from the
// problem list.
void Service::checkHeaders(const Endpoint& endpoint, const httplib::Request& request)
{
    // Accepts a product and version without blanks, one space and one group in parentheses, such
    // as "Orvel-macOS/1.0 (x)".
    static const QRegularExpression userAgent(QStringLiteral("^Orvel-macOS/\\S+ \\([^()]*\\)$"));
    const QString agent = QString::fromStdString(request.get_header_value("User-Agent"));
    if (!userAgent.match(agent).hasMatch())
        problem(QStringLiteral("%1: User-Agent \"%2\" is not the client's").arg(endpoint.path, agent));
    if (request.get_header_value("X-Orvel-Platform") != "macos")
        problem(QStringLiteral("%1: X-Orvel-Platform missing or wrong").arg(endpoint.path));
    if (request.has_header("X-Orvel-Channel") && request.get_header_value("X-Orvel-Channel") != "macos_direct")
        problem(QStringLiteral("%1: X-Orvel-Channel is not macos_direct").arg(endpoint.path));
    const bool hasVersion = request.has_header("X-Orvel-Version");
    // An empty version counts as missing where one is required, yet where none belongs the
    // header's mere presence is reported.
    if (endpoint.version == VersionHeader::Required && request.get_header_value("X-Orvel-Version").empty())
        problem(QStringLiteral("%1: X-Orvel-Version missing").arg(endpoint.path));
    if (endpoint.version == VersionHeader::Absent && hasVersion)
        problem(QStringLiteral("%1: X-Orvel-Version sent where it does not belong").arg(endpoint.path));
    // A search and not a comparison, so a type with a charset after it passes as well.
    if (endpoint.method == QLatin1String("POST")
        && request.get_header_value("Content-Type").find("application/json") == std::string::npos)
        problem(QStringLiteral("%1: body not marked as JSON").arg(endpoint.path));
}

// Leaves its verdict in call.auth, with the account and device beside it, and refuses nothing
// itself: the handler still runs and has to look at auth. For Credential::None auth keeps its
// initial value.
void Service::checkCredential(const Endpoint& endpoint, Call& call)
{
    if (endpoint.credential == Credential::None)
        return;
    const QJsonValue username = call.body.value(QStringLiteral("username"));
    const QJsonValue password = call.body.value(QStringLiteral("password"));
    if (!username.isString() || !password.isString()) {
        problem(QStringLiteral("%1: username or password missing").arg(endpoint.path));
        call.auth = Auth::UnknownUser;
        return;
    }
    // Points into the store, so it is good only while m_mutex is held; a reset would destroy the
    // account.
    call.account = m_accounts->find(username.toString());
    if (!call.account) {
        call.auth = Auth::UnknownUser;
        return;
    }
    const AccountStore::Match match = AccountStore::match(*call.account, password.toString(), &call.device);
    const AccountStore::Match wanted =
        endpoint.credential == Credential::Plain ? AccountStore::Match::Plain : AccountStore::Match::Hash;
    if (match == AccountStore::Match::None) {
        call.auth = Auth::WrongPassword;
    } else if (match != wanted) {
        // The right password in the wrong form is a client mistake, so it is reported and then
        // treated as a wrong password. The device is cleared so that the handler does not take it
        // for signed in.
        problem(QStringLiteral("%1: the password was sent %2 where the %3 is due")
                    .arg(endpoint.path, match == AccountStore::Match::Plain ? QStringLiteral("as typed")
                                                                             : QStringLiteral("hashed"),
                         wanted == AccountStore::Match::Plain ? QStringLiteral("password") : QStringLiteral("hash")));
        call.auth = Auth::WrongPassword;
        call.device = nullptr;
    } else {
        call.auth = Auth::Ok;
    }
}

// Runs with m_mutex held by dispatch. A body that is not a JSON object reads as an empty one. An
// unknown name or a wrong method returns false, which dispatch turns into a 404.
bool Service::control(const httplib::Request& request, httplib::Response& response)
{
    const QString name = QString::fromStdString(request.path).mid(kControlPrefix.size());
    const QJsonObject body = QJsonDocument::fromJson(toBytes(request.body)).object();
    if (name == QLatin1String("reset") && request.method == "POST") {
        reset();
        send(response, controlReply({}));
    } else if (name == QLatin1String("override") && request.method == "POST") {
        Override override;
        if (body.contains(QStringLiteral("status")))
            override.status = body.value(QStringLiteral("status")).toInt();
        // An empty string still counts as a replacement, which is how a test asks for an empty
        // body; leaving the field out keeps the endpoint's own answer.
        if (body.value(QStringLiteral("body")).isString()) {
            override.replacesBody = true;
            override.body = body.value(QStringLiteral("body")).toString().toUtf8();
        }
        override.delayMs = body.value(QStringLiteral("delay_ms")).toInt();
        override.closeConnection = body.value(QStringLiteral("close")).toBool();
        override.truncate = body.value(QStringLiteral("truncate")).toBool();
        override.times = body.value(QStringLiteral("times")).toInt(-1);
        override.location = body.value(QStringLiteral("location")).toString().toStdString();
        // JSON numbers are doubles, hence the conversion. A negative pad becomes 0 and a large one
        // is cut to maxPad.
        override.pad = std::clamp<qint64>(qint64(body.value(QStringLiteral("pad")).toDouble()), 0, Override::maxPad);
        override.chunked = body.value(QStringLiteral("chunked")).toBool();
        override.pack = body.value(QStringLiteral("pack")).toBool();
        override.encoding = body.value(QStringLiteral("encoding")).toString().toStdString();
        const QString path = body.value(QStringLiteral("path")).toString();
        if (body.value(QStringLiteral("clear")).toBool())
            m_overrides.erase(path);
        else
            m_overrides[path] = override;
        send(response, controlReply({}));
    } else if (name == QLatin1String("requests") && request.method == "GET") {
        QJsonArray list;
        for (const Recorded& recorded : m_requests) {
            list.append(QJsonObject{{QStringLiteral("method"), recorded.method},
                                    {QStringLiteral("path"), recorded.path},
                                    {QStringLiteral("headers"), recorded.headers},
                                    {QStringLiteral("body"), QString::fromUtf8(recorded.body)}});
        }
        send(response, controlReply({{QStringLiteral("requests"), list}}));
    } else if (name == QLatin1String("streamed") && request.method == "GET") {
        // Read with an atomic load, because the chunk provider adds to it without holding m_mutex.
        send(response, controlReply({{QStringLiteral("bytes"), double(m_streamed.load())}}));
    } else if (name == QLatin1String("problems") && request.method == "GET") {
        send(response, controlReply({{QStringLiteral("problems"), QJsonArray::fromStringList(m_problems)}}));
    } else if (name == QLatin1String("account") && request.method == "POST") {
        // The body becomes the whole record, so fields left out of it are lost rather than merged.
        m_accounts->put(body);
        send(response, controlReply({}));
    } else if (name == QLatin1String("account") && request.method == "GET") {
        // An unknown user name gives a null account with a normal status, so a test can tell it
        // from a control that does not exist.
        const Account* account = m_accounts->find(QString::fromStdString(request.get_param_value("username")));
        send(response, controlReply({{QStringLiteral("account"), account ? QJsonValue(account->toJson())
                                                                          : QJsonValue(QJsonValue::Null)}}));
    } else {
        return false;
    }
    return true;
}

} // namespace testbed::service
