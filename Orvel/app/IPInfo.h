#pragma once

#include <QMetaType>
#include <QString>

// The public address and its geolocation as shown to the user, compared field by field.
struct IPInfo {
    QString ip;
    QString location;
    QString isp;
    QString status; // the protection status text the service sent

    bool operator==(const IPInfo&) const = default;
};

Q_DECLARE_METATYPE(IPInfo)
