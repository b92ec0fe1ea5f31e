/*
 * Runs a chain of coroutine steps in a fixed order: read the password, sign in, store the
 * identities, request the parameters, save them. fetchParameters() stops at the first missing
 * credential, failed parameter request or failed save; a failed sign-in in refreshIdentities()
 * does not stop it. The password read and the saves go through platform::Keychain::askFor and are
 * awaited like the network calls.
 */
#include "api/ProtocolParametersFetcher.h"

#include "accounts/DeviceLogin.h"
#include "api/APIManager.h"
#include "catalogue/ServerManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "settings/TunnelIdentitySelection.h"

#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

QCoro::Task<std::optional<OrvelError>> ProtocolParametersFetcher::fetchParameters()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        co_return libraryError(ParameterFetchError::noUsername);
    // Read on the keychain's side: at launch the first window is built meanwhile.
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [name = *username] { return KeyChainController::passwordText(name); });
    const std::optional<QString> password = co_await read;
    if (!password)
        co_return libraryError(ParameterFetchError::noPassword);
    // Posted once both credentials are known and before any request, so observers hear it even
    // when a later step fails.
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);

    const auto [user, secret] = co_await refreshIdentities(*username, *password);
    const Result<VPNProtocolParameters, APIManager::ProtocolFetchError> parameters =
        co_await APIManager::getProtocolParameters(user, secret);
    if (!parameters)
        co_return libraryError(parameters.error());
    QCoro::Task<bool> saved = platform::Keychain::askFor<bool>([config = parameters.value()] { return KeyChainController::saveConfig(config); });
    if (!co_await saved)
        co_return libraryError(ParameterFetchError::unableToSaveConfig);
    co_return std::nullopt;
}

QCoro::Task<std::pair<QString, QString>> ProtocolParametersFetcher::refreshIdentities(QString username, QString password)
{
    // A failure is not reported from here: the given credentials come back and the parameter
    // request decides the outcome.
    const Response<LoginResponse> result = co_await APIManager::loginWith(username, password);
    // The handed-over login and the identities are stored on the keychain's side.
    QCoro::Task<std::pair<QString, QString>> stored = platform::Keychain::askFor<std::pair<QString, QString>>([result, username, password] {
        std::pair<QString, QString> credentials(username, password);
        if (result.isSuccess()) {
            const LoginResponse& login = result.value();
            // The stored user name may have changed while the request ran; then && stops before
            // adopt() and no login is taken over. The credentials are replaced only as a pair,
            // never one without the other.
            if (EnvironmentController::username() == username && DeviceLogin::adopt(login, username) && login.username
                && login.password)
                credentials = {*login.username, *login.password};
            store(login.cryptoIds, login.obfsIds);
        }
        // Runs after a failed sign-in too.
        TunnelIdentitySelection::assignRandomIfUnset(platform::UserDefaults::standard());
        return credentials;
    });
    co_return co_await stored;
}

void ProtocolParametersFetcher::store(const QList<CryptoId>& cryptoIds, const QList<ObfsId>& obfsIds)
{
    if (!cryptoIds.isEmpty()) {
        const Result<QList<CryptoId>> stored = KeyChainController::getGetCryptoIds();
        // A failed read counts as a difference, so the list is written. The comparison minds
        // order: the same identities in another order are saved again.
        if (!stored || stored.value() != cryptoIds)
            KeyChainController::saveCryptoIds(cryptoIds);
    }
    if (!obfsIds.isEmpty()) {
        const Result<QList<ObfsId>> stored = KeyChainController::getGetObfsIds();
        if (!stored || stored.value() != obfsIds)
            KeyChainController::saveObfsIds(obfsIds);
    }
}
