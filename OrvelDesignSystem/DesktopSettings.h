#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace design {

// What the desktop says about appearance and motion, read from the XDG settings portal
// (org.freedesktop.portal.Settings) on the session bus: the colour-scheme preference of
// "org.freedesktop.appearance" and the animation switch of "org.gnome.desktop.interface".
//
// The bus is only used when one is plainly there (an address in the environment or the
// socket in XDG_RUNTIME_DIR): nothing is ever autolaunched, a portal that is not running is not
// activated, and every call has a short timeout, so a missing or hung bus costs at most that.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    // The instance over the session bus; created on first use on the GUI thread.
    static DesktopSettings& shared();
    // The session bus address to use, never an autolaunch one; empty when there is no bus.
    static QString sessionBusAddress();

    // An instance over the bus at that address (empty: no bus, so no portal).
    explicit DesktopSettings(const QString& busAddress, QObject* parent = nullptr);
    ~DesktopSettings() override;

    bool hasPortal() const { return m_portal; }
    // The portal's colour-scheme preference: true for dark, false for light, none when the
    // portal is missing or states no preference.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // Reduce motion: the local override when set, else the desktop switching animations off.
    bool reduceMotion() const;
    // An app-level choice that wins over the desktop's; none follows the desktop again.
    void setReduceMotionOverride(std::optional<bool> on);

Q_SIGNALS:
    // The desktop's colour preference or the application palette changed.
    void colorSchemeChanged();
    void reduceMotionChanged(bool on);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QVariant> read(const QString& nameSpace, const QString& key) const;
    void applyColorScheme(const QVariant& value);
    void applyAnimations(const QVariant& value);
    void setReduceMotionState(bool before);

    QString m_connectionName; // a connection of its own; empty on the process's session connection
    std::unique_ptr<QDBusConnection> m_bus;
    bool m_portal = false;
    std::optional<bool> m_prefersDark;
    bool m_desktopReducesMotion = false;
    std::optional<bool> m_reduceMotionOverride;
};

} // namespace design
