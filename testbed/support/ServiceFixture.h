#pragma once

#include "PeerProcess.h"
#include "ScopedEnv.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace testbed {

// One request the service received, as the client sent it.
struct RecordedRequest {
    QString method;
    QString path;
    QJsonObject headers; // lower-case names
    QByteArray body;

    QJsonObject json() const;
    QString header(const QString& name) const { return headers.value(name.toLower()).toString(); }
};

// A test's replacement of one endpoint's answer. Fields left unset keep the endpoint's own answer:
// a delay alone delays the real answer.
struct EndpointOverride {
    std::optional<int> status;
    std::optional<QByteArray> body;
    int delayMs = 0;
    bool closeConnection = false; // no answer at all: the connection is dropped
    bool truncate = false;        // headers and half the body, then the connection is dropped
    int times = -1;               // answers this many requests, then the endpoint answers again; -1: until reset
    QString location;             // sent as the Location header when not empty
    qint64 pad = 0;               // spaces after the body (up to 1 GiB, made as they go out)
    bool chunked = false;         // sent in chunks with no length
    bool pack = false;            // gzipped by the service: with a large pad, a bomb of a few kilobytes
    QString encoding;             // the Content-Encoding header when not empty, over a packed body or not

    static EndpointOverride reply(int status, const QByteArray& body);
    // An empty answer with the status that points to another address.
    static EndpointOverride redirect(int status, const QUrl& to);
    static EndpointOverride json(int status, const QJsonObject& body);
    static EndpointOverride closed();
    static EndpointOverride delayed(int ms);
};

// Starts the service stand-in (orvel-testbed-service) on a free loopback port for the life of the
// object and points the client at it: ORVEL_API_BASE_URL and ORVEL_GEOLOCATION_ACCESS_KEY are set
// in this process's environment and restored afterwards.
//
// Typical use: one fixture per test class; reset() in init(); TESTBED_VERIFY_SERVICE_CLEAN in
// cleanup(), which fails the test when the service saw a request it does not know or one that
// broke its rules (headers, credential form). The accounts are those of
// testbed/service/fixtures/accounts.json; fixtureAccount() reads one of them.
class ServiceFixture {
public:
    // Demo mode serves what scripts/run shows a person (see orvel-testbed-service --demo), with
    // its update feed, whose certificate ORVEL_TESTBED_CA names in this process.
    enum class Mode { tests, demo };

    // generatedServers: when set, both server lists hold that many servers made by the service at
    // start (orvel-testbed-service --servers).
    explicit ServiceFixture(Mode mode = Mode::tests, int generatedServers = 0);
    ServiceFixture(const ServiceFixture&) = delete;
    ServiceFixture& operator=(const ServiceFixture&) = delete;

    bool isRunning() const { return m_peer.isRunning(); }
    QString startError() const { return m_peer.startError(); }
    QUrl baseUrl() const;
    quint16 port() const { return m_peer.port(); }
    // The access key the service expects of geolocation requests (set in the environment).
    static QString geolocationKey();

    // Back to the fixture's accounts; no overrides, no recorded requests, no problems.
    void reset();
    void overrideEndpoint(const QString& path, const EndpointOverride& override);
    void clearOverride(const QString& path);
    // Recorded requests, oldest first; only those of one path when a path is given.
    QList<RecordedRequest> requests(const QString& path = {}) const;
    // Adds an account record or replaces the one with the same user name.
    void putAccount(const QJsonObject& record);
    // The account's record and what the service learnt (devices, two-factor tokens); empty when absent.
    QJsonObject account(const QString& username) const;
    // How many bytes of the last chunked answer went out before it ended or the client went.
    qint64 streamedBytes() const;
    // Unexpected requests and broken rules seen since the last reset.
    QStringList problems() const;

    static QString fixtureDir();
    static QJsonObject fixtureAccount(const QString& username);

private:
    QByteArray control(const QByteArray& method, const QString& path, const QByteArray& body = {}) const;

    QTemporaryDir m_feedDir; // the demo's update feed keeps its certificate here
    PeerProcess m_peer;
    // Restored before the peer ends.
    std::optional<ScopedEnv> m_baseUrlEnv;
    std::optional<ScopedEnv> m_geolocationKeyEnv;
    std::optional<ScopedEnv> m_feedCaEnv;
};

} // namespace testbed

// In a test's cleanup(): fails the test when the service saw something it should not have.
#define TESTBED_VERIFY_SERVICE_CLEAN(fixture)                                                     \
    do {                                                                                          \
        const QStringList testbedProblems = (fixture).problems();                                 \
        QVERIFY2(testbedProblems.isEmpty(),                                                       \
                 qPrintable(QStringLiteral("service: ") + testbedProblems.join(QStringLiteral("; ")))); \
    } while (false)
