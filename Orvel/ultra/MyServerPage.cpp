/*
 * Runs the personal server screen: a scrolling list of the user's own and shared entries, with
 * management cards among them and a stack of sub-pages that slide over it. Every navigation ends
 * in setPath, which swaps the visible sub-page and, once the list is uncovered, delivers the
 * renames and refusals held back meanwhile. Model and rename signals lead to rebuildList, which
 * builds the rows afresh while marks such as the copied one live in the page and are put back.
 * Widgets are retired with deleteLater, since the change often starts inside one of their own
 * handlers. Callbacks handed out hold guarded pointers, so a late call finds null instead of a
 * dead page.
 */
#include "ultra/MyServerPage.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "catalogue/DedicatedIPNames.h"
#include "catalogue/ServerManager.h"
#include "api/APIManager.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "resources/L10n.h"
#include "ui/AlertPresenter.h"
#include "ui/FadeEffect.h"
#include "ui/SnapshotScroll.h"
#include "ui/Tween.h"
#include "ultra/DedicatedIPStatusNote.h"
#include "ultra/MacUltraOwnerCards.h"
#include "ultra/MacUltraPendingCard.h"
#include "ultra/MacUltraSeatCards.h"
#include "ultra/MacUltraSubpages.h"
#include "ultra/PersonalServerNames.h"
#include "ultra/PersonalServerRow.h"
#include "ultra/UltraFormPage.h"
#include "ultra/UltraAccount.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace {

QString t(const char* key)
{
    return UltraText::lookup(QString::fromLatin1(key));
}

ui::AlertPresenter& appAlerts()
{
    // Built on first use and shared by every page whose options bring no presenter; the page keeps
    // a reference to it, so it has to outlive them all.
    static ui::DialogAlertPresenter presenter;
    return presenter;
}

// A sub-page that cannot be shown (its member is gone): nothing, and it leaves at once.
class Vanishing final : public QWidget {
public:
    // The callback is queued with this widget as its context, so it is dropped if the widget is
    // destroyed before the next turn.
    explicit Vanishing(std::function<void()> leave) : m_leave(std::move(leave)) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Left on the next turn: the stack is being changed right now.
        QMetaObject::invokeMethod(this, m_leave, Qt::QueuedConnection);
    }

private:
    std::function<void()> m_leave;
};

} // namespace

QString MyServerPage::locationLine(const DedicatedIP& entry)
{
    const std::optional<QString> owner = entry.ownerName();
    if (owner && !owner->isEmpty())
        return UltraText::lookup(QStringLiteral("ultraOwnersServer %@"), {*owner});
    return entry.city();
}

// The order of the checks decides the line. A shared entry shows its city unless its address is
// changing; then a status note wins if there is one; an Ultra entry without a note gets no line;
// what is left shows its renewal date, or plain "active" when it has none.
std::optional<QString> MyServerPage::noteLine(const DedicatedIP& entry, const QDateTime& now)
{
    if (entry.isShared() && !entry.isChangingIP())
        return entry.city();
    if (std::optional<QString> note = DedicatedIPStatusNote::statusNote(entry, now))
        return note;
    if (entry.isUltra())
        return std::nullopt;
    if (const std::optional<QString> date = entry.endDateText())
        return L10n(QStringLiteral("menuRenewsOn %@"), l10n::menuLocalizable, {*date});
    return L10n(QStringLiteral("personalActive"), l10n::menuLocalizable);
}

MyServerPage::MyServerPage(AppModel& model, MacTheme& theme, std::function<void()> onSelected, Options options,
                           QList<MyServerSubpage> path, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_onSelected(std::move(onSelected)), m_options(std::move(options)),
      m_alerts(m_options.alerts ? *m_options.alerts : appAlerts()),
      m_owner(m_options.owner ? *m_options.owner : UltraModel::shared()),
      m_seat(m_options.seat ? *m_options.seat : UltraModel::seat()),
      m_names(m_options.names ? *m_options.names : PersonalServerNames::shared())
{
    setObjectName(QStringLiteral("ultra.myServer"));
    m_scroll = scrollingColumn(this, m_column);
    m_scroll->setShowsIndicators(false);
    m_transition = new ui::Tween(1.0, this);
    connect(m_transition, &ui::Tween::valueChanged, this, &MyServerPage::placeDestinations);
    // The page that slid out is needed until the animation ends and is released here; the last
    // placement then settles the page that stays.
    connect(m_transition, &ui::Tween::finished, this, [this] {
        if (m_leaving)
            m_leaving->deleteLater();
        m_leaving = nullptr;
        placeDestinations();
    });

    connect(&model, &AppModel::dedicatedIPsChanged, this, &MyServerPage::rebuildList);
    connect(&m_owner, &UltraModel::membershipChanged, this, &MyServerPage::ownerMembershipChanged);
    connect(&m_seat, &UltraModel::membershipChanged, this, &MyServerPage::rebuildList);
    connect(&m_names, &PersonalServerNames::refusalChanged, this, &MyServerPage::presentRefusal);
    platform::NotificationCenter::defaultCenter().addObserver(
        PersonalServerNames::renamedNotification, this,
        [this](const platform::Notification& note) { renamed(note.objectValue); });
    // The server id is recorded as the baseline that ownerMembershipChanged compares against, so
    // only a different server closes the sub-pages.
    const std::optional<UltraMembership>& membership = m_owner.membership();
    m_ownerServer = membership ? std::optional<QString>(membership->server.id) : std::nullopt;
    rebuildList();
    setPath(std::move(path), true);
    // setPath has already tried this when the list is showing; m_refusalOpen keeps this second
    // call from opening a second alert.
    presentRefusal();
}

MyServerPage::~MyServerPage() = default;

// The insets are kept as well as applied, because showDestination hands them to each sub-page
// built later.
void MyServerPage::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    if (auto* page = qobject_cast<MacUltraPage*>(m_destination))
        page->setCornerInsets(insets);
}

void MyServerPage::push(const MyServerSubpage& page)
{
    QList<MyServerSubpage> path = m_path;
    path.append(page);
    setPath(path, true);
}

void MyServerPage::pop()
{
    // Going back with nothing open does nothing, so a back call that arrives after the path was
    // cleared is harmless.
    if (m_path.isEmpty())
        return;
    QList<MyServerSubpage> path = m_path;
    path.removeLast();
    setPath(path, false);
}

void MyServerPage::setPath(QList<MyServerSubpage> path, bool forward)
{
    // Read before m_path changes, so that coveredChanged is emitted only when the covered state
    // really flips and not on each push or pop.
    const bool wasCovered = isMenuCovered();
    const std::optional<MyServerSubpage> before = m_path.isEmpty() ? std::nullopt : std::optional(m_path.last());
    m_path = std::move(path);
    const std::optional<MyServerSubpage> after = m_path.isEmpty() ? std::nullopt : std::optional(m_path.last());
    // Only the top of the path has a widget. Going from [a, b] back to [a] builds a new page for
    // a, while a path with the same top keeps the page it has, unless none exists yet.
    if (before != after || (after && !m_destination))
        showDestination(forward);
    if (wasCovered != isMenuCovered())
        Q_EMIT coveredChanged(isMenuCovered());
    Q_EMIT pathChanged();
    if (isMenuCovered())
        return;
    // The queue is emptied before it is replayed, so a rename that gets queued again during the
    // loop goes into a fresh list and is not lost or run twice.
    for (const QVariant& object : std::exchange(m_renamedWhileCovered, {}))
        renamed(object);
    presentRefusal();
}

void MyServerPage::showDestination(bool forward)
{
    Q_UNUSED(forward);
    // A page still sliding out from an earlier change is dropped at once, so at most one page is
    // leaving at a time.
    if (m_leaving)
        m_leaving->deleteLater();
    m_leaving = m_destination;
    // The leaving page stays visible during the slide, and disabling it keeps clicks and keys from
    // reaching it.
    if (m_leaving)
        m_leaving->setEnabled(false);
    m_destination = m_path.isEmpty() ? nullptr : makeDestination(m_path.last());
    m_scroll->setVisible(m_path.isEmpty());
    if (m_destination) {
        if (auto* page = qobject_cast<MacUltraPage*>(m_destination))
            page->setCornerInsets(m_insets);
        // The page was made without a parent, and Qt hides a widget when its parent changes, so
        // show has to come after this.
        m_destination->setParent(this);
        m_destination->setGraphicsEffect(new ui::FadeEffect(m_destination));
        m_destination->show();
        m_destination->setFocus();
    } else {
        setFocus();
    }
    m_transition->setValue(0.0);
    m_transition->animateTo(1.0, kTransitionMs, ui::Curve::easeOut());
    // Places both pages for the start of the slide right away, so the new one is not seen at its
    // default geometry first.
    placeDestinations();
}

QWidget* MyServerPage::makeDestination(const MyServerSubpage& page)
{
    // Every sub-page works on the owner's model.
    const auto back = [self = QPointer<MyServerPage>(this)] {
        if (self)
            self->pop();
    };
    switch (page.kind) {
    case MyServerSubpage::Kind::user:
        return new MacUltraUserPage(m_theme, m_owner, page.id,
                                    [self = QPointer<MyServerPage>(this)](const MyServerSubpage& next) {
                                        if (self)
                                            self->push(next);
                                    },
                                    back, m_alerts);
    case MyServerSubpage::Kind::openPort:
        // The form needs the whole member, while the path carries only the id, so the member is
        // looked up in the model's loaded page. If that page is not loaded or no longer lists the
        // id, a placeholder is returned that pops itself.
        if (m_owner.page()) {
            for (const UltraUser& user : m_owner.page()->users) {
                if (user.id == page.id)
                    return new MacUltraOpenPortPage(m_theme, m_owner, user, back);
            }
        }
        return new Vanishing(back);
    case MyServerSubpage::Kind::invite:
        return new MacUltraInvitePage(m_theme, m_owner, back);
    case MyServerSubpage::Kind::ownerName:
        return new MacUltraOwnerNamePage(m_theme, m_owner, back);
    }
    return nullptr;
}

void MyServerPage::placeDestinations()
{
    const qreal progress = m_transition->value().toReal();
    const int travel = width();
    if (m_destination) {
        m_destination->setGeometry(rect().translated(qRound((1 - progress) * travel), 0));
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_destination->graphicsEffect()))
            fade->setOpacity(progress);
        // Once the page has arrived the effect is removed, so it is no longer painted through an
        // opacity layer.
        if (progress >= 1)
            m_destination->setGraphicsEffect(nullptr);
    }
    if (m_leaving) {
        m_leaving->raise();
        m_leaving->setGeometry(rect().translated(qRound(progress * travel), 0));
        // The leaving page usually lost its effect when it arrived, so it gets a new one for the
        // way out.
        if (!m_leaving->graphicsEffect())
            m_leaving->setGraphicsEffect(new ui::FadeEffect(m_leaving));
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_leaving->graphicsEffect()))
            fade->setOpacity(1 - progress);
    }
}

void MyServerPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    placeDestinations();
}

// Picks the model behind the seat cards: the owner's model comes first when it reports a member,
// then the seat model if it holds a membership. Null means there is nothing to show cards for.
UltraModel* MyServerPage::seatModel() const
{
    if (m_owner.isMember())
        return &m_owner;
    if (m_seat.membership())
        return &m_seat;
    return nullptr;
}

void MyServerPage::ownerMembershipChanged()
{
    // Sub-pages belong to the server they were opened for: when the account's server goes or
    // changes (sign-out, another account, the membership ended), none of them stays on screen.
    const std::optional<UltraMembership>& membership = m_owner.membership();
    const std::optional<QString> server = membership && membership->isOwner() ? std::optional(membership->server.id) : std::nullopt;
    // A membership change that keeps the same server id, such as refreshed details, leaves an open
    // sub-page where it is. Losing ownership gives no id here and so also counts as a change.
    if (server != m_ownerServer) {
        m_ownerServer = server;
        setPath({}, false);
    }
    rebuildList();
}

void MyServerPage::rebuildList()
{
    // The rows are built anew; the management cards are kept (they follow their model and load
    // it each time they appear) and only shown or hidden.
    QVBoxLayout* own = freshBody(m_ownBody, 0);
    QVBoxLayout* shared = freshBody(m_sharedBody, 2);
    m_rows.clear();
    m_pending.clear();

    const QList<DedicatedIP> entries = m_model.dedicatedIPs();
    const QDateTime now = platform::Clock::shared().now();
    const std::optional<UltraMembership> ownMembership = m_owner.account().membership();
    const bool beta = ownMembership && ownMembership->isBeta();
    PersonalServerRow::Actions actions;
    actions.rename = [this](const DedicatedIP& entry) { beginRename(entry); };
    actions.copy = [this](const DedicatedIP& entry) { copyAddress(entry); };
    actions.select = [this](const DedicatedIP& entry) { select(entry); };
    bool ownPending = false;
    for (const DedicatedIP& entry : entries) {
        QVBoxLayout* column = entry.isShared() ? shared : own;
        // The user's own Ultra entry that is still pending is shown as a card instead of a row,
        // and it also keeps the owner's management cards away further down.
        if (!entry.isShared() && entry.isPending() && entry.isUltra()) {
            ownPending = true;
            auto* card = new MacUltraPendingCard(m_theme);
            column->addWidget(card);
            m_pending.append(card);
            continue;
        }
        auto* row = new PersonalServerRow(m_theme, entry, !entry.isShared() && entry.isUltra() && beta, noteLine(entry, now), actions);
        // The rows are new, so the copied mark is restored from m_copiedId; otherwise a rebuild
        // just after copying would wipe it.
        row->setCopied(m_copiedId == entry.id());
        column->addWidget(row);
        m_rows.append(row);
    }
    // An empty body is hidden so that the column's layout leaves no room for it.
    m_ownBody->setVisible(own->count() > 0);
    m_sharedBody->setVisible(shared->count() > 0);

    if (m_owner.isOwner() && !ownPending) {
        if (!m_ownerCards) {
            m_ownerCards = new MacUltraOwnerCards(m_theme, m_owner, [this](const MyServerSubpage& page) { push(page); }, m_alerts);
            // Index 1 is directly below the body of the user's own entries, which is always
            // inserted at 0.
            m_column->insertWidget(1, m_ownerCards);
        }
    } else if (m_ownerCards) {
        m_ownerCards->hide();
        m_ownerCards->deleteLater();
        m_ownerCards = nullptr;
    }

    // Seat cards need both a shared entry in the list and a model that knows the membership; if
    // either is missing, existing cards are taken down below.
    UltraModel* seat = shared->count() > 0 ? seatModel() : nullptr;
    // The cards are tied to the model they were built with, so a switch between the owner's and
    // the seat model replaces them instead of updating them.
    if (m_seatCards && m_seatCardsModel != seat) {
        m_seatCards->hide();
        m_seatCards->deleteLater();
        m_seatCards = nullptr;
    }
    if (seat && !m_seatCards) {
        QPointer<MyServerPage> self(this);
        // The callback remembers the model its own cards were built on, because m_seatCardsModel
        // may point to another one by the time the user leaves.
        QPointer<UltraModel> built(seat);
        m_seatCards = new MacUltraSeatCards(m_theme, *seat, [self, built] {
            if (self)
                self->handleLeave(built);
        }, m_alerts);
        m_seatCardsModel = seat;
        m_column->insertWidget(m_column->indexOf(m_sharedBody) + 1, m_seatCards);
    }
}

QVBoxLayout* MyServerPage::freshBody(QPointer<QWidget>& body, int position)
{
    // The old rows may be inside their own click handler: they go once it returns.
    if (body) {
        // The old position has to be read before the body is taken out of the layout, since
        // afterwards it has no index.
        position = m_column->indexOf(body);
        body->hide();
        body->deleteLater();
        m_column->removeWidget(body);
    } else {
        // Keeps the item that is last in the column last. If the column starts with one item, the
        // first body goes in at 0 and the second, asked for at 2, is held to 1, still ahead of
        // that item.
        position = std::min(position, int(m_column->count()) - 1);
    }
    body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_column->insertWidget(position, body);
    return column;
}

QList<PersonalServerRow*> MyServerPage::rows() const
{
    // The list holds guarded pointers, so rows destroyed in the meantime are skipped and callers
    // get live ones only.
    QList<PersonalServerRow*> shown;
    for (const QPointer<PersonalServerRow>& row : m_rows) {
        if (row)
            shown.append(row);
    }
    return shown;
}

PersonalServerRow* MyServerPage::row(const QString& id) const
{
    for (PersonalServerRow* row : rows()) {
        if (row->entry().id() == id)
            return row;
    }
    return nullptr;
}

QList<MacUltraPendingCard*> MyServerPage::pendingCards() const
{
    QList<MacUltraPendingCard*> shown;
    for (const QPointer<MacUltraPendingCard>& card : m_pending) {
        if (card)
            shown.append(card);
    }
    return shown;
}

MacUltraOwnerCards* MyServerPage::ownerCards() const
{
    return m_ownerCards;
}

MacUltraSeatCards* MyServerPage::seatCards() const
{
    return m_seatCards;
}

void MyServerPage::beginRename(const DedicatedIP& entry)
{
    // The field starts with the stored name, or with the server's own name when nothing is stored.
    // A stored "use default" marker starts it empty, so the marker itself is never shown and the
    // default name appears only as the field's hint.
    const std::optional<QString> stored = DedicatedIPNames::name(entry.id());
    if (stored)
        m_newName = *stored == DedicatedIPNames::useDefault ? QString() : *stored;
    else
        m_newName = entry.serverName().value_or(QString());
    m_renaming = entry;
    presentRename();
}

void MyServerPage::presentRename()
{
    if (!m_renaming)
        return;
    // Copied, so that the Save handler has its own entry and does not depend on m_renaming, which
    // may have been cleared or replaced by then.
    const DedicatedIP entry = *m_renaming;
    QPointer<MyServerPage> self(this);
    ui::Alert alert;
    alert.title = t("personalNameTitle");
    alert.message = t("personalNameLine");
    // The typed text is kept in m_newName as it changes, and Save reads it from there; the alert
    // passes no text to its buttons.
    alert.field = ui::AlertField {t("personalNameTitle"), entry.defaultName(), m_newName, [self](const QString& text) {
                                      if (self)
                                          self->m_newName = text;
                                  }};
    alert.buttons = {{t("ultraCancel"), ui::AlertButton::Role::cancel,
                      [self] {
                          if (self)
                              self->m_renaming = std::nullopt;
                      }},
                     {t("ultraSave"), ui::AlertButton::Role::defaultAction, [self, entry] {
                          if (!self)
                              return;
                          // The names keep their own rules (trimmed, limited); the page passes the text on.
                          self->m_names.rename(entry, self->m_newName, self->m_owner);
                          self->m_renaming = std::nullopt;
                      }}};
    m_alerts.present(window(), alert);
}

void MyServerPage::presentRefusal()
{
    const std::optional<QString>& refusal = m_names.refusal();
    // A refusal cleared anywhere also lowers the flag, so the next one can be presented.
    if (!refusal) {
        m_refusalOpen = false;
        return;
    }
    // One alert at a time, and none over a sub-page. A refusal that is skipped while covered stays
    // in m_names, and setPath asks again when the list comes back.
    if (m_refusalOpen || isMenuCovered())
        return;
    m_refusalOpen = true;
    QPointer<PersonalServerNames> names(&m_names);
    QPointer<MyServerPage> self(this);
    m_alerts.present(window(), ui::Alert {t("personalNameTitle"), *refusal,
                                          {{t("ultraOK"), ui::AlertButton::Role::cancel, [names, self] {
                                                if (self)
                                                    self->m_refusalOpen = false;
                                                // Checked apart from the page: the refusal is
                                                // cleared even if the page has gone, or the next
                                                // page to open would present it again.
                                                if (names)
                                                    names->setRefusal(std::nullopt);
                                            }}}});
}

void MyServerPage::renamed(const QVariant& object)
{
    // Covered, the list is not shown: the announcement (a refused rename among them) waits for it.
    if (isMenuCovered()) {
        m_renamedWhileCovered.append(object);
        return;
    }
    ++m_revision;
    rebuildList();
    // An announcement that carries no id can only refresh the list. With an id, the matching entry
    // is also passed to the model, so the selected server takes on the new name.
    if (object.typeId() != QMetaType::QString)
        return;
    const QString id = object.toString();
    for (const DedicatedIP& entry : m_model.dedicatedIPs()) {
        if (entry.id() == id) {
            m_model.refreshSelectedServer(entry);
            return;
        }
    }
}

void MyServerPage::select(const DedicatedIP& entry)
{
    // A pending entry cannot be selected. The model is asked to explain it instead, and
    // m_onSelected is not called because nothing was chosen.
    if (entry.isPending()) {
        m_model.setPendingExplanation(entry);
        return;
    }
    m_model.select(ServerRow {entry.descriptor(), false});
    if (m_onSelected)
        m_onSelected();
}

void MyServerPage::copyAddress(const DedicatedIP& entry)
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(entry.ip());
    m_copiedId = entry.id();
    // Every row is set, not just the copied one, so that the mark moves away from a row copied
    // earlier.
    for (PersonalServerRow* row : rows())
        row->setCopied(row->entry().id() == entry.id());
    const QString id = entry.id();
    platform::Clock::shared().schedule(std::chrono::milliseconds(kCopiedMs), this, [this, id] {
        // A later copy of another row keeps its own mark.
        if (m_copiedId != id)
            return;
        m_copiedId = std::nullopt;
        for (PersonalServerRow* row : rows())
            row->setCopied(false);
    });
}

void MyServerPage::handleLeave(UltraModel* seatCardsModel)
{
    // Leaving on a limited membership signs the account out, so there is no status left to
    // refresh. A model that has been destroyed arrives here as null and takes the refresh path
    // below.
    if (seatCardsModel && seatCardsModel->membership() && seatCardsModel->membership()->limited) {
        m_model.signOut(false);
        return;
    }
#ifdef ORVEL_UI_TEST_HOOKS
    // A UI test's account stays as the test set it up.
    if (m_options.launchArguments.contains(QStringLiteral("-uiTesting")))
        return;
#endif
    refreshStatusAfterLeaving();
}

QCoro::Task<> MyServerPage::refreshStatusAfterLeaving()
{
    // The coroutine can outlive the page while it waits for the keychain. The guard is taken
    // before the first wait and checked before m_options is touched; past the last wait no member
    // is used.
    const QPointer<MyServerPage> self(this);
    QCoro::Task<std::optional<ServerListCredentials>> read =
        platform::Keychain::askFor<std::optional<ServerListCredentials>>(&ServerManager::storedCredentials);
    const std::optional<ServerListCredentials> credentials = co_await read;
    // Without stored credentials there is no account to ask about, so the refresh ends quietly.
    if (!self || !credentials)
        co_return;
    // A status function given in the options takes the place of the API request; it does not run
    // in addition to it.
    if (m_options.accountStatus) {
        m_options.accountStatus(credentials->username, credentials->password);
        co_return;
    }
    co_await APIManager::status(credentials->username, credentials->password);
}
