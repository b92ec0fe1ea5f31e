#pragma once

#include <QString>

// The address the service sees for this client and where it places it. status is the service's
// own status text, carried unchanged.
struct GeolocationData {
    QString ip;
    QString location;
    QString isp;
    QString status;

    bool operator==(const GeolocationData&) const = default;
};
