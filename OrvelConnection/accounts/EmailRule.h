#pragma once

#include <QString>

#include <optional>

// The one rule set for every address the user types for the account: normalize, check length and
// form, and offer the correction of a mistyped well-known mail domain.
class EmailRule {
public:
    EmailRule() = delete;

    // The longest address accepted, in UTF-8 bytes.
    static constexpr int maxLength = 254;

    // Trimmed at both ends; the domain (after the last "@") in lower case, the local part as typed.
    static QString normalized(const QString& address);
    // Normalized, non-empty, at most maxLength UTF-8 bytes, and of the address form: a local part of
    // ASCII letters, digits and the usual specials, "@", and two or more dot-separated labels.
    static bool isValid(const QString& address);
    // The whole address with its domain replaced by the nearest well-known mail domain, when the
    // typed domain is near one but not one itself; none otherwise. Does not check validity.
    static std::optional<QString> suggestion(const QString& address);

    // Restricted edit distance (optimal string alignment) over characters, case-sensitive.
    static int editDistance(const QString& a, const QString& b);
};
