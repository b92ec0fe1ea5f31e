#pragma once

#include "catalogue/DedicatedIP.h"
#include "core/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// The paid move of a dedicated IP or personal server to a new public address: what it would cost
// (quote), and the order itself (confirm), which the service bills to the card it holds or makes
// free. Both are one call, "/personal-vpn/ip-change/v1/", told apart by its "confirm" flag.
// GUI thread only.
class PersonalVPNIPChange {
public:
    PersonalVPNIPChange() = delete;

    static const QString path; // "/personal-vpn/ip-change/v1/"

    // The refusals, by the service's error codes.
    enum class Failure {
        noConnection,     // no reply body at all
        unavailable,      // "22"
        notFound,         // "30"
        noCard,           // "31"
        declined,         // "32"
        storeBuild,       // "33"
        alreadyRequested, // "34", and a second confirm of an entry while its first is on its way
        failed,           // any other code, none, an unreadable reply, no stored credentials
    };

    struct Quote {
        std::optional<QString> price; // as the service formats it; none when the change is free
        bool cardOnFile = true;
        QUrl url; // where to add or change payment details; always https

        // From a success reply: none for an empty object, or when a paid change names no price.
        // A "url" that is not an https address gives defaultPaymentPage().
        static std::optional<Quote> from(const QJsonObject& reply);
        bool operator==(const Quote&) const = default;
    };

    // The client-area page of the personal VPN, for quotes without a usable address.
    static QUrl defaultPaymentPage();

    static QCoro::Task<Result<Quote, Failure>> quote(DedicatedIP entry);
    // None on success, after the account data of the reply was applied and a status refresh
    // started. Never sent twice at once for one entry: a confirm while another of the same entry
    // is on its way answers alreadyRequested without sending anything.
    static QCoro::Task<std::optional<Failure>> confirm(DedicatedIP entry);
    // Signs and sends the call; nothing is sent without the stored user name and password.
    static QCoro::Task<Result<QJsonObject, Failure>> request(DedicatedIP entry, bool confirm);

    // The reading of a reply body (none when nothing came back); the HTTP status plays no part.
    static Result<QJsonObject, Failure> read(const std::optional<QByteArray>& body);
    // Exact text comparison of the code.
    static Failure failure(const std::optional<QString>& code);
    // Whether a confirm of the entry is on its way.
    static bool isConfirming(const QString& entryId);
};
