/*
 * Keeps a column of card widgets equal to the list the store gives for its place. Each store
 * signal leads to sync, which folds away cards that are gone or changed, makes the missing ones
 * and puts them in order; m_items holds the widgets by identifier and m_order their sequence.
 * Cards on screen are then reported to the store, which may signal again and cause another pass. A
 * scheme change discards the cards and makes them anew.
 */
#include "messages/InAppMessageCards.h"

#include "MacTheme.h"
#include "messages/InAppMessageCard.h"
#include "messages/InAppMessages.h"
#include "ui/MenuCard.h"
#include "ui/Tween.h"

#include <QVBoxLayout>

InAppMessageCards::InAppMessageCards(MacTheme& theme, InAppMessages& store, Place place, URLOpener openURL, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_store(store)
    , m_place(place)
    , m_openURL(std::move(openURL))
{
    setObjectName(place == Place::serverList ? QStringLiteral("messages.serverList") : QStringLiteral("messages.menu"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The server list has no layout spacing because its gap is part of each card's box.
    m_column->setSpacing(place == Place::menu ? kMenuSpacing : 0);
    connect(&store, &InAppMessages::messagesChanged, this, &InAppMessageCards::sync);
    connect(&store, &InAppMessages::dismissedChanged, this, &InAppMessageCards::sync);
    connect(&store, &InAppMessages::closedThisOpenChanged, this, &InAppMessageCards::sync);
    connect(&theme, &MacTheme::schemeChanged, this, &InAppMessageCards::rebuild);
    sync();
}

QList<InAppMessageCard*> InAppMessageCards::cards() const
{
    QList<InAppMessageCard*> out;
    for (const QString& id : m_order)
        out << m_items.value(id).card;
    return out;
}

// An unknown identifier gives a default Item, and so a null card.
InAppMessageCard* InAppMessageCards::card(const QString& id) const
{
    return m_items.value(id).card;
}

QList<InAppMessage> InAppMessageCards::wanted() const
{
    return m_place == Place::serverList ? m_store.cards() : m_store.menuMessages();
}

void InAppMessageCards::sync()
{
    // Reporting a card shown can change the store again; that change is taken after this one.
    if (m_syncing) {
        m_again = true;
        return;
    }
    m_syncing = true;
    do {
        m_again = false;
        const QList<InAppMessage> messages = wanted();
        QStringList order;
        for (const InAppMessage& m : messages)
            order << m.id;
        // Cards whose message left the list, or changed, fold away.
        for (auto it = m_items.begin(); it != m_items.end();) {
            const qsizetype at = order.indexOf(it.key());
            // Equality covers the whole message, so one that keeps its identifier but has new text
            // is folded here and made again below.
            if (at >= 0 && messages.at(at) == it->card->message()) {
                ++it;
                continue;
            }
            fold(it->box);
            it = m_items.erase(it);
        }
        // New cards, and every card in the store's order (after the one before it).
        int previous = -1;
        // A box that is folding is still in the column and can hold a place. With a folding box at
        // 0 and a kept card at 1, the card is moved to 0 and the folding one slips behind it.
        for (const InAppMessage& m : messages) {
            if (!m_items.contains(m.id))
                m_items.insert(m.id, make(m));
            QWidget* box = m_items.value(m.id).box;
            const int at = m_column->indexOf(box);
            if (at < 0 || at != previous + 1) {
                m_column->removeWidget(box);
                m_column->insertWidget(previous + 1, box, 0, m_place == Place::serverList ? Qt::AlignHCenter : Qt::Alignment());
            }
            previous = m_column->indexOf(box);
        }
        m_order = order;
        // Must come before markShown, which reports nothing while the column is hidden.
        updateVisibility();
        markShown();
    } while (m_again);
    m_syncing = false;
}

// Cards take their colours when they are built, so a new scheme needs new ones. The old boxes go
// at once, without folding, and take their cards with them.
void InAppMessageCards::rebuild()
{
    for (const Item& item : std::as_const(m_items))
        delete item.box;
    m_items.clear();
    m_order.clear();
    sync();
}

InAppMessageCards::Item InAppMessageCards::make(const InAppMessage& message)
{
    Item item;
    item.shownFor = m_store.loadedFor();
    const bool dark = m_theme.isDark();
    const bool serverList = m_place == Place::serverList;
    const std::optional<QString> account = item.shownFor;
    // The account is captured as it is now, so a click after a switch of account can be told apart
    // by closeShown.
    auto onClose = [this, message, account] { m_store.closeShown(message, false, account); };
    item.card = new InAppMessageCard(m_theme, message, dark, serverList, message.isClosable(),
                                     [this](const InAppMessage::Action& action) { perform(action); }, onClose);
    if (serverList) {
        auto* box = new QWidget;
        box->setAttribute(Qt::WA_TranslucentBackground);
        auto* frame = new QVBoxLayout(box);
        // The gap lies inside the box and therefore shrinks along with the card when it folds.
        frame->setContentsMargins(0, 0, 0, kServerListGap);
        item.card->setFixedWidth(kServerListWidth);
        frame->addWidget(item.card);
        box->setFixedWidth(kServerListWidth);
        item.box = box;
    } else {
        auto* box = new ui::MenuCard(m_theme, QString(), 0);
        box->addContent(item.card);
        item.box = box;
    }
    item.box->setParent(this);
    return item;
}

void InAppMessageCards::perform(const InAppMessage::Action& action)
{
    if (const std::optional<QUrl> link = action.link(); link && m_openURL)
        m_openURL(*link);
}

void InAppMessageCards::fold(QWidget* box)
{
    if (!box)
        return;
    // A card on its way out takes no more clicks.
    box->setEnabled(false);
    if (!isVisible()) {
        delete box;
        return;
    }
    // Counted so that the column stays visible until the last fold ends, even with no items left.
    ++m_folding;
    // A minimum height would win over the shrinking maximum set by the tween.
    box->setMinimumHeight(0);
    auto* height = new ui::Tween(box->height(), box);
    connect(height, &ui::Tween::valueChanged, box, [box](const QVariant& v) { box->setMaximumHeight(v.toInt()); });
    connect(height, &ui::Tween::finished, this, [this, box] {
        --m_folding;
        // Deferred because this runs inside a signal of the tween that was created on this box.
        box->deleteLater();
        updateVisibility();
    });
    height->animateTo(0, kCloseMs, ui::Curve::easeInOut());
}

void InAppMessageCards::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    markShown();
}

void InAppMessageCards::markShown()
{
    // Cards made while the column is out of sight are reported later, by showEvent.
    if (!isVisible())
        return;
    for (const QString& id : std::as_const(m_order))
        m_store.markShown(m_items.value(id).card->message());
}

void InAppMessageCards::updateVisibility()
{
    const bool wanted = !m_items.isEmpty() || m_folding > 0;
    // isHidden() tells only whether this widget itself was hidden; under a hidden parent it can be
    // false although nothing is visible.
    if (!wanted)
        hide();
    else if (isHidden() && parentWidget()) // never a window of its own
        show();
}
