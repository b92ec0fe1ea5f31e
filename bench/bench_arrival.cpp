// A large server list arriving: the real Orvel program started signed in against the testbed's
// service stand-in, whose lists hold --servers=N generated servers (default 50,000), in a private
// Xvfb. Goal: from the first turn of the event loop to 25 s later, no pause of the GUI thread over
// 16 ms, with the stored list kept from the previous start and with it deleted; the resident memory
// at the end is reported beside it. A start with a small list (--small=N, default 200) is measured
// the same way, with the time to the first painted frame of both (goal: the large start within
// 10 ms of the small one).
//
// The app measures itself (EventLoopLagProbe, ORVEL_LAG_PROBE_SECONDS; FirstPaintProbe): a fine
// timer on its GUI thread notes each pause, and it prints them before it quits. The service, a
// Secret Service with the user's password and the settings naming the user live in a home made for
// this run. The machine may be shared: medians and the spread (min-max) over --runs=N (default 3)
// starts of each kind are printed. --program=PATH measures another build of Orvel's program.
#include <settings/EnvironmentController.h>
#include <settings/KeyChainController.h>
#include <support/PrivateSessionBus.h>
#include <support/SecretServiceDaemon.h>
#include <support/ServiceFixture.h>
#include <support/TestHome.h>

#include <support/XvfbServer.h>

#include "catalogue/ServerManager.h"
#include "messages/WhatsNewAnnouncement.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <ctime>

namespace {

struct Start {
    double longestMs = 0;  // the longest pause of the GUI thread
    int pauses = 0;        // pauses over 16 ms
    double residentMB = 0; // at the end
    double peakMB = 0;
    QList<QByteArray> pauseLines;
};

double monotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

QByteArray runProgram(const QByteArray& program, const QStringList& environment, int timeoutMs, double* startedMs = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    if (startedMs)
        *startedMs = monotonicMs();
    process.start(QString::fromLocal8Bit(program), {});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

std::optional<Start> lagRun(const QByteArray& program)
{
    const QByteArray output = runProgram(program, {QStringLiteral("ORVEL_LAG_PROBE_SECONDS=25")}, 90000);
    std::optional<Start> start;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() == 6 && f.at(0) == "lag")
            start = Start {f.at(2).toDouble(), f.at(3).toInt(), f.at(4).toDouble() / 1024, f.at(5).toDouble() / 1024, {}};
        else if (start && f.size() == 3 && f.at(0) == "pause")
            start->pauseLines << line.trimmed();
    }
    return start;
}

std::optional<double> firstPaintRun(const QByteArray& program)
{
    double started = 0;
    const QByteArray output = runProgram(program, {QStringLiteral("ORVEL_EXIT_AT_FIRST_PAINT=1")}, 60000, &started);
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() == 5 && f.at(0) == "first-paint")
            return f.at(1).toDouble() / 1e6 - started;
    }
    return std::nullopt;
}

struct Spread {
    double median, min, max;
};

Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void printSpread(const char* what, const char* unit, const std::vector<double>& values)
{
    const Spread s = spreadOf(values);
    std::printf("  %-40s %9.1f %-3s [%8.1f - %8.1f]\n", what, s.median, unit, s.min, s.max);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    int servers = 50000;
    int small = 200;
    QByteArray program = ORVEL_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--runs="))
            runs = std::max(1, argument.mid(7).toInt());
        else if (argument.startsWith("--servers="))
            servers = argument.mid(10).toInt();
        else if (argument.startsWith("--small="))
            small = argument.mid(8).toInt();
        else if (argument.startsWith("--program="))
            program = argument.mid(10);
    }
    QCoreApplication app(argc, argv);
    testbed::TestHome home;
    testbed::PrivateSessionBus bus;
    XvfbServer display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "No display: %s\n", qPrintable(error));
        return 1;
    }
    display.hostPrograms();
    testbed::SecretServiceDaemon keyring(bus);
    if (!keyring.isRunning()) {
        std::fprintf(stderr, "No Secret Service: %s\n", qPrintable(keyring.startError()));
        return 1;
    }
    qputenv("ORVEL_DEFAULTS_DIR", QFile::encodeName(home.path() + QStringLiteral("/defaults")));
    QCoreApplication::setApplicationName(QStringLiteral("Orvel"));
    const QJsonObject account = testbed::ServiceFixture::fixtureAccount(QStringLiteral("alice@example.com"));
    const QString user = account.value(QStringLiteral("username")).toString();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const auto signIn = [&] {
        defaults.set(QString(EnvironmentController::userNameKey), user);
        // A returning user's start: What's New, seen on an earlier one, does not cover the first.
        defaults.set(WhatsNewAnnouncement::seenKey, true);
        return KeyChainController::setPassword(account.value(QStringLiteral("password")).toString(), user) && defaults.flush();
    };
    const QString cacheDirectory = ServerManager::persistentCacheDirectory();
    // Everything the app keeps there goes with the list.
    const auto deleteCache = [&] {
        for (const QString& name : QDir(cacheDirectory).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(cacheDirectory + name);
    };

    std::printf("Signed-in starts in Xvfb, %d of each kind, program %s; median [min - max]\n", runs, program.constData());
    for (const int size : {small, servers}) {
        testbed::ServiceFixture service(testbed::ServiceFixture::Mode::tests, size);
        if (!service.isRunning()) {
            std::fprintf(stderr, "No service stand-in: %s\n", qPrintable(service.startError()));
            return 1;
        }
        service.overrideEndpoint(QStringLiteral("/messages/v1/"), testbed::EndpointOverride::reply(304, {}));
        deleteCache();
        // The first start stores the list for the starts that keep it.
        if (!signIn() || !lagRun(program)) {
            std::fprintf(stderr, "The first start with %d servers did not report\n", size);
            return 1;
        }
        std::vector<double> kept, deleted, keptPauses, deletedPauses, resident, paint;
        QList<QByteArray> worst;
        for (int run = 0; run < runs; ++run) {
            for (const bool keeps : {true, false}) {
                if (!keeps)
                    deleteCache();
                const std::optional<Start> start = signIn() ? lagRun(program) : std::nullopt;
                if (!start) {
                    std::fprintf(stderr, "A start with %d servers did not report\n", size);
                    return 1;
                }
                (keeps ? kept : deleted).push_back(start->longestMs);
                (keeps ? keptPauses : deletedPauses).push_back(start->pauses);
                resident.push_back(start->residentMB);
                worst << start->pauseLines;
            }
            const std::optional<double> painted = signIn() ? firstPaintRun(program) : std::nullopt;
            if (!painted) {
                std::fprintf(stderr, "A start with %d servers did not report a first paint\n", size);
                return 1;
            }
            paint.push_back(*painted);
        }
        std::printf("%d servers\n", size);
        printSpread("longest GUI pause, list kept (< 16)", "ms", kept);
        printSpread("pauses over 16 ms, list kept", "", keptPauses);
        printSpread("longest GUI pause, list deleted (< 16)", "ms", deleted);
        printSpread("pauses over 16 ms, list deleted", "", deletedPauses);
        printSpread("resident after 25 s", "MB", resident);
        printSpread("start to first frame, list kept", "ms", paint);
        for (const QByteArray& line : std::as_const(worst))
            std::printf("    %s\n", line.constData());
        deleteCache();
    }
    return 0;
}
