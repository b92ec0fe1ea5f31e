#pragma once

#include "accounts/TwoFactorChallenge.h"

#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <optional>

// The two-factor keys of requests that can meet a challenge, and what their replies say back.
// The token is a secret: it goes from the keychain into the request body and nowhere else.
class TwoFactor {
public:
    TwoFactor() = delete;

    // The parameters with "twofa" set to "1", the stored token as "twofa_token" when one is stored
    // (a failed read adds nothing) and, with an answer, "challenge" and "totp". The token is read
    // on the keychain's side: a GUI thread that asks goes on meanwhile.
    static QCoro::Task<QJsonObject> decorated(QJsonObject parameters, std::optional<TwoFactorAnswer> answer);
    // A success reply: "twofa_off" true deletes the stored token and raises turnedOffByBackupCode
    // (on the main thread); otherwise a non-empty "twofa_token" replaces the stored token.
    static void absorb(const QJsonObject& reply);

    // Set when a reply said the second factor was switched off by a backup code; the sign-in flow
    // reads it after a successful sign-in and sets it back. Main thread.
    static bool turnedOffByBackupCode();
    static void setTurnedOffByBackupCode(bool value);
};
