// Idle cost: the real Orvel program sitting signed out and disconnected, against a bare Qt Widgets
// window (bare_window); and signed in, with the main screen's globe on screen, disconnected and
// connected. Goals: visible and nothing happening, under 0.5% of one core; the main screen with the
// globe under 0.8% disconnected and 1.5% connected; unmapped or closed into the tray, no wake-ups at all.
//
// Each run starts the programs in a private Xvfb with a stand-in tray (this process owns the tray
// selection, so Orvel keeps running when its window is closed) and a private session bus, in a home
// made for this run, with the testbed's service stand-in answering (an unreachable service would
// measure the catalogue's retries instead of the idle app). After a settling time it samples
// every thread of the process (/proc/PID/task/*: time on a CPU, voluntary and involuntary context
// switches) over a fixed window in each state: the window shown; the window unmapped (as a desktop
// does with a window on another workspace); the window closed into the tray. Medians and the spread
// (min-max) over the runs are printed, with the threads that woke in the last run.
//
// The signed-out window plays the intro stories, which move on every frame. Beside it, the bare
// window of the same size presenting frames of the stories' area and rate, each a prepared
// picture copied in (bare_window --frames), is the floor: what showing those frames costs at all.
//
// Signed in, the fixture's demo account (its message feed answering "nothing new") is in the
// keychain (a Secret Service of the run's own on the private bus) and in the settings, as a
// sign-in leaves them, and What's New seen on an earlier start, as a returning user starts; the app
// starts on the main screen with the globe, whose cord lives (it breathes while disconnected, pulses
// while connected). The connection goes up through the command-line verbs to the testbed's tunnel
// provider; connected, the window is then unmapped and closed into the tray in turn. Before and
// after each signed-in sample the window's pixels, read back from the X server, must show the main
// screen's globe and shield with nothing over them, or the run fails (the picture it saw is saved
// in the working folder as bench_idle-<phase>.png).
//
// Options: --runs=N (default 3), --seconds=S (the sampling window, default 10), --settle=S (default 3),
// --program=PATH (another build of Orvel's program to measure, for a before-and-after), --signed-out
// (the signed-out runs only: a copy of the program elsewhere finds no tunnel provider to connect to).
#include <settings/EnvironmentController.h>
#include <settings/KeyChainController.h>
#include <support/PrivateSessionBus.h>
#include <support/ProviderFixture.h>
#include <support/SecretServiceDaemon.h>
#include <support/ServiceFixture.h>
#include <support/TestHome.h>

#include <support/XvfbServer.h>

#include "messages/WhatsNewAnnouncement.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Starts a program quietly; descriptors not marked close-on-exec are passed on.
pid_t spawn(const QList<QByteArray>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        QThread::msleep(50);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Every thread's counters at one moment.
struct ThreadCounters {
    QByteArray name;
    qint64 cpuNs = 0;
    qint64 voluntary = 0;
    qint64 involuntary = 0;
};
using Snapshot = QMap<QString, ThreadCounters>; // by thread id

Snapshot snapshot(pid_t pid)
{
    Snapshot threads;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadCounters counters;
        QFile schedstat(task + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile status(task + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!schedstat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        counters.cpuNs = schedstat.readAll().split(' ').value(0).toLongLong();
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            if (line.startsWith("Name:"))
                counters.name = value;
            else if (line.startsWith("voluntary_ctxt_switches:"))
                counters.voluntary = value.toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                counters.involuntary = value.toLongLong();
        }
        threads.insert(tid, counters);
    }
    return threads;
}

struct Idle {
    double cpuPercent = 0;  // of one core
    double wakeups = 0;     // voluntary context switches a second, all threads
    double preempted = 0;   // involuntary ones a second
    QMap<QByteArray, double> wakeupsByThread;
};

Idle measure(pid_t pid, std::chrono::seconds window)
{
    const Snapshot before = snapshot(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const Snapshot after = snapshot(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Idle idle;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadCounters was = before.value(it.key());
        const double wakeups = double(it->voluntary - was.voluntary) / seconds;
        idle.cpuPercent += double(it->cpuNs - was.cpuNs) / 1e9 / seconds * 100;
        idle.wakeups += wakeups;
        idle.preempted += double(it->involuntary - was.involuntary) / seconds;
        if (wakeups > 0)
            idle.wakeupsByThread[it->name] += wakeups;
    }
    return idle;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// A private X server with a stand-in tray: owning the tray selection is what tells Qt a tray exists.
class Display {
public:
    bool start(QString* error)
    {
        if (!m_server.start(error))
            return false;
        m_connection = xcb_connect(m_server.name().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            *error = QStringLiteral("no connection to Xvfb");
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_window_t tray = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, tray, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, tray, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return true;
    }

    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    void hostPrograms() const { m_server.hostPrograms(); }

    // The mapped top-level window of the process with the given title.
    std::optional<xcb_window_t> findWindow(pid_t pid, const QByteArray& title)
    {
        std::optional<xcb_window_t> found;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            if (property(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL) == QByteArray(reinterpret_cast<const char*>(&pid), 4)
                && property(children[i], atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY) == title && isMapped(children[i]))
                found = children[i];
        }
        std::free(tree);
        return found;
    }

    std::optional<xcb_window_t> waitForWindow(pid_t pid, const QByteArray& title)
    {
        std::optional<xcb_window_t> found;
        waitFor([&] { return (found = findWindow(pid, title)).has_value(); });
        return found;
    }

    QSize size(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
        std::free(geometry);
        return size;
    }

    bool isMapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return mapped;
    }

    void unmap(xcb_window_t window)
    {
        xcb_unmap_window(m_connection, window);
        xcb_flush(m_connection);
    }

    void map(xcb_window_t window)
    {
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // The window's picture as the screen shows it, read from the root window so that any window
    // over it (a sheet, an alert) shows too. Xvfb's depth 24 comes as 32-bit pixels.
    QImage picture(xcb_window_t window)
    {
        const QSize size = this->size(window);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        if (!at || size.isEmpty()) {
            std::free(at);
            return {};
        }
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, at->dst_x, at->dst_y, uint16_t(size.width()),
                          uint16_t(size.height()), ~0u),
            nullptr);
        std::free(at);
        QImage out;
        if (image && xcb_get_image_data_length(image) == size.width() * size.height() * 4)
            out = QImage(xcb_get_image_data(image), size.width(), size.height(), QImage::Format_RGB32).copy();
        std::free(image);
        return out;
    }

    // What a window manager sends when the user closes the window.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    XvfbServer m_server;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

int failed(const char* what, pid_t pid)
{
    std::fprintf(stderr, "%s\n", what);
    stop(pid);
    return 1;
}

// Runs one of the command-line verbs against the running app; true when it answers done.
bool verb(const char* name)
{
    return QProcess::execute(QStringLiteral(ORVEL_CLI_PROGRAM), {QString::fromLatin1(name)}) == 0;
}

// The part of the signed-out window the stories repaint on each frame (StoriesScreen::sceneArea
// under the first stories' captions), the page being the window's bottom 400 x 700.
QRect storyFrameArea(const QSize& window)
{
    return QRect(24, 35, 352, 410).translated(0, window.height() - 700);
}

// Whether the window's picture is the signed-in main screen with its globe and nothing over it
// (MainScreen::frames for the page, the window's bottom 400 x 700): the shield's dark glyph on its
// light centre, and the lit sphere brighter than the glow just outside its rim round the upper half
// (box means, so that a land dot or pin on a probe does not decide). What's New, a sheet or an
// alert there shows neither. Read from the X server, it costs the app nothing.
bool showsMainScreen(const QImage& picture)
{
    if (picture.isNull() || picture.width() != 400 || picture.height() < 700)
        return false;
    const QPoint page(0, picture.height() - 700);
    const QPoint shield = page + QPoint(200, 381);
    const auto glyph = [](QRgb c) { return qBlue(c) > qRed(c) + 50 && qGray(c) < 150; };
    for (const QPoint at : {QPoint(-10, -16), QPoint(10, -16), QPoint(-10, 4), QPoint(10, 4), QPoint(0, 19)}) {
        if (!glyph(picture.pixel(shield + at)))
            return false;
    }
    for (const QPoint at : {QPoint(-40, 0), QPoint(40, 0)}) {
        if (qGray(picture.pixel(shield + at)) < 220)
            return false;
    }
    const auto redMean = [&](QPointF centre) {
        const QPoint c = centre.toPoint();
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx)
                sum += qRed(picture.pixel(c + QPoint(dx, dy)));
        }
        return sum / 25;
    };
    const QPointF globe = QPointF(page) + QPointF(200, 140);
    constexpr double radius = 106;
    int probes = 0, lit = 0;
    for (int degrees = 0; degrees <= 180; degrees += 15, ++probes) {
        const double a = degrees * std::numbers::pi / 180;
        const QPointF towards(std::cos(a), -std::sin(a));
        if (redMean(globe + towards * (radius - 12)) >= redMean(globe + towards * (radius + 9)) + 10)
            ++lit;
    }
    return lit * 3 >= probes * 2;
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

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::chrono::seconds window = 10s, settle = 3s;
    QByteArray program = ORVEL_PROGRAM;
    bool signedOutOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--runs="))
            runs = std::max(1, argument.mid(7).toInt());
        else if (argument.startsWith("--seconds="))
            window = std::chrono::seconds(std::max(1, argument.mid(10).toInt()));
        else if (argument.startsWith("--settle="))
            settle = std::chrono::seconds(std::max(0, argument.mid(9).toInt()));
        else if (argument.startsWith("--program="))
            program = argument.mid(10);
        else if (argument == "--signed-out")
            signedOutOnly = true;
    }
    QCoreApplication app(argc, argv);
    testbed::TestHome home;
    testbed::PrivateSessionBus bus;
    Display display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "No display for the idle runs: %s\n", qPrintable(error));
        return 1;
    }
    display.hostPrograms();
    testbed::ServiceFixture service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "No service stand-in: %s\n", qPrintable(service.startError()));
        return 1;
    }

    testbed::SecretServiceDaemon keyring(bus);
    testbed::ProviderFixture provider;
    if (!keyring.isRunning() || !provider.start()) {
        std::fprintf(stderr, "No keyring or tunnel provider for the signed-in runs: %s%s\n", qPrintable(keyring.startError()),
                     qPrintable(provider.startError()));
        return 1;
    }
    // The settings live in a folder of the run's own that this process and the app both use.
    qputenv("ORVEL_DEFAULTS_DIR", QFile::encodeName(home.path() + QStringLiteral("/defaults")));
    QCoreApplication::setApplicationName(QStringLiteral("Orvel"));
    const QJsonObject demo = testbed::ServiceFixture::fixtureAccount(QStringLiteral("demo@orvel.test"));
    // The message feed has nothing new: the feed's launch celebration would count down over the
    // globe at full frame rate for its first seconds, which is not the idle screen.
    service.overrideEndpoint(QStringLiteral("/messages/v1/"), testbed::EndpointOverride::reply(304, {}));
    const QString user = demo.value(QStringLiteral("username")).toString();
    // Signed in as a sign-in leaves it, or signed out again.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A returning user's start: What's New was seen on an earlier one.
    defaults.set(WhatsNewAnnouncement::seenKey, true);
    const auto signIn = [&](bool in) {
        const QString key(EnvironmentController::userNameKey);
        if (in)
            defaults.set(key, user);
        else
            defaults.remove(key);
        const bool stored = KeyChainController::setPassword(
            in ? std::optional(demo.value(QStringLiteral("password")).toString()) : std::nullopt, user);
        return stored && defaults.flush();
    };

    struct Series {
        const char* name;
        std::vector<Idle> samples;
    };
    Series bareShown {"bare window, shown", {}}, bareFrames {"bare window, story frames", {}}, shown {"Orvel, shown", {}}, unmapped {"Orvel, unmapped", {}},
        tray {"Orvel, closed into the tray", {}}, globe {"Orvel, globe, disconnected", {}},
        globeConnected {"Orvel, globe, connected", {}}, connectedUnmapped {"Orvel, connected, unmapped", {}},
        connectedTray {"Orvel, connected, in the tray", {}};
    // The window unmapped (as a desktop does with a window on another workspace), shown again, then
    // closed into the tray; false when the program quit or kept its window.
    const auto measureHidden = [&](pid_t pid, xcb_window_t shownWindow, Series& unmappedSeries, Series& traySeries) {
        display.unmap(shownWindow);
        std::this_thread::sleep_for(settle);
        unmappedSeries.samples.push_back(measure(pid, window));
        display.map(shownWindow);
        waitFor([&] { return display.isMapped(shownWindow); });
        std::this_thread::sleep_for(1s);
        display.close(shownWindow);
        if (!waitFor([&] { return !display.isMapped(shownWindow); }, 10s) || ::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(settle);
        traySeries.samples.push_back(measure(pid, window));
        return true;
    };
    // The page the globe phases name; what was seen instead is kept for a look.
    const auto onMainScreen = [&](xcb_window_t shownWindow, const char* phase) {
        const QImage picture = display.picture(shownWindow);
        if (showsMainScreen(picture))
            return true;
        const QString file = QStringLiteral("bench_idle-%1.png").arg(QLatin1String(phase));
        picture.save(file);
        std::fprintf(stderr, "Not the main screen alone (%s): what the window showed is in %s\n", phase,
                     qPrintable(QDir::current().absoluteFilePath(file)));
        return false;
    };
    for (int run = 0; run < runs; ++run) {
        const pid_t bare = spawn({BARE_WINDOW_PROGRAM});
        if (!display.waitForWindow(bare, "Bare"))
            return failed("The bare window did not show", bare);
        std::this_thread::sleep_for(settle);
        bareShown.samples.push_back(measure(bare, window));
        stop(bare);

        const pid_t orvel = spawn({program});
        const std::optional<xcb_window_t> main = display.waitForWindow(orvel, "Orvel");
        if (!main)
            return failed("Orvel's window did not show", orvel);
        std::this_thread::sleep_for(settle);
        shown.samples.push_back(measure(orvel, window));

        const QSize orvelSize = display.size(*main);
        if (!measureHidden(orvel, *main, unmapped, tray))
            return failed("Orvel did not close its window into the tray", orvel);
        stop(orvel);

        // The floor under the stories: a bare window of Orvel's size presenting frames of the
        // stories' size and rate, each one prepared picture copied into the same area.
        const QRect area = storyFrameArea(orvelSize);
        const pid_t frames = spawn({BARE_WINDOW_PROGRAM, QStringLiteral("--size=%1x%2").arg(orvelSize.width()).arg(orvelSize.height()).toLatin1(),
                                    QStringLiteral("--frames=%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()).toLatin1()});
        if (!display.waitForWindow(frames, "Bare"))
            return failed("The bare window did not show", frames);
        std::this_thread::sleep_for(settle);
        bareFrames.samples.push_back(measure(frames, window));
        stop(frames);
        if (signedOutOnly)
            continue;

        // Signed in: the main screen with the globe, then connected.
        if (!signIn(true))
            return failed("Could not write the signed-in settings", -1);
        const pid_t in = spawn({program});
        const std::optional<xcb_window_t> signedIn = display.waitForWindow(in, "Orvel");
        if (!signedIn)
            return failed("Orvel's signed-in window did not show", in);
        std::this_thread::sleep_for(settle);
        if (!onMainScreen(*signedIn, "globe-disconnected"))
            return failed("Orvel's signed-in window does not show the main screen alone", in);
        globe.samples.push_back(measure(in, window));
        if (!onMainScreen(*signedIn, "globe-disconnected-after"))
            return failed("Something covered the main screen while it was measured", in);
        if (!verb("connect") || !waitFor([] { return verb("status"); }))
            return failed("Orvel did not connect", in);
        std::this_thread::sleep_for(settle);
        if (!onMainScreen(*signedIn, "globe-connected"))
            return failed("Orvel's connected window does not show the main screen alone", in);
        globeConnected.samples.push_back(measure(in, window));
        if (!onMainScreen(*signedIn, "globe-connected-after"))
            return failed("Something covered the main screen while it was measured", in);

        // Connected with the window out of sight: traffic and state go on, nothing is drawn.
        if (!measureHidden(in, *signedIn, connectedUnmapped, connectedTray))
            return failed("Orvel did not close its signed-in window into the tray", in);
        verb("disconnect");
        stop(in);
        if (!signIn(false))
            return failed("Could not sign out again", -1);
    }

    std::printf("Idle over %lld s windows, %d runs (Xvfb; signed out and disconnected unless named); median [min - max]\n",
                qint64(window.count()), runs);
    std::printf("%-30s %-28s %-28s %s\n", "", "CPU, % of one core", "wake-ups/s", "preempted/s");
    for (const Series* series : {&bareShown, &bareFrames, &shown, &unmapped, &tray, &globe, &globeConnected, &connectedUnmapped, &connectedTray}) {
        if (series->samples.empty())
            continue;
        std::vector<double> cpu, wakeups, preempted;
        for (const Idle& idle : series->samples) {
            cpu.push_back(idle.cpuPercent);
            wakeups.push_back(idle.wakeups);
            preempted.push_back(idle.preempted);
        }
        const Spread c = spreadOf(cpu), w = spreadOf(wakeups), p = spreadOf(preempted);
        std::printf("%-30s %6.2f [%6.2f - %6.2f]     %6.1f [%6.1f - %6.1f]     %6.1f\n", series->name, c.median, c.min,
                    c.max, w.median, w.min, w.max, p.median);
        QByteArray threads;
        const Idle& last = series->samples.back();
        for (auto it = last.wakeupsByThread.begin(); it != last.wakeupsByThread.end(); ++it)
            threads += "  " + it.key() + " " + QByteArray::number(it.value(), 'f', 1) + "/s";
        if (!threads.isEmpty())
            std::printf("%-30s waking threads, last run:%s\n", "", threads.constData());
    }
    std::printf("Goals: shown < 0.5%% of one core; main screen, disconnected < 0.8%%, connected < 1.5%%; unmapped and in "
                "the tray no wake-ups.\n");
    return 0;
}
