#include "SystemExtension.h"

#include "Clock.h"
#include "ProviderSocket.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

NEError SystemExtensionError::make(Code code, const QString& message)
{
    return NEError {QString::fromLatin1(domain), code, message};
}

// ---- request -------------------------------------------------------------------------------------

SystemExtensionRequest::SystemExtensionRequest(QString identifier, SystemExtensionRequestDelegate* delegate,
                                               quint64 serial)
    : m_identifier(std::move(identifier))
    , m_delegate(delegate)
    , m_serial(serial)
{
}

std::shared_ptr<SystemExtensionRequest> SystemExtensionRequest::activationRequest(const QString& identifier,
                                                                                  SystemExtensionRequestDelegate* delegate)
{
    static std::atomic<quint64> nextSerial {1};
    return std::make_shared<SystemExtensionRequest>(identifier, delegate, nextSerial++);
}

// ---- shared service and executables --------------------------------------------------------------

namespace {
SystemExtensionManager* g_installed = nullptr;

// Whether the provider answers on its socket (a peer of our own uid); its pid when it does.
std::optional<pid_t> answeringProvider(const QString& identifier)
{
    QString error;
    const int fd = ProviderSocket::connectToProvider(identifier, &error);
    if (fd < 0)
        return std::nullopt;
    const std::optional<pid_t> pid = ProviderSocket::peerPid(fd);
    ::close(fd);
    return pid.value_or(0);
}
}

SystemExtensionManager& SystemExtensionManager::shared()
{
    if (g_installed)
        return *g_installed;
    static ProviderExtensionManager* const real = new ProviderExtensionManager(QCoreApplication::instance());
    return *real;
}

bool SystemExtensionManager::isRunning(const QString&) const
{
    return true;
}

void SystemExtensionManager::setShared(SystemExtensionManager* manager)
{
    g_installed = manager;
}

void SystemExtensionManager::registerExecutable(const QString& bundleIdentifier, const QString& path)
{
    UserDefaults& defaults = UserDefaults::standard();
    QVariantMap map = defaults.dictionary(QLatin1String(executablesKey)).value_or(QVariantMap {});
    map.insert(bundleIdentifier, path);
    defaults.set(QLatin1String(executablesKey), map);
}

QString SystemExtensionManager::resolveExecutable(const QString& bundleIdentifier)
{
    if (!ProviderSocket::isValidBundleIdentifier(bundleIdentifier))
        return {};
    const std::optional<QVariantMap> registered
        = UserDefaults::standard().dictionary(QLatin1String(executablesKey));
    if (registered && registered->contains(bundleIdentifier)) {
        // A registration names the provider: when that file is gone, no other file stands in for it.
        // Only an absolute path counts: a relative one would depend on the working folder.
        const QVariant value = registered->value(bundleIdentifier);
        if (value.typeId() == QMetaType::QString && QDir::isAbsolutePath(value.toString())
            && QFileInfo(value.toString()).isFile())
            return value.toString();
        return {};
    }
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString& folder : {QStringLiteral("/plugins/"), QStringLiteral("/system-extensions/")}) {
        const QString candidate = base + folder + bundleIdentifier;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

namespace {
std::optional<QVariantMap> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return QVariantMap {{QStringLiteral("device"), qint64(st.st_dev)},
                        {QStringLiteral("inode"), qint64(st.st_ino)},
                        {QStringLiteral("size"), qint64(st.st_size)},
                        {QStringLiteral("modified"), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}};
}

std::optional<QString> digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
}
}

QString SystemExtensionManager::markerOfFile(const QString& path)
{
    const QString fallback = QString::fromLatin1(fallbackRequirement);
    const std::optional<QVariantMap> identity = path.isEmpty() ? std::nullopt : identityOf(path);
    if (!identity)
        return fallback;
    // Kept under the file's real path (a running provider's /proc/<pid>/exe names the file it was
    // started from), unless that path now holds another file.
    const QString key = QFileInfo(path).canonicalFilePath();
    if (key.isEmpty() || identityOf(key) != identity)
        return digestOf(path).value_or(fallback);
    UserDefaults& defaults = UserDefaults::standard();
    QVariantMap kept = defaults.dictionary(QLatin1String(digestsKey)).value_or(QVariantMap {});
    QVariantMap entry = kept.value(key).toMap();
    const QVariant marker = entry.take(QStringLiteral("marker"));
    if (entry == *identity && marker.typeId() == QMetaType::QString)
        return marker.toString();
    const std::optional<QString> digest = digestOf(path);
    if (!digest)
        return fallback;
    // A file changed while it was read is hashed again next time.
    if (identityOf(path) == identity) {
        QVariantMap stored = *identity;
        stored.insert(QStringLiteral("marker"), *digest);
        kept.insert(key, stored);
        defaults.set(QLatin1String(digestsKey), kept);
    }
    return *digest;
}

QString SystemExtensionManager::designatedRequirement(const QString& bundleIdentifier)
{
    return markerOfFile(resolveExecutable(bundleIdentifier));
}

std::optional<QString> SystemExtensionManager::approvalNeeded(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read").arg(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("%1 may be changed by other users").arg(path);
    if (::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return QStringLiteral("%1 is not executable").arg(path);
    return std::nullopt;
}

// ---- the real service ----------------------------------------------------------------------------

struct ProviderExtensionManager::Run {
    std::shared_ptr<SystemExtensionRequest> request;
    bool askedApproval = false;
    bool replacing = false;
    qint64 deadlineMs = 0;
    qint64 pid = 0;
};

ProviderExtensionManager::ProviderExtensionManager(QObject* parent)
    : QObject(parent)
{
}

ProviderExtensionManager::~ProviderExtensionManager() = default;

void ProviderExtensionManager::submitRequest(std::shared_ptr<SystemExtensionRequest> request)
{
    auto run = std::make_shared<Run>();
    run->request = std::move(request);
    // Answers never arrive inside the caller's call.
    Clock::shared().schedule(std::chrono::milliseconds(0), this, [this, run] { step(run); });
}

bool ProviderExtensionManager::isRunning(const QString& identifier) const
{
    return answeringProvider(identifier).has_value();
}

void ProviderExtensionManager::step(std::shared_ptr<Run> run)
{
    SystemExtensionRequestDelegate* delegate = run->request->delegate();
    if (!delegate)
        return;
    const QString identifier = run->request->identifier();
    const QString executable = resolveExecutable(identifier);
    if (const std::optional<pid_t> running = answeringProvider(identifier)) {
        // A provider that answers is active. It is replaced, when the delegate says so, only by
        // another build that may run as it is; the same build, one whose file cannot be read, or
        // one with nothing to replace it keeps running.
        const QString runningMarker = *running > 0
            ? markerOfFile(QStringLiteral("/proc/%1/exe").arg(*running))
            : QString::fromLatin1(fallbackRequirement);
        const QString wanted = executable.isEmpty() ? QString() : markerOfFile(executable);
        if (executable.isEmpty() || approvalNeeded(executable) || runningMarker == QLatin1String(fallbackRequirement)
            || runningMarker == wanted) {
            finish(run, SystemExtensionResult::Completed);
            return;
        }
        const SystemExtensionProperties existing {identifier, QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(*running)),
                                                  runningMarker};
        const SystemExtensionProperties replacement {identifier, executable, wanted};
        if (delegate->actionForReplacingExtension(*run->request, existing, replacement)
            == SystemExtensionRequestDelegate::ReplacementAction::Cancel) {
            fail(run, SystemExtensionError::make(SystemExtensionError::RequestCanceled,
                                                 QStringLiteral("the running provider was kept")));
            return;
        }
        // The peer was checked to run as our own uid.
        ::kill(*running, SIGTERM);
        run->replacing = true;
        run->deadlineMs = Clock::shared().monotonicMs() + startTimeoutMs;
        awaitAnswer(run);
        return;
    }
    if (executable.isEmpty()) {
        fail(run, SystemExtensionError::make(SystemExtensionError::ExtensionNotFound,
                                             QStringLiteral("no provider executable for %1").arg(identifier)));
        return;
    }
    if (const std::optional<QString> reason = approvalNeeded(executable)) {
        if (!run->askedApproval) {
            run->askedApproval = true;
            qInfo("system extension %s waits for approval: %s", qPrintable(identifier), qPrintable(*reason));
            delegate->requestNeedsUserApproval(*run->request);
        }
        Clock::shared().schedule(std::chrono::milliseconds(approvalPollMs), this, [this, run] { step(run); });
        return;
    }
    launch(run, executable);
}

void ProviderExtensionManager::launch(std::shared_ptr<Run> run, const QString& executable)
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("--bundle-id"), run->request->identifier()});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        fail(run, SystemExtensionError::make(SystemExtensionError::ValidationFailed,
                                             QStringLiteral("%1 could not be started").arg(executable)));
        return;
    }
    run->pid = pid;
    run->replacing = false;
    m_started.insert(run->request->identifier(), pid);
    run->deadlineMs = Clock::shared().monotonicMs() + startTimeoutMs;
    awaitAnswer(run);
}

void ProviderExtensionManager::awaitAnswer(std::shared_ptr<Run> run)
{
    if (!run->request->delegate())
        return;
    const QString identifier = run->request->identifier();
    const bool answers = answeringProvider(identifier).has_value();
    if (run->replacing) {
        // Waiting for the replaced provider to go away, then start over with the resolved one.
        if (!answers) {
            step(run);
            return;
        }
    } else if (answers) {
        finish(run, SystemExtensionResult::Completed);
        return;
    } else if (run->pid > 0 && ::kill(pid_t(run->pid), 0) != 0) {
        fail(run, SystemExtensionError::make(SystemExtensionError::ValidationFailed,
                                             QStringLiteral("the provider %1 ended before it answered").arg(identifier)));
        return;
    }
    if (Clock::shared().monotonicMs() >= run->deadlineMs) {
        fail(run, SystemExtensionError::make(SystemExtensionError::ValidationFailed,
                                             QStringLiteral("the provider %1 did not answer in time").arg(identifier)));
        return;
    }
    Clock::shared().schedule(std::chrono::milliseconds(answerPollMs), this, [this, run] { awaitAnswer(run); });
}

void ProviderExtensionManager::finish(std::shared_ptr<Run> run, SystemExtensionResult result)
{
    if (SystemExtensionRequestDelegate* delegate = run->request->delegate())
        delegate->requestDidFinish(*run->request, result);
}

void ProviderExtensionManager::fail(std::shared_ptr<Run> run, const NEError& error)
{
    if (SystemExtensionRequestDelegate* delegate = run->request->delegate())
        delegate->requestDidFail(*run->request, error);
}

} // namespace platform
