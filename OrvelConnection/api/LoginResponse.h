#pragma once

#include "api/CryptoId.h"
#include "api/DeviceLoginInfo.h"

#include <optional>

// The sign-in reply: the account's credentials (present when a device sign-in hands an account
// over) and the two identity lists. Holds a password and private keys: never log one.
//
// JSON: "status" required; "username" and "password" optional (null reads as none);
// "cryptoids" and "obfsids" required arrays (empty is fine; one bad identity fails the whole
// reply); "device" lenient (absent, null or malformed all read as none).
struct LoginResponse {
    QString status;
    std::optional<QString> username;
    std::optional<QString> password;
    QList<CryptoId> cryptoIds;
    QList<ObfsId> obfsIds;
    std::optional<DeviceLoginInfo> device;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("status", r.status);
        f.optional("username", r.username);
        f.optional("password", r.password);
        f.required("cryptoids", r.cryptoIds);
        f.required("obfsids", r.obfsIds);
        f.lenient("device", r.device);
    }
    bool operator==(const LoginResponse&) const = default;
};
