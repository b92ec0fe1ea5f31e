#pragma once

#include <QString>

// The service's second-factor challenge, read from a refusal with code "11". expiresIn is kept
// with it as sent (300 when the refusal named none); nothing times a prompt out.
struct TwoFactorChallenge {
    QString challenge;
    int expiresIn = 300;

    bool operator==(const TwoFactorChallenge&) const = default;
};

// The user's answer to a challenge: the challenge as issued and the code without any white space.
// The code is a secret: never log it.
struct TwoFactorAnswer {
    QString challenge;
    QString totp;

    bool operator==(const TwoFactorAnswer&) const = default;
};
