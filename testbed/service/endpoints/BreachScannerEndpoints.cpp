// The breach scanner's calls under /dbs/breaches/. An account's scanner lives in its record under
// "breach_scanner": {"report": the report the service holds, "after_check": the reports that
// successive list calls hand out once a check was started (the last one stays), "wait_until":
// when set, a check is refused with 429 and this "can_check_at" (null: no date in the body),
// "first_check_in": seconds from the scanner's first call to its first check, which then runs by
// itself}. A scripted report that ends a check is dated at the moment it is handed out.
// An account without one starts from its entry in fixtures/breaches.json, else from an empty,
// eligible report (ineligible when its plan lacks the scanner: "dbs": {"allowed": false}).
#include "Endpoints.h"

#include <QDateTime>

namespace testbed::service {

namespace {

const QString kScanner = QStringLiteral("breach_scanner");
const QString kReport = QStringLiteral("report");
const QString kWatch = QStringLiteral("watch");
const QString kBreaches = QStringLiteral("breaches");
const QString kEmails = QStringLiteral("emails");
const QString kEmail = QStringLiteral("email");

QString timestamp(qint64 secondsFromNow = 0)
{
    return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODate);
}

QJsonObject scannerState(const Call& call)
{
    const Account& account = *call.account;
    QJsonObject state = account.record.value(kScanner).toObject();
    if (!account.record.contains(kScanner))
        state = call.service->fixtureObject(QStringLiteral("breaches.json")).value(account.username()).toObject();
    if (!state.contains(kReport)) {
        const bool allowed = account.record.value(QStringLiteral("dbs")).toObject().value(QStringLiteral("allowed")).toBool(true);
        state.insert(kReport, QJsonObject {{QStringLiteral("eligible"), allowed},
                                           {kWatch, QJsonObject {{QStringLiteral("enabled"), allowed}}},
                                           {kEmails, QJsonArray {QJsonObject {{kEmail, account.username()}}}},
                                           {QStringLiteral("limit"), 1}});
    }
    return state;
}

void store(Account& account, const QJsonObject& state)
{
    account.record.insert(kScanner, state);
}

// Totals of the summary and of each address, from the breaches as they stand.
QJsonObject recounted(QJsonObject report)
{
    const QJsonArray breaches = report.value(kBreaches).toArray();
    int unreviewed = 0;
    for (const QJsonValue& breach : breaches)
        unreviewed += breach.toObject().value(QStringLiteral("acknowledged_at")).toString().isEmpty() ? 1 : 0;
    QJsonObject summary = report.value(QStringLiteral("summary")).toObject();
    summary.insert(QStringLiteral("total"), breaches.size());
    summary.insert(QStringLiteral("unreviewed"), unreviewed);
    report.insert(QStringLiteral("summary"), summary);
    QJsonArray addresses;
    for (const QJsonValue& value : report.value(kEmails).toArray()) {
        QJsonObject address = value.toObject();
        int total = 0, open = 0;
        for (const QJsonValue& breach : breaches) {
            const QJsonObject b = breach.toObject();
            if (!b.value(kEmails).toArray().contains(address.value(kEmail)))
                continue;
            ++total;
            open += b.value(QStringLiteral("acknowledged_at")).toString().isEmpty() ? 1 : 0;
        }
        address.insert(QStringLiteral("total"), total);
        address.insert(QStringLiteral("unreviewed"), open);
        addresses.append(address);
    }
    report.insert(kEmails, addresses);
    return report;
}

// A check that ends now: the times it checked and found are the service's clock, not the script's.
QJsonObject datedNow(QJsonObject report)
{
    if (report.value(kWatch).toObject().value(QStringLiteral("pending")).toBool())
        return report;
    const QString now = timestamp();
    const auto stamp = [&now](QJsonObject& object, const QString& key) {
        if (object.contains(key))
            object.insert(key, now);
    };
    QJsonObject watch = report.value(kWatch).toObject();
    stamp(watch, QStringLiteral("checked_at"));
    report.insert(kWatch, watch);
    for (const QString& list : {kEmails, kBreaches}) {
        QJsonArray items;
        for (const QJsonValue& value : report.value(list).toArray()) {
            QJsonObject item = value.toObject();
            stamp(item, list == kEmails ? QStringLiteral("checked_at") : QStringLiteral("found_at"));
            items.append(item);
        }
        report.insert(list, items);
    }
    return report;
}

// A first check is due once its "next_check" has passed while no check has run yet.
bool firstCheckDue(const QJsonObject& report)
{
    const QJsonObject watch = report.value(kWatch).toObject();
    const QDateTime due = QDateTime::fromString(watch.value(QStringLiteral("next_check")).toString(), Qt::ISODate);
    return watch.value(QStringLiteral("status")).toString() == QLatin1String("new") && !watch.value(QStringLiteral("pending")).toBool()
        && due.isValid() && due <= QDateTime::currentDateTimeUtc();
}

// The report as the service answers: the watched addresses only when the call asked for them.
Reply answer(const Call& call, const QJsonObject& report)
{
    QJsonObject body = report;
    if (call.body.value(kEmails).toInt() != 1) {
        body.remove(kEmails);
        body.remove(QStringLiteral("limit"));
        body.remove(QStringLiteral("used"));
    }
    return Reply::success(body);
}

// The account's scanner as a call finds it, and the report it holds.
struct Scanner {
    QJsonObject state;
    QJsonObject report;
};

// Keeps the (changed) report as the account's and answers it.
Reply keep(Call& call, Scanner& scanner)
{
    scanner.state.insert(kReport, scanner.report);
    store(*call.account, scanner.state);
    return answer(call, scanner.report);
}

using ScannerHandler = Reply (*)(Call&, Scanner&);

// The first call fixes when the first check runs: the watch's "next_check".
void scheduleFirstCheck(Call& call, Scanner& scanner)
{
    const QJsonValue in = scanner.state.take(QStringLiteral("first_check_in"));
    if (in.isUndefined())
        return;
    QJsonObject watch = scanner.report.value(kWatch).toObject();
    watch.insert(QStringLiteral("next_check"), timestamp(in.toInteger()));
    scanner.report.insert(kWatch, watch);
    scanner.state.insert(kReport, scanner.report);
    store(*call.account, scanner.state);
}

// Every scanner call: the credentials and the account's refusals first, then the handler with
// the account's scanner.
Handler scannerCall(ScannerHandler handler)
{
    return [handler](Call& call) {
        if (call.auth != Auth::Ok)
            return Reply::wrongCredentials(401);
        if (auto refusal = accountRefusal(call, 403))
            return *refusal;
        Scanner scanner {scannerState(call), {}};
        scanner.report = scanner.state.value(kReport).toObject();
        scheduleFirstCheck(call, scanner);
        return handler(call, scanner);
    };
}

Reply list(Call& call, Scanner& scanner)
{
    QJsonArray script = scanner.state.value(QStringLiteral("after_check")).toArray();
    if (firstCheckDue(scanner.report) && !script.isEmpty())
        scanner.state.insert(QStringLiteral("checking"), true);
    if (!scanner.state.value(QStringLiteral("checking")).toBool() || script.isEmpty())
        return answer(call, scanner.report);
    scanner.report = recounted(datedNow(script.first().toObject()));
    if (script.size() > 1)
        script.removeFirst();
    else
        scanner.state.remove(QStringLiteral("checking"));
    scanner.state.insert(QStringLiteral("after_check"), script);
    return keep(call, scanner);
}

Reply check(Call& call, Scanner& scanner)
{
    if (scanner.state.contains(QStringLiteral("wait_until"))) {
        const QJsonValue until = scanner.state.value(QStringLiteral("wait_until"));
        return Reply::json(until.isNull() ? QJsonObject {} : QJsonObject {{QStringLiteral("can_check_at"), until}}, 429);
    }
    QJsonObject watch = scanner.report.value(kWatch).toObject();
    watch.insert(QStringLiteral("pending"), true);
    scanner.report.insert(kWatch, watch);
    scanner.state.insert(QStringLiteral("checking"), true);
    return keep(call, scanner);
}

Reply settings(Call& call, Scanner& scanner)
{
    QJsonObject watch = scanner.report.value(kWatch).toObject();
    for (const QString& key : {QStringLiteral("enabled"), QStringLiteral("email_alerts")}) {
        if (call.body.contains(key))
            watch.insert(key, call.body.value(key).toBool());
    }
    scanner.report.insert(kWatch, watch);
    return keep(call, scanner);
}

Reply ack(Call& call, Scanner& scanner)
{
    QJsonObject& report = scanner.report;
    const bool reviewed = call.body.value(QStringLiteral("ack")).toBool();
    const QString name = call.string(QStringLiteral("name"));
    QJsonArray breaches;
    for (const QJsonValue& value : report.value(kBreaches).toArray()) {
        QJsonObject breach = value.toObject();
        if (call.body.value(QStringLiteral("all")).toBool() || breach.value(QStringLiteral("name")).toString() == name)
            breach.insert(QStringLiteral("acknowledged_at"), reviewed ? timestamp() : QString());
        breaches.append(breach);
    }
    report.insert(kBreaches, breaches);
    report = recounted(report);
    return keep(call, scanner);
}

qsizetype addressIndex(const QJsonArray& addresses, const QString& email)
{
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (addresses.at(i).toObject().value(kEmail).toString() == email)
            return i;
    }
    return -1;
}

Reply emailRefusal(const QString& code, int status, const QJsonObject& extra = {})
{
    QJsonObject body = extra;
    body.insert(QStringLiteral("code"), code);
    return Reply::json(body, status);
}

Reply addEmail(Call& call, Scanner& scanner)
{
    QJsonObject& report = scanner.report;
    QJsonArray addresses = report.value(kEmails).toArray();
    const QString email = call.string(kEmail).trimmed();
    if (!email.contains(QLatin1Char('@')) || email.contains(QLatin1Char(' ')))
        return emailRefusal(QStringLiteral("invalid"), 400);
    if (addressIndex(addresses, email) >= 0)
        return emailRefusal(QStringLiteral("exists"), 409);
    if (addresses.size() >= report.value(QStringLiteral("limit")).toInt(1))
        return emailRefusal(QStringLiteral("limit"), 400);
    addresses.append(QJsonObject {{kEmail, email}, {QStringLiteral("kind"), QStringLiteral("extra")},
                                  {QStringLiteral("state"), QStringLiteral("pending")},
                                  {QStringLiteral("sent_at"), timestamp()}, {QStringLiteral("can_resend_at"), timestamp(600)}});
    report.insert(kEmails, addresses);
    return keep(call, scanner);
}

Reply resendEmail(Call& call, Scanner& scanner)
{
    QJsonObject& report = scanner.report;
    QJsonArray addresses = report.value(kEmails).toArray();
    const qsizetype index = addressIndex(addresses, call.string(kEmail));
    if (index < 0)
        return Reply::raw(404, {});
    QJsonObject address = addresses.at(index).toObject();
    const QString canResendAt = address.value(QStringLiteral("can_resend_at")).toString();
    const QDateTime allowed = QDateTime::fromString(canResendAt, Qt::ISODate);
    if (allowed.isValid() && allowed > QDateTime::currentDateTimeUtc())
        return emailRefusal(QStringLiteral("mails"), 429, {{QStringLiteral("retry_at"), canResendAt}});
    address.insert(QStringLiteral("sent_at"), timestamp());
    address.insert(QStringLiteral("can_resend_at"), timestamp(600));
    addresses.replace(index, address);
    report.insert(kEmails, addresses);
    return keep(call, scanner);
}

Reply removeEmail(Call& call, Scanner& scanner)
{
    QJsonObject& report = scanner.report;
    QJsonArray addresses = report.value(kEmails).toArray();
    const QString email = call.string(kEmail);
    const qsizetype index = addressIndex(addresses, email);
    if (index < 0)
        return Reply::raw(404, {});
    if (addresses.at(index).toObject().value(QStringLiteral("kind")).toString(QStringLiteral("login")) == QLatin1String("login"))
        return emailRefusal(QStringLiteral("invalid"), 400);
    addresses.removeAt(index);
    report.insert(kEmails, addresses);
    report = recounted(report);
    return keep(call, scanner);
}

} // namespace

void registerBreachScannerEndpoints(Service& service)
{
    const auto add = [&service](const char* path, ScannerHandler handler) {
        service.add({QStringLiteral("POST"), QLatin1String(path), Credential::Plain, VersionHeader::Absent,
                     scannerCall(handler)});
    };
    add("/dbs/breaches/", list);
    add("/dbs/breaches/check/", check);
    add("/dbs/breaches/settings/", settings);
    add("/dbs/breaches/ack/", ack);
    add("/dbs/breaches/emails/", addEmail);
    add("/dbs/breaches/emails/remove/", removeEmail);
    add("/dbs/breaches/emails/resend/", resendEmail);
}

} // namespace testbed::service
