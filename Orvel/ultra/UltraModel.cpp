/*
 * Keeps a local copy of one account's membership, keys and server page, and runs the page's
 * actions as coroutines. Account changes come in through queued deliveries; a move to another
 * server raises a generation number that lets refresh() drop replies to earlier requests. Apart
 * from setServerName(), an action turns the service's reply into a text and, on success, reloads
 * the page before handing its outcome on. The model may be destroyed during a wait, so code that
 * needs its members afterwards checks a guarded pointer first.
 */
#include "ultra/UltraModel.h"

#include "ultra/UltraAccount.h"
#include "ultra/UltraFormRules.h"

#include <QPointer>

namespace {

const QString kNameRuleCode = QStringLiteral("57");
const QString kNameNotSentCode = QStringLiteral("59");

bool isRefusal(const Response<QJsonObject>& result, const QString& code)
{
    return result.kind() == Response<QJsonObject>::Case::refused && result.refusal().code == code;
}

} // namespace

UltraModel::UltraModel(ServiceProvider service, AccountProvider account, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_account(std::move(account))
{
    // Values and signals come from the account the provider returns now; if it later returns
    // another one, these connections do not move.
    UltraAccount& source = m_account();
    m_membership = source.membership();
    m_keys = source.keys();
    // The account's values come first, then every change, each delivered on a later turn of the
    // event loop; a delivery that finds the model gone does nothing.
    const auto deliverLater = [this](auto deliver, auto value) {
        QMetaObject::invokeMethod(this, [this, deliver, value] { (this->*deliver)(value); }, Qt::QueuedConnection);
    };
    deliverLater(&UltraModel::deliverMembership, m_membership);
    deliverLater(&UltraModel::deliverKeys, m_keys);
    connect(&source, &UltraAccount::membershipChanged, this,
            [deliverLater](const std::optional<UltraMembership>& membership) {
                deliverLater(&UltraModel::deliverMembership, membership);
            });
    connect(&source, &UltraAccount::keysChanged, this, [deliverLater](const std::optional<UltraTunnelKeys>& keys) {
        deliverLater(&UltraModel::deliverKeys, keys);
    });
}

UltraModel& UltraModel::shared()
{
    static UltraModel* model = new UltraModel([]() -> UltraService& { return LiveUltraService::shared(); },
                                              []() -> UltraAccount& { return UltraAccount::shared(); });
    return *model;
}

UltraModel& UltraModel::seat()
{
    static UltraModel* model = new UltraModel([]() -> UltraService& { return LiveUltraService::seat(); },
                                              []() -> UltraAccount& { return UltraAccount::seat(); });
    return *model;
}

void UltraModel::deliverMembership(const std::optional<UltraMembership>& membership)
{
    // A change of role on the same server also counts as a move, and so does a missing membership
    // on either side.
    const bool sameServer = membership && m_membership && membership->server.id == m_membership->server.id
        && membership->role == m_membership->role;
    if (!sameServer)
        ++m_generation;
    m_membership = membership;
    Q_EMIT membershipChanged();
    if (!membership) {
        setPage(std::nullopt);
        return;
    }
    // Read from the account itself, because m_keys is filled by a queued delivery and may still be
    // behind.
    const std::optional<UltraTunnelKeys> keys = account().keys();
    // The dropped task keeps running: a QCoro task starts at once and does not need its handle.
    if (!keys || keys->crypto.isEmpty())
        refresh();
}

void UltraModel::deliverKeys(const std::optional<UltraTunnelKeys>& keys)
{
    m_keys = keys;
    Q_EMIT keysChanged();
}

void UltraModel::setPage(const std::optional<UltraServerPage>& page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void UltraModel::setMessage(const std::optional<QString>& message)
{
    // An equal text emits nothing, so the same failure twice in a row is announced again only if
    // the text was cleared in between.
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

QList<UltraUser> UltraModel::sortedUsers() const
{
    if (!m_page)
        return {};
    // Two passes keep page order inside both groups: b, you, c gives you, b, c.
    QList<UltraUser> sorted;
    for (const UltraUser& user : m_page->users) {
        if (user.isYou)
            sorted.append(user);
    }
    for (const UltraUser& user : m_page->users) {
        if (!user.isYou)
            sorted.append(user);
    }
    return sorted;
}

std::optional<UltraUser> UltraModel::you() const
{
    if (m_page) {
        for (const UltraUser& user : m_page->users) {
            if (user.isYou)
                return user;
        }
    }
    return std::nullopt;
}

QCoro::Task<> UltraModel::refresh()
{
    if (!m_membership)
        co_return;
    QPointer<UltraModel> self(this);
    const quint64 generation = m_generation;
    // Counts overlapping loads, so only the first start and the last end are signalled: two at
    // once go 0, 1, 2, 1, 0, with a signal on leaving 0 and on reaching it again.
    if (m_loading++ == 0)
        Q_EMIT isLoadingChanged();
    QCoro::Task<Response<UltraServerPage>> call = service().serverPage();
    const Response<UltraServerPage> result = co_await std::move(call);
    if (!self)
        co_return;
    // The generation taken before the wait must still hold; otherwise the page was asked for under
    // an earlier membership.
    if (result.isSuccess() && generation == m_generation)
        setPage(result.value());
    // Runs after failures and dropped pages too, or isLoading() would stay true.
    if (--m_loading == 0)
        Q_EMIT isLoadingChanged();
}

QCoro::Task<std::optional<QString>> UltraModel::settle(std::optional<QString> failure)
{
    if (failure)
        co_return failure;
    // Awaited, so the caller gets its answer after the reload has ended. A reload that fails does
    // not turn the action's success into a failure.
    QCoro::Task<> reload = refresh();
    co_await std::move(reload);
    co_return std::nullopt;
}

template <typename T>
QCoro::Task<> UltraModel::publish(QCoro::Task<Response<T>> call)
{
    QPointer<UltraModel> self(this);
    const Response<T> result = co_await std::move(call);
    if (!self)
        co_return;
    // A success waits here for the reload, so an old message is cleared only once that is over.
    QCoro::Task<std::optional<QString>> text = messageFor(result);
    const std::optional<QString> message = co_await std::move(text);
    if (self)
        setMessage(message);
}

QCoro::Task<> UltraModel::resend(UltraInvite invite)
{
    return publish(service().resend(std::move(invite)));
}

QCoro::Task<> UltraModel::cancel(UltraInvite invite)
{
    return publish(service().cancel(std::move(invite)));
}

QCoro::Task<> UltraModel::remove(UltraUser user)
{
    return publish(service().remove(std::move(user)));
}

QCoro::Task<> UltraModel::close(UltraPort port)
{
    return publish(service().close(std::move(port)));
}

QCoro::Task<> UltraModel::setSwitch(bool UltraServerPage::*field, int* latest, bool on, std::optional<bool> p2p,
                                    std::optional<bool> threatProtection)
{
    QPointer<UltraModel> self(this);
    // Numbers the changes of this one switch. After quick changes 1 and 2, a failure of 1 finds 2
    // here and leaves the switch alone.
    const int call = ++*latest;
    std::optional<bool> before;
    // Without a page there is nothing to move: before stays unset, the request still goes out and
    // no step back follows.
    if (m_page) {
        before = (*m_page).*field;
        UltraServerPage changed = *m_page;
        changed.*field = on;
        setPage(changed);
    }
    QCoro::Task<Response<QJsonObject>> request = service().settings(p2p, threatProtection, std::nullopt, std::nullopt);
    const Response<QJsonObject> result = co_await std::move(request);
    if (!self)
        co_return;
    // The service kept its value: the switch shows it again, unless a later change of the same
    // switch or a reload has moved it since.
    if (!result.isSuccess() && before && call == *latest && m_page && (*m_page).*field == on) {
        // Starts from the page as it is now, not from a copy kept before the wait, so other fields
        // changed meanwhile survive.
        UltraServerPage restored = *m_page;
        restored.*field = *before;
        setPage(restored);
    }
    QCoro::Task<std::optional<QString>> text = messageFor(result);
    const std::optional<QString> message = co_await std::move(text);
    if (self)
        setMessage(message);
}

QCoro::Task<> UltraModel::setP2P(bool on)
{
    return setSwitch(&UltraServerPage::p2p, &m_p2pCall, on, on, std::nullopt);
}

QCoro::Task<> UltraModel::setThreatProtection(bool on)
{
    return setSwitch(&UltraServerPage::threatProtection, &m_threatCall, on, std::nullopt, on);
}

QCoro::Task<std::optional<QString>> UltraModel::invite(QString email, QString name)
{
    QPointer<UltraModel> self(this);
    QCoro::Task<Response<UltraInvite>> call =
        service().invite(email, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    const Response<UltraInvite> result = co_await std::move(call);
    // With the model gone no reload is possible, so the text comes from the result alone through
    // the static failureText().
    if (!self)
        co_return failureText(result);
    QCoro::Task<std::optional<QString>> text = messageFor(result);
    co_return co_await std::move(text);
}

QCoro::Task<std::optional<QString>> UltraModel::leave()
{
    QPointer<UltraModel> self(this);
    QCoro::Task<Response<NoValue>> call = service().leave();
    const Response<NoValue> result = co_await std::move(call);
    if (!self)
        co_return failureText(result);
    QCoro::Task<std::optional<QString>> text = messageFor(result);
    co_return co_await std::move(text);
}

QCoro::Task<std::optional<QString>> UltraModel::setOwnerName(QString name)
{
    QPointer<UltraModel> self(this);
    const QString trimmed = UltraFormRules::withoutBlanks(name);
    QCoro::Task<Response<QJsonObject>> call = service().settings(std::nullopt, std::nullopt, trimmed, std::nullopt);
    const Response<QJsonObject> result = co_await std::move(call);
    // Can come before the check of self because it uses no member; the fixed rule text replaces
    // the service's own description.
    if (isRefusal(result, kNameRuleCode))
        co_return UltraText::nameRule();
    if (!self)
        co_return failureText(result);
    // Only a name the service took is shown: after a failure the page keeps the service's name.
    if (result.isSuccess() && m_page) {
        UltraServerPage changed = *m_page;
        changed.ownerName = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        setPage(changed);
    }
    QCoro::Task<std::optional<QString>> text = messageFor(result);
    co_return co_await std::move(text);
}

QCoro::Task<UltraModel::ServerNameOutcome> UltraModel::setServerName(QString name)
{
    // Needs no guarded pointer: nothing after the wait touches the model.
    QCoro::Task<Response<QJsonObject>> call = service().settings(std::nullopt, std::nullopt, std::nullopt, name);
    const Response<QJsonObject> result = co_await std::move(call);
    if (result.isSuccess())
        co_return ServerNameOutcome::sent();
    if (isRefusal(result, kNameRuleCode))
        co_return ServerNameOutcome::refused(UltraText::nameRule());
    // Every result that is not a refusal has left by here, so the text dereferenced below belongs
    // to a refusal, for which failureText() always gives one.
    if (isRefusal(result, kNameNotSentCode) || result.kind() != Response<QJsonObject>::Case::refused)
        co_return ServerNameOutcome::unsent();
    co_return ServerNameOutcome::refused(*failureText(result));
}

std::optional<QString> UltraModel::shortDate(const std::optional<QString>& text)
{
    // The same day-and-month form as an entry's end date.
    return text ? DedicatedIP({.expires = *text}).endDateText() : std::nullopt;
}
