#pragma once

// Shared by the tests of the API client: a clean world per test (home folder, in-memory keychain,
// fresh defaults and stores) and ways to wait for completions and to capture the log.

#include "catalogue/DedicatedIPs.h"
#include "settings/EnvironmentController.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "testbed/support/FarKeychain.h"
#include "testbed/support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace apitest {

// Accounts of testbed/service/fixtures/accounts.json.
inline const QString kAlice = QStringLiteral("alice@example.com");
inline const QString kAlicePassword = QStringLiteral("correct horse battery staple");
inline const QString kDemo = QStringLiteral("demo@orvel.test");
inline const QString kDemoPassword = QStringLiteral("orvel-demo-2026");
inline const QString kTwoFactor = QStringLiteral("twofa@example.com");
inline const QString kTwoFactorPassword = QStringLiteral("second factor please");
inline const QString kTrial = QStringLiteral("trial@example.com");
inline const QString kTrialPassword = QStringLiteral("only trying it out");

// Everything a call may touch, fresh: HOME and XDG folders, the keychain, both defaults stores,
// the dedicated-IP store and the personal-server accounts.
class World {
public:
    World()
    {
        platform::Keychain::setShared(&keychain);
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
        DedicatedIPs::shared().reset();
        UltraAccount::shared().clear();
        UltraAccount::seat().clear();
    }
    ~World()
    {
        platform::Keychain::setShared(nullptr);
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
    }

    testbed::TestHome home;
    platform::InMemoryKeychain keychain;
};

// While it lives, the world's items answer from afar, each call held until release(): what the
// GUI thread does meanwhile shows whether it waits for the keychain.
class HeldKeychain {
public:
    explicit HeldKeychain(World& world)
        : far(world.keychain)
        , m_world(world)
    {
        platform::Keychain::setShared(&far);
        far.hold();
    }
    ~HeldKeychain()
    {
        far.release();
        platform::Keychain::setShared(&m_world.keychain);
    }
    void release() { far.release(); }

    // Once a call waits held, whether a timer of the GUI thread still fires while it waits; false
    // at once when the GUI thread called the keychain itself.
    bool guiThreadRunsWhileACallWaits()
    {
        if (!QTest::qWaitFor([this] { return far.waiting() > 0 || calledFromTheGuiThread(); }, 60000)
            || calledFromTheGuiThread())
            return false;
        QObject context;
        bool fired = false;
        QTimer::singleShot(0, &context, [&fired] { fired = true; });
        return QTest::qWaitFor([&fired] { return fired; }, 60000) && far.waiting() > 0;
    }
    // Whether the GUI thread itself called the keychain since the hold.
    bool calledFromTheGuiThread() const { return far.callers().contains(QCoreApplication::instance()->thread()); }

    testbed::FarKeychain far;

private:
    World& m_world;
};

// Waits (running the event loop) for a completion-form call; fails the test when it does not
// complete within the time or completes more than once.
template <typename T>
std::optional<T> complete(const std::function<void(std::function<void(T)>)>& call, int timeoutMs = testbed::kPatienceMs)
{
    auto result = std::make_shared<std::optional<T>>();
    auto calls = std::make_shared<int>(0);
    call([result, calls](T value) {
        ++*calls;
        *result = std::move(value);
    });
    const QDeadlineTimer deadline(timeoutMs);
    while (*calls == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Give a second call the chance to show itself.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (*calls != 1) {
        QTest::qFail(qPrintable(QStringLiteral("completion ran %1 times").arg(*calls)), __FILE__, __LINE__);
        return std::nullopt;
    }
    return *result;
}

template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

// Runs the event loop until the task is done and answers its value.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = testbed::kPatienceMs)
{
    auto result = std::make_shared<std::optional<T>>();
    QCoro::Task<> runner = storeResult(std::move(task), result);
    const QDeadlineTimer deadline(timeoutMs);
    while (!*result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!*result)
        qFatal("an asynchronous call never resumed its caller");
    return std::move(**result);
}

// Lets queued main-thread work run (store updates, notifications).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Everything written to the log while it lives: Qt's messages and the diagnostics on standard output.
class LogCapture {
public:
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        std::fflush(stdout);
        m_file.open();
        m_savedStdout = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~LogCapture() { stop(); }

    QString text()
    {
        stop();
        m_file.seek(0);
        return m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(m_file.readAll());
    }

private:
    void stop()
    {
        if (m_savedStdout < 0)
            return;
        std::fflush(stdout);
        dup2(m_savedStdout, STDOUT_FILENO);
        close(m_savedStdout);
        m_savedStdout = -1;
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_lines = nullptr;
    }

    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&s_mutex);
        if (s_lines)
            s_lines->append(message);
    }

    static inline QMutex s_mutex;
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    QTemporaryFile m_file;
    int m_savedStdout = -1;
};

} // namespace apitest
