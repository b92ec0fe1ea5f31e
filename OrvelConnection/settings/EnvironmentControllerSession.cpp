// The session's end and its loss: the sign-out clean-up across every per-account store.

#include "settings/EnvironmentController.h"

#include "accounts/AccountEmailStatus.h"
#include "accounts/DeviceLogin.h"
#include "catalogue/DedicatedIPs.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"
#include "platform/MainThread.h"

bool EnvironmentController::isSessionLost()
{
    const std::optional<QString> name = username();
    if (!name)
        return false;
    KeychainBackend::Query query = KeyChainController::keyChainPasswordDescription(*name);
    query.matchLimitOne = true;
    return KeyChainController::backend.copyMatching(query, nullptr) == platform::KeychainStatus::itemNotFound;
}

void EnvironmentController::endSession()
{
    // On the keychain's side, before anything asked of it later (the next sign-in's writes).
    platform::Keychain::ask([name = username()] {
        KeyChainController::removeSessionData(name);
        // The two-factor token was issued to the account that signs out; the next account must not send it.
        KeyChainController::setTwoFactorToken(std::nullopt);
    });
    standardDefaults().remove(AccountEmailStatus::defaultsKey);
    platform::onMainThread([] {
        DedicatedIPs::shared().reset();
        // Membership, tunnel keys, identity choice and welcome flag of both accounts.
        for (UltraAccount* account : UltraAccount::all())
            account->reset();
    });
    standardDefaults().remove(StorageKeys::selectedCryptoId);
    standardDefaults().remove(StorageKeys::selectedObfsId);
    setPostQuantum(std::nullopt, std::nullopt);
    setPostQuantumDown({});
    DeviceLogin::defaults().remove(DeviceLogin::defaultsKey);
    setUsername(std::nullopt);
}
