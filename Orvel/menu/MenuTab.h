#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

// The tabs of the menu panel, in the switcher's order. A tab is stored (under "macMenuTab") by
// its raw value, the case name.
enum class MenuTab { protection, myServer, breach, account };

namespace menuTab {

inline constexpr MenuTab all[] {MenuTab::protection, MenuTab::myServer, MenuTab::breach, MenuTab::account};

QString rawValue(MenuTab tab);
// The tab whose raw value the text is, compared exactly; none for anything else.
std::optional<MenuTab> fromRawValue(const QString& text);
// The tab's title ("MenuLocalizable").
QString title(MenuTab tab);
// The tabs shown: protection, my server (only when shown), breach, account.
QList<MenuTab> visibleTabs(bool showsMyServer);
// Ctrl and the tab's 1-based position among the visible tabs (position 1 when it is not among them).
QKeySequence shortcut(MenuTab tab, const QList<MenuTab>& among);

} // namespace menuTab
