#pragma once

#include "menu/MenuHome.h"
#include "menu/MenuTab.h"
#include "ui/CornerInsets.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class BreachScannerStore;
class MacTheme;
class MenuScreen;
class MenuTabSwitcher;

namespace design {
class DriftingMeshBackground;
}

namespace platform {
class UserDefaults;
}

namespace ui {
class RoundCloseButton;
class Tween;
}

// What the menu panel shows that other parts of the app build, and where it keeps its choice.
// A tab whose factory is left empty is not offered.
struct MenuScreenOptions {
    // The account tab's cards, given the panel and the home they sit in. From the panel:
    // showPage() puts a sub-page (language, Your TVs) in place of the tabs and closePage() brings
    // the tabs back (the sub-page's back action); close() closes the panel; cornerInsets() and
    // cornerInsetsChanged() give the window's insets a sub-page keeps its back button below.
    // From the home: presentSheet() covers the panel with a sheet (e-mail change, TV approval)
    // until dismissSheet(). Signing out needs nothing of the panel: the window closes it.
    std::function<QWidget*(MenuScreen& screen, MenuHome& home)> accountTab;
    // The in-app message cards above the account tab's cards (see MenuHome::Slots).
    std::function<QWidget*(MenuHome& home)> messageCards;
    // The personal-server and breach tabs, each a whole page under the panel's header. A page
    // follows the panel's insets and reports covering the panel through setCovered().
    std::function<QWidget*(MenuScreen& screen)> myServerPage;
    std::function<QWidget*(MenuScreen& screen)> breachPage;
    // The store whose unreviewed count the breach tab shows; no badge without one.
    BreachScannerStore* breaches = nullptr;
    // Whether the account holds a personal-server membership; UltraAccount's when empty (then
    // also followed as it changes).
    std::function<bool()> hasMembership;
    // The defaults the chosen tab is stored in; the standard ones when none.
    platform::UserDefaults* defaults = nullptr;
    // The tab shown when none (or an unknown one) is stored.
    MenuTab defaultTab = MenuTab::protection;
    // Shown whatever is stored, and choices are not stored.
    std::optional<MenuTab> fixedTab;
};

// The menu panel: the drifting background, the header with the tab switcher and the close button
// (Escape), and under it the shown tab, or one sub-page in place of the tabs. While the header
// shows, the tab and sub-pages are cut off at its foot, so scrolled content passes out of sight
// under it rather than showing beside or behind the switcher (the glass it stands on elsewhere
// is not drawn here). The tab shown is the
// fixed one, else the stored one ("macMenuTab"), else the default; one that is not offered shows
// the protection tab (the stored choice stays). Ctrl+1...4 choose the tabs by position. While a
// view inside covers the panel (a sheet, a personal-server sub-page), the header and with it the
// tab shortcuts and Escape are gone.
class MenuScreen : public QWidget {
    Q_OBJECT
public:
    enum class Page { language, yourTVs };
    using Options = MenuScreenOptions;

    static inline const QString storedTabKey = QStringLiteral("macMenuTab");
    static constexpr int kPageMs = 220;
    static constexpr int kHeaderSpacing = 8;
    static constexpr int kCloseSize = 44;

    MenuScreen(AppModel& model, MacTheme& theme, std::function<void()> onClose, Options options = {},
               QWidget* parent = nullptr);
    ~MenuScreen() override;

    // The tabs offered now, in order.
    QList<MenuTab> tabs() const;
    bool showsMyServer() const;
    MenuTab visibleTab() const;
    // The switcher's choice: closes a sub-page, and stores the tab unless one is fixed.
    void select(MenuTab tab);

    // Shows the page (the panel takes it) in place of the tabs, sliding in from the trailing edge;
    // a page shown before goes.
    void showPage(Page which, QWidget* page);
    // Back to the tabs.
    void closePage();
    std::optional<Page> page() const { return m_page; }
    QWidget* pageView() const { return m_pageView; }

    // The shown tab's widget: the home, or the personal-server or breach page.
    QWidget* tabView() const { return m_tabView; }
    MenuHome* home() const;

    bool isCovered() const { return m_covered; }
    void setCovered(bool covered);
    // Closes the panel.
    void close();

    ui::CornerInsets cornerInsets() const { return m_insets; }
    void setCornerInsets(const ui::CornerInsets& insets);

    QWidget* header() const { return m_header; }
    MenuTabSwitcher* switcher() const { return m_switcher; }
    ui::RoundCloseButton* closeButton() const { return m_close; }
    design::DriftingMeshBackground* background() const { return m_background; }

Q_SIGNALS:
    void cornerInsetsChanged(const ui::CornerInsets& insets);
    void visibleTabChanged(MenuTab tab);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<MenuTab> storedTab() const;
    void refresh();
    void placeContent();
    void placePages();
    void clipUnderHeader();
    void applyScheme();

    AppModel& m_model;
    MacTheme& m_theme;
    std::function<void()> m_onClose;
    Options m_options;
    platform::UserDefaults& m_defaults;
    ui::CornerInsets m_insets;
    bool m_covered = false;
    std::optional<Page> m_page;
    std::optional<MenuTab> m_shownTab;

    design::DriftingMeshBackground* m_background;
    QPointer<QWidget> m_tabView;
    QPointer<QWidget> m_pageView;
    QPointer<QWidget> m_leavingPage;
    ui::Tween* m_pageMotion; // 0: the page outside at the trailing edge, 1: in place
    QWidget* m_header;
    QWidget* m_placeholder; // balances the close button while the switcher does not fill
    MenuTabSwitcher* m_switcher;
    ui::RoundCloseButton* m_close;
};
