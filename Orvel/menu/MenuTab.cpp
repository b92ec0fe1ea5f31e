/*
 * Maps each tab to its stored text, its localized title and its shortcut, and gives the list of
 * tabs to show. Shortcuts depend on that list, not on the tab alone.
 */
#include "menu/MenuTab.h"

#include "resources/L10n.h"

namespace menuTab {

QString rawValue(MenuTab tab)
{
    switch (tab) {
    case MenuTab::protection: return QStringLiteral("protection");
    case MenuTab::myServer: return QStringLiteral("myServer");
    case MenuTab::breach: return QStringLiteral("breach");
    case MenuTab::account: return QStringLiteral("account");
    }
    return {};
}

std::optional<MenuTab> fromRawValue(const QString& text)
{
    for (MenuTab tab : all) {
        // Looks the text up through rawValue(), so both directions share one table and a new tab
        // must also be added to all.
        if (rawValue(tab) == text)
            return tab;
    }
    return std::nullopt;
}

QString title(MenuTab tab)
{
    switch (tab) {
    case MenuTab::protection: return L10n(QStringLiteral("tabVPN"), l10n::menuLocalizable);
    case MenuTab::myServer: return L10n(QStringLiteral("tabPersonal"), l10n::menuLocalizable);
    case MenuTab::breach: return L10n(QStringLiteral("tabBreach"), l10n::menuLocalizable);
    case MenuTab::account: return L10n(QStringLiteral("tabAccount"), l10n::menuLocalizable);
    }
    return {};
}

QList<MenuTab> visibleTabs(bool showsMyServer)
{
    if (showsMyServer)
        return {MenuTab::protection, MenuTab::myServer, MenuTab::breach, MenuTab::account};
    return {MenuTab::protection, MenuTab::breach, MenuTab::account};
}

QKeySequence shortcut(MenuTab tab, const QList<MenuTab>& among)
{
    const qsizetype index = among.indexOf(tab);
    // Account gets Ctrl+3 among three tabs and Ctrl+4 among four. left(1) keeps a single digit, as
    // the sequence names one key.
    const QString position = QString::number(index < 0 ? 1 : index + 1).left(1);
    return QKeySequence(QStringLiteral("Ctrl+") + position);
}

} // namespace menuTab
