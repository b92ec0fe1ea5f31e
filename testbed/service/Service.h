#pragma once

#include "AccountStore.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace testbed::service {

class Service;

// The credential form a call carries in its body ("username" and "password").
enum class Credential {
    None,  // no account credential
    Plain, // the account password as typed
    Hash,  // the salted hash of the password
};

// Whether a call carries the client version header; the client sends it on two calls only.
enum class VersionHeader { Absent, Required };

// What an endpoint answers.
struct Reply {
    int status = 200;
    QByteArray body;
    std::string contentType = "application/json";

    static Reply json(const QJsonObject& object, int status = 200);
    // {"status": "success"} with the given fields.
    static Reply success(QJsonObject fields = {}, int status = 200);
    // The refusal envelope: {"status": "error", "error": {"code", "description"}} plus extra top-level fields.
    static Reply refusal(const QString& code, const QString& description, int status = 200,
                         const QJsonObject& extra = {});
    static Reply wrongCredentials(int status = 200);
    // A refusal written in a fixture or by a test: {"code": text or number, "description", "http", "extra"}.
    static Reply scripted(const QJsonObject& refusal);
    static Reply raw(int status, const QByteArray& body, const std::string& contentType = "application/json");
};

// Outcome of the credential check the service runs before an endpoint that declares a credential.
enum class Auth { NotChecked, Ok, UnknownUser, WrongPassword };

// One request as an endpoint sees it. Handlers run one at a time, with the service's state locked.
struct Call {
    QString method;
    QString path;
    QJsonObject body;
    Auth auth = Auth::NotChecked;
    Account* account = nullptr;    // the account named by "username" (also when the password was wrong)
    Device* device = nullptr;      // the device login whose credential signed the call
    Service* service = nullptr;

    QString string(const QString& key) const { return body.value(key).toString(); }
};

using Handler = std::function<Reply(Call&)>;

struct Endpoint {
    QString method = QStringLiteral("POST");
    QString path;
    Credential credential = Credential::None;
    VersionHeader version = VersionHeader::Absent;
    Handler handler;
};

// A test's replacement of an endpoint's answer.
struct Override {
    std::optional<int> status;
    bool replacesBody = false;
    QByteArray body;
    int delayMs = 0;
    bool closeConnection = false; // drop the connection without any answer
    bool truncate = false;        // send the headers and half of the body, then drop the connection
    int times = -1;               // how many requests it answers; -1 until reset
    std::string location;         // the Location header, when not empty
    qint64 pad = 0;               // spaces after the body, at most maxPad
    bool chunked = false;         // sent in chunks with no length, as it is made
    bool pack = false;            // gzipped by the service (a bomb, with a large pad)
    std::string encoding;         // the Content-Encoding header, when not empty (packed or not)

    // A large padded reply is made as it goes out, never held whole; this bounds it all the same.
    static constexpr qint64 maxPad = qint64(1) << 30;
};

struct Options {
    QString fixtureDir;
    QString geolocationKey;
    bool demo = false;
    // When set, both server lists hold this many servers made at start instead of the fixtures'.
    int generatedServers = 0;
    // When set (the demo's feed), the network preferences name this update feed.
    QString updateFeedUrl;
};

// The stand-in of the service. Endpoints are registered per area (see endpoints/Endpoints.h);
// a request that matches no endpoint and no override is recorded as a problem, and so is a
// request that breaks the rules the real service enforces (headers, credential form).
class Service {
public:
    explicit Service(Options options);
    ~Service();

    void add(Endpoint endpoint);

    // Binds 127.0.0.1 on a free port and answers until stop().
    int bind();
    void run();
    void stop();

    // For handlers: the account fixture, fixture files and settings.
    AccountStore& accounts() { return *m_accounts; }
    QByteArray fixtureFile(const QString& name) const;
    QJsonObject fixtureObject(const QString& name) const;
    QString geolocationKey() const { return m_options.geolocationKey; }
    bool isDemo() const { return m_options.demo; }
    int generatedServers() const { return m_options.generatedServers; }
    QString updateFeedUrl() const { return m_options.updateFeedUrl; }
    // What an endpoint area keeps between calls, under the area's name; emptied by a reset.
    QJsonObject& state(const QString& area) { return m_areaState[area]; }
    // A broken rule: answered as the real service would, and reported at the test's teardown.
    void problem(const QString& text);

private:
    struct Recorded {
        QString method;
        QString path;
        QJsonObject headers;
        QByteArray body;
    };

    void dispatch(const httplib::Request& request, httplib::Response& response);
    bool control(const httplib::Request& request, httplib::Response& response);
    void sendShaped(httplib::Response& response, const Reply& reply, const Override& override);
    std::optional<Override> takeOverride(const QString& path);
    Reply answer(const Endpoint& endpoint, const QByteArray& body, bool runHandler);
    void checkHeaders(const Endpoint& endpoint, const httplib::Request& request);
    void checkCredential(const Endpoint& endpoint, Call& call);
    void reset();

    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<AccountStore> m_accounts;
    std::vector<Endpoint> m_endpoints;
    std::map<QString, Override> m_overrides;
    std::map<QString, QJsonObject> m_areaState;
    std::vector<Recorded> m_requests;
    QStringList m_problems;
    std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_streamed{0}; // bytes of the last chunked reply that went out
};

} // namespace testbed::service
