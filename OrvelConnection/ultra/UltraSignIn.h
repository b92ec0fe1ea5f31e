#pragma once

#include "api/LoginResponse.h"
#include "api/Response.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// Signing in again when the service says the personal-server login changed (code "63"): the
// returned login (user name, password, tunnel identities) replaces the stored one.
class UltraSignIn {
public:
    UltraSignIn() = delete;

    static const QString didChangeLogin; // notification "ultraSignInDidChangeLogin"

    // With the stored user name and keychain password; false without them, while another refresh
    // runs, or when nothing was taken over (also when the keychain refused the new password, in
    // which case the old login is left as it was).
    static QCoro::Task<bool> again();
    // With given credentials, which stand in for what the login leaves out.
    static QCoro::Task<bool> adopt(QString username, QString password);

private:
    static QCoro::Task<bool> takeOver(Response<LoginResponse> result, std::optional<QString> replacing,
                                      std::optional<std::pair<QString, QString>> fallback);
};
