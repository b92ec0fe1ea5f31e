#include "menu/LaunchAtLoginToggle.h"

#include "resources/L10n.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcLaunchAtLogin, "com.quenlo.orvel.LaunchAtLogin")

} // namespace

LaunchAtLoginToggle::LaunchAtLoginToggle(MacTheme& theme, QWidget* parent)
    : LaunchAtLoginToggle(theme, platform::LoginItem(QGuiApplication::desktopFileName()), parent)
{
}

LaunchAtLoginToggle::LaunchAtLoginToggle(MacTheme& theme, platform::LoginItem item, QWidget* parent)
    : ui::BrandSwitch(theme, L10n(QStringLiteral("settingLaunchAtLogin")), parent)
    , m_item(std::move(item))
{
    setObjectName(QStringLiteral("settings.launchAtLogin"));
    readStatus();
    // Only the user's flips: the switch set from the entry asks for nothing.
    connect(this, &QAbstractButton::clicked, this, &LaunchAtLoginToggle::change);
}

void LaunchAtLoginToggle::showEvent(QShowEvent* event)
{
    readStatus();
    ui::BrandSwitch::showEvent(event);
}

void LaunchAtLoginToggle::readStatus()
{
    setChecked(m_item.status() == platform::LoginItem::Status::enabled);
}

void LaunchAtLoginToggle::change(bool on)
{
    QString error;
    const bool done = on ? m_item.registerItem(&error) : m_item.unregisterItem(&error);
    if (done) {
        setChecked(on);
        return;
    }
    qCCritical(lcLaunchAtLogin, "Launch at login %s failed: %s", on ? "register" : "unregister", qPrintable(error));
    readStatus();
}
