/*
 * Builds a scrolling column of cards for the current tab and lays it as the page of a sheet host
 * that fills the widget. A tab change deletes the old cards and builds new ones into the same
 * column, so the scroll view, the sheet host and the signal connections last as long as the home.
 * The depth of the sheet host decides whether the cards count as covered. Address refreshes come
 * from the first show and from connection changes.
 */
#include "menu/MenuHome.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "app/MenuExtras.h"
#include "ui/Environment.h"
#include "ui/FadeEffect.h"
#include "ui/SnapshotScroll.h"
#include "ui/SheetHost.h"
#include "ui/Tween.h"

#include "platform/Clock.h"

#include <DesktopSettings.h>

#include <QScrollBar>
#include <QVBoxLayout>


MenuHome::MenuHome(AppModel& model, MacTheme& theme, MenuTab tab, Slots slots, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_tab(tab), m_slots(std::move(slots)), m_sheets(new ui::SheetHost(this))
{
    setObjectName(QStringLiteral("menu.home"));
    m_column = new QWidget;
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(kSidePadding, kTopPadding, kSidePadding, kBottomPadding);
    column->setSpacing(0);

    m_scroll = new ui::SnapshotScroll(m_column);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setShowsIndicators(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addStretch(1);

    m_sheets->setPage(m_scroll);
    connect(m_sheets, &ui::SheetHost::sheetsChanged, this, [this] {
        // Emits only when the covered state flips: a depth going from 1 to 2 stays covered and
        // sends nothing.
        if (std::exchange(m_covered, isCovered()) != isCovered())
            Q_EMIT coveredChanged(isCovered());
    });
    connect(&model, &AppModel::stateChanged, this, &MenuHome::connectionStateChanged);
    // Comes last because it scrolls m_scroll and hands *this to the slots, which may already use
    // the sheets.
    buildCards();
}

MenuHome::~MenuHome() = default;

void MenuHome::setTab(MenuTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    buildCards();
}

void MenuHome::setTopPadding(int top)
{
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    // A top of 40 gives 70, a top of 90 gives 90.
    column->setContentsMargins(kSidePadding, std::max(kTopPadding, top), kSidePadding, kBottomPadding);
}

void MenuHome::buildCards()
{
    // Null on the first build, where delete does nothing; later it also takes the old cards out of
    // the column's layout.
    delete m_cards;
    m_cards = new QWidget;
    m_cards->setAttribute(Qt::WA_TranslucentBackground);
    auto* cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kSpacing);
    if (m_tab == MenuTab::protection) {
        buildProtectionCards(cards);
    } else {
        if (m_slots.messageCards) {
            if (QWidget* messages = m_slots.messageCards(*this))
                cards->addWidget(messages);
        }
        if (m_slots.accountTab) {
            if (QWidget* account = m_slots.accountTab(*this))
                cards->addWidget(account);
        }
    }
    // Index 0 puts the cards above the stretch, which takes the spare height and keeps short
    // content at the top.
    static_cast<QVBoxLayout*>(m_column->layout())->insertWidget(0, m_cards);
    m_scroll->verticalScrollBar()->setValue(0);
}

void MenuHome::showRows(QWidget* rows, bool shown)
{
    // The tween is a direct child of the rows, so repeated calls reuse one and tweens of nested
    // rows are not picked up.
    auto* fade = rows->findChild<ui::Tween*>(QString(), Qt::FindDirectChildrenOnly);
    if (!fade) {
        fade = new ui::Tween(1.0, rows);
        connect(fade, &ui::Tween::valueChanged, rows, [rows](const QVariant& value) {
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(rows->graphicsEffect()))
                effect->setOpacity(value.toReal());
        });
        connect(fade, &ui::Tween::finished, rows, [rows] { rows->setGraphicsEffect(nullptr); });
    }
    // Must be read before setVisible(), so that rows already shown do not fade in again.
    const bool wasShown = rows->isVisibleTo(rows->parentWidget());
    fade->setValue(1.0);
    rows->setGraphicsEffect(nullptr);
    rows->setVisible(shown);
    const bool still = design::DesktopSettings::shared().reduceMotion() || ui::Environment::isSnapshotting(rows)
        || !rows->window()->isVisible();
    if (!shown || wasShown || still)
        return;
    // Starts at opacity 0 before the animation runs, so the rows do not flash at full strength;
    // the finished handler removes the effect.
    auto* effect = new ui::FadeEffect(rows);
    effect->setOpacity(0);
    rows->setGraphicsEffect(effect);
    fade->setValue(0.0);
    fade->animateTo(1.0, kRevealMs, ui::Curve::easeOut());
}

void MenuHome::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_appeared, true))
        refreshOnAppear();
}

void MenuHome::refreshOnAppear()
{
    if (ui::Environment::isSnapshotting(this))
        return;
    m_model.refreshIPInfo();
    m_model.extras().requestPlan();
}

void MenuHome::connectionStateChanged()
{
    if (m_model.state() == ConnectionState::connecting)
        return;
    // Tied to the model, not to the home: the refresh still runs when the panel closed meanwhile.
    platform::Clock::shared().schedule(std::chrono::milliseconds(kRefreshAfterChangeMs), &m_model,
                                       [model = &m_model] { model->refreshIPInfo(); });
}

void MenuHome::presentSheet(QWidget* sheet)
{
    // Relies on dismiss() lowering depth() at once; otherwise the loop would not end.
    while (m_sheets->depth() > 0)
        m_sheets->dismiss();
    m_sheets->present(sheet);
}

void MenuHome::dismissSheet()
{
    m_sheets->dismiss();
}

bool MenuHome::isCovered() const
{
    return m_sheets->depth() > 0;
}

QWidget* MenuHome::sheet() const
{
    return m_sheets->topSheet();
}

void MenuHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The sheet host is in no layout, so its size has to follow the home's by hand.
    m_sheets->setGeometry(rect());
}
