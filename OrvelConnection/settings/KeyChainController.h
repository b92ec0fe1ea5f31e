#pragma once

#include "api/CryptoId.h"
#include "catalogue/ServerDescriptor.h"
#include "core/OrvelError.h"
#include "core/Result.h"
#include "parameters/VPNProtocolParameters.h"
#include "ultra/UltraTunnelKeys.h"

#include "platform/Keychain.h"

#include <functional>
#include <optional>

// The calls through which the keychain store reaches the secret store, replaceable (tests put
// in failing or odd answers). Statuses are platform::KeychainStatus codes.
struct KeychainBackend {
    // One call's item attributes and what it asks back. Items are generic passwords found by
    // their account bytes (and service, when given).
    struct Query {
        QByteArray account;
        std::optional<QString> service;
        std::optional<QByteArray> generic;   // only used when adding
        std::optional<QByteArray> valueData; // the content when adding
        bool matchLimitOne = false;
        bool returnData = false;
        bool returnAttributes = false;
        bool returnPersistentReference = false;
    };
    // The result slot: what was asked for and found.
    struct Answer {
        std::optional<QByteArray> data;
        std::optional<QByteArray> persistentReference;
        std::optional<platform::KeychainItem> attributes; // without its data
    };

    std::function<qint32(const Query&, Answer*)> add;
    std::function<qint32(const Query&, Answer*)> copyMatching;
    std::function<qint32(const Query&)> remove;
    // Replaces the content of the first matching item.
    std::function<qint32(const Query&, const QByteArray& data)> update;

    // Calls platform::Keychain::shared(), looked up at every call.
    static KeychainBackend platformDefault();
};

// Errors of keychain reads. Bridged with libraryError(): domain "OrvelConnection.KeychainError",
// code = case position; fetchDataFailed carries the status number in decimal as description.
enum class KeychainError { saveDataFailed, fetchDataFailed, itemNotFound };
constexpr const char* errorTypeName(KeychainError) { return "KeychainError"; }

// The keychain store of the password, the tunnel identities, the protocol parameters, the
// personal-server keys, the post-quantum keys, the two-factor token and two older items.
//
// A save replaces the item's content in place (update, else add), so a save that fails leaves
// the item that was there. Any thread may call; nothing here logs a secret.
class KeyChainController {
public:
    KeyChainController() = delete;

    static KeychainBackend backend;

    // Item accounts.
    static const QString cryptoIdsKey;             // "orvel.cryptoIds"
    static const QString obfsIdsKey;               // "orvel.obfsIds"
    static const QString protocolConfigKey;        // "orvel.customVpnProtocolConfig"
    static const QString selectedWGServerInfoKey;  // "orvel.wgSelectedServerInfo"
    static const QString ultraKeysKey;             // "orvel.ultraKeys"
    static const QString ultraSeatKeysKey;         // "orvel.ultraSeatKeys"
    static const QString postQuantumKeysKey;       // "orvel.postQuantumKeys"
    static const QString tunnelParametersKey;      // "orvel.tunnelParameters": the tunnel options, kept out of the profile
    static const QString twoFactorTokenKey;        // "orvel.twofaToken"
    static const QString sharedSecretKey;          // "SHARED_SECRECT"
    // Services of the account-password and unique-code items.
    static const QString passwordServiceName;      // "com.quenlo.orvel.password"
    static const QString uniqueCodeServiceName;    // "com.quenlo.orvel.uniquecode"

    // Building blocks.
    // The content of the item with this account: KeychainError::itemNotFound when there is none,
    // fetchDataFailed (description: the status) on any other failure, also status 0 without data.
    static Result<QByteArray> fetchDataFromKeychain(const QString& key);
    // Stores the content under the account, replacing what was there; false (with a diagnostic
    // naming the status, never the data) when the store refuses.
    static bool saveDataToKeychain(const QByteArray& data, const QString& key);
    // The account-password item's attributes: account and generic = the user name's UTF-8 bytes,
    // service = passwordServiceName.
    static KeychainBackend::Query keyChainPasswordDescription(const QString& username);

    // Account password. None deletes the item and answers true. Either way a password kept for
    // this run (below) is forgotten once the store holds the new state.
    static bool setPassword(const std::optional<QString>& password, const QString& username);
    // A password the store would not take, held in this process only (never written anywhere) for
    // the rest of the run, so that a signed-in session can still sign its requests; passwordText()
    // answers it until the password is set again or removed.
    static void keepPasswordForThisRun(const QString& password, const QString& username);
    // Whether the user's password lives only in this process: kept for this run, or stored while
    // the keychain itself has fallen back to memory.
    static bool isPasswordKeptForThisRunOnly(const QString& username);
    // None on any failure, also when the stored bytes are not UTF-8.
    static std::optional<QString> passwordText(const QString& username);
    // The item's persistent reference (resolvable by the tunnel provider; holds no secret).
    static std::optional<QByteArray> passwordData(const QString& username);
    // True exactly when the store answers "item not found".
    static bool isPasswordMissing(const QString& username);

    // Deletes the identity lists, the protocol parameters, the selected server, both
    // personal-server key sets and the post-quantum keys, then the user's password item when a
    // name is given. The two-factor token, shared secret and unique code stay.
    static void removeSessionData(const std::optional<QString>& username);

    // Typed items. Reads answer the read error or the decoding error (json::DecodingError::toError()).
    static bool saveCryptoIds(const QList<CryptoId>& ids);
    static bool saveObfsIds(const QList<ObfsId>& ids);
    static Result<QList<CryptoId>> getGetCryptoIds();
    static Result<QList<ObfsId>> getGetObfsIds();
    static bool saveConfig(const VPNProtocolParameters& parameters);
    static Result<VPNProtocolParameters> getVPNProtocolConfig();

    // The server the tunnel was last set up for, stored as its descriptor (a dedicated IP too),
    // so the read always decodes what the save wrote.
    static bool saveSelectedWGServer(const Server& server);
    static Result<ServerDescriptor> getSelectedWGServerInfo();

    // Personal-server keys: none on any failure; saving none deletes the item and answers true.
    static std::optional<UltraTunnelKeys> ultraKeys();
    static std::optional<UltraTunnelKeys> ultraSeatKeys();
    static bool saveUltraKeys(const std::optional<UltraTunnelKeys>& keys);
    static bool saveUltraSeatKeys(const std::optional<UltraTunnelKeys>& keys);

    // Opaque bytes written by the tunnel side; saving none deletes and answers true.
    static std::optional<QByteArray> postQuantumKeys();
    static bool savePostQuantumKeys(const std::optional<QByteArray>& keys);

    // UTF-8 text; none on any failure; saving none deletes and answers true.
    static std::optional<QString> twoFactorToken();
    static bool setTwoFactorToken(const std::optional<QString>& token);

    // Older items. The user name is not used.
    static bool setSharedSecret(const std::optional<QString>& secret, const QString& username);
    // The persistent reference of the shared-secret item.
    static std::optional<QByteArray> sharedSecret(const QString& username);
    // Adds the unique code; fails while one is stored (the first one stays).
    static bool setUniqueCode(const QString& code);
    static std::optional<QString> uniqueCode();
};
