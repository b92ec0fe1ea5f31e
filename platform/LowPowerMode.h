#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace platform {

// Whether the desktop runs in low-power mode: the power-profiles service's active profile is
// "power-saver". The service is read and watched on the system bus and never started for us: when
// it is not running the device is not in low-power mode. Lives on the main thread.
class LowPowerMode : public QObject {
    Q_OBJECT
public:
    // The service under its current name and under the name it had before.
    static constexpr const char* kServices[] = {"org.freedesktop.UPower.PowerProfiles", "net.hadess.PowerProfiles"};
    static constexpr const char* kSaverProfile = "power-saver";

    // The instance on the system bus, created on first use; replaceable (null restores it).
    static LowPowerMode& shared();
    static void setShared(LowPowerMode* mode);

    explicit LowPowerMode(QDBusConnection bus, QObject* parent = nullptr);

    bool isOn() const { return m_isOn; }

Q_SIGNALS:
    // Sent on every report of the service, also when the value stays the same.
    void isOnChanged(bool on);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void ask(size_t service, quint64 generation);
    void set(bool on);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher;
    QString m_service; // the name that answered last; empty while none runs
    quint64 m_reads = 0; // answers to an older read are dropped
    bool m_isOn = false;
};

} // namespace platform
