#pragma once

#include "BreachReport.h"
#include "BreachScannerError.h"
#include "BreachScannerService.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>

namespace analytics {
class AnalyticsManager;
}

// The breach scanner's state for the whole app: the latest report, whether a load or a change
// runs, the last error and the wait the service asked for. While a report says a check is
// pending, the store polls the list every 5 s (on the shared clock), one poll at a time.
//
// Sign-out calls reset(). Every reply is tied to the sign-in it was asked under: a reply that
// arrives after reset() is dropped, so the old account's report and addresses never come back.
class BreachScannerStore : public QObject {
    Q_OBJECT

public:
    // The operations a user starts whose failure would otherwise go unseen while a report is held
    // (the report stays as it was): they are announced through failed().
    enum class Operation { check, settings, review, resend, remove };
    Q_ENUM(Operation)

    BreachScannerStore(std::shared_ptr<BreachScannerService> service, std::shared_ptr<analytics::AnalyticsManager> analytics,
                       QObject* parent = nullptr);
    ~BreachScannerStore() override;

    // Made on first use over the API client and the app's analytics; lives until the process ends.
    static BreachScannerStore& shared();

    const std::optional<BreachReport>& report() const { return m_report; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<BreachScannerError>& lastError() const { return m_lastError; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QDateTime>& refusedUntil() const { return m_refusedUntil; }
    bool wantsAddSheet() const { return m_wantsAddSheet; }
    void setWantsAddSheet(bool wants);
    BreachScannerService& service() const { return *m_service; }
    bool isPolling() const { return m_polling.has_value(); }

    QCoro::Task<> load();
    QCoro::Task<> checkNow();
    QCoro::Task<> setEnabled(bool on);
    QCoro::Task<> setEmailAlerts(bool on);
    // Marks one breach (or all, without a name) reviewed or not; names the address only when the
    // account watches several and the breach lists exactly one.
    QCoro::Task<> ack(bool reviewed, std::optional<QString> name, QStringList emails);
    // The failure is handed back to the caller and leaves lastError alone.
    QCoro::Task<std::optional<BreachScannerError>> addEmail(QString email);
    QCoro::Task<std::optional<BreachScannerError>> resendEmail(QString email);
    QCoro::Task<std::optional<BreachScannerError>> removeEmail(QString email);

    // Takes a result: a report replaces the held one, a failure becomes lastError.
    void apply(const BreachScannerResult& result);
    // Sign-out: back to empty; replies still on their way are dropped.
    void reset();

    // A future "can_check_at" of the report, else a future refusedUntil.
    std::optional<QDateTime> nextCheckDate() const;
    int unreviewedCount() const;

    static constexpr QLatin1String signUpCardOwedKey {"breachSignUpCardOwed"};
    static constexpr std::chrono::seconds pollInterval {5};
    static bool hasFreshBreach(const BreachReport& report);

Q_SIGNALS:
    // Any published value changed (report, loading, error, saving, wait, add sheet).
    void changed();
    // An operation of the current sign-in failed (a refused check's wait is no failure: the store
    // keeps it as the next possible check).
    void failed(BreachScannerStore::Operation operation, const BreachScannerError& error);

private:
    void settleSignUpCard(const BreachReport& report);
    void startPollingIfNeeded();
    QCoro::Task<> poll(quint64 id);
    QCoro::Task<std::optional<BreachScannerError>> addressCall(QCoro::Task<BreachScannerResult> request,
                                                               std::optional<Operation> operation);
    // apply() of an operation's result, announcing its failure.
    void applyOperation(Operation operation, const BreachScannerResult& result);
    void setSaving(bool saving);
    void setLoading(bool loading);

    std::shared_ptr<BreachScannerService> m_service;
    std::shared_ptr<analytics::AnalyticsManager> m_analytics;
    std::optional<BreachReport> m_report;
    bool m_isLoading = false;
    std::optional<BreachScannerError> m_lastError;
    bool m_isSaving = false;
    std::optional<QDateTime> m_refusedUntil;
    bool m_wantsAddSheet = false;
    std::optional<quint64> m_polling; // the running poll's id
    quint64 m_pollIds = 0;
    quint64 m_generation = 0; // moves on at every reset
};
