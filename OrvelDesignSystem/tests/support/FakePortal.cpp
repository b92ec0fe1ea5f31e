#include "FakePortal.h"

#include <QDBusConnection>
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
    // The sleep comes before the lock, so setValue is not held up while a Read is stuck.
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
    : m_bus(false)
{
}

FakePortal::~FakePortal()
{
    if (m_settings) {
        // The object is deleted on the thread it lives on, and quit comes afterwards because the
        // blocking call needs that thread's event loop to answer.
        QMetaObject::invokeMethod(m_settings, [this] {
            QDBusConnection::disconnectFromBus(kConnection);
            delete m_settings;
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

bool FakePortal::startPortal()
{
    // Leaving here keeps m_settings null, which is how the destructor knows there is no thread to
    // stop.
    if (!busRunning())
        return false;
    m_thread.start();
    bool ok = false;
    m_settings = new FakePortalSettings;
    m_settings->moveToThread(&m_thread);
    QMetaObject::invokeMethod(m_settings, [this, &ok] {
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), kConnection);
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
    // Emitting on the settings thread keeps the signal on the thread that serves the connection,
    // and blocking means it has been emitted when set returns.
    QMetaObject::invokeMethod(m_settings, [this, nameSpace, key, value] {
        Q_EMIT m_settings->SettingChanged(nameSpace, key, QDBusVariant(value));
    }, Qt::BlockingQueuedConnection);
}

void FakePortal::setStuck(bool stuck)
{
    m_settings->setStuck(stuck);
}
