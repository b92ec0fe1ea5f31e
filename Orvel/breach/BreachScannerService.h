#pragma once

#include "BreachReport.h"
#include "BreachScannerError.h"

#include "core/Result.h"

#include <QJsonObject>

#include <qcoro/qcorotask.h>

enum class BreachScannerCall;

// Every successful reply carries a complete report, so a caller can replace what it holds.
using BreachScannerResult = Result<BreachReport, BreachScannerError>;

// The breach scanner's operations.
class BreachScannerService {
public:
    virtual ~BreachScannerService() = default;

    virtual QCoro::Task<BreachScannerResult> list() = 0;
    virtual QCoro::Task<BreachScannerResult> check() = 0;
    virtual QCoro::Task<BreachScannerResult> settings(std::optional<bool> enabled, std::optional<bool> emailAlerts) = 0;
    virtual QCoro::Task<BreachScannerResult> ack(bool reviewed, std::optional<QString> name, std::optional<QString> email) = 0;
    virtual QCoro::Task<BreachScannerResult> addEmail(QString email) = 0;
    virtual QCoro::Task<BreachScannerResult> removeEmail(QString email) = 0;
    virtual QCoro::Task<BreachScannerResult> resendEmail(QString email) = 0;
};

// The operations over the API client. The calls carry the account password as typed: that is the
// scanner's contract with the service. Nothing here logs a request body.
class VPNAPIBreachService final : public BreachScannerService {
public:
    QCoro::Task<BreachScannerResult> list() override;
    QCoro::Task<BreachScannerResult> check() override;
    QCoro::Task<BreachScannerResult> settings(std::optional<bool> enabled, std::optional<bool> emailAlerts) override;
    QCoro::Task<BreachScannerResult> ack(bool reviewed, std::optional<QString> name, std::optional<QString> email) override;
    QCoro::Task<BreachScannerResult> addEmail(QString email) override;
    QCoro::Task<BreachScannerResult> removeEmail(QString email) override;
    QCoro::Task<BreachScannerResult> resendEmail(QString email) override;

private:
    static QCoro::Task<BreachScannerResult> send(BreachScannerCall call, QJsonObject parameters);
    static QCoro::Task<BreachScannerResult> sendEmailCall(BreachScannerCall call, QString email);
};
