/*
 * Keeps the navigation state of the breach page and derives from it what the page displays. The
 * getters compute their answers afresh from a few optional fields and the store's held report, so
 * nothing derived has to be kept in step. User actions change those fields and then emit
 * changed(), preceded by animating() where the change is to be animated. Store signals come in by
 * two paths: a change re-checks the navigation against the new report, and a failure becomes the
 * notice text. The coroutines pass work on to the store, which is held weakly, so they do nothing
 * once it is gone.
 */
#include "BreachScannerPageState.h"

#include "BreachText.h"

#include <algorithm>

namespace {

// Decided by the account's limit, not by how many addresses it has now: one address under a limit
// of 5 counts, while a limit of 1 or no limit does not. A true result also guarantees that the
// limit is set, which hasRoomForAddress() relies on when it dereferences it.
bool watchesSeveral(const BreachReport& report)
{
    return !report.emails.isEmpty() && report.limit && *report.limit >= 2;
}

QStringList addressesOf(const BreachReport& report)
{
    QStringList list;
    for (const BreachReport::Address& address : report.emails)
        list << address.email;
    return list;
}

} // namespace

BreachScannerPageState::BreachScannerPageState(BreachScannerStore& store, QObject* parent)
    : QObject(parent), m_store(&store)
{
    // The store may already hold a report here, so its later loss is recognised even if that is
    // the first change seen.
    m_hadReport = store.report().has_value();
    connect(&store, &BreachScannerStore::changed, this, &BreachScannerPageState::storeChanged);
    connect(&store, &BreachScannerStore::failed, this,
            [this](BreachScannerStore::Operation operation, const BreachScannerError& error) {
                setNotice(noticeText(operation, error));
            });
}

BreachScannerPageState::Content BreachScannerPageState::content() const
{
    if (m_selected)
        return Content::detail;
    if (m_showsAddPage)
        return Content::addPage;
    return Content::column;
}

BreachScannerPageState::Body BreachScannerPageState::body() const
{
    // A failed load shows only when nothing is held and no load is running; a retry therefore
    // returns to the spinner although an earlier error may still be set. Once a report is held, a
    // later error no longer replaces the body.
    if (!m_store || !m_store->report())
        return m_store && !m_store->isLoading() && m_store->lastError() ? Body::loadFailed : Body::spinner;
    return m_showsAll ? Body::allBreaches : Body::overview;
}

std::optional<BreachReport> BreachScannerPageState::shownReport() const
{
    if (!m_store || !m_store->report())
        return std::nullopt;
    const BreachReport& held = *m_store->report();
    if (m_focusedEmail && watchesSeveral(held))
        return held.scoped(*m_focusedEmail);
    return held;
}

bool BreachScannerPageState::listsSeveralAddresses() const
{
    // Counts the addresses themselves, unlike watchesSeveral(): a limit of 5 with one address
    // gives false here.
    return !m_focusedEmail && m_store && m_store->report() && m_store->report()->emails.size() >= 2;
}

bool BreachScannerPageState::showsBack() const
{
    return m_selected || m_showsAll || m_focusedEmail;
}

QString BreachScannerPageState::backIdentifier() const
{
    // The address identifier applies only when goBack() would leave the address, so the conditions
    // follow the same precedence.
    return m_focusedEmail && !m_showsAll && !m_selected ? QStringLiteral("breachScanner.address.back")
                                                        : QStringLiteral("breachScanner.back");
}

std::optional<bool> BreachScannerPageState::hasRoomForAddress() const
{
    if (!m_store || !m_store->report())
        return std::nullopt;
    const BreachReport& report = *m_store->report();
    if (!watchesSeveral(report))
        return false;
    // With a limit of 5 and 3 used, 2 are left and there is room; with 5 used, 0 are left and
    // there is none.
    return *report.limit - report.usedCount() > 0;
}

bool BreachScannerPageState::showsRemoveButton() const
{
    if (!m_focusedEmail || m_showsAll || !m_store || !m_store->report())
        return false;
    // Searches the full report, not the scoped copy. An address no longer in it gets no button.
    const QList<BreachReport::Address>& addresses = m_store->report()->emails;
    const auto found = std::find_if(addresses.cbegin(), addresses.cend(),
                                    [this](const BreachReport::Address& a) { return a.email == *m_focusedEmail; });
    return found != addresses.cend() && found->kind != QLatin1String("login");
}

// Undoes one level per call. A breach opened from the full list of one address takes three calls:
// detail, list, address. Closing the detail emits no animating().
void BreachScannerPageState::goBack()
{
    if (m_selected) {
        m_selected.reset();
        Q_EMIT changed();
        return;
    }
    if (m_showsAll) {
        m_showsAll = false;
    } else {
        m_focusedEmail.reset();
        m_openSection.reset();
    }
    changedAnimated();
}

void BreachScannerPageState::showBreach(const BreachReport::Breach& breach)
{
    // The open address is copied in, so the detail keeps its scope if the focus is dropped later.
    m_selected = SelectedBreach {breach.name, m_focusedEmail};
    Q_EMIT changed();
}

void BreachScannerPageState::closeBreach()
{
    m_selected.reset();
    Q_EMIT changed();
}

void BreachScannerPageState::openAddress(const QString& email)
{
    m_focusedEmail = email;
    m_showsAll = false;
    m_openSection.reset();
    changedAnimated();
}

void BreachScannerPageState::setShowsAddPage(bool shows)
{
    m_showsAddPage = shows;
    Q_EMIT changed();
}

void BreachScannerPageState::showAllBreaches()
{
    m_showsAll = true;
    m_openSection.reset();
    changedAnimated();
}

void BreachScannerPageState::toggle(Section section)
{
    // A single optional holds the open section, so opening one closes the other.
    if (m_openSection == section)
        m_openSection.reset();
    else
        m_openSection = section;
    changedAnimated();
}

void BreachScannerPageState::askToRemove(const QString& email)
{
    m_removing = email;
    Q_EMIT changed();
}

void BreachScannerPageState::cancelRemove()
{
    m_removing.reset();
    Q_EMIT changed();
}

// Does nothing until a report is held, so a request made earlier waits for the store change that
// brings one. Without room the user lands on the account's overview, and the request is used up
// all the same.
void BreachScannerPageState::openAddPageIfRequested()
{
    if (!m_store || !m_store->wantsAddSheet() || !m_store->report())
        return;
    m_focusedEmail.reset();
    m_showsAll = false;
    const bool room = hasRoomForAddress().value_or(false);
    if (room)
        m_showsAddPage = true;
    // Clearing the request publishes a store change, which comes back here with nothing to do.
    m_store->setWantsAddSheet(false);
    Q_EMIT changed();
}

// An absent list means the addresses are unknown and keeps the focus; an empty list means none are
// watched and drops it.
void BreachScannerPageState::dropFocusIfAddressGone(const std::optional<QStringList>& addresses)
{
    if (!m_focusedEmail || !addresses || addresses->contains(*m_focusedEmail))
        return;
    m_focusedEmail.reset();
    Q_EMIT changed();
}

void BreachScannerPageState::changedAnimated()
{
    Q_EMIT animating();
    Q_EMIT changed();
}

void BreachScannerPageState::dismissNotice()
{
    setNotice(std::nullopt);
}

void BreachScannerPageState::setNotice(std::optional<QString> notice)
{
    // The same failure twice in a row gives the same text and emits nothing, as does dismissing
    // when no notice is set.
    if (notice == m_notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT changed();
}

void BreachScannerPageState::storeChanged()
{
    const bool hasReport = m_store && m_store->report();
    // The stored flag limits the reset to the moment a report is lost; changes before the first
    // report leave the navigation alone.
    if (m_hadReport && !hasReport) {
        // Only a sign-out takes a held report away: nothing of that account stays on the page.
        m_showsAll = false;
        m_openSection.reset();
        m_selected.reset();
        m_focusedEmail.reset();
        m_showsAddPage = false;
        m_removing.reset();
        m_notice.reset();
    }
    m_hadReport = hasReport;
    openAddPageIfRequested();
    dropFocusIfAddressGone(hasReport ? std::optional(addressesOf(*m_store->report())) : std::nullopt);
    Q_EMIT changed();
}

QCoro::Task<> BreachScannerPageState::load()
{
    if (m_store)
        co_await m_store->load();
}

QCoro::Task<> BreachScannerPageState::checkNow()
{
    if (m_store)
        co_await m_store->checkNow();
}

QCoro::Task<> BreachScannerPageState::setEnabled(bool on)
{
    if (m_store)
        co_await m_store->setEnabled(on);
}

QCoro::Task<> BreachScannerPageState::setEmailAlerts(bool on)
{
    if (m_store)
        co_await m_store->setEmailAlerts(on);
}

QCoro::Task<> BreachScannerPageState::markReviewed(BreachReport::Breach breach)
{
    if (m_store)
        co_await m_store->ack(true, breach.name, breach.emails);
}

QCoro::Task<> BreachScannerPageState::markAllReviewed()
{
    if (!m_store)
        co_return;
    // The store names the address for an account that watches several, as the open address is.
    QStringList emails;
    // Without an open address the list stays empty and the request covers the whole account.
    if (m_focusedEmail)
        emails << *m_focusedEmail;
    co_await m_store->ack(true, std::nullopt, emails);
}

QCoro::Task<> BreachScannerPageState::resendAddress(QString email)
{
    // A failure reaches the notice through the store.
    if (m_store)
        co_await m_store->resendEmail(std::move(email));
}

// The address is taken by value, so it survives both the reset of m_removing and the suspension
// below.
QCoro::Task<> BreachScannerPageState::removeAddress(std::optional<QString> email)
{
    m_removing.reset();
    Q_EMIT changed();
    if (!email || !m_store)
        co_return;
    // This object may be destroyed while the store works, so the weak pointer is tested before any
    // member is touched again. On an error the address stays open.
    QPointer<BreachScannerPageState> self(this);
    const std::optional<BreachScannerError> error = co_await m_store->removeEmail(*email);
    if (!self || error)
        co_return;
    m_focusedEmail.reset();
    changedAnimated();
}

// Joins two looked-up sentences, what failed and why, with a space. Only a refusal uses the
// error's code and retry time; any kind other than no connection or refused gets the general
// "later" text.
QString BreachScannerPageState::noticeText(BreachScannerStore::Operation operation, const BreachScannerError& error)
{
    using Operation = BreachScannerStore::Operation;
    QString what;
    switch (operation) {
    case Operation::check: what = QStringLiteral("breachNoticeCheck"); break;
    case Operation::settings: what = QStringLiteral("breachNoticeSettings"); break;
    case Operation::review: what = QStringLiteral("breachNoticeReview"); break;
    case Operation::resend: what = QStringLiteral("breachNoticeResend"); break;
    case Operation::remove: what = QStringLiteral("breachNoticeRemove"); break;
    }
    QString why;
    if (error.kind == BreachScannerError::Kind::noConnection)
        why = BreachText::lookup(QStringLiteral("breachNoticeOffline"));
    else if (error.kind == BreachScannerError::Kind::refused)
        why = BreachText::refusal(error.code, error.retryAt);
    else
        why = BreachText::lookup(QStringLiteral("breachNoticeLater"));
    return BreachText::lookup(what) + QLatin1Char(' ') + why;
}
