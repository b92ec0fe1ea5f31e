#pragma once

#include "core/Result.h"

#include <QString>
#include <QUrl>

#include <optional>

// The join link of a personal-server invitation: https://HOST/join#CODE/EMAIL, with HOST the
// product web site (bare or behind "www"), CODE the eight-character invite code (dashes allowed
// anywhere) and EMAIL the invitee's address in base64url. Both values travel in the fragment,
// which a browser never sends to the web site.
//
// The link comes from outside, so it is read all or nothing: any fault refuses the whole link
// with the reason, and nothing of it is used.
struct UltraInviteLink {
    QString email; // exactly as decoded
    QString code;  // "ABCD-1234": upper-case ASCII letters and digits

    // Why a link was refused.
    enum class Problem {
        notJoinLink,     // not https, another host, or a path other than /join
        noFragment,      // nothing after "#"
        malformedFragment, // not exactly a code and an address separated by one "/"
        malformedCode,   // not eight letters and digits (dashes aside), or another character
        malformedEmail,  // not base64url of a plausible address
    };

    static const QString webSiteHost; // "orvel.app"

    static bool isJoin(const QUrl& url);
    // The pair, or the first problem found.
    static Result<UltraInviteLink, Problem> parse(const QUrl& url);
    // The pair; none for anything else.
    static std::optional<UltraInviteLink> from(const QUrl& url);
    // The address from its base64url text (at most 400 characters); none unless it decodes to
    // UTF-8 with one "@", something before it, a "." after it, and no white space or control
    // characters. Not trimmed, not lower-cased.
    static std::optional<QString> decodedEmail(const QString& text);
    // A sentence for the user about the problem.
    static QString describe(Problem problem);

    bool operator==(const UltraInviteLink&) const = default;
};
