// orvel-testbed-provider: the simulated packet-tunnel provider (see SimulatedProvider.h).
#include "SimulatedProvider.h"

#include "connection/TunnelProviderOverride.h"
#include "core/Diagnostics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

// Options are read into a ProviderScript before anything listens, so a bad value ends the run
// without a socket. The exit code is 2 for an unknown fault or fallback reason, 1 when listening
// fails, and otherwise the event loop's own result.
int main(int argc, char** argv)
{
    // A stop (SIGTERM, Ctrl+C) quits the event loop, so the listener removes its socket and lock on
    // the way out. Blocked before Qt starts any thread, so every thread leaves them to the signalfd.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    applyDebugSwitch();
    QCoreApplication app(argc, argv);
    if (stopFd >= 0) {
        // The notifier needs the application object, so it is made after it. The descriptor is
        // watched once exec runs: a stop that arrives during option parsing stays pending and ends
        // the loop as soon as it starts. The signal is not read out, since the first activation
        // already quits.
        auto* stop = new QSocketNotifier(stopFd, QSocketNotifier::Read, &app);
        QObject::connect(stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    } else {
        // With no descriptor to report them, signals left blocked would have no effect and a plain
        // SIGTERM could not end the process. Unblocking brings back their default action, at the
        // price of the orderly exit.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated packet-tunnel provider for tests and demos"));
    parser.addHelpOption();
    const QCommandLineOption bundle(QStringLiteral("bundle-id"), QStringLiteral("Provider bundle identifier."),
                                    QStringLiteral("id"), QStringLiteral("com.quenlo.orvel.direct.tunnel"));
    const QCommandLineOption suite(QStringLiteral("suite"), QStringLiteral("Shared settings suite."),
                                   QStringLiteral("name"), QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("none, fail-start, drop-after-connect, silent-start, silent-messages, "
                                                  "malformed-replies, huge-counters, die-mid-connect."),
                                   QStringLiteral("fault"), QStringLiteral("none"));
    const QCommandLineOption faultCount(QStringLiteral("fault-count"), QStringLiteral("Starts the fault applies to (-1: all)."),
                                        QStringLiteral("n"), QStringLiteral("-1"));
    const QCommandLineOption handshake(QStringLiteral("handshake-ms"), QStringLiteral("Handshake time."),
                                       QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption dropAfter(QStringLiteral("drop-after-ms"), QStringLiteral("Time until a scripted drop."),
                                       QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption failDomain(QStringLiteral("fail-domain"), QStringLiteral("Error domain of fail-start."),
                                        QStringLiteral("domain"));
    const QCommandLineOption failCode(QStringLiteral("fail-code"), QStringLiteral("Error code of fail-start."),
                                      QStringLiteral("code"));
    const QCommandLineOption pqFallback(QStringLiteral("pq-fallback"),
                                        QStringLiteral("Report a post-quantum fallback with this reason."),
                                        QStringLiteral("reason"));
    parser.addOptions({bundle, suite, fault, faultCount, handshake, dropAfter, failDomain, failCode, pqFallback});
    // Exits by itself on --help or an unknown option, so the code below sees a parsed command
    // line.
    parser.process(app);

    ProviderScript script;
    const auto named = ProviderScript::faultNamed(parser.value(fault));
    if (!named) {
        std::fprintf(stderr, "unknown fault\n");
        return 2;
    }
    script.fault = *named;
    script.faultCount = parser.value(faultCount).toInt();
    script.handshakeMs = parser.value(handshake).toInt();
    script.dropAfterMs = parser.value(dropAfter).toInt();
    // Domain and code replace the script's own defaults one by one, each only when its option is
    // given.
    if (parser.isSet(failDomain))
        script.failError.domain = parser.value(failDomain);
    if (parser.isSet(failCode))
        script.failError.code = parser.value(failCode).toLongLong();
    // A reason that does not parse leaves the optional empty, the same as no fallback at all, so
    // it is refused here instead of running a different script than the one asked for.
    if (parser.isSet(pqFallback)) {
        script.postQuantumFallback = fromRawValue<PostQuantumFallbackReason>(parser.value(pqFallback));
        if (!script.postQuantumFallback) {
            std::fprintf(stderr, "unknown post-quantum fallback reason\n");
            return 2;
        }
    }
    // Set before the provider is constructed, so the chosen suite is in place by the time it
    // starts listening.
    TunnelProviderOverride::defaultsSuiteName = parser.value(suite);

    SimulatedProvider provider(script);
    QString error;
    if (!provider.listen(parser.value(bundle), &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    // The fixture waits for this line.
    std::printf("ready %s\n", qPrintable(provider.socketPath()));
    // Standard output into a pipe is buffered in full. Without the flush the line would sit in the
    // buffer while exec blocks, and the waiting fixture would see nothing.
    std::fflush(stdout);
    return app.exec();
}
