#include "menu/LanguageMenuPicker.h"

#include "resources/L10n.h"

#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcLanguage, "com.quenlo.orvel.Language")

// "de_DE.UTF-8@euro" -> "de-DE"; empty for the C and POSIX locales.
QString normalizedCode(QString code)
{
    code = code.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    code.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (code.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0
        || code.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
        return {};
    return code;
}

QString languagePart(const QString& code)
{
    return code.section(QLatin1Char('-'), 0, 0).toLower();
}

QStringList storedOverride()
{
    const auto list = platform::UserDefaults::standard().array(LanguageMenuPicker::overrideKey);
    QStringList codes;
    if (!list)
        return codes;
    for (const QVariant& item : *list) {
        if (item.typeId() != QMetaType::QString)
            return {}; // not an array of strings: unusable as a whole
        codes.append(item.toString());
    }
    return codes;
}

} // namespace

QStringList LanguageMenuPicker::availableLocalizations()
{
    static const QStringList sorted = [] {
        QStringList codes = l10n::availableLanguages();
        codes.removeAll(QStringLiteral("Base"));
        std::stable_sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
            return QString::localeAwareCompare(displayName(a), displayName(b)) < 0;
        });
        return codes;
    }();
    return sorted;
}

QString LanguageMenuPicker::displayName(const QString& code)
{
    const QLocale locale(code);
    QString name = locale.language() == QLocale::C ? QString() : locale.nativeLanguageName();
    if (name.isEmpty())
        return code;
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return locale.toUpper(name.left(first)) + name.mid(first);
}

std::optional<QString> LanguageMenuPicker::overrideLanguage()
{
    const QStringList codes = storedOverride();
    if (codes.isEmpty())
        return std::nullopt;
    return preferredLocalization({codes.first()}, availableLocalizations());
}

std::optional<QString> LanguageMenuPicker::currentLocalization()
{
    const QString language = l10n::language();
    if (language.isEmpty() || language == QLatin1String("Base"))
        return std::nullopt;
    return language;
}

std::optional<QString> LanguageMenuPicker::systemLanguage()
{
    return preferredLocalization(systemPreferredLanguages(), availableLocalizations());
}

QStringList LanguageMenuPicker::systemPreferredLanguages()
{
    QStringList languages;
    const QString fromEnvironment = qEnvironmentVariable("LANGUAGE");
    const QStringList listed = fromEnvironment.isEmpty() ? QLocale::system().uiLanguages()
                                                         : fromEnvironment.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : listed) {
        const QString code = normalizedCode(entry);
        if (!code.isEmpty() && !languages.contains(code))
            languages.append(code);
    }
    return languages;
}

QString LanguageMenuPicker::launchLanguage()
{
    const QStringList stored = storedOverride();
    const QStringList preferences = stored.isEmpty() ? systemPreferredLanguages() : QStringList{stored.first()};
    return preferredLocalization(preferences, l10n::availableLanguages()).value_or(l10n::developmentLanguage);
}

std::optional<QString> LanguageMenuPicker::preferredLocalization(const QStringList& preferences, const QStringList& available)
{
    if (preferences.isEmpty() || available.isEmpty())
        return std::nullopt;
    for (const QString& entry : preferences) {
        const QString wanted = normalizedCode(entry);
        if (wanted.isEmpty())
            continue;
        for (const QString& code : available) {
            if (normalizedCode(code).compare(wanted, Qt::CaseInsensitive) == 0)
                return code;
        }
        // Same language: a plain language code first, then any regional one.
        const QString language = languagePart(wanted);
        const auto plain = std::find_if(available.begin(), available.end(),
                                        [&](const QString& code) { return normalizedCode(code).toLower() == language; });
        if (plain != available.end())
            return *plain;
        const auto regional = std::find_if(available.begin(), available.end(),
                                           [&](const QString& code) { return languagePart(normalizedCode(code)) == language; });
        if (regional != available.end())
            return *regional;
    }
    return std::nullopt;
}

std::optional<QString> LanguageMenuPicker::effectiveLanguage(const std::optional<QString>& override,
                                                             const std::optional<QString>& current,
                                                             const std::optional<QString>& system)
{
    if (!current)
        return override;
    if (!override) {
        if (system && *system == *current)
            return std::nullopt;
        return current;
    }
    return current;
}

void LanguageMenuPicker::setOverrideLanguage(const std::optional<QString>& code)
{
    auto& defaults = platform::UserDefaults::standard();
    if (code)
        defaults.set(overrideKey, QVariantList{*code});
    else
        defaults.remove(overrideKey);
}

void LanguageMenuPicker::requestLanguage(const std::optional<QString>& code)
{
    if (code == overrideLanguage())
        return;
    const Environment& env = environment();
    if (!env.confirmRestart)
        return;
    env.confirmRestart([code](bool restart) {
        if (!restart)
            return;
        setOverrideLanguage(code);
        relaunch();
    });
}

void LanguageMenuPicker::relaunch()
{
    platform::UserDefaults::standard().set(showWindowAtNextLaunchKey, true);
    // The new instance reads them at its start: on disk before it runs.
    platform::UserDefaults::standard().flush();
    const Environment& env = environment();
    QString error;
    if (!env.startNewInstance || !env.startNewInstance(&error)) {
        // The override and the flag stay stored: they take effect at the next start.
        qCCritical(lcLanguage, "Relaunch failed: %s", qPrintable(error));
        return;
    }
    platform::asyncOnMainThread([] {
        LanguageMenuPicker::isRelaunching = true;
        if (const auto& terminate = environment().terminate)
            terminate();
    });
}

QMenu* LanguageMenuPicker::makeMenu(QWidget* parent)
{
    auto* menu = new QMenu(L10n(QStringLiteral("settingLanguage")), parent);
    menu->setObjectName(QStringLiteral("menu.language"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    auto addEntry = [&](const QString& title, const QString& value) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setData(value);
        action->setObjectName(QStringLiteral("menu.language.") + (value.isEmpty() ? QStringLiteral("system") : value));
        group->addAction(action);
    };
    addEntry(L10n(QStringLiteral("settingLanguageSystem")), QString());
    menu->addSeparator();
    for (const QString& code : availableLocalizations())
        addEntry(displayName(code), code);

    // The menu shows the language in effect, not the stored override, also after a cancelled change.
    auto showSelection = [group] {
        const QString selected = effectiveLanguage(overrideLanguage(), currentLocalization(), systemLanguage()).value_or(QString());
        for (QAction* action : group->actions())
            action->setChecked(action->data().toString() == selected);
    };
    showSelection();
    QObject::connect(menu, &QMenu::aboutToShow, menu, showSelection);
    QObject::connect(group, &QActionGroup::triggered, menu, [showSelection](QAction* action) {
        const QString value = action->data().toString();
        requestLanguage(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
        showSelection();
    });
    return menu;
}

LanguageMenuPicker::Environment& LanguageMenuPicker::environment()
{
    static Environment env = liveEnvironment();
    return env;
}

LanguageMenuPicker::Environment LanguageMenuPicker::liveEnvironment()
{
    Environment env;
    env.confirmRestart = [](std::function<void(bool)> answer) {
        // Opened without a nested event loop; the answer comes when the box closes.
        auto* box = new QMessageBox;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Question);
        box->setText(L10n(QStringLiteral("languageRestartTitle")));
        box->setInformativeText(L10n(QStringLiteral("languageRestartMessage")));
        QPushButton* restart = box->addButton(L10n(QStringLiteral("languageRestartAction")), QMessageBox::AcceptRole);
        box->addButton(L10n(QStringLiteral("cancelAction")), QMessageBox::RejectRole);
        box->setDefaultButton(restart);
        QObject::connect(box, &QMessageBox::finished, box, [box, restart, answer] { answer(box->clickedButton() == restart); });
        box->open();
    };
    env.startNewInstance = [](QString* error) {
        // A fixed argument list, no shell: the new instance waits for this one to be gone before it
        // claims the single-instance lock.
        const QStringList arguments{QStringLiteral("--relaunched-from"), QString::number(QCoreApplication::applicationPid())};
        if (QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
            return true;
        if (error)
            *error = QStringLiteral("cannot start %1").arg(QCoreApplication::applicationFilePath());
        return false;
    };
    env.terminate = [] { QCoreApplication::quit(); };
    return env;
}
