/*
 * Answers three separate calls: a location lookup from a fixture, the creation of a client area
 * and the deletion of an account. They share no state of their own; the last two change the
 * account store, so later calls see the result. The lookup needs an access key instead of an
 * account.
 */
#include "Endpoints.h"

namespace testbed::service {

namespace {

Reply geolocate(Call& call)
{
    // A missing language is only reported; the key alone decides whether the location is sent.
    if (!call.body.value(QStringLiteral("language")).isString())
        call.service->problem(QStringLiteral("/geolocateip/v2/: no language"));
    if (call.string(QStringLiteral("accesskey")) != call.service->geolocationKey())
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Invalid access key"), 403);
    return Reply::raw(200, call.service->fixtureFile(QStringLiteral("geolocation.json")));
}

Reply createClientArea(Call& call)
{
    // An unknown user gets its own refusal 2, so this test has to come before the general one for
    // failed credentials.
    if (call.auth == Auth::UnknownUser)
        return Reply::refusal(QStringLiteral("2"), QStringLiteral("Invalid username"));
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    if (call.string(QStringLiteral("email")).isEmpty())
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("An e-mail address is needed"));
    // The address only has to be non-empty and is not stored; the record keeps just this flag.
    // Repeating the call succeeds again.
    call.account->record.insert(QStringLiteral("client_area"), true);
    return Reply::success();
}

Reply deleteAccount(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials(401);
    // Removes the account from the store itself, so later lookups by its name no longer find it.
    call.service->accounts().remove(call.account->username());
    return Reply::success();
}

} // namespace

void registerMaintenanceEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/geolocateip/v2/"), Credential::None, VersionHeader::Absent,
                 geolocate});
    service.add({QStringLiteral("POST"), QStringLiteral("/createclientarea/v1/"), Credential::Hash,
                 VersionHeader::Absent, createClientArea});
    service.add({QStringLiteral("POST"), QStringLiteral("/deleteaccount/"), Credential::Plain, VersionHeader::Absent,
                 deleteAccount});
}

} // namespace testbed::service
