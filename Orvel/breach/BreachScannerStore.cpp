/*
 * Holds the latest breach report and keeps it current by calling the service and announcing
 * changes through signals. Operations note the current m_generation, await the service, and touch
 * the store afterwards only if it still exists; a result is applied only if the generation has not
 * moved. Accepted results meet in apply(), which replaces the report or records the error, mirrors
 * the watch setting into EnvironmentController, settles the sign-up card and starts polling when a
 * check is pending. reset() moves the generation on and clears m_polling, which makes late replies
 * and a sleeping poll end without effect.
 */
#include "BreachScannerStore.h"

#include "AppAnalytics.h"
#include "AnalyticsManager.h"
#include "settings/EnvironmentController.h"
#include "ultra/UltraAccount.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <cmath>

using Kind = BreachScannerError::Kind;

BreachScannerStore::BreachScannerStore(std::shared_ptr<BreachScannerService> service,
                                       std::shared_ptr<analytics::AnalyticsManager> analytics, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_analytics(std::move(analytics))
{
}

BreachScannerStore::~BreachScannerStore() = default;

BreachScannerStore& BreachScannerStore::shared()
{
    // A static pointer rather than a static object: the store's destructor does not run during
    // process exit.
    static BreachScannerStore* store
        = new BreachScannerStore(std::make_shared<VPNAPIBreachService>(), analytics::AppAnalytics::shared());
    return *store;
}

// Like the two setters below, this signals only on a real change, so repeated calls with the same
// value do not wake listeners.
void BreachScannerStore::setWantsAddSheet(bool wants)
{
    if (m_wantsAddSheet == wants)
        return;
    m_wantsAddSheet = wants;
    Q_EMIT changed();
}

void BreachScannerStore::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT changed();
}

void BreachScannerStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT changed();
}

// A failure keeps the held report and returns early, so the setting, the card and the polling stay
// as they were.
void BreachScannerStore::apply(const BreachScannerResult& result)
{
    if (!result) {
        m_lastError = result.error();
        Q_EMIT changed();
        return;
    }
    // Refers into the result, not into m_report, so it stays valid below even if a slot connected
    // to changed() calls reset().
    const BreachReport& report = result.value();
    m_report = report;
    m_lastError.reset();
    Q_EMIT changed();
    if (EnvironmentController::isDBSActive() != report.watch.enabled)
        EnvironmentController::setIsDBSActive(report.watch.enabled);
    settleSignUpCard(report);
    startPollingIfNeeded();
}

void BreachScannerStore::applyOperation(Operation operation, const BreachScannerResult& result)
{
    apply(result);
    if (!result)
        Q_EMIT failed(operation, result.error());
}

QCoro::Task<> BreachScannerStore::load()
{
    if (!EnvironmentController::hasUsername())
        co_return;
    // The loading flag is raised only while there is nothing to show; a refresh over a held report
    // runs without it.
    if (!m_report)
        setLoading(true);
    // The store may be destroyed during the wait. The pointer then turns null, and no member may
    // be touched before it has been tested.
    QPointer<BreachScannerStore> self(this);
    // If this is 3 and reset() runs during the request, m_generation becomes 4 and the reply is
    // dropped below.
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await m_service->list();
    if (!self)
        co_return;
    // Lowered before the generation test because reset() leaves this flag alone; a dropped reply
    // would otherwise leave it raised.
    setLoading(false);
    if (generation != m_generation)
        co_return;
    // A member limited to a shared personal server sees only a locked report.
    if (UltraAccount::shared().isLimited() && !(result && result.value().locked))
        co_return;
    // For a limited member a failed result is dropped as well, so lastError keeps its value.
    apply(result);
}

// Does nothing while another change is being saved or when the account is limited.
QCoro::Task<> BreachScannerStore::checkNow()
{
    if (m_isSaving || UltraAccount::shared().isLimited())
        co_return;
    setSaving(true);
    QPointer<BreachScannerStore> self(this);
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await m_service->check();
    if (!self)
        co_return;
    setSaving(false);
    if (generation != m_generation)
        co_return;
    // A refusal that names no time counts as one hour: refused at 10:00, the next check is
    // possible at 11:00. The report is then loaded again, and neither failed() nor lastError takes
    // up the refusal itself.
    if (!result && result.error().kind == Kind::tooSoon) {
        m_refusedUntil = result.error().until.value_or(platform::Clock::shared().now().addSecs(3600));
        Q_EMIT changed();
        co_await load();
        co_return;
    }
    applyOperation(Operation::check, result);
}

QCoro::Task<> BreachScannerStore::setEnabled(bool on)
{
    setSaving(true);
    QPointer<BreachScannerStore> self(this);
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await m_service->settings(on, std::nullopt);
    if (!self)
        co_return;
    setSaving(false);
    if (generation != m_generation)
        co_return;
    // Counted only once the service has accepted the change, and only for the sign-in that asked
    // for it.
    if (result)
        m_analytics->featureToggled(analytics::AnalyticsFeature::dbs, on, std::nullopt);
    applyOperation(Operation::settings, result);
}

QCoro::Task<> BreachScannerStore::setEmailAlerts(bool on)
{
    setSaving(true);
    QPointer<BreachScannerStore> self(this);
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await m_service->settings(std::nullopt, on);
    if (!self)
        co_return;
    // The result is applied while isSaving is still true, so the signal that ends the saving
    // arrives when the new report is already in place.
    if (generation == m_generation)
        applyOperation(Operation::settings, result);
    setSaving(false);
}

QCoro::Task<> BreachScannerStore::ack(bool reviewed, std::optional<QString> name, QStringList emails)
{
    std::optional<QString> email;
    // With a limit of 3 and one entry in emails, that entry is sent. With two entries, a limit of
    // 1 or no report held, the request names no address.
    if (m_report && !m_report->emails.isEmpty() && m_report->limit && *m_report->limit > 1 && emails.size() == 1)
        email = emails.first();
    QPointer<BreachScannerStore> self(this);
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await m_service->ack(reviewed, std::move(name), std::move(email));
    if (self && generation == self->m_generation)
        applyOperation(Operation::review, result);
}

// Shared by the three address operations; the caller has already created the request. Without an
// operation the failure is returned but not signalled.
QCoro::Task<std::optional<BreachScannerError>> BreachScannerStore::addressCall(QCoro::Task<BreachScannerResult> request,
                                                                               std::optional<Operation> operation)
{
    setSaving(true);
    QPointer<BreachScannerStore> self(this);
    const quint64 generation = m_generation;
    const BreachScannerResult result = co_await std::move(request);
    // The caller still gets the true outcome when the store is gone.
    if (!self)
        co_return result ? std::nullopt : std::optional(result.error());
    setSaving(false);
    if (!result) {
        const BreachScannerError error = result.error();
        // After a reset the signal is withheld, but the error is still returned to whoever awaits
        // the call.
        if (operation && generation == m_generation)
            Q_EMIT failed(*operation, error);
        co_return error;
    }
    if (generation == m_generation)
        apply(result);
    co_return std::nullopt;
}

QCoro::Task<std::optional<BreachScannerError>> BreachScannerStore::addEmail(QString email)
{
    // The add page shows its own refusals.
    return addressCall(m_service->addEmail(std::move(email)), std::nullopt);
}

QCoro::Task<std::optional<BreachScannerError>> BreachScannerStore::resendEmail(QString email)
{
    return addressCall(m_service->resendEmail(std::move(email)), Operation::resend);
}

QCoro::Task<std::optional<BreachScannerError>> BreachScannerStore::removeEmail(QString email)
{
    return addressCall(m_service->removeEmail(std::move(email)), Operation::remove);
}

void BreachScannerStore::startPollingIfNeeded()
{
    if (!m_report || !m_report->watch.pending || m_polling)
        return;
    // Ids are not reused: after poll 1 is reset the next one is 2, so the old poll finds a foreign
    // id when it wakes and stops. The returned task is not kept, since a QCoro task starts at once
    // and runs on without its handle.
    m_polling = ++m_pollIds;
    poll(*m_polling);
}

QCoro::Task<> BreachScannerStore::poll(quint64 id)
{
    QPointer<BreachScannerStore> self(this);
    // A poll is cancelled by clearing or replacing m_polling (reset does), checked after every wait.
    const auto running = [&self, id] { return self && self->m_polling == id; };
    while (true) {
        co_await platform::Clock::shared().sleep(pollInterval);
        if (!running())
            co_return;
        const BreachScannerResult result = co_await m_service->list();
        if (!running())
            co_return; // reset while the request ran: its report belongs to the old sign-in
        // m_polling is still set here, so apply() does not start a second poll.
        apply(result);
        if (!running())
            co_return;
        // A failed list request leaves the old report in place, still pending, so the loop tries
        // again after the next wait.
        if (!m_report || !m_report->watch.pending)
            break;
    }
    m_polling.reset();
}

void BreachScannerStore::reset()
{
    // Calls in flight compare against this number, so it has to move for their replies to be
    // dropped.
    ++m_generation;
    m_polling.reset();
    m_report.reset();
    m_lastError.reset();
    m_refusedUntil.reset();
    m_wantsAddSheet = false;
    // Signalled once, after all fields are cleared, so listeners do not see a half-emptied store.
    Q_EMIT changed();
}

std::optional<QDateTime> BreachScannerStore::nextCheckDate() const
{
    if (m_report) {
        if (auto date = m_report->canCheckDate())
            return date;
    }
    // A wait that has passed stays stored until a reset or a new refusal; this comparison is what
    // makes it lapse.
    if (m_refusedUntil && *m_refusedUntil > platform::Clock::shared().now())
        return m_refusedUntil;
    return std::nullopt;
}

int BreachScannerStore::unreviewedCount() const
{
    return m_report ? int(m_report->unreviewedBreaches().size()) : 0;
}

// Removes the mark for an owed sign-up card once the report gives a final answer that needs no
// card. It stays while the check has not finished, or when the breaches to review include a fresh
// one. A missing mark counts as not owed.
void BreachScannerStore::settleSignUpCard(const BreachReport& report)
{
    platform::UserDefaults& defaults = EnvironmentController::standardDefaults();
    if (!defaults.boolean(signUpCardOwedKey).value_or(false))
        return;
    using State = BreachReport::State;
    switch (report.state()) {
    case State::notChecked:
    case State::checking:
        return;
    case State::toReview:
        if (hasFreshBreach(report))
            return;
        break;
    case State::ineligible:
    case State::off:
    case State::failed:
    case State::noBreaches:
    case State::allReviewed:
        break;
    }
    defaults.remove(signUpCardOwedKey);
}

// True when an unreviewed breach was found within 15 minutes of the last check, before or after
// it. With a check at 12:00:00, one found at 11:50:00 is 600,000 ms away and counts; one found at
// 12:15:00 is exactly 900,000 ms away and does not. A breach with an unreadable date is skipped,
// and an unreadable check date gives false.
bool BreachScannerStore::hasFreshBreach(const BreachReport& report)
{
    const auto checked = BreachReport::parseDate(report.watch.checkedAt);
    if (!checked)
        return false;
    for (const auto& breach : report.unreviewedBreaches()) {
        const auto found = BreachReport::parseDate(breach.foundAt);
        if (found && std::abs(checked->msecsTo(*found)) < 900 * 1000)
            return true;
    }
    return false;
}
