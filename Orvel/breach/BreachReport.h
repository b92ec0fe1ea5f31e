#pragma once

#include "json/Json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The breach scanner's report: the body of every successful reply of the scanner's calls. Held in
// memory only. Decoding is strict except where the service is known to send partial data: the
// breaches and the watched addresses (a bad element is dropped), "hits", "limit" and "used", and a
// breach's addresses.
struct BreachReport {
    struct Watch {
        bool enabled = false;
        bool emailAlerts = false;
        QString status = QStringLiteral("new"); // "new": never checked; "error": the last check failed
        QString checkedAt;
        QString nextCheck;
        QString canCheckAt; // a manual check before this time is refused
        bool pending = false; // a check runs on the service
        friend bool operator==(const Watch&, const Watch&) = default;
        static Watch decode(const json::Object& object);
    };

    struct DataClassCount {
        QString name;
        qint64 count = 0;
        friend bool operator==(const DataClassCount&, const DataClassCount&) = default;
        static DataClassCount decode(const json::Object& object);
    };

    struct Summary {
        qint64 total = 0;
        qint64 unreviewed = 0;
        QList<DataClassCount> dataClasses;
        friend bool operator==(const Summary&, const Summary&) = default;
        static Summary decode(const json::Object& object);
    };

    struct Breach {
        QString name; // identity
        QString title;
        QString domain;
        QString breachDate; // "yyyy-MM-dd"
        qint64 pwnCount = 0;
        QStringList dataClasses;
        QString description; // plain text from the service
        bool verified = true;
        bool sensitive = false;
        bool spamList = false;
        QString foundAt;
        QString acknowledgedAt; // empty while unreviewed
        QStringList emails;
        friend bool operator==(const Breach&, const Breach&) = default;
        static Breach decode(const json::Object& object);
    };

    struct Address {
        // toReview carries the number of unreviewed breaches.
        struct Phase {
            enum class Kind { noBreaches, allReviewed, notChecked, waiting, declined, paused, unknownStatus, toReview };
            Kind kind = Kind::notChecked;
            qint64 unreviewed = 0;
            friend bool operator==(const Phase&, const Phase&) = default;
        };

        QString email;
        QString kind = QStringLiteral("login"); // "login": the account's own sign-in address
        QString state = QStringLiteral("active"); // "active", "declined", "paused", else awaiting confirmation
        QString status = QStringLiteral("new");   // "new", "ok", "found", else unknown
        QString checkedAt;
        qint64 total = 0;
        qint64 unreviewed = 0;
        QString sentAt;
        QString canResendAt;
        friend bool operator==(const Address&, const Address&) = default;
        static Address decode(const json::Object& object);

        Phase phase() const;
    };

    enum class State { ineligible, off, notChecked, checking, failed, noBreaches, toReview, allReviewed };

    bool eligible = false;
    QString email;
    Watch watch;
    Summary summary;
    QList<Breach> breaches; // one entry per name
    QList<Breach> hits;     // as sent, never merged
    bool locked = false;
    std::optional<qint64> count;
    bool canPreview = false;
    std::optional<QString> sourceURL;
    QList<Address> emails;
    std::optional<qint64> limit; // how many addresses the account may watch
    std::optional<qint64> used;

    friend bool operator==(const BreachReport&, const BreachReport&) = default;
    static BreachReport decode(const json::Object& object);
    // A reply body; none when it is no report.
    static std::optional<BreachReport> fromJson(const QByteArray& body);

    static QList<Breach> mergeDuplicates(const QList<Breach>& breaches);

    State state() const;
    QList<Breach> unreviewedBreaches() const;
    int unreviewedCount() const;
    int breachCount() const;
    QList<Address> activeEmails() const;
    int exposedAddressCount() const;
    qint64 usedCount() const;
    std::optional<QDateTime> lastCheckedDate() const;
    // "can_check_at" when it lies after the current time of the shared clock.
    std::optional<QDateTime> canCheckDate() const;
    // The report as seen for one watched address.
    BreachReport scoped(const QString& address) const;

    static const QSet<QString>& sensitiveDataClasses();

    // An internet date-time ("2026-03-01T10:00:00Z", "...T10:00:00.250+01:00"); none otherwise.
    static std::optional<QDateTime> parseDate(const QString& text);
    // A "yyyy-MM-dd" day at 00:00 UTC; none otherwise.
    static std::optional<QDateTime> parseBreachDate(const QString& text);
    // Month and year, or the text itself when it is no breach date. The date texts are written in
    // the locale of the app's language (l10n::locale()).
    static QString breachMonthText(const QString& text);
    // A medium date, or the text itself when it is no breach date.
    static QString breachDayText(const QString& text);
    // Medium date and short time in local time, "today"/"yesterday" where they apply.
    static QString relativeTimeText(const QDateTime& date);
    // The localized data-class name, lower-cased at its start to read inside a sentence (not when
    // the app runs in German).
    static QString dataClassText(const QString& name);
};
