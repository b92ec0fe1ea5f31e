/*
 * Adds the second-factor keys to request parameters and takes back what replies say about them.
 * The token makes a round trip: absorb() stores or deletes it in the keychain, and decorated()
 * reads it for the next request. Both go through platform::Keychain, so a read asked after a write
 * sees its result. The flag for a switched-off second factor lives in memory until it is set back.
 */
#include "accounts/TwoFactor.h"

#include "settings/KeyChainController.h"

#include "platform/Keychain.h"
#include "platform/MainThread.h"

#include <atomic>

namespace {
std::atomic<bool> g_turnedOffByBackupCode{false};

bool readsAsTrue(const QJsonValue& value)
{
    // Accepts JSON true and the number 1; a string such as "1" reads as false.
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1.0);
}

// The stored token exactly as stored: none when unreadable, empty or not UTF-8 both ways.
std::optional<QString> storedToken()
{
    const Result<QByteArray> stored = KeyChainController::fetchDataFromKeychain(KeyChainController::twoFactorTokenKey);
    if (!stored)
        return std::nullopt;
    const QString token = QString::fromUtf8(stored.value());
    // Decoding replaces invalid bytes, so encoding the text again gives different bytes; a token
    // altered that way is treated as none.
    if (token.isEmpty() || token.toUtf8() != stored.value())
        return std::nullopt;
    return token;
}

void decorate(QJsonObject& parameters, const std::optional<QString>& token, const std::optional<TwoFactorAnswer>& answer)
{
    // Sent even without a token or an answer.
    parameters.insert(QStringLiteral("twofa"), QStringLiteral("1"));
    if (token)
        parameters.insert(QStringLiteral("twofa_token"), *token);
    if (answer) {
        parameters.insert(QStringLiteral("challenge"), answer->challenge);
        parameters.insert(QStringLiteral("totp"), answer->totp);
    }
}
}

QCoro::Task<QJsonObject> TwoFactor::decorated(QJsonObject parameters, std::optional<TwoFactorAnswer> answer)
{
    QCoro::Task<std::optional<QString>> read =
        platform::Keychain::askFor<std::optional<QString>>(storedToken);
    const std::optional<QString> token = co_await read;
    decorate(parameters, token, answer);
    co_return parameters;
}

void TwoFactor::absorb(const QJsonObject& reply)
{
    // Written on the keychain's side, in order with the reads asked there.
    if (readsAsTrue(reply.value(QStringLiteral("twofa_off")))) {
        platform::Keychain::ask([] { KeyChainController::setTwoFactorToken(std::nullopt); });
        platform::onMainThread([] { setTurnedOffByBackupCode(true); });
        // Switching off wins: a "twofa_token" in the same reply is ignored, as storing it would
        // undo the deletion.
        return;
    }
    const QJsonValue token = reply.value(QStringLiteral("twofa_token"));
    if (token.isString() && !token.toString().isEmpty())
        platform::Keychain::ask([token = token.toString()] { KeyChainController::setTwoFactorToken(token); });
}

bool TwoFactor::turnedOffByBackupCode()
{
    return g_turnedOffByBackupCode;
}

void TwoFactor::setTurnedOffByBackupCode(bool value)
{
    g_turnedOffByBackupCode = value;
}
