#include "Keychain.h"

#include "Clock.h"
#include "MainThread.h"
#include "secretservice/SecretServiceBackend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

namespace platform {

using secretservice::SecretServiceBackend;
using secretservice::SecretServiceCall;

namespace {

// The service is asked on a thread of its own, one call after the other.
constexpr auto kServiceTimeout = secretservice::answerTimeout;
// How often a waiting caller looks whether the call waits on the user.
constexpr std::chrono::milliseconds kWaitStep {500};
// How long a cancelled call may take to end before its thread is given up on.
constexpr std::chrono::milliseconds kCancelGrace {2'000};

// The module, touched on the keychain's thread only.
bool g_moduleTried = false;
SecretServiceBackend* g_backend = nullptr;

// The module beside the program (never from a folder named at build time, which need not belong
// to the user running it), loaded at the first call that needs it; null without one.
SecretServiceBackend* backend()
{
    if (!g_moduleTried) {
        g_moduleTried = true;
        QLibrary module(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(secretservice::moduleName));
        if (const auto entry = reinterpret_cast<secretservice::BackendEntry>(module.resolve(secretservice::entryPoint)))
            g_backend = entry();
        else
            qCWarning(lcKeychain, "No Secret Service module (%s): secrets cannot be kept beyond this run", qPrintable(module.errorString()));
    }
    return g_backend;
}

// Without a session bus GLib would try to autolaunch one: no bus is asked then.
bool sessionBusExists()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !address.isEmpty() || (!runtime.isEmpty() && QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/bus")));
}

// Whether any Secret Service runs or can be started on the session bus, asked of the bus itself.
bool secretServiceOnBus()
{
    if (!sessionBusExists())
        return false;
    // libsecret would only complain loudly before failing.
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString secretsName = QStringLiteral("org.freedesktop.secrets");
    return bus && (bus->isServiceRegistered(secretsName).value() || bus->activatableServiceNames().value().contains(secretsName));
}

// One call handed to the keychain's thread and its answer. Kept alive by both sides, so a caller
// that stopped waiting leaves the late answer nowhere.
struct Job {
    std::function<qint32(SecretServiceCall&)> work;
    SecretServiceCall call;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool timedOut = false;
    qint32 status = KeychainStatus::notAvailable;
    // The waits on the shared clock, and whether the app was told the call waits; GUI thread only.
    QObject* timers = nullptr;
    bool reportedWaiting = false;
};

// The keychain's thread: runs jobs in order, sleeping while there are none. It lives as long as
// the process, like libsecret's connection it holds.
class KeychainThread {
public:
    KeychainThread()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void post(std::shared_ptr<Job> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }
    // The jobs not started yet, taken away (to another thread).
    std::deque<std::shared_ptr<Job>> takePending()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_jobs, {});
    }

private:
    void run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            const qint32 status = job->work(job->call);
            {
                std::lock_guard lock(job->mutex);
                job->done = true;
                job->status = status;
            }
            job->changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::thread m_thread;
};

std::mutex g_threadMutex;
KeychainThread* g_thread = nullptr;

KeychainThread& keychainThread()
{
    std::lock_guard lock(g_threadMutex);
    if (!g_thread)
        g_thread = new KeychainThread;
    return *g_thread;
}

// A call that stays stuck in libsecret after it was cancelled (it has been seen to) would hold
// every later call up for good: its thread is left to it, and a fresh
// one, with a fresh connection, takes the jobs still waiting.
void replaceStuckThread(KeychainThread* stuck)
{
    std::lock_guard lock(g_threadMutex);
    if (g_thread != stuck)
        return;
    qCWarning(lcKeychain, "A cancelled Secret Service call does not end: later calls go to a new connection");
    g_thread = new KeychainThread;
    auto fresh = std::make_shared<Job>();
    fresh->work = [](SecretServiceCall&) {
        if (g_backend)
            g_backend->reconnect();
        return KeychainStatus::success;
    };
    g_thread->post(std::move(fresh));
    for (std::shared_ptr<Job>& waiting : stuck->takePending())
        g_thread->post(std::move(waiting));
}

// Set once the user declined or left an unlock prompt: no call puts one up again until allowed.
std::atomic<bool> g_unlockDeclined {false};

void giveUp(Job& job)
{
    {
        std::lock_guard lock(job.mutex);
        job.timedOut = true;
    }
    job.changed.notify_all();
}

// The job's timeouts on the shared clock, run by the GUI thread (where a test's fake clock moves):
// the answer time, which does not run out while an unlock prompt is up, and the moment after which
// the app says that it waits.
void startTimers(const std::shared_ptr<Job>& job)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [job] {
        // Owned by the application: a call still in flight when it ends (its stop never runs)
        // takes its waits, and the job they hold, along with it.
        auto* timers = new QObject(QCoreApplication::instance());
        job->timers = timers;
        Clock& clock = Clock::shared();
        clock.schedule(secretservice::waitNoticeDelay, timers, [job] {
            job->reportedWaiting = true;
            Keychain::reportWaiting(true);
        });
        clock.schedule(kServiceTimeout, timers, [job] {
            if (!job->call.isWaitingOnUser())
                giveUp(*job);
        });
    }, Qt::QueuedConnection);
}

void stopTimers(const std::shared_ptr<Job>& job)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [job] {
        delete std::exchange(job->timers, nullptr);
        if (job->reportedWaiting)
            Keychain::reportWaiting(false);
    }, Qt::QueuedConnection);
}

// Waits blocking this thread until the job is done or its time is out, on the shared clock and,
// should the GUI thread not run its events, on the real one. The time does not run while the call
// waits on the user: an unlock prompt ends only with the user's answer or with the service (the
// module watches it). False when the call did not answer.
bool waitForJob(const std::shared_ptr<Job>& job)
{
    startTimers(job);
    std::unique_lock lock(job->mutex);
    const auto over = [&] { return job->done || job->timedOut; };
    auto deadline = std::chrono::steady_clock::now() + kServiceTimeout;
    while (!over()) {
        const auto now = std::chrono::steady_clock::now();
        if (job->call.isWaitingOnUser())
            deadline = now + kServiceTimeout; // what follows an answered prompt has the answer time again
        else if (now >= deadline)
            break;
        job->changed.wait_until(lock, std::min(deadline, now + kWaitStep), over);
    }
    const bool answered = job->done;
    lock.unlock();
    stopTimers(job);
    return answered;
}

// Runs the work on the keychain's thread and answers its status, or gives up once the time is out:
// the call is cancelled and the caller told that no service answers.
qint32 callService(std::function<qint32(SecretServiceCall&)> work)
{
    // A program with windows must not wait here on its GUI thread.
    if (QCoreApplication::instance() && QCoreApplication::instance()->inherits("QGuiApplication") && isMainThread()) {
        static std::atomic<bool> warned {false};
        if (!warned.exchange(true))
            qCWarning(lcKeychain, "A keychain call on the GUI thread waits for the Secret Service: ask it through Keychain::ask");
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->call.setMayPrompt(!g_unlockDeclined.load());
    KeychainThread& thread = keychainThread();
    thread.post(job);
    const bool answered = waitForJob(job);
    qint32 status = KeychainStatus::notAvailable;
    if (answered) {
        std::lock_guard lock(job->mutex);
        status = job->status;
    } else {
        // Only a call that is not waiting on the user is given up: withdrawing a prompt the user
        // has not answered is theirs to do (and some daemons abort on it).
        job->call.cancel();
        {
            std::unique_lock lock(job->mutex);
            if (!job->changed.wait_for(lock, kCancelGrace, [&] { return job->done; })) {
                lock.unlock();
                replaceStuckThread(&thread);
            }
        }
        qCWarning(lcKeychain, "The Secret Service did not answer within %lld s", qint64(kServiceTimeout.count() / 1000));
        return KeychainStatus::notAvailable;
    }
    if (status == KeychainStatus::interactionNotAllowed && job->call.prompted())
        g_unlockDeclined.store(true);
    return status;
}

// Runs a store call through the module; a query's persistent reference is resolved here first.
qint32 callBackend(std::function<qint32(SecretServiceBackend&, SecretServiceCall&)> work)
{
    return callService([work = std::move(work)](SecretServiceCall& call) {
        SecretServiceBackend* service = backend();
        return service ? work(*service, call) : KeychainStatus::notAvailable;
    });
}

// Loads the module and has the service answer; on the keychain's thread.
qint32 connectToService(SecretServiceCall& call)
{
    if (!secretServiceOnBus())
        return KeychainStatus::notAvailable;
    SecretServiceBackend* service = backend();
    return service && service->isAvailable(call) ? KeychainStatus::success : KeychainStatus::notAvailable;
}

std::optional<KeychainQuery> attributesOf(const KeychainQuery& query)
{
    if (!query.persistentReference)
        return query;
    return KeychainStore::resolve(*query.persistentReference);
}

} // namespace

bool SecretServiceKeychain::isAvailable()
{
    return callService(connectToService) == KeychainStatus::success;
}

void SecretServiceKeychain::allowUnlockPrompt()
{
    g_unlockDeclined.store(false);
}

bool SecretServiceKeychain::unlockDeclined()
{
    return g_unlockDeclined.load();
}

QString SecretServiceKeychain::owner()
{
    if (!sessionBusExists())
        return {};
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return {};
    const QDBusReply<QString> owner = bus->serviceOwner(QStringLiteral("org.freedesktop.secrets"));
    return owner.isValid() ? owner.value() : QString();
}

void SecretServiceKeychain::reconnect()
{
    // In order with the calls; before the module is loaded there is no connection to forget.
    auto job = std::make_shared<Job>();
    job->work = [](SecretServiceCall&) {
        if (g_backend)
            g_backend->reconnect();
        return KeychainStatus::success;
    };
    keychainThread().post(std::move(job));
}

qint32 SecretServiceKeychain::add(const KeychainItem& item)
{
    return callBackend([item](SecretServiceBackend& service, SecretServiceCall& call) { return service.add(call, item); });
}

qint32 SecretServiceKeychain::update(const KeychainQuery& query, const QByteArray& data)
{
    const auto attributes = attributesOf(query);
    if (!attributes)
        return KeychainStatus::itemNotFound;
    return callBackend([q = *attributes, data](SecretServiceBackend& service, SecretServiceCall& call) {
        return service.update(call, q, data);
    });
}

qint32 SecretServiceKeychain::copy(const KeychainQuery& query, KeychainItem* out)
{
    const auto attributes = attributesOf(query);
    if (!attributes)
        return KeychainStatus::itemNotFound;
    // The item is copied out on this thread: a caller that stopped waiting has no item to fill.
    auto found = std::make_shared<KeychainItem>();
    const qint32 status = callBackend([q = *attributes, found, wanted = out != nullptr](SecretServiceBackend& service, SecretServiceCall& call) {
        return service.copy(call, q, wanted ? found.get() : nullptr);
    });
    if (status == KeychainStatus::success && out)
        *out = *found;
    return status;
}

qint32 SecretServiceKeychain::remove(const KeychainQuery& query)
{
    const auto attributes = attributesOf(query);
    if (!attributes)
        return KeychainStatus::itemNotFound;
    return callBackend([q = *attributes](SecretServiceBackend& service, SecretServiceCall& call) { return service.remove(call, q); });
}

} // namespace platform
