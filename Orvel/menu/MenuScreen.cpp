/*
 * Lays out the menu panel in layers: the background at the bottom, the tab's view or a sub-page
 * above it, and the header on top. refresh() works out the offered tabs and the one to show, and
 * rebuilds the view only when that tab changes. Sub-pages slide on a single tween whose value
 * placePages() turns into position and opacity. placeContent() sets all geometry from the size and
 * the corner insets, and ends by placing the pages and clipping the views under the header.
 */
#include "menu/MenuScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "menu/MenuTabSwitcher.h"
#include "ui/Effects.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"
#include "ui/Tween.h"
#include "ultra/UltraAccount.h"

#include "platform/UserDefaults.h"

#include <DriftingMeshBackground.h>
#include <Gradients.h>

#include <QHBoxLayout>

// m_defaults is read out of m_options, so m_options has to be declared before it. The closing
// steps need the header, its layout and the tween to exist already.
MenuScreen::MenuScreen(AppModel& model, MacTheme& theme, std::function<void()> onClose, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_onClose(std::move(onClose))
    , m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : platform::UserDefaults::standard())
    , m_pageMotion(new ui::Tween(0.0, this))
{
    setObjectName(QStringLiteral("menu"));
    m_background = new design::DriftingMeshBackground(design::MeshPalette::serverListLight(), true, this);
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setSpacing(kHeaderSpacing);
    m_placeholder = new QWidget;
    m_placeholder->setFixedSize(kCloseSize, kCloseSize);
    header->addWidget(m_placeholder, 0, Qt::AlignVCenter);
    m_switcher = new MenuTabSwitcher(theme, m_options.breaches);
    header->addWidget(m_switcher, 1, Qt::AlignVCenter);
    m_close = new ui::RoundCloseButton(theme, QStringLiteral("closeHelp"), [this] { close(); });
    m_close->setObjectName(QStringLiteral("menu.close"));
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    // Bound to the header: gone while the header is hidden.
    ui::bindKey(m_header, QKeySequence(Qt::Key_Escape), [this] { close(); }, Qt::WindowShortcut);
    connect(m_switcher, &MenuTabSwitcher::tabChosen, this, &MenuScreen::select);

    connect(m_pageMotion, &ui::Tween::valueChanged, this, &MenuScreen::placePages);
    connect(&model, &AppModel::dedicatedIPsChanged, this, &MenuScreen::refresh);
    // Must be filled before refresh(), since showsMyServer() calls it and calling an empty
    // std::function throws. A function given by the caller gets no change signal here.
    if (!m_options.hasMembership) {
        m_options.hasMembership = [] { return UltraAccount::hasMembership(); };
        for (UltraAccount* account : UltraAccount::all())
            connect(account, &UltraAccount::membershipChanged, this, &MenuScreen::refresh);
    }
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
    setCornerInsets({});
    refresh();
}

MenuScreen::~MenuScreen() = default;

bool MenuScreen::showsMyServer() const
{
    return !m_model.dedicatedIPs().isEmpty() || m_options.hasMembership();
}

// A tab needs two things: menuTab::visibleTabs() must list it and its factory must be set.
// Protection needs no factory, which makes it the fallback in visibleTab().
QList<MenuTab> MenuScreen::tabs() const
{
    QList<MenuTab> offered;
    for (MenuTab tab : menuTab::visibleTabs(showsMyServer())) {
        const bool built = (tab == MenuTab::myServer && m_options.myServerPage) || (tab == MenuTab::breach && m_options.breachPage)
            || (tab == MenuTab::account && m_options.accountTab) || tab == MenuTab::protection;
        if (built)
            offered << tab;
    }
    return offered;
}

std::optional<MenuTab> MenuScreen::storedTab() const
{
    const std::optional<QString> raw = m_defaults.string(storedTabKey);
    return raw ? menuTab::fromRawValue(*raw) : std::nullopt;
}

// An unreadable stored value counts as none. A stored tab that is not offered now stays stored, so
// it is shown again once a refresh finds it offered.
MenuTab MenuScreen::visibleTab() const
{
    const MenuTab wanted = m_options.fixedTab.value_or(storedTab().value_or(m_options.defaultTab));
    return tabs().contains(wanted) ? wanted : MenuTab::protection;
}

// Stores before refreshing, because refresh() reads the choice back through visibleTab(). With a
// fixed tab the refresh therefore ends on that tab again.
void MenuScreen::select(MenuTab tab)
{
    closePage();
    if (!m_options.fixedTab)
        m_defaults.set(storedTabKey, menuTab::rawValue(tab));
    refresh();
}

// Null while the shown view is another kind of page, or while there is none.
MenuHome* MenuScreen::home() const
{
    return qobject_cast<MenuHome*>(m_tabView.data());
}

void MenuScreen::refresh()
{
    const QList<MenuTab> offered = tabs();
    const MenuTab tab = visibleTab();
    // With fewer than four tabs the switcher does not fill the header, and a blank as wide as the
    // close button balances it on the other side.
    const bool compact = offered.size() < 4;
    m_switcher->setTabs(offered, tab);
    m_switcher->setFills(!compact);
    m_placeholder->setVisible(compact);
    if (m_shownTab == tab)
        return;
    m_shownTab = tab;

    const bool homeTab = tab == MenuTab::protection || tab == MenuTab::account;
    // Protection and account share one MenuHome, so switching between them keeps the widget and
    // only changes its tab.
    if (homeTab && home()) {
        home()->setTab(tab);
    } else {
        delete m_tabView;
        // The deleted view may have been covering the panel and can no longer report that it
        // stopped, so the header is brought back here.
        setCovered(false);
        if (homeTab) {
            MenuHome::Slots slots;
            if (m_options.accountTab)
                slots.accountTab = [this](MenuHome& home) { return m_options.accountTab(*this, home); };
            slots.messageCards = m_options.messageCards;
            auto* home = new MenuHome(m_model, m_theme, tab, std::move(slots), this);
            connect(home, &MenuHome::coveredChanged, this, &MenuScreen::setCovered);
            m_tabView = home;
        } else {
            m_tabView = tab == MenuTab::myServer ? m_options.myServerPage(*this) : m_options.breachPage(*this);
            m_tabView->setParent(this);
        }
        // The tab can change while a sub-page is open, for instance when the dedicated IPs change;
        // the new view then waits hidden until closePage().
        m_tabView->setVisible(!m_pageView);
        // The order matters: the view goes to the bottom first, then the background goes below it.
        m_tabView->lower();
        m_background->lower();
    }
    placeContent();
    Q_EMIT visibleTabChanged(tab);
}

// A page already open is deleted at once, without sliding out. The new page becomes the topmost
// child when it is given its parent, so the header is raised again.
void MenuScreen::showPage(Page which, QWidget* page)
{
    delete m_pageView;
    m_page = which;
    m_pageView = page;
    page->setParent(this);
    page->show();
    page->setFocus();
    if (m_tabView)
        m_tabView->hide();
    m_header->raise();
    m_pageMotion->setValue(0.0);
    m_pageMotion->animateTo(1.0, kPageMs, ui::Curve::easeOut());
    placePages();
    clipUnderHeader();
}

// The page moves to m_leavingPage and is disabled, so it takes no input while sliding out, and
// pageView() is null from here on. A page still leaving from an earlier close is deleted first.
void MenuScreen::closePage()
{
    if (!m_pageView)
        return;
    delete m_leavingPage;
    m_leavingPage = m_pageView;
    m_leavingPage->setEnabled(false);
    m_pageView = nullptr;
    m_page.reset();
    if (m_tabView) {
        m_tabView->show();
        m_tabView->setFocus();
    }
    m_pageMotion->animateTo(0.0, kPageMs, ui::Curve::easeOut());
    placePages();
}

void MenuScreen::placePages()
{
    const qreal progress = m_pageMotion->value().toReal();
    // Out of view at the trailing edge: the right one, the left one in right-to-left layouts.
    const int offset = qRound(width() * (1 - progress));
    for (QWidget* page : {m_pageView.data(), m_leavingPage.data()}) {
        if (!page)
            continue;
        page->setGeometry(QRect(isRightToLeft() ? -offset : offset, 0, width(), height()));
        ui::setFadeOpacity(page, progress);
    }
    // deleteLater() because this can run inside the tween's own signal. closePage() also calls
    // this method, so a page closed at progress 0 goes even if the tween has nothing left to run.
    if (m_leavingPage && progress <= 0)
        m_leavingPage->deleteLater();
}

void MenuScreen::setCovered(bool covered)
{
    m_covered = covered;
    m_header->setVisible(!covered);
    clipUnderHeader();
}

void MenuScreen::clipUnderHeader()
{
    // A covering view (a sheet, a personal-server sub-page) has the whole panel to itself.
    const int top = m_covered ? 0 : m_header->geometry().bottom() + 1;
    for (QWidget* view : {m_tabView.data(), m_pageView.data(), m_leavingPage.data()}) {
        if (!view)
            continue;
        if (top > 0)
            view->setMask(QRegion(0, top, width(), std::max(0, height() - top)));
        else
            view->clearMask();
    }
}

// Hides QWidget::close(): this one only calls the owner's callback and does nothing without one.
void MenuScreen::close()
{
    if (m_onClose)
        m_onClose();
}

void MenuScreen::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    m_header->layout()->setContentsMargins(int(insets.side), int(insets.top), int(insets.side), 0);
    placeContent();
    Q_EMIT cornerInsetsChanged(insets);
}

void MenuScreen::placeContent()
{
    m_background->setGeometry(rect());
    const int headerBottom = int(m_insets.top) + kCloseSize;
    m_header->setGeometry(0, 0, width(), headerBottom);
    m_header->raise();
    if (m_tabView)
        m_tabView->setGeometry(rect());
    // headerBottom already includes kCloseSize, so the padding comes to kTopPadding plus the
    // difference between the present top inset and the default one. An inset 8 larger than the
    // default gives 8 more padding.
    if (MenuHome* home = this->home())
        home->setTopPadding(headerBottom + MenuHome::kTopPadding - int(ui::CornerInsets().top) - kCloseSize);
    placePages();
    clipUnderHeader();
}

void MenuScreen::applyScheme()
{
    m_background->setMeshPalette(m_theme.isDark() ? design::MeshPalette::serverListDark() : design::MeshPalette::serverListLight());
}

void MenuScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}
