// Start-up: from process start to the first painted main window, for Orvel and for a bare Qt
// Widgets window built by this same program (goal: Orvel within 1.5 times the bare window), and
// Orvel's resident memory once its window has painted (goal: under 80 MB).
//
// Each start is a fresh process (this executable run with --start=orvel or --start=bare), so
// neither side profits from the other's warmed-up libraries, fonts or caches. The child prints
// "<wall ms> <cpu ms> <rss kB>"; each benchmark iteration is one child, timed by what the child measured.
// Orvel runs in a home of its own made for this run: its first start there (the first launch on a
// machine, which writes the first-run settings) is reported apart; the measured starts are the
// usual ones that follow. The service address points at a closed loopback port and the update
// check is left out, so nothing leaves the machine.
#include "shell/Orvel_macOSApp.h"
#include "shell/MainWindow.h"

#include <support/TestHome.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {

const auto g_processStart = std::chrono::steady_clock::now();

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// CPU time of the process so far (user and system), in ms: unlike the wall time it hardly moves
// with the load of the machine.
double cpuMs()
{
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Both clocks start when this program's own code first runs, after the libraries are loaded.
const double g_cpuAtStart = cpuMs();

double elapsedMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_processStart).count();
}

// Quits the event loop at the first paint of the watched widget.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            wallMs = elapsedMs();
            cpuAtPaintMs = cpuMs() - g_cpuAtStart;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
    bool painted = false;
    double wallMs = 0;
    double cpuAtPaintMs = 0;
};

int runStart(const QString& which, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FirstPaint firstPaint;
    if (which == QLatin1String("bare")) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Bare"));
        window.setCentralWidget(new QWidget);
        window.resize(420, 680);
        window.centralWidget()->installEventFilter(&firstPaint);
        window.show();
        app.exec();
        std::printf("%.3f %.3f %lld\n", firstPaint.wallMs, firstPaint.cpuAtPaintMs, residentKilobytes());
        return firstPaint.painted ? 0 : 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    Orvel_macOSApp::Parts parts = Orvel_macOSApp::Parts::live();
    parts.startUpdater = nullptr;
    Orvel_macOSApp orvel(std::move(parts));
    orvel.mainWindow().centralWidget()->installEventFilter(&firstPaint);
    orvel.launch();
    app.exec();
    std::printf("%.3f %.3f %lld\n", firstPaint.wallMs, firstPaint.cpuAtPaintMs, residentKilobytes());
    return firstPaint.painted ? 0 : 1;
}

struct Sample {
    double ms;
    double cpuMs;
    double rssMB;
};
std::map<QString, std::vector<Sample>> g_samples;

std::optional<Sample> g_firstLaunch;

// One start in a child process; none when it did not paint.
std::optional<Sample> startOnce(const QString& which)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start=") + which});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (fields.size() != 3)
        return std::nullopt;
    return Sample {fields.at(0).toDouble(), fields.at(1).toDouble(), fields.at(2).toDouble() / 1024};
}

void BM_StartToFirstPaint(benchmark::State& state, const QString& which)
{
    if (which == QLatin1String("orvel") && !g_firstLaunch)
        g_firstLaunch = startOnce(which);
    for (auto _ : state) {
        const std::optional<Sample> sample = startOnce(which);
        if (!sample) {
            state.SkipWithError("the start did not paint its window");
            return;
        }
        g_samples[which].push_back(*sample);
        state.SetIterationTime(sample->ms / 1000);
        state.counters["cpu_ms"] = sample->cpuMs;
        state.counters["rss_MB"] = sample->rssMB;
    }
}
BENCHMARK_CAPTURE(BM_StartToFirstPaint, bare, QStringLiteral("bare"))
    ->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPaint, orvel, QStringLiteral("orvel"))
    ->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--start=")))
            return runStart(argument.mid(8), argc, argv);
    }
    QCoreApplication app(argc, argv);
    // The children run in this home (HOME and XDG_*), kept for the whole run and removed after it.
    testbed::TestHome home;
    qputenv("ORVEL_API_BASE_URL", "http://127.0.0.1:9");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto medianOf = [](const QString& which, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : g_samples[which])
            values.push_back(sample.*field);
        return median(values);
    };
    const double bare = medianOf(QStringLiteral("bare"), &Sample::ms);
    const double orvel = medianOf(QStringLiteral("orvel"), &Sample::ms);
    if (bare > 0 && orvel > 0) {
        std::printf("\nMedian start to first paint: Orvel %.1f ms, bare window %.1f ms, ratio %.2f (goal <= 1.5)\n",
                    orvel, bare, orvel / bare);
        const double bareCpu = medianOf(QStringLiteral("bare"), &Sample::cpuMs);
        const double orvelCpu = medianOf(QStringLiteral("orvel"), &Sample::cpuMs);
        std::printf("Median CPU time to first paint: Orvel %.1f ms, bare window %.1f ms, ratio %.2f\n", orvelCpu,
                    bareCpu, bareCpu > 0 ? orvelCpu / bareCpu : 0.0);
        if (g_firstLaunch)
            std::printf("First launch in a new home: %.1f ms, %.1f MB\n", g_firstLaunch->ms, g_firstLaunch->rssMB);
        std::printf("Median resident memory after start: Orvel %.1f MB (goal < 80), bare window %.1f MB\n",
                    medianOf(QStringLiteral("orvel"), &Sample::rssMB), medianOf(QStringLiteral("bare"), &Sample::rssMB));
    }
    return 0;
}
