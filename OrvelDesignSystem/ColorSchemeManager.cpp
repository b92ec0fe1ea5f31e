#include "ColorSchemeManager.h"

#include "DesktopSettings.h"

#include <platform/UserDefaults.h>

#include <QGuiApplication>
#include <QMutex>
#include <QPalette>

namespace design {

namespace {

QMutex& suiteNameMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& suiteName()
{
    static QString name = QStringLiteral("group.com.orvel1");
    return name;
}

// Carries system-scheme changes to every live manager; a manager's connection ends with it.
class SystemSchemeHub : public QObject {
    Q_OBJECT
public:
    static SystemSchemeHub& instance()
    {
        static SystemSchemeHub hub;
        return hub;
    }
    OrvelColorScheme scheme = ColorSchemeManager::systemSettingIsDark() ? OrvelColorScheme::dark
                                                                         : OrvelColorScheme::light;
Q_SIGNALS:
    void changed(design::OrvelColorScheme scheme);
};

std::shared_ptr<platform::UserDefaults> standardStore()
{
    return std::shared_ptr<platform::UserDefaults>(&platform::UserDefaults::standard(), [](platform::UserDefaults*) {});
}

} // namespace

ColorSchemeManager::ColorSchemeManager(std::shared_ptr<platform::UserDefaults> userDefaults, QObject* parent)
    : ColorSchemeManagerProtocol(parent), m_userDefaults(std::move(userDefaults))
{
    if (!m_userDefaults)
        m_userDefaults = platform::UserDefaults::suite(defaultsSuiteName());
    if (!m_userDefaults)
        m_userDefaults = standardStore();
    migrateLegacyChoice();
    connect(&SystemSchemeHub::instance(), &SystemSchemeHub::changed, this, [this](OrvelColorScheme) {
        if (override())
            return;
        // The widget reload that follows on other systems has nothing to reload here.
        publishCurrent();
    });
}

void ColorSchemeManager::migrateLegacyChoice()
{
    if (!m_userDefaults->contains(kLegacyKey))
        return;
    if (m_userDefaults->boolean(kLegacyKey).value_or(false) && !m_userDefaults->contains(kOverrideKey))
        m_userDefaults->set(kOverrideKey, OrvelColorScheme(OrvelColorScheme::dark).word());
    m_userDefaults->remove(kLegacyKey);
}

std::optional<OrvelColorScheme> ColorSchemeManager::override() const
{
    const std::optional<QString> word = m_userDefaults->string(kOverrideKey);
    return word ? OrvelColorScheme::fromWord(*word) : std::nullopt;
}

OrvelColorScheme ColorSchemeManager::currentScheme() const
{
    return override().value_or(systemScheme());
}

void ColorSchemeManager::toggleScheme()
{
    const OrvelColorScheme next = currentScheme().opposite();
    if (next == systemScheme())
        m_userDefaults->remove(kOverrideKey);
    else
        m_userDefaults->set(kOverrideKey, next.word());
    publishCurrent();
}

void ColorSchemeManager::publishCurrent()
{
    Q_EMIT currentSchemePublished(currentScheme());
}

QString ColorSchemeManager::defaultsSuiteName()
{
    QMutexLocker lock(&suiteNameMutex());
    return suiteName();
}

void ColorSchemeManager::setDefaultsSuiteName(const QString& name)
{
    QMutexLocker lock(&suiteNameMutex());
    suiteName() = name;
}

OrvelColorScheme ColorSchemeManager::systemScheme()
{
    return SystemSchemeHub::instance().scheme;
}

void ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme to)
{
    SystemSchemeHub& hub = SystemSchemeHub::instance();
    if (hub.scheme == to)
        return;
    hub.scheme = to;
    Q_EMIT hub.changed(to);
}

bool ColorSchemeManager::systemSettingIsDark()
{
    if (QCoreApplication::instance()) {
        if (const std::optional<bool> portal = DesktopSettings::shared().prefersDark())
            return *portal;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette palette = QGuiApplication::palette();
        return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    }
    return false;
}

} // namespace design

#include "ColorSchemeManager.moc"
