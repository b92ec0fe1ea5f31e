// Start-up: whole processes, from exec to the first painted main window, Orvel's own program against
// a bare Qt Widgets window (bare_window: the same build flags, linked with Qt Widgets alone). Goal:
// Orvel within 2 times the bare window.
//
// Each start is a fresh process (posix_spawn, so the large bench process is not copied); with
// ORVEL_EXIT_AT_FIRST_PAINT set it reports the monotonic time of its first flushed frame, its CPU
// time, resident memory and mapped shared libraries, then quits. The two programs take turns, so
// both see the same load of the machine; medians and the spread (min-max) are printed.
// Both run in one home made for this run with a private session bus and a Secret Service on it, as
// on a desktop; Orvel's service address is an https one on a closed loopback port, so the requests
// of a start go out as they would (TLS set up for them) and are refused. Orvel starts both signed
// out (the stories) and signed in (the main screen), the latter from settings of its own that name
// a user whose password is in the keychain. Orvel's first start in that home (the first launch on a
// machine, which writes the first-run settings) is reported apart.
//
// Each program runs laid out as scripts/run and a package lay it out: a copy in a folder of its own
// with the modules it loads beside it and the tunnel provider under plugins/, where the app finds
// the provider it takes its profile marker from. The layout is made once, so only the first start
// finds a provider it has not seen (the first launch, reported apart).
//
// Options: --runs=N (starts per program, default 15); --baseline=PROGRAM, another build of Orvel's
// program taking its turns with the others, for a before-and-after in one run; --cached=N,M,...
// also starts signed out with a server cache of each size (goal: 50,000 within 10 ms CPU of 200). QT_QPA_PLATFORM is
// passed on; unset, the children draw offscreen.
#include <settings/EnvironmentController.h>
#include <settings/KeyChainController.h>
#include <support/PrivateSessionBus.h>
#include <support/SecretServiceDaemon.h>
#include <support/TestHome.h>

#include "catalogue/ServerManager.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Sample {
    double wallMs;   // exec to first painted frame
    double cpuMs;    // CPU time of the process until then
    double rssMB;    // resident memory at that moment
    double libs;     // shared libraries mapped
    double peakMB;   // largest resident size over the whole life of the process
    QSet<QByteArray> libraryPaths;
};

qint64 monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One start of the program, with extra environment entries ("NAME=value"); none when it did not
// report a first paint.
std::optional<Sample> startOnce(const char* program, const QList<QByteArray>& extraEnvironment = {})
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    for (const QByteArray& entry : extraEnvironment)
        environment.push_back(const_cast<char*>(entry.constData()));
    environment.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const qint64 started = monotonicNs();
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::optional<Sample> sample;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() == 5 && f.at(0) == "first-paint") {
            sample = Sample {double(f.at(1).toLongLong() - started) / 1e6, f.at(2).toDouble(), f.at(3).toDouble() / 1024,
                             f.at(4).toDouble(), double(usage.ru_maxrss) / 1024, {}};
        } else if (sample && f.size() == 2 && f.at(0) == "library") {
            sample->libraryPaths.insert(f.at(1));
        }
    }
    return sample;
}

// A copy of the program in its own folder under root, as installed: the modules beside it (copied
// from the program's folder) and the tunnel provider in plugins/. The copy's path; empty on failure.
QByteArray installedCopy(const QString& program, const QString& root)
{
    const QFileInfo source(program);
    const QString folder = root + QLatin1Char('/') + source.fileName() + QStringLiteral("-%1").arg(qHash(program));
    if (!QDir().mkpath(folder + QStringLiteral("/plugins")))
        return {};
    const QString copy = folder + QLatin1Char('/') + source.fileName();
    bool copied = QFile::copy(program, copy)
        && QFile::copy(QStringLiteral(ORVEL_PROVIDER_PROGRAM), folder + QStringLiteral("/plugins/com.quenlo.orvel.direct.tunnel"));
    for (const QFileInfo& module : QDir(source.absolutePath()).entryInfoList({QStringLiteral("*.so")}, QDir::Files))
        copied = copied && QFile::copy(module.filePath(), folder + QLatin1Char('/') + module.fileName());
    return copied ? QFile::encodeName(copy) : QByteArray();
}

struct Spread {
    double median, min, max;
};

Spread spreadOf(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> v;
    for (const Sample& s : samples)
        v.push_back(s.*field);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void printRow(const char* what, const char* unit, const std::vector<Sample>& orvel, const std::vector<Sample>& bare,
              double Sample::*field)
{
    const Spread o = spreadOf(orvel, field), b = spreadOf(bare, field);
    std::printf("%-28s %8.1f %-3s [%6.1f - %6.1f]   %8.1f %-3s [%6.1f - %6.1f]   %5.2fx\n", what, o.median, unit, o.min,
                o.max, b.median, unit, b.min, b.max, b.median > 0 ? o.median / b.median : 0.0);
}

// Signed-out starts over server caches of the given sizes, in turns; the requests of a start are
// refused, so each finds its cache as it was written.
bool cachedStarts(const std::vector<std::pair<const char*, const char*>>& programs, const std::vector<int>& sizes, int runs,
                  const std::vector<Sample>& bare)
{
    const QString cacheDirectory = ServerManager::persistentCacheDirectory();
    std::vector<std::vector<Sample>> samples(sizes.size() * programs.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < samples.size(); ++i) {
            const int size = sizes[i % sizes.size()];
            const char* program = programs[i / sizes.size()].second;
            QList<ServerDescriptor> servers;
            for (int n = 0; n < size; ++n) {
                const QString place = QStringLiteral("Place %1").arg(n, 5, 10, QLatin1Char('0'));
                servers << ServerDescriptor(place, QStringLiteral("s%1.bench.test").arg(n), QStringLiteral("https://flags.test/m/Austria.png"),
                                            QStringLiteral("vpn.bench.test"), n == 0, QStringLiteral("key%1").arg(n));
            }
            if (cacheDirectory.isEmpty() || !ServerManager::writeCache(cacheDirectory + ServerManager::cacheFileName, servers, std::nullopt)) {
                std::fprintf(stderr, "Could not write the server cache\n");
                return false;
            }
            const std::optional<Sample> sample = startOnce(program);
            if (!sample) {
                std::fprintf(stderr, "%s did not report a first paint with %d cached servers\n", program, size);
                return false;
            }
            samples[i].push_back(*sample);
        }
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % sizes.size() == 0)
            std::printf("%-28s %-33s %-33s %s\n", "Signed out, cached servers", programs[i / sizes.size()].first,
                        "bare Qt Widgets window", "ratio");
        const QByteArray size = QByteArray::number(sizes[i % sizes.size()]);
        printRow((size + " servers, CPU time").constData(), "ms", samples[i], bare, &Sample::cpuMs);
        printRow((size + " servers, wall time").constData(), "ms", samples[i], bare, &Sample::wallMs);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    QByteArray baseline;
    std::vector<int> cachedSizes;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--runs="))
            runs = std::max(1, argument.mid(7).toInt());
        else if (argument.startsWith("--baseline="))
            baseline = argument.mid(11);
        else if (argument.startsWith("--cached=")) {
            for (const QByteArray& size : argument.mid(9).split(','))
                cachedSizes.push_back(size.toInt());
        }
    }
    QCoreApplication app(argc, argv);
    testbed::TestHome home;
    testbed::PrivateSessionBus bus;
    if (!bus.isRunning())
        std::fprintf(stderr, "No session bus for the children: %s\n", qPrintable(bus.startError()));
    testbed::SecretServiceDaemon keyring(bus);
    if (!keyring.isRunning())
        std::fprintf(stderr, "No Secret Service: signed-in starts sign out before their first frame (%s)\n",
                     qPrintable(keyring.startError()));
    qputenv("ORVEL_API_BASE_URL", "https://127.0.0.1:9");
    qputenv("ORVEL_EXIT_AT_FIRST_PAINT", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Settings of their own for the signed-in starts, naming the user as a sign-in leaves them, and
    // the user's password in the keychain (without it a start finds the session lost and signs out
    // as the window becomes active, before its first frame). The name is written again before every
    // signed-in start, in case one signed out all the same.
    const QByteArray signedInDefaults = QFile::encodeName(home.path() + QStringLiteral("/signed-in-defaults"));
    qputenv("ORVEL_DEFAULTS_DIR", signedInDefaults);
    QCoreApplication::setApplicationName(QStringLiteral("Orvel"));
    platform::UserDefaults& benchDefaults = platform::UserDefaults::standard();
    qunsetenv("ORVEL_DEFAULTS_DIR");
    const QString user = QStringLiteral("bench@orvel.test");
    if (keyring.isRunning() && !KeyChainController::setPassword(QStringLiteral("bench-password"), user))
        std::fprintf(stderr, "Could not keep the password in the keychain\n");
    const auto signIn = [&benchDefaults, user] {
        const QString key(EnvironmentController::userNameKey);
        benchDefaults.remove(key);
        benchDefaults.set(key, user);
        return benchDefaults.flush();
    };
    const QList<QByteArray> signedIn {QByteArray("ORVEL_DEFAULTS_DIR=") + signedInDefaults};

    const QString installed = home.path() + QStringLiteral("/installed");
    const QByteArray program = installedCopy(QStringLiteral(ORVEL_PROGRAM), installed);
    const QByteArray baselineProgram = baseline.isEmpty() ? QByteArray() : installedCopy(QString::fromLocal8Bit(baseline), installed);
    if (program.isEmpty() || (!baseline.isEmpty() && baselineProgram.isEmpty())) {
        std::fprintf(stderr, "Could not lay out the installed programs in %s\n", qPrintable(installed));
        return 1;
    }

    const std::optional<Sample> firstLaunch = startOnce(program.constData());
    if (!firstLaunch || !signIn() || !startOnce(program.constData(), signedIn)
        || (!baseline.isEmpty() && !startOnce(baselineProgram.constData()))) {
        std::fprintf(stderr, "Orvel did not report a first paint\n");
        return 1;
    }
    std::vector<Sample> orvel, orvelIn, bare, before, beforeIn;
    struct Series {
        const char* program;
        QList<QByteArray> environment;
        std::vector<Sample>* samples;
    };
    std::vector<Series> series {{BARE_WINDOW_PROGRAM, {}, &bare}, {program.constData(), signedIn, &orvelIn}, {program.constData(), {}, &orvel}};
    if (!baseline.isEmpty()) {
        series.push_back({baselineProgram.constData(), signedIn, &beforeIn});
        series.push_back({baselineProgram.constData(), {}, &before});
    }
    for (int run = 0; run < runs; ++run) {
        for (const Series& s : series) {
            if (!s.environment.isEmpty() && !signIn()) {
                std::fprintf(stderr, "Could not write the signed-in settings\n");
                return 1;
            }
            const std::optional<Sample> sample = startOnce(s.program, s.environment);
            if (!sample) {
                std::fprintf(stderr, "%s did not report a first paint\n", s.program);
                return 1;
            }
            s.samples->push_back(*sample);
        }
    }

    std::printf("Start to first painted window, %d starts each (QT_QPA_PLATFORM=%s); median [min - max]\n", runs,
                qgetenv("QT_QPA_PLATFORM").constData());
    std::vector<std::pair<const char*, std::vector<Sample>*>> tables {{"Orvel signed in (main screen)", &orvelIn},
                                                                        {"Orvel signed out", &orvel}};
    if (!baseline.isEmpty())
        tables.insert(tables.end(), {{"baseline signed in", &beforeIn}, {"baseline signed out", &before}});
    for (auto [title, samples] : tables) {
        std::printf("%-28s %-33s %-33s %s\n", "", title, "bare Qt Widgets window", "ratio");
        printRow("wall time (goal <= 2x)", "ms", *samples, bare, &Sample::wallMs);
        printRow("CPU time", "ms", *samples, bare, &Sample::cpuMs);
        printRow("resident at paint (< 80 MB)", "MB", *samples, bare, &Sample::rssMB);
        printRow("peak resident memory", "MB", *samples, bare, &Sample::peakMB);
        printRow("shared libraries mapped", "", *samples, bare, &Sample::libs);
    }
    std::printf("First launch in a new home: %.1f ms, %.1f MB\n", firstLaunch->wallMs, firstLaunch->rssMB);
    std::vector<std::pair<const char*, const char*>> cachedPrograms {{"Orvel", program.constData()}};
    if (!baseline.isEmpty())
        cachedPrograms.push_back({"baseline", baselineProgram.constData()});
    if (!cachedSizes.empty() && !cachedStarts(cachedPrograms, cachedSizes, runs, bare))
        return 1;
    for (auto [title, samples] : {std::pair {"signed in", &orvelIn}, std::pair {"signed out", &orvel}}) {
        QList<QByteArray> extra = (samples->back().libraryPaths - bare.back().libraryPaths).values();
        std::sort(extra.begin(), extra.end());
        std::printf("Libraries Orvel %s maps at first paint beyond the bare window's (%lld):\n", title, qint64(extra.size()));
        for (const QByteArray& library : extra)
            std::printf("  %s\n", library.constData());
    }
    return 0;
}
