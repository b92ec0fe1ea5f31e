#pragma once

#include "api/Response.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Whether an address can register: taken by an account, the service's correction of a mistyped
// address, a disposable-mail address.
struct RegisterCheck {
    bool taken = false;
    std::optional<QString> suggestion;
    bool disposable = false;

    bool operator==(const RegisterCheck&) const = default;
};

class RegisterCheckService {
public:
    RegisterCheckService() = delete;
    // Sends only the address. A reply without a Boolean "taken" is unknown.
    static QCoro::Task<Response<RegisterCheck>> check(QString email);
};
