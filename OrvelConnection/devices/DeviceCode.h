#pragma once

#include "api/LoginResponse.h"

#include <QJsonObject>
#include <QString>

// What a television gets when it starts a sign-in: the handle it polls with, the code it shows,
// the page where the code is entered (and the same page with the code in it, for the QR code),
// the pair's lifetime from receipt and the pause between polls, both in seconds and as sent.
struct DeviceCode {
    QString deviceCode;
    QString userCode;
    QString verificationURI;
    QString verificationURIComplete;
    qint64 expiresIn = 0;
    qint64 interval = 0;

    bool operator==(const DeviceCode&) const = default;
};

// An approved television sign-in: the device-login credentials it was granted, the reply read as
// a sign-in reply, and the whole reply. Holds a password: never log it.
struct DeviceSignInGrant {
    QString username;
    QString password;
    LoginResponse login;
    QJsonObject reply;

    bool operator==(const DeviceSignInGrant&) const = default;
};
