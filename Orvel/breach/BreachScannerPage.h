#pragma once

#include "BreachHero.h"
#include "BreachPalette.h"
#include "BreachScannerPageState.h"

#include "ui/AnimatedValue.h"
#include "ui/CornerInsets.h"

#include <Ticker.h>

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class BreachScannerStore;
class MacTheme;
class QScrollArea;

namespace platform {
class Clock;
}

namespace ui {
class AlertPresenter;
class RoundBackButton;
class SnapshotScroll;
}

// The breach scanner's page (the menu panel's breach tab): one scrolling column with the hero,
// the watched addresses, the next breach to review, the exposed and what-to-do sections, the
// settings and a source line; the list of all breaches and the page of one watched address in
// the same column; the detail of a breach and the add-address page in its place. A round back
// button leads out of all but the add page, which closes itself. The report is loaded again each
// time the page is shown. A change that fails shows as a notice at the bottom, over whatever the
// page shows, and the last report stays. A section, the list of all breaches and an address open
// and close over a quarter second on the app's clock: a section's content unfolds and fades in
// while its chevron turns, and the column's new look fades in over the old one.
class BreachScannerPage : public QWidget {
    Q_OBJECT
public:
    using Section = BreachScannerPageState::Section;
    using SelectedBreach = BreachScannerPageState::SelectedBreach;
    using Hero = BreachHero;

    static constexpr int kColumnTop = 78;
    static constexpr int kDetailFadeMs = 220;
    static constexpr int kColumnFadeMs = 250;

    BreachScannerPage(BreachScannerStore& store, MacTheme& theme, ui::AlertPresenter& alerts, QWidget* parent = nullptr);
    ~BreachScannerPage() override;

    BreachScannerPageState& state() { return m_state; }
    bool isDark() const;
    BreachPalette palette() const { return BreachPalette(isDark()); }

    // Where the back button goes: top and leading insets (a host with a header of its own at the
    // top passes an inset below it).
    void setCornerInsets(const ui::CornerInsets& insets);

    // What fills the page now: the detail, the add page or the scroll view of the column.
    QWidget* content() const { return m_content; }
    // The column inside the scroll view; null while another content shows.
    QWidget* column() const;
    ui::RoundBackButton* backButton() const { return m_back; }
    QWidget* noticeView() const { return m_notice; }
    // The column's last look while the new one fades in over it; null once it has gone.
    QWidget* leavingView() const { return m_leaving; }

    // How far a section is open now, 0 to 1, and how far the column's new look has come in.
    double sectionOpenness(Section section) const;
    double columnArrival() const;
    // The frames of the page's animations: at most 30 a second, none while the page is hidden.
    design::Ticker& ticker() { return m_ticker; }
    // The add page covers the panel the page sits in (its header and close go while it shows).
    bool coversPanel() const { return m_coversPanel; }

Q_SIGNALS:
    void coveredChanged(bool covered);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ColumnKey;

    void refresh();
    void showContent(QWidget* content, int fadeMs);
    double now() const;
    double shown(const ui::AnimatedValue& value) const;
    void moveSections(bool animated);
    void crossOver();
    void settleMotion();
    void applyMotion();
    // The band at the top that the back button keeps: what scrolls stays below it.
    int backBand() const;
    int columnTop() const;
    QWidget* buildColumn();
    void buildOverview(class QVBoxLayout* column, const BreachReport& report);
    void buildAllBreaches(class QVBoxLayout* column, const BreachReport& report);
    void presentRemovalIfAsked();
    void placeOverlays();
    void refreshNotice();

    BreachScannerPageState m_state;
    platform::Clock& m_clock;
    design::Ticker m_ticker;
    std::array<ui::AnimatedValue, 2> m_open; // by Section
    ui::AnimatedValue m_arrival {1};
    bool m_animateNext = false;
    bool m_coversPanel = false;
    // What the column shows: the list of all breaches or not, and the open address.
    std::optional<std::pair<bool, std::optional<QString>>> m_place;
    QPointer<QWidget> m_leaving;
    MacTheme& m_theme;
    ui::AlertPresenter& m_alerts;
    ui::CornerInsets m_insets;
    QPointer<QWidget> m_content;
    ui::SnapshotScroll* m_scroll = nullptr;
    ui::RoundBackButton* m_back;
    QWidget* m_notice = nullptr;
    std::optional<BreachScannerPageState::Content> m_shownContent;
    std::optional<QString> m_shownSelection;
    std::unique_ptr<ColumnKey> m_columnKey;
    std::optional<QString> m_presentedRemoval;
};
