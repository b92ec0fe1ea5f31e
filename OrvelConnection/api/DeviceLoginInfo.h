#pragma once

#include "json/Json.h"

// The device sign-in record carried under "device" in the sign-in reply: {"id", "name", "account"}.
struct DeviceLoginInfo {
    QString id;
    QString name;
    QString account;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("id", r.id);
        f.required("name", r.name);
        f.required("account", r.account);
    }
    bool operator==(const DeviceLoginInfo&) const = default;
};
