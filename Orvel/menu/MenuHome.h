#pragma once

#include "app/MacProtocol.h"
#include "menu/MenuTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppModel;
class MacTheme;
class QVBoxLayout;
class TrafficChart;

namespace ui {
class SheetHost;
class SnapshotScroll;
}

// The protection and account tabs of the menu panel: a scroll of cards under the panel's header.
// The protection tab's cards are built here; the account tab's come from its factory, with the
// menu's message cards above them. Shown (and not drawn as a still picture), it refreshes the
// address and asks for the plan; 1.0 s after the connection comes up or goes down it refreshes
// the address again.
//
// A sheet presented over the home replaces its content until it is dismissed (or Escape): the
// cards fade out, are disabled and leave the accessibility tree, and coveredChanged(true) tells
// the panel to hide its header.
class MenuHome : public QWidget {
    Q_OBJECT
public:
    // What the home shows that other parts of the app build; a slot left empty shows nothing.
    struct Slots {
        // The account tab's cards (one widget holding them), below the message cards. The home is
        // given for its sheets (presentSheet / dismissSheet). Built each time the account tab is
        // entered; the home owns the widget and deletes it when the tab changes.
        std::function<QWidget*(MenuHome& home)> accountTab;
        // The in-app message cards of the menu, at the top of the account tab (one widget holding
        // them; it hides itself while there is no message). Built with the account tab.
        std::function<QWidget*(MenuHome& home)> messageCards;
    };

    static constexpr int kSpacing = 14;
    static constexpr int kSidePadding = 16;
    static constexpr int kTopPadding = 70; // the panel's header lies over this space
    static constexpr int kBottomPadding = 24;
    static constexpr int kRefreshAfterChangeMs = 1000;
    static constexpr int kRevealMs = 200;

    // Rows that come and go with a choice (the protocol choices, the further platforms): shown, they
    // fade in over kRevealMs (at once under reduced motion or while not on screen); hidden, they go
    // at once, so no half-gone row takes a click or is read out.
    static void showRows(QWidget* rows, bool shown);

    MenuHome(AppModel& model, MacTheme& theme, MenuTab tab, Slots slots, QWidget* parent = nullptr);
    ~MenuHome() override;

    MenuTab tab() const { return m_tab; }
    // Protection or account; the home stays, its cards are built anew.
    void setTab(MenuTab tab);
    // Room above the cards for the panel's header (never less than kTopPadding).
    void setTopPadding(int top);

    // Shows the sheet over the home (which takes it), covering the cards until dismissSheet().
    // A sheet presented while one shows replaces it.
    void presentSheet(QWidget* sheet);
    void dismissSheet();
    bool isCovered() const;
    QWidget* sheet() const;

    // The protection tab's protocol choices: open, and choosing one (which closes them).
    bool isChoosingProtocol() const { return m_choosingProtocol; }
    void setChoosingProtocol(bool choosing);
    void choose(MacProtocol protocol);
    // The traffic card's chart; null on the account tab.
    TrafficChart* trafficChart() const;

    ui::SnapshotScroll* scrollView() const { return m_scroll; }
    // The column of cards inside the scroll view.
    QWidget* column() const { return m_column; }

Q_SIGNALS:
    void coveredChanged(bool covered);
    void choosingProtocolChanged(bool choosing);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildCards();
    void buildProtectionCards(QVBoxLayout* column);
    QWidget* addressRows();
    QWidget* trafficCardContent();
    QWidget* trafficColumns();
    QWidget* vpnSettingsRows();
    QWidget* threatProtectionRow();
    QWidget* adBlockerRow();
    void refreshOnAppear();
    void connectionStateChanged();

    AppModel& m_model;
    MacTheme& m_theme;
    MenuTab m_tab;
    Slots m_slots;
    bool m_appeared = false;
    bool m_choosingProtocol = false;

    ui::SnapshotScroll* m_scroll;
    QWidget* m_column;
    QPointer<QWidget> m_cards; // the current tab's cards, inside the column
    ui::SheetHost* m_sheets; // the cards are its page
    bool m_covered = false;
};
