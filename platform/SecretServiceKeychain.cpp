#include "Keychain.h"

#include "Clock.h"
#include "MainThread.h"
#include "secretservice/SecretServiceBackend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

namespace platform {

using secretservice::SecretServiceBackend;
using secretservice::SecretServiceCall;

namespace {

// The service is asked on a thread of its own, one call after the other; the GUI thread keeps
// drawing while it waits.
constexpr auto kServiceTimeout = secretservice::answerTimeout;
constexpr auto kPromptTimeout = secretservice::promptTimeout;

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

// Whether any Secret Service runs or can be started on the session bus, asked of the bus itself.
bool secretServiceOnBus()
{
    // Without a session bus GLib would try to autolaunch one; do not let it.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/bus"))))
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
    std::condition_variable doneChanged;
    bool done = false;
    qint32 status = KeychainStatus::notAvailable;
    // The GUI thread's wait for the answer; touched on the GUI thread only.
    QEventLoop* loop = nullptr;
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
            job->doneChanged.notify_all();
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, [job] {
                    if (job->loop)
                        job->loop->quit();
                }, Qt::QueuedConnection);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::thread m_thread;
};

KeychainThread& keychainThread()
{
    static KeychainThread* const thread = new KeychainThread;
    return *thread;
}

bool isDone(Job& job)
{
    std::lock_guard lock(job.mutex);
    return job.done;
}

// Waits for the job on the GUI thread without blocking it: its events go on (user input waits
// until the answer is in, so nothing the user does runs in the middle of a keychain call), and the
// timeouts run on the shared clock. False when the time ran out.
bool waitOnGuiThread(Job& job)
{
    QEventLoop loop;
    job.loop = &loop;
    bool timedOut = false;
    Clock& clock = Clock::shared();
    std::function<void()> giveUp = [&] {
        timedOut = true;
        loop.quit();
    };
    clock.schedule(kServiceTimeout, &loop, [&] {
        if (!job.call.isWaitingOnUser()) {
            giveUp();
            return;
        }
        clock.schedule(kPromptTimeout - kServiceTimeout, &loop, giveUp);
    });
    if (!isDone(job))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    job.loop = nullptr;
    return !timedOut || isDone(job);
}

// Waits for the job blocking the thread, on the real clock.
bool waitElsewhere(Job& job)
{
    std::unique_lock lock(job.mutex);
    if (job.doneChanged.wait_for(lock, kServiceTimeout, [&] { return job.done; }))
        return true;
    if (!job.call.isWaitingOnUser())
        return false;
    return job.doneChanged.wait_for(lock, kPromptTimeout - kServiceTimeout, [&] { return job.done; });
}

// Runs the work on the keychain's thread and answers its status, or gives up once the time is out:
// the call is cancelled (a prompt it showed goes away) and the caller told why.
qint32 callService(std::function<qint32(SecretServiceCall&)> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    keychainThread().post(job);
    // Before the GUI thread runs its event loop nothing is on screen to keep alive, and running
    // events under objects still being built is worse than waiting.
    const bool guiLoopRunning = QCoreApplication::instance() && isMainThread() && QThread::currentThread()->loopLevel() > 0;
    const bool answered = guiLoopRunning ? waitOnGuiThread(*job) : waitElsewhere(*job);
    if (answered) {
        std::lock_guard lock(job->mutex);
        return job->status;
    }
    const bool prompting = job->call.isWaitingOnUser();
    job->call.cancel();
    if (prompting) {
        qCWarning(lcKeychain, "No answer to the Secret Service's unlock prompt within %lld s: the prompt is withdrawn and the keychain stays locked",
                  qint64(kPromptTimeout.count() / 1000));
        return KeychainStatus::interactionNotAllowed;
    }
    qCWarning(lcKeychain, "The Secret Service did not answer within %lld s", qint64(kServiceTimeout.count() / 1000));
    return KeychainStatus::notAvailable;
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
