#pragma once

#include "menu/MenuTab.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class BreachScannerStore;
class MacTheme;

namespace ui {
class Segment;
}

// The capsule the tab switcher sits on: midnight (dark) or cloud (light) with a 1-point edge
// inside it, indigo or haze.
struct TabsSurface {
    static void draw(QPainter& painter, const QRectF& rect, bool dark);
};

// The row of menu tabs on its capsule: one plain button per visible tab, the shown one on a
// white wash, and Ctrl with the tab's position choosing it. Of four layouts (title size and
// padding per tab) it takes the first that fits its width, else the last. When it fills, the
// capsule takes the whole width and the tabs share it; otherwise the capsule is as wide as its
// tabs and centred. The breach tab carries the count of breaches left to review as a red badge
// at its top trailing corner (none at 0). The shortcuts are live only while the switcher shows.
class MenuTabSwitcher : public QWidget {
    Q_OBJECT
public:
    struct Candidate {
        qreal fontSize;
        qreal padding; // on each side of a tab's title
    };
    static constexpr Candidate kCandidates[] {{13, 12}, {12, 9}, {11, 6}, {11, 3}};
    static constexpr qreal kHeight = 44;
    static constexpr qreal kInset = 4;
    static constexpr qreal kSpacing = 2;
    static constexpr qreal kTabHeight = 36;

    // badge: the store whose unreviewed count the breach tab shows; none: no badge.
    MenuTabSwitcher(MacTheme& theme, BreachScannerStore* badge, QWidget* parent = nullptr);
    ~MenuTabSwitcher() override;

    void setTabs(const QList<MenuTab>& tabs, MenuTab selected);
    const QList<MenuTab>& tabs() const { return m_tabs; }
    MenuTab selected() const { return m_selected; }
    void setFills(bool fills);
    bool fills() const { return m_fills; }

    // The width the tabs take in a layout, capsule included.
    qreal naturalWidth(int candidate) const;
    // The first of the widths that fits the space, else the last one's index.
    static int firstFitting(const QList<qreal>& widths, qreal available);
    int candidate() const { return m_candidate; }

    ui::Segment* button(MenuTab tab) const;
    // The capsule's rect inside the switcher.
    QRectF surfaceRect() const;
    // The breach badge; hidden while there is nothing to count.
    QWidget* badge() const { return m_badge; }
    QString badgeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tabChosen(MenuTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Badge;

    void rebuild();
    void relayout();
    void updateBadge();
    qreal titleWidth(MenuTab tab, int candidate) const;

    QPointer<MacTheme> m_theme;
    QPointer<BreachScannerStore> m_store;
    QList<MenuTab> m_tabs;
    MenuTab m_selected = MenuTab::protection;
    bool m_fills = false;
    int m_candidate = 0;
    QList<ui::Segment*> m_buttons; // in the order of m_tabs
    QPointer<QWidget> m_badge; // a Badge, in the parent once there is one
};
