#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One television signed in to the account. The name and platform are the television's own: show
// them as plain text.
struct TVDevice {
    QString id;         // what a revoke sends back; never empty
    QString platform;   // the platform word, may be empty
    QString name;       // never empty: "TV" when the service gave none
    QString approvedBy; // "web" marks an approval on the web site; may be empty
    std::optional<QDateTime> created;
    std::optional<QDateTime> lastSeen;

    QString platformName() const;
    bool approvedOnWeb() const { return approvedBy == QLatin1String("web"); }

    // None without a usable identifier (a text, or a whole number written in decimal).
    static std::optional<TVDevice> from(const QJsonObject& json);
    // A time from the service, in UTC: a positive number of seconds since 1970 (also as text), an
    // ISO 8601 date and time with a time zone (fractions allowed), "yyyy-MM-dd HH:mm:ss",
    // "yyyy-MM-dd'T'HH:mm:ss" or "yyyy-MM-dd" read as UTC; none for anything else.
    static std::optional<QDateTime> date(const QJsonValue& value);

    bool operator==(const TVDevice&) const = default;
};
