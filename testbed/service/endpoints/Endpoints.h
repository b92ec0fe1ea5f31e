#pragma once

#include "Service.h"

#include <optional>

namespace testbed::service {

// The refusals that stop any signed call of an account before its handler: a device login that
// was signed out (70), a refusal the account's fixture scripts for the path ("refuse"), a closed
// account (9). For handlers of calls with an authenticated account.
std::optional<Reply> accountRefusal(const Call& call, int httpStatus = 200);
// The account's connectable things, as sign-in and status replies carry them.
void insertAccountData(const Account& account, QJsonObject& fields);

// The second factor of a call on an account with one: a token from an earlier confirmation, or
// the answer to a challenge. Answers the refusal to send (a challenge, a wrong or expired answer),
// or none when the call may go on, adding the reply's two-factor fields to `fields`.
std::optional<Reply> twoFactorGate(Call& call, Account& account, QJsonObject& fields);

// The endpoint table, one function per area of the API. To serve a new area, add a file here
// with its register function (each endpoint names its method, path, credential form and
// version header; the service checks those before the handler runs) and list it in registerAll.
void registerSignInEndpoints(Service& service);       // /login/v5/, /status/v3/, /protocolparams/
void registerServerListEndpoints(Service& service);   // /servers/v2/, /servers/v3/, /servers/spare/v1/, /networkprefs/
void registerMaintenanceEndpoints(Service& service);  // /geolocateip/v2/, /createclientarea/v1/, /deleteaccount/
void registerBreachEndpoints(Service& service);       // /dbs/status/, /dbs/activate/, /dbs/deactivate/
void registerBreachScannerEndpoints(Service& service); // /dbs/breaches/...
void registerAccountEmailEndpoints(Service& service); // /register/check/v1/
void registerUltraEndpoints(Service& service);        // /ultra/...
void registerRestoreEndpoints(Service& service);      // /account/code/v1/, /account/verify/v1/,
                                                      // /account/password/v1/, /account/email/v1/
void registerMessageEndpoints(Service& service);      // /messages/v1/
void registerDeviceEndpoints(Service& service);       // /device/..., /devices/...
void registerPersonalVPNEndpoints(Service& service);  // /personal-vpn/ip-change/v1/

inline void registerAll(Service& service)
{
    registerSignInEndpoints(service);
    registerServerListEndpoints(service);
    registerMaintenanceEndpoints(service);
    registerBreachEndpoints(service);
    registerBreachScannerEndpoints(service);
    registerAccountEmailEndpoints(service);
    registerUltraEndpoints(service);
    registerRestoreEndpoints(service);
    registerMessageEndpoints(service);
    registerDeviceEndpoints(service);
    registerPersonalVPNEndpoints(service);
}

} // namespace testbed::service
