#pragma once

#include "json/Json.h"

// The breach-scanner status reply: {"active": Bool}, required.
struct DBSStatusResponse {
    bool active = false;

    template <typename Fields, typename Self>
    static void fields(Fields& f, Self& r)
    {
        f.required("active", r.active);
    }
    bool operator==(const DBSStatusResponse&) const = default;
};
