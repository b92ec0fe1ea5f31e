#include <QtTest>

#include "platform/Clock.h"
#include "platform/ProviderSocket.h"
#include "platform/SystemExtension.h"
#include "platform/UserDefaults.h"
#include "support/ProviderFixture.h"
#include "support/TestHome.h"

#include <QCryptographicHash>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {
const QString kBundle = QString::fromLatin1(testbed::ProviderFixture::defaultBundleIdentifier);

// Records every answer of the service.
class RecordingDelegate final : public SystemExtensionRequestDelegate {
public:
    ReplacementAction replacement = ReplacementAction::Replace;
    QList<SystemExtensionProperties> replacementsAsked; // existing, replacement
    int approvals = 0;
    std::optional<SystemExtensionResult> result;
    std::optional<NEError> error;
    bool answered() const { return result || error; }

    ReplacementAction actionForReplacingExtension(const SystemExtensionRequest&, const SystemExtensionProperties& existing,
                                                  const SystemExtensionProperties& replacement) override
    {
        replacementsAsked << existing << replacement;
        return this->replacement;
    }
    void requestNeedsUserApproval(const SystemExtensionRequest&) override { ++approvals; }
    void requestDidFinish(const SystemExtensionRequest&, SystemExtensionResult r) override { result = r; }
    void requestDidFail(const SystemExtensionRequest&, const NEError& e) override { error = e; }
};

bool answers()
{
    QString error;
    const int fd = ProviderSocket::connectToProvider(kBundle, &error);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

void setMode(const QString& path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}
}

class TestSystemExtension : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<ScopedFakeClock> m_clock;
    std::unique_ptr<ProviderExtensionManager> m_manager;

    // Real time passes for the started process while the fake clock follows.
    bool pumpUntil(const std::function<bool()>& done, int realMs = testbed::kPatienceMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > realMs)
                return false;
            QTest::qWait(5);
            m_clock->clock.advance(50ms);
        }
        return true;
    }

    // A copy of the provider in the test home, so tests may change its mode or bytes.
    QString copyOfProvider(const QByteArray& extra = {})
    {
        const QString path = m_home->path() + QStringLiteral("/provider-copy");
        QFile::remove(path);
        if (!QFile::copy(testbed::ProviderFixture::executable(), path))
            return {};
        if (!extra.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::Append))
                return {};
            file.write(extra);
        }
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    QString script(const QByteArray& body)
    {
        const QString path = m_home->path() + QStringLiteral("/provider-script");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    std::unique_ptr<RecordingDelegate> submit()
    {
        auto delegate = std::make_unique<RecordingDelegate>();
        m_manager->submitRequest(SystemExtensionRequest::activationRequest(kBundle, delegate.get()));
        return delegate;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        UserDefaults::resetForTesting();
        m_clock = std::make_unique<ScopedFakeClock>();
        m_manager = std::make_unique<ProviderExtensionManager>();
    }

    void cleanup()
    {
        // End the providers this test started.
        for (const qint64 pid : m_manager->startedProcesses())
            ::kill(pid_t(pid), SIGTERM);
        QVERIFY(pumpUntil([] { return !answers(); }));
        m_manager.reset();
        m_clock.reset();
        UserDefaults::resetForTesting();
        m_home.reset();
    }

    void resolvesTheRegisteredExecutableAndItsMarker()
    {
        QCOMPARE(SystemExtensionManager::resolveExecutable(kBundle), QString());
        QCOMPARE(SystemExtensionManager::designatedRequirement(kBundle), QStringLiteral("orvel"));

        // A relative path would depend on the working folder: not taken.
        SystemExtensionManager::registerExecutable(kBundle, QStringLiteral("provider-copy"));
        QCOMPARE(SystemExtensionManager::resolveExecutable(kBundle), QString());
        // A registered provider that is gone is not found, whatever lies beside the app.
        SystemExtensionManager::registerExecutable(kBundle, QStringLiteral("/nonexistent/provider"));
        QCOMPARE(SystemExtensionManager::resolveExecutable(kBundle), QString());

        const QString path = copyOfProvider();
        SystemExtensionManager::registerExecutable(kBundle, path);
        QCOMPARE(SystemExtensionManager::resolveExecutable(kBundle), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(SystemExtensionManager::designatedRequirement(kBundle), QStringLiteral("sha256:") + digest);
        // Another identifier has nothing registered; an identifier that is no valid name never resolves.
        QCOMPARE(SystemExtensionManager::resolveExecutable(QStringLiteral("com.example.other")), QString());
        QCOMPARE(SystemExtensionManager::resolveExecutable(QStringLiteral("../provider-copy")), QString());
    }

    // A provider's digest is kept with the file's inode, size and time, also for later runs: a file
    // that keeps them all is not read again; a new time or a new file with the same size and time is.
    void keepsTheDigestUntilTheFileChanges()
    {
        const QString path = copyOfProvider();
        const QByteArray name = QFile::encodeName(path);
        const auto digest = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly)
                ? QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
                : QString();
        };
        const QString original = digest();
        QCOMPARE(SystemExtensionManager::markerOfFile(path), original);
        struct stat st {};
        QVERIFY(::stat(name.constData(), &st) == 0);
        const timespec times[2] {st.st_atim, st.st_mtim};
        // One byte flipped in place, the time put back.
        const auto flipByte = [](const QString& file) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(64));
            char byte = 0;
            QVERIFY(f.getChar(&byte) && f.seek(64) && f.putChar(char(~byte)));
        };
        flipByte(path);
        QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
        QVERIFY(UserDefaults::standard().flush());
        UserDefaults::resetForTesting();
        QCOMPARE(SystemExtensionManager::markerOfFile(path), original);
        // The time moves: read again.
        const timespec later[2] {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
        QVERIFY(::utimensat(AT_FDCWD, name.constData(), later, 0) == 0);
        const QString changed = digest();
        QVERIFY(changed != original);
        QCOMPARE(SystemExtensionManager::markerOfFile(path), changed);
        // Another file (the original bytes again) put in its place with the same size and time.
        const QString other = path + QStringLiteral(".new");
        QVERIFY(QFile::copy(path, other));
        flipByte(other);
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), later, 0) == 0);
        QVERIFY(::rename(QFile::encodeName(other).constData(), name.constData()) == 0);
        QCOMPARE(SystemExtensionManager::markerOfFile(path), original);
    }

    void approvalNeeded_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("needed");
        QTest::newRow("owner may run") << 0755 << false;
        QTest::newRow("owner only") << 0700 << false;
        QTest::newRow("not executable") << 0644 << true;
        QTest::newRow("group may change") << 0775 << true;
        QTest::newRow("anyone may change") << 0757 << true;
    }
    void approvalNeeded()
    {
        QFETCH(int, mode);
        QFETCH(bool, needed);
        const QString path = copyOfProvider();
        setMode(path, mode_t(mode));
        QCOMPARE(SystemExtensionManager::approvalNeeded(path).has_value(), needed);
        QVERIFY(SystemExtensionManager::approvalNeeded(m_home->path()).has_value()); // a folder
        QVERIFY(SystemExtensionManager::approvalNeeded(path + QStringLiteral(".missing")).has_value());
    }

    void startsTheProviderAndFinishesWhenItAnswers()
    {
        SystemExtensionManager::registerExecutable(kBundle, testbed::ProviderFixture::executable());
        auto delegate = submit();
        QVERIFY(!delegate->answered()); // never inside the caller's call
        QVERIFY(pumpUntil([&] { return delegate->answered(); }));
        QCOMPARE(delegate->result, SystemExtensionResult::Completed);
        QCOMPARE(delegate->approvals, 0);
        QVERIFY(answers());
        const qint64 pid = m_manager->startedProcesses().value(kBundle);
        QVERIFY(pid > 0);

        // Already running: finished without starting another.
        auto again = submit();
        QVERIFY(pumpUntil([&] { return again->answered(); }));
        QCOMPARE(again->result, SystemExtensionResult::Completed);
        QCOMPARE(m_manager->startedProcesses().value(kBundle), pid);
        QVERIFY(again->replacementsAsked.isEmpty());
    }

    void failsWithoutAnExecutable()
    {
        auto delegate = submit();
        QVERIFY(pumpUntil([&] { return delegate->answered(); }));
        QVERIFY(delegate->error);
        QCOMPARE(delegate->error->domain, QString::fromLatin1(SystemExtensionError::domain));
        QCOMPARE(delegate->error->code, qint64(SystemExtensionError::ExtensionNotFound));
    }

    void failsWhenTheProviderNeverAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ends at once") << QByteArray("exit 3");
        QTest::newRow("keeps silent") << QByteArray("exec sleep 30");
    }
    void failsWhenTheProviderNeverAnswers()
    {
        QFETCH(QByteArray, body);
        SystemExtensionManager::registerExecutable(kBundle, script(body));
        auto delegate = submit();
        QVERIFY(pumpUntil([&] { return delegate->answered(); }));
        QVERIFY(delegate->error);
        QCOMPARE(delegate->error->code, qint64(SystemExtensionError::ValidationFailed));
        // The silent one is given the whole start time, on the fake clock.
        QVERIFY(m_clock->clock.monotonicMs() < ProviderExtensionManager::startTimeoutMs + 1000);
    }

    void waitsForApprovalUntilTheFileMayRun()
    {
        const QString path = copyOfProvider();
        setMode(path, 0644);
        SystemExtensionManager::registerExecutable(kBundle, path);
        auto delegate = submit();
        QVERIFY(pumpUntil([&] { return delegate->approvals > 0; }));
        m_clock->clock.advance(std::chrono::milliseconds(5 * ProviderExtensionManager::approvalPollMs));
        QTest::qWait(20);
        QCOMPARE(delegate->approvals, 1); // asked once, however long it waits
        QVERIFY(!delegate->answered());
        QVERIFY(!answers());

        setMode(path, 0755);
        QVERIFY(pumpUntil([&] { return delegate->answered(); }));
        QCOMPARE(delegate->result, SystemExtensionResult::Completed);
        QVERIFY(answers());
    }

    void anotherBuildRunningIsReplacedWhenTheDelegateSaysSo()
    {
        testbed::ProviderFixture running;
        QVERIFY2(running.start(), qPrintable(running.startError()));
        const QString path = copyOfProvider("another build");
        SystemExtensionManager::registerExecutable(kBundle, path);

        auto kept = submit();
        kept->replacement = SystemExtensionRequestDelegate::ReplacementAction::Cancel;
        QVERIFY(pumpUntil([&] { return kept->answered(); }));
        QVERIFY(kept->error);
        QCOMPARE(kept->error->code, qint64(SystemExtensionError::RequestCanceled));
        QVERIFY(running.isRunning());
        QCOMPARE(kept->replacementsAsked.size(), 2);
        QCOMPARE(kept->replacementsAsked[0].marker, SystemExtensionManager::markerOfFile(testbed::ProviderFixture::executable()));
        QCOMPARE(kept->replacementsAsked[1].marker, SystemExtensionManager::designatedRequirement(kBundle));
        QCOMPARE(kept->replacementsAsked[1].executablePath, path);

        auto replaced = submit();
        QVERIFY(pumpUntil([&] { return replaced->answered(); }));
        QCOMPARE(replaced->result, SystemExtensionResult::Completed);
        QVERIFY(running.waitForExit());
        QVERIFY(m_manager->startedProcesses().contains(kBundle));
        QVERIFY(answers());

        // Now the resolved build runs: nothing more to replace.
        auto same = submit();
        QVERIFY(pumpUntil([&] { return same->answered(); }));
        QCOMPARE(same->result, SystemExtensionResult::Completed);
        QVERIFY(same->replacementsAsked.isEmpty());
    }

    void aProviderThatAnswersIsKeptWhenNothingMayReplaceIt_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("nothing registered") << false;
        QTest::newRow("another build that may not run") << true;
    }
    void aProviderThatAnswersIsKeptWhenNothingMayReplaceIt()
    {
        QFETCH(bool, registered);
        testbed::ProviderFixture running;
        QVERIFY2(running.start(), qPrintable(running.startError()));
        if (registered) {
            const QString path = copyOfProvider("another build");
            setMode(path, 0644);
            SystemExtensionManager::registerExecutable(kBundle, path);
        }
        auto delegate = submit();
        QVERIFY(pumpUntil([&] { return delegate->answered(); }));
        QCOMPARE(delegate->result, SystemExtensionResult::Completed);
        QVERIFY(delegate->replacementsAsked.isEmpty());
        QCOMPARE(delegate->approvals, 0);
        QVERIFY(running.isRunning());
        QVERIFY(m_manager->startedProcesses().isEmpty());
    }

    void answersNothingOnceTheDelegateIsGone()
    {
        SystemExtensionManager::registerExecutable(kBundle, testbed::ProviderFixture::executable());
        auto delegate = submit();
        delegate.reset();
        m_clock->clock.advance(1s);
        QVERIFY(m_manager->startedProcesses().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSystemExtension)
#include "tst_systemextension.moc"
