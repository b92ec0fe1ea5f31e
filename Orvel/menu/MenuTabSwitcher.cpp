/*
 * Lays out the tab buttons on a painted capsule and keeps a count badge pinned to one of them. A
 * new tab list runs rebuild(), relayout() and updateBadge() in turn; a resize or a change of fill
 * enters at relayout(), and a store change at updateBadge(). m_buttons runs parallel to m_tabs,
 * and lookups by index rely on that. Clicks and shortcuts just emit tabChosen; m_selected changes
 * when the owner answers with setTabs().
 */
#include "menu/MenuTabSwitcher.h"

#include "MacTheme.h"
#include "breach/BreachScannerStore.h"
#include "breach/BreachText.h"
#include "ui/Accessibility.h"
#include "ui/Segmented.h"
#include "ui/Shapes.h"

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>

#include <cmath>

namespace {

QFont tabFont(qreal size)
{
    return design::Font::system(size, QFont::Medium);
}

QFont badgeFont()
{
    return design::Font::system(10, QFont::DemiBold);
}

} // namespace

void TabsSurface::draw(QPainter& painter, const QRectF& rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Shape shape = ui::Shape::capsule(rect);
    painter.fillPath(shape.path(), dark ? MacTheme::midnight() : MacTheme::cloud());
    ui::strokeInside(painter, shape, QPen(dark ? MacTheme::indigo() : MacTheme::haze(), 1));
    painter.restore();
}

// The count of breaches left to review on a red capsule; it takes no presses.
class MenuTabSwitcher::Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // An explicit hide keeps the badge from appearing along with its parent; it stays hidden
        // until updateBadge() has a count to show.
        hide();
    }
    void setCount(int count)
    {
        m_text = QString::number(count);
        setAccessibleName(BreachText::notReviewedCount(count));
        // Four points on each side of the number, and at least as wide as tall: a digit 6 wide
        // gives 14, raised to 16 and so a circle, while a text 15 wide gives 23.
        const qreal width = std::max<qreal>(16, QFontMetricsF(badgeFont()).horizontalAdvance(m_text) + 8);
        resize(int(std::ceil(width)), 16);
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ui::capsule(QRectF(rect())), QColor(223, 84, 97));
        painter.setFont(badgeFont());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

MenuTabSwitcher::MenuTabSwitcher(MacTheme& theme, BreachScannerStore* badge, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_store(badge), m_badge(new Badge(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
    if (badge)
        connect(badge, &BreachScannerStore::changed, this, &MenuTabSwitcher::updateBadge);
}

MenuTabSwitcher::~MenuTabSwitcher()
{
    // The badge may be a child of the switcher's parent, and then it would outlive the switcher.
    // If that parent has already deleted it, the QPointer is null and this does nothing.
    delete m_badge;
}

QString MenuTabSwitcher::badgeText() const
{
    return static_cast<Badge*>(m_badge.data())->text();
}

void MenuTabSwitcher::setTabs(const QList<MenuTab>& tabs, MenuTab selected)
{
    // Compared before m_tabs is overwritten. With an unchanged list the buttons and shortcuts are
    // kept and just the selection moves.
    const bool sameTabs = tabs == m_tabs;
    m_tabs = tabs;
    m_selected = selected;
    if (!sameTabs) {
        rebuild();
        return;
    }
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_buttons[i]->setSelected(m_tabs[i] == m_selected);
}

void MenuTabSwitcher::setFills(bool fills)
{
    if (fills == m_fills)
        return;
    m_fills = fills;
    relayout();
}

void MenuTabSwitcher::rebuild()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    // Shortcuts are found as direct children, since no list of them is kept. Left in place, an old
    // one would share its keys with a new one, and Qt activates neither normally when two match.
    qDeleteAll(findChildren<QShortcut*>(Qt::FindDirectChildrenOnly));
    for (MenuTab tab : std::as_const(m_tabs)) {
        // The look reads the layout in force when the button is drawn.
        auto look = [self = QPointer<MenuTabSwitcher>(this)](bool dark) {
            // The look holds a guarded pointer, so it falls back to the first layout if the
            // switcher is gone.
            const qreal size = kCandidates[self ? self->m_candidate : 0].fontSize;
            ui::SegmentedLook look;
            look.segment = {0, kTabHeight};
            look.segmentRadius = kTabHeight / 2;
            look.selectedFill = dark ? QColor(255, 255, 255, qRound(0.14 * 255)) : QColor(255, 255, 255, qRound(0.9 * 255));
            look.selectedText = dark ? MacTheme::frost() : MacTheme::ink();
            look.text = dark ? MacTheme::slate() : MacTheme::gray();
            look.font = look.selectedFont = tabFont(size);
            return look;
        };
        auto* button = new ui::Segment(*m_theme, look, menuTab::title(tab), this);
        ui::accessibility(button, {menuTab::title(tab), {}, QStringLiteral("menu.tab.") + menuTab::rawValue(tab)});
        button->setSelected(tab == m_selected);
        button->show();
        connect(button, &QAbstractButton::clicked, this, [this, tab] { Q_EMIT tabChosen(tab); });
        auto* shortcut = new QShortcut(menuTab::shortcut(tab, m_tabs), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, tab] { Q_EMIT tabChosen(tab); });
        m_buttons << button;
    }
    updateGeometry();
    // Called directly because new buttons need geometry even when the switcher's own size stays
    // the same and no resize event comes.
    relayout();
}

qreal MenuTabSwitcher::titleWidth(MenuTab tab, int candidate) const
{
    // Measured with the same tabFont() the buttons draw with; the two must stay in step or titles
    // would not fit their tabs. Rounding up avoids losing a fraction of a point.
    return std::ceil(QFontMetricsF(tabFont(kCandidates[candidate].fontSize)).horizontalAdvance(menuTab::title(tab)));
}

qreal MenuTabSwitcher::naturalWidth(int candidate) const
{
    // Three tabs with titles 60 wide in the first layout take 8 for the insets, 4 for the gaps and
    // 3 x 84 for the tabs: 264. The max keeps an empty list from counting a negative gap.
    qreal width = 2 * kInset + kSpacing * std::max<qsizetype>(0, m_tabs.size() - 1);
    for (MenuTab tab : m_tabs)
        width += titleWidth(tab, candidate) + 2 * kCandidates[candidate].padding;
    return width;
}

int MenuTabSwitcher::firstFitting(const QList<qreal>& widths, qreal available)
{
    // Expects the widths from roomiest to tightest: of 300, 270, 240 and 222, a space of 250 gives
    // index 2, and 200 fits none and gives 3. An empty list gives -1.
    for (qsizetype i = 0; i < widths.size(); ++i) {
        if (widths[i] <= available)
            return int(i);
    }
    return int(widths.size()) - 1;
}

QRectF MenuTabSwitcher::surfaceRect() const
{
    if (m_fills)
        return QRectF(0, 0, width(), kHeight);
    const qreal natural = naturalWidth(m_candidate);
    return QRectF((width() - natural) / 2, 0, natural, kHeight);
}

void MenuTabSwitcher::relayout()
{
    QList<qreal> widths;
    for (int i = 0; i < int(std::size(kCandidates)); ++i)
        widths << naturalWidth(i);
    const int chosen = firstFitting(widths, width());
    if (chosen != m_candidate) {
        // Set before the buttons are touched, because their look reads m_candidate.
        m_candidate = chosen;
        for (ui::Segment* button : std::as_const(m_buttons))
            button->setSelected(button->isSelected()); // takes the new title size
    }

    // Each tab is its title with the padding; filling, the tabs share the room beyond that
    // evenly, a tab never narrower than its title.
    const QRectF surface = surfaceRect();
    const qsizetype count = m_tabs.size();
    QList<qreal> tabWidths;
    for (MenuTab tab : std::as_const(m_tabs))
        tabWidths << titleWidth(tab, m_candidate) + 2 * kCandidates[m_candidate].padding;
    if (m_fills && count > 0) {
        const qreal room = surface.width() - 2 * kInset - kSpacing * (count - 1);
        QList<bool> fixed(count, false);
        // Tabs wider than an even share keep their own width, and the rest divide what is left.
        // That shrinks the share, so the test repeats: with room 288 and widths 120, 90 and 60,
        // the share is 96 and fixes the first, then 84 fixes the second, and the third gets 78.
        // Each unsettled pass fixes at least one tab, so the loop ends.
        for (bool settled = false; !settled;) {
            settled = true;
            qreal left = room;
            int flexible = 0;
            for (qsizetype i = 0; i < count; ++i) {
                if (fixed[i])
                    left -= tabWidths[i];
                else
                    ++flexible;
            }
            const qreal share = flexible > 0 ? left / flexible : 0;
            for (qsizetype i = 0; i < count; ++i) {
                if (!fixed[i] && tabWidths[i] > share) {
                    fixed[i] = true;
                    settled = false;
                }
            }
            if (settled) {
                for (qsizetype i = 0; i < count; ++i) {
                    if (!fixed[i])
                        tabWidths[i] = share;
                }
            }
        }
    }
    qreal x = surface.left() + kInset;
    for (qsizetype i = 0; i < count; ++i) {
        // Rounding applies to each rect while x keeps its fraction, so rounding errors do not add
        // up along the row.
        m_buttons[i]->setGeometry(QRectF(x, kInset, tabWidths[i], kTabHeight).toRect());
        x += tabWidths[i] + kSpacing;
    }
    // Comes after the buttons are placed, because the badge is anchored to the breach button's
    // geometry.
    updateBadge();
    update();
}

void MenuTabSwitcher::updateBadge()
{
    ui::Segment* breach = button(MenuTab::breach);
    // A store that was never given or has since been destroyed counts as 0, which hides the badge.
    const int count = m_store ? m_store->unreviewedCount() : 0;
    if (!breach || count <= 0) {
        m_badge->hide();
        return;
    }
    // The badge reaches above the switcher: it sits in the switcher's parent when there is one.
    QWidget* host = parentWidget() ? parentWidget() : this;
    // Reparenting hides a widget in Qt, so it is done only when the host differs, and show()
    // follows below.
    if (m_badge->parentWidget() != host)
        m_badge->setParent(host);
    // Sets the badge's width, which the centring below depends on.
    static_cast<Badge*>(m_badge.data())->setCount(count);
    const QRectF anchor = QRectF(breach->geometry());
    // The centre lies 1 left of the button's right edge and 3 below its top. With the button's top
    // at 4 that is y 7, so the 16-tall badge starts at -1, just outside the switcher, where a
    // child of the switcher would be clipped.
    const QPointF centre = QPointF(mapTo(host, QPoint(0, 0))) + QPointF(anchor.right() - 1, anchor.top() + 3);
    m_badge->move(qRound(centre.x() - m_badge->width() / 2.0), qRound(centre.y() - m_badge->height() / 2.0));
    m_badge->show();
    m_badge->raise();
}

ui::Segment* MenuTabSwitcher::button(MenuTab tab) const
{
    const qsizetype index = m_tabs.indexOf(tab);
    return index < 0 ? nullptr : m_buttons[index];
}

QSize MenuTabSwitcher::sizeHint() const
{
    // Asks for the roomiest layout, whichever one is in force, so the switcher can grow back after
    // being squeezed.
    return {int(std::ceil(naturalWidth(0))), int(kHeight)};
}

QSize MenuTabSwitcher::minimumSizeHint() const
{
    // A zero minimum width lets the parent layout squeeze the switcher, and relayout() then picks
    // a tighter candidate.
    return {0, int(kHeight)};
}

void MenuTabSwitcher::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TabsSurface::draw(painter, surfaceRect(), m_theme && m_theme->isDark());
}

void MenuTabSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}
