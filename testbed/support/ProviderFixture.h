#pragma once

#include "Patience.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testbed {

// Starts the simulated tunnel provider (orvel-testbed-provider) as a real process that listens on
// its socket under the current XDG_RUNTIME_DIR (use a TestHome first), for the life of the object.
//
// Typical use: ProviderFixture provider; QVERIFY2(provider.start(), provider.startError()); ...
// A test scripts a fault by starting it with a Script; restart() starts it again with another.
class ProviderFixture {
public:
    struct Script {
        // none, fail-start, drop-after-connect, silent-start, silent-messages, malformed-replies,
        // huge-counters, die-mid-connect
        QString fault = QStringLiteral("none");
        int faultCount = -1; // how many starts the fault applies to; -1: all
        int handshakeMs = 20;
        int dropAfterMs = 50;
        QString failDomain;  // empty: the provider's default (authentication failed)
        qint64 failCode = 0; // used with failDomain
        QString postQuantumFallback; // a fallback reason's raw value, or empty
    };

    static constexpr char defaultBundleIdentifier[] = "com.quenlo.orvel.direct.tunnel";
    static constexpr char defaultSuite[] = "KQ7R2ZX4WT.com.quenlo.orvel.direct";

    explicit ProviderFixture(QString bundleIdentifier = QString::fromLatin1(defaultBundleIdentifier),
                             QString suite = QString::fromLatin1(defaultSuite));
    ~ProviderFixture();
    ProviderFixture(const ProviderFixture&) = delete;
    ProviderFixture& operator=(const ProviderFixture&) = delete;

    // Starts the provider and waits until it listens; false with startError() otherwise.
    bool start() { return start(Script()); }
    bool start(const Script& script);
    bool restart(const Script& script);
    // Terminates the provider and waits for it.
    void stop();
    bool isRunning() const;
    // Whether the process ended on its own (a scripted death) with this exit code.
    bool waitForExit(int msecs = kPatienceMs);
    int exitCode() const;

    QString startError() const { return m_error; }
    QString socketPath() const { return m_socketPath; }
    QString bundleIdentifier() const { return m_bundleIdentifier; }
    // Everything the provider wrote to its standard output and error so far.
    QByteArray output();

    static QString executable();

private:
    QString m_bundleIdentifier;
    QString m_suite;
    QProcess m_process;
    QString m_error;
    QString m_socketPath;
    QByteArray m_output;
};

} // namespace testbed
