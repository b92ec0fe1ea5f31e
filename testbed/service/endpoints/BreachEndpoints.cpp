#include "Endpoints.h"

namespace testbed::service {

namespace {

// The account's breach-scanner state: {"active": bool, "allowed": bool (false: not in the plan)}.
QJsonObject scannerState(const Account& account)
{
    return account.record.value(QStringLiteral("dbs")).toObject();
}

// The status call asks for the hash as well: the scanner state of an account is not public.
Reply scannerStatus(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials(401);
    return Reply::json({{QStringLiteral("active"), scannerState(*call.account).value(QStringLiteral("active")).toBool()}});
}

Reply switchScanner(Call& call, bool active)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials(401);
    QJsonObject state = scannerState(*call.account);
    if (!state.value(QStringLiteral("allowed")).toBool(true))
        return Reply::refusal(QStringLiteral("3"), QStringLiteral("The breach scanner is not part of this plan"), 403);
    state.insert(QStringLiteral("active"), active);
    call.account->record.insert(QStringLiteral("dbs"), state);
    return Reply::success();
}

} // namespace

void registerBreachEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/dbs/status/"), Credential::Hash, VersionHeader::Absent,
                 scannerStatus});
    service.add({QStringLiteral("POST"), QStringLiteral("/dbs/activate/"), Credential::Plain, VersionHeader::Absent,
                 [](Call& call) { return switchScanner(call, true); }});
    service.add({QStringLiteral("POST"), QStringLiteral("/dbs/deactivate/"), Credential::Plain, VersionHeader::Absent,
                 [](Call& call) { return switchScanner(call, false); }});
}

} // namespace testbed::service
