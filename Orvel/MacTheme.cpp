#include "MacTheme.h"

#include <DesktopSettings.h>

#include <QApplication>
#include <QWidget>

using design::ColorSchemeManager;
using design::OrvelColorScheme;

MacTheme::MacTheme(std::unique_ptr<design::ColorSchemeManagerProtocol> manager, QObject* parent)
    : QObject(parent), m_manager(std::move(manager)), m_scheme(m_manager->currentScheme())
{
    // The manager replays nothing, so the starting value is read above; later ones arrive
    // one turn of the event loop after they are published.
    connect(m_manager.get(), &design::ColorSchemeManagerProtocol::currentSchemePublished, this,
            &MacTheme::setScheme, Qt::QueuedConnection);
    // A desktop appearance change is told to the manager type in a later turn; the manager
    // publishes it when no override is set, which moves the scheme above.
    connect(&design::DesktopSettings::shared(), &design::DesktopSettings::colorSchemeChanged, this, [] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                ColorSchemeManager::systemSchemeDidChange(ColorSchemeManager::systemSettingIsDark() ? OrvelColorScheme::dark
                                                                                                    : OrvelColorScheme::light);
            },
            Qt::QueuedConnection);
    });
}

void MacTheme::follow(QObject* context, std::function<void(OrvelColorScheme)> apply)
{
    apply(m_scheme);
    connect(this, &MacTheme::schemeChanged, context, [apply = std::move(apply)](OrvelColorScheme scheme) { apply(scheme); });
}

void MacTheme::setScheme(OrvelColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged(scheme);
    // Views read the scheme when they paint: repainting every window redraws all of them.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->update();
    }
}
