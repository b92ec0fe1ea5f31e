#pragma once

#include <QString>

#include <functional>
#include <optional>

// The signed-in account's user name and password, for the calls about its televisions.
// Holds a password: never log it.
struct DeviceCredentials {
    QString username;
    QString password;

    bool operator==(const DeviceCredentials&) const = default;
};

// Answers the stored credentials, or none when either part is missing.
using DeviceCredentialsSource = std::function<std::optional<DeviceCredentials>()>;
