#include "ProviderFixture.h"
#include "Patience.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace testbed {

ProviderFixture::ProviderFixture(QString bundleIdentifier, QString suite)
    : m_bundleIdentifier(std::move(bundleIdentifier))
    , m_suite(std::move(suite))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProviderFixture::~ProviderFixture()
{
    stop();
}

QString ProviderFixture::executable()
{
    return QStringLiteral(ORVEL_TESTBED_BIN_DIR "/provider/orvel-testbed-provider");
}

bool ProviderFixture::start(const Script& script)
{
    m_error.clear();
    m_socketPath.clear();
    if (!QFileInfo(executable()).isExecutable()) {
        m_error = QStringLiteral("provider not built: ") + executable();
        return false;
    }
    QStringList args {QStringLiteral("--bundle-id"), m_bundleIdentifier, QStringLiteral("--suite"), m_suite,
                      QStringLiteral("--fault"), script.fault, QStringLiteral("--fault-count"),
                      QString::number(script.faultCount), QStringLiteral("--handshake-ms"),
                      QString::number(script.handshakeMs), QStringLiteral("--drop-after-ms"),
                      QString::number(script.dropAfterMs)};
    if (!script.failDomain.isEmpty())
        args << QStringLiteral("--fail-domain") << script.failDomain << QStringLiteral("--fail-code")
             << QString::number(script.failCode);
    if (!script.postQuantumFallback.isEmpty())
        args << QStringLiteral("--pq-fallback") << script.postQuantumFallback;
    // The environment is read at start, so the provider shares the test's HOME and XDG folders.
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_process.start(executable(), args);
    if (!m_process.waitForStarted(kPatienceMs)) {
        m_error = m_process.errorString();
        return false;
    }
    // Only this start's own "ready" line counts: after a restart the output still holds the
    // previous process's, and a test would connect before the new one listens.
    const qsizetype startedAt = m_output.size();
    const QDeadlineTimer deadline(kPatienceMs);
    while (!deadline.hasExpired()) {
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        m_output += m_process.readAll();
        const qsizetype ready = m_output.indexOf("ready ", startedAt);
        if (ready >= 0) {
            const qsizetype end = m_output.indexOf('\n', ready);
            if (end > ready) {
                m_socketPath = QString::fromLocal8Bit(m_output.mid(ready + 6, end - ready - 6));
                return true;
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    m_error = QStringLiteral("provider did not start: ") + QString::fromLocal8Bit(m_output);
    stop();
    return false;
}

bool ProviderFixture::restart(const Script& script)
{
    stop();
    return start(script);
}

void ProviderFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += m_process.readAll();
}

bool ProviderFixture::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool ProviderFixture::waitForExit(int msecs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(msecs);
    m_output += m_process.readAll();
    return ended;
}

int ProviderFixture::exitCode() const
{
    return m_process.exitCode();
}

QByteArray ProviderFixture::output()
{
    m_output += m_process.readAll();
    return m_output;
}

} // namespace testbed
