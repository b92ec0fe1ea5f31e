#include "FakePortal.h"

#include <QDBusConnection>
#include <QFile>
#include <QMetaObject>

namespace {
const QString kConnection = QStringLiteral("orvel-fake-portal");
}

void FakePortalSettings::setValue(const QString& nameSpace, const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    m_values.insert(nameSpace + QLatin1Char('\n') + key, value);
}

QDBusVariant FakePortalSettings::Read(const QString& nameSpace, const QString& key)
{
    if (m_stuck)
        QThread::sleep(2);
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(nameSpace + QLatin1Char('\n') + key);
    if (it == m_values.cend()) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return {};
    }
    // The older portal answers with the value wrapped in one more variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
}

FakePortal::FakePortal()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(m_dir.path()).toUtf8());
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

FakePortal::~FakePortal()
{
    if (m_settings) {
        QMetaObject::invokeMethod(m_settings, [this] {
            QDBusConnection::disconnectFromBus(kConnection);
            delete m_settings;
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

bool FakePortal::startPortal()
{
    if (!busRunning())
        return false;
    m_thread.start();
    bool ok = false;
    m_settings = new FakePortalSettings;
    m_settings->moveToThread(&m_thread);
    QMetaObject::invokeMethod(m_settings, [this, &ok] {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
        ok = bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_settings,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }, Qt::BlockingQueuedConnection);
    return ok;
}

void FakePortal::set(const QString& nameSpace, const QString& key, const QVariant& value, bool announce)
{
    m_settings->setValue(nameSpace, key, value);
    if (!announce)
        return;
    QMetaObject::invokeMethod(m_settings, [this, nameSpace, key, value] {
        Q_EMIT m_settings->SettingChanged(nameSpace, key, QDBusVariant(value));
    }, Qt::BlockingQueuedConnection);
}

void FakePortal::setStuck(bool stuck)
{
    m_settings->setStuck(stuck);
}
