#pragma once

#include "OrvelColorScheme.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace design {

// How the app holds a scheme manager. currentSchemePublished replays nothing: it only carries
// schemes published after a receiver connected, so a holder reads currentScheme() to start.
class ColorSchemeManagerProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual OrvelColorScheme currentScheme() const = 0;
    virtual void toggleScheme() = 0;
    // The scheme the user chose, none while following the system.
    virtual std::optional<OrvelColorScheme> override() const { return std::nullopt; }

Q_SIGNALS:
    void currentSchemePublished(design::OrvelColorScheme scheme);
};

// Decides the app's scheme: the user's stored override when there is one, else the system's.
// The override lives under "colorSchemeOverride" ("dark" or "light") of the manager's defaults
// store; the older boolean "isDarkScheme" is migrated once at creation. The system scheme is
// process-wide: read from the desktop once, then changed only by systemSchemeDidChange(),
// which every manager without an override republishes. Use on the GUI thread.
class ColorSchemeManager final : public ColorSchemeManagerProtocol {
    Q_OBJECT
public:
    static inline const QString kOverrideKey = QStringLiteral("colorSchemeOverride");
    static inline const QString kLegacyKey = QStringLiteral("isDarkScheme");

    // The store of the override; without one, the suite named defaultsSuiteName(), and the
    // standard store when that suite cannot be opened.
    explicit ColorSchemeManager(std::shared_ptr<platform::UserDefaults> userDefaults = nullptr,
                                QObject* parent = nullptr);

    OrvelColorScheme currentScheme() const override;
    void toggleScheme() override;
    std::optional<OrvelColorScheme> override() const override;

    platform::UserDefaults& userDefaults() const { return *m_userDefaults; }

    // The suite a manager created without a store opens; set by start-up before creating one.
    static QString defaultsSuiteName();
    static void setDefaultsSuiteName(const QString& name);

    static OrvelColorScheme systemScheme();
    static void systemSchemeDidChange(OrvelColorScheme to);
    // Computed on every read: the desktop portal's preference when it states one, else whether
    // the application palette is dark; light without either.
    static bool systemSettingIsDark();

private:
    void migrateLegacyChoice();
    void publishCurrent();

    std::shared_ptr<platform::UserDefaults> m_userDefaults;
};

} // namespace design
