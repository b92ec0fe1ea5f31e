#include "ultra/UltraSignIn.h"

#include "api/APIManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"

#include <atomic>

namespace {
// A refresh whose own sign-in is answered with "63" again must not start another one, or a
// service that keeps answering so would be asked without end.
std::atomic<bool> g_refreshing{false};
}

const QString UltraSignIn::didChangeLogin = QStringLiteral("ultraSignInDidChangeLogin");

QCoro::Task<bool> UltraSignIn::again()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        co_return false;
    if (g_refreshing.exchange(true))
        co_return false;
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [name = *username] { return KeyChainController::passwordText(name); });
    const std::optional<QString> password = co_await read;
    if (!password) {
        g_refreshing = false;
        co_return false;
    }
    const Response<LoginResponse> result = co_await APIManager::loginWith(*username, *password);
    g_refreshing = false;
    co_return co_await takeOver(result, username, std::nullopt);
}

QCoro::Task<bool> UltraSignIn::adopt(QString username, QString password)
{
    const std::optional<QString> stored = EnvironmentController::username();
    const Response<LoginResponse> result = co_await APIManager::loginWith(username, password);
    co_return co_await takeOver(result, stored, std::make_pair(username, password));
}

QCoro::Task<bool> UltraSignIn::takeOver(Response<LoginResponse> result, std::optional<QString> replacing,
                                        std::optional<std::pair<QString, QString>> fallback)
{
    if (!result.isSuccess())
        co_return false;
    const LoginResponse& login = result.value();
    const std::optional<QString> username = login.username ? login.username
                                                           : (fallback ? std::optional<QString>(fallback->first) : std::nullopt);
    const std::optional<QString> password = login.password ? login.password
                                                           : (fallback ? std::optional<QString>(fallback->second) : std::nullopt);
    if (!username || !password)
        co_return false;
    // The new password is stored before anything of the old login goes: when the keychain
    // refuses it, the old login stays whole instead of leaving the user with neither.
    QCoro::Task<bool> stored = platform::Keychain::askFor<bool>([login, username, password, replacing] {
        if (!KeyChainController::setPassword(*password, *username))
            return false;
        if (replacing && *replacing != *username)
            KeyChainController::backend.remove(KeyChainController::keyChainPasswordDescription(*replacing));
        if (!login.cryptoIds.isEmpty())
            KeyChainController::saveCryptoIds(login.cryptoIds);
        if (!login.obfsIds.isEmpty())
            KeyChainController::saveObfsIds(login.obfsIds);
        return true;
    });
    if (!co_await stored)
        co_return false;
    EnvironmentController::setUsername(*username);
    platform::NotificationCenter::defaultCenter().post(didChangeLogin);
    co_return true;
}
