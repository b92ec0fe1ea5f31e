#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// The language the app runs in, chosen apart from the desktop's language. The choice is stored as
// the app's own override of the preferred languages ("AppleLanguages" in the standard defaults) and
// takes effect at the next start: after the user confirms, a fresh instance is started and this one
// quits. The menu panel's language page uses the same operations. Main thread only.
class LanguageMenuPicker {
public:
    LanguageMenuPicker() = delete;

    static inline const QString overrideKey = QStringLiteral("AppleLanguages");
    static inline const QString showWindowAtNextLaunchKey = QStringLiteral("macShowWindowAtNextLaunch");
    // Set right before a language change quits to start a fresh instance: that quit is immediate.
    static inline bool isRelaunching = false;

    // The languages the app ships, sorted by their own names (computed once).
    static QStringList availableLocalizations();
    // The language's name in its own language with a capital first letter; the code when unnamed.
    static QString displayName(const QString& code);

    // The stored override matched against the shipped languages; none when absent or unusable.
    static std::optional<QString> overrideLanguage();
    // The language this run shows.
    static std::optional<QString> currentLocalization();
    // The desktop's preferred languages matched against the shipped ones.
    static std::optional<QString> systemLanguage();
    // The desktop's preferred languages: LANGUAGE when set, else the locale's UI languages.
    static QStringList systemPreferredLanguages();
    // The language a start picks: the override, else the desktop's languages, else English.
    static QString launchLanguage();

    // The best of available for the preferences, in preference order: an exact match (case and
    // "_"/"-" ignored), else a shipped code of the same language; none when either list is empty
    // or nothing matches.
    static std::optional<QString> preferredLocalization(const QStringList& preferences, const QStringList& available);
    // The entry shown as chosen; none means "follow the system".
    static std::optional<QString> effectiveLanguage(const std::optional<QString>& override,
                                                    const std::optional<QString>& current,
                                                    const std::optional<QString>& system);

    // A code stores a one-element list; none removes the override.
    static void setOverrideLanguage(const std::optional<QString>& code);
    // Asks to restart when the choice differs from the stored override; stores it and relaunches on yes.
    static void requestLanguage(const std::optional<QString>& code);
    // Starts a fresh instance that shows its window, then quits this one at once.
    static void relaunch();

    // The submenu of the application menu: "System Language", a divider and the shipped languages.
    static QMenu* makeMenu(QWidget* parent);

    // What the change request does outside the process; tests replace these.
    struct Environment {
        // Asks the restart question without waiting; the answer (true: restart) comes later.
        std::function<void(std::function<void(bool restart)> answer)> confirmRestart;
        // Starts a new instance of the app; false with a reason when it could not.
        std::function<bool(QString* error)> startNewInstance;
        // Quits this instance (after the relaunch flag is set); the application object routes it
        // through its delegate.
        std::function<void()> terminate;
    };
    static Environment& environment();
    // The live environment: a modal question, a detached start of this executable, a plain quit.
    static Environment liveEnvironment();
};
