#pragma once

#include "accounts/TwoFactorChallenge.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A refusal the service explains: its error code as text, its message, and for a two-factor
// refusal the challenge to answer.
//
// Envelope: {"status": "error", "error": {"code": text or number, "description" or "message"},
//            "challenge": text, "challenge_expires_in": number or text}
struct APIRefusal {
    enum class Kind {
        input,           // "1"
        userExists,      // "2"
        disposableEmail, // "4"
        rateLimited,     // "5"
        wrongCode,       // "7"
        restoreExpired,  // "8"
        proveAddress,    // "10"
        twoFactor,       // "11"
        accountClosed,   // "9"
        other,           // any other text, the empty code included
    };

    QString code;
    QString description;
    std::optional<TwoFactorChallenge> challenge;

    // The refusal in a reply object: none unless "status" is "error" and "error" is an object.
    // An error object without a code still refuses, with an empty code.
    static std::optional<APIRefusal> from(const QJsonObject& json);

    // Exact text comparison: "01" is other.
    Kind kind() const;

    bool operator==(const APIRefusal&) const = default;
};

// The integer value of an error code as the calls that classify codes read it: a number as it is
// (truncated), a text by its leading decimal digits ("11" is 11, "abc" is 0); none when the reply
// is not an error reply with an "error" object whose "code" is text or a number.
std::optional<qint64> replyErrorCode(const QJsonObject& reply);
// The integer value of an error code value: a number truncated, a text by its leading digits;
// none for any other value.
std::optional<qint64> errorCodeInteger(const QJsonValue& code);
// An error code as text: a text as it is, a number in decimal; none for any other value.
std::optional<QString> errorCodeText(const QJsonValue& code);
