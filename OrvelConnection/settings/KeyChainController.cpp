/*
 * Keeps passwords, keys, tokens and tunnel settings as keychain items and reads them back. Item
 * reads and writes go through the function table in backend, so replacing it redirects the whole
 * class. Saves update an item in place and add it only when it is absent; the unique code alone is
 * add-only. Structured values travel as JSON, while tokens, passwords and post-quantum keys are
 * raw bytes. Passwords held for this run sit in a mutex-guarded map that is consulted before the
 * store, so code that changes a stored password must also clear its entry there.
 */
#include "settings/KeyChainController.h"

#include "core/Diagnostics.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>

using platform::KeychainStatus::itemNotFound;
using platform::KeychainStatus::success;

namespace {

// Matching rests on account and service alone: the generic bytes and the content are not passed
// on, and the return flags are applied by the caller after the item is copied.
platform::KeychainQuery platformQuery(const KeychainBackend::Query& query)
{
    return platform::KeychainQuery {query.account, query.service, std::nullopt};
}

// Only an item's account: matches it whatever its service.
KeychainBackend::Query itemQuery(const QString& key)
{
    KeychainBackend::Query query;
    query.account = key.toUtf8();
    return query;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of saving it for a next call,
    // so the lone byte C3 answers none. ConvertInitialBom keeps a leading byte order mark as a
    // character, so the text matches the stored bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder's result is lazy and the conversion runs on assignment to a QString. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Replaces the content of the item the query names, adding the item when there is none. The
// item is never deleted first, so a refused write leaves the old content in place.
qint32 addOrUpdate(KeychainBackend::Query query, const QByteArray& data)
{
    const KeychainBackend& backend = KeyChainController::backend;
    qint32 status = backend.update(query, data);
    // Only a missing item leads on to the add. Any other status, success or refusal, is final and
    // goes back to the caller.
    if (status != itemNotFound)
        return status;
    query.valueData = data;
    status = backend.add(query, nullptr);
    // Another caller added it in between: write over that one.
    if (status == platform::KeychainStatus::duplicateItem)
        status = backend.update(query, data);
    return status;
}

// One copy of the first matching item, with what the query asks returned.
qint32 copyFirst(KeychainBackend::Query query, KeychainBackend::Answer* answer)
{
    // A null answer is allowed and turns the call into a pure existence check, as
    // isPasswordMissing uses it.
    query.matchLimitOne = true;
    return KeyChainController::backend.copyMatching(query, answer);
}

std::optional<QByteArray> persistentReferenceOf(KeychainBackend::Query query)
{
    query.returnPersistentReference = true;
    KeychainBackend::Answer answer;
    if (copyFirst(query, &answer) != success)
        return std::nullopt;
    return answer.persistentReference;
}

std::optional<QByteArray> dataOf(KeychainBackend::Query query)
{
    query.returnData = true;
    KeychainBackend::Answer answer;
    if (copyFirst(query, &answer) != success)
        return std::nullopt;
    // Still none when the store reports success without data, because the optional is passed on as
    // it came.
    return answer.data;
}

// Passwords the store refused, by user name; any thread.
QMutex g_runPasswordsMutex;
// Keyed by the exact user name. An entry ends when setPassword succeeds or removes the password,
// when removeSessionData gets that name, or with the process.
QHash<QString, QString> g_runPasswords;

std::optional<QString> runPassword(const QString& username)
{
    QMutexLocker lock(&g_runPasswordsMutex);
    const auto it = g_runPasswords.constFind(username);
    // The text is copied into the result before the lock is released, so no caller keeps a
    // reference into the hash while another thread changes it.
    return it == g_runPasswords.cend() ? std::nullopt : std::optional(*it);
}

void forgetRunPassword(const QString& username)
{
    QMutexLocker lock(&g_runPasswordsMutex);
    g_runPasswords.remove(username);
}

template <typename T>
bool saveEncoded(const T& value, const QString& key)
{
    return KeyChainController::saveDataToKeychain(json::encode(value), key);
}

template <typename T>
Result<T> readDecoded(const QString& key)
{
    Result<QByteArray> data = KeyChainController::fetchDataFromKeychain(key);
    if (!data)
        return data.error();
    // A read error has already returned above, so callers can tell an item that could not be read
    // from one whose bytes do not decode.
    return json::decode<T>(data.value()).mapError([](const json::DecodingError& e) { return e.toError(); });
}

// Stores bytes, or deletes the item for none (answering true).
bool saveOrDelete(const std::optional<QByteArray>& data, const QString& key)
{
    if (!data) {
        KeyChainController::backend.remove(itemQuery(key));
        return true;
    }
    return KeyChainController::saveDataToKeychain(*data, key);
}

KeychainBackend::Query uniqueCodeQuery()
{
    KeychainBackend::Query query;
    query.account = KeyChainController::uniqueCodeServiceName.toUtf8();
    query.service = KeyChainController::uniqueCodeServiceName;
    return query;
}

// Keeps none as none, so that saveOrDelete deletes the item instead of storing an encoded empty
// value.
std::optional<QByteArray> encodedKeys(const std::optional<UltraTunnelKeys>& keys)
{
    return keys ? std::optional<QByteArray>(json::encode(*keys)) : std::nullopt;
}

} // namespace

KeychainBackend KeychainBackend::platformDefault()
{
    KeychainBackend backend;
    backend.add = [](const Query& query, Answer* answer) {
        // An absent service is stored as an empty string. Items saved through itemQuery are
        // therefore found again by account alone, not by a service.
        platform::KeychainItem item {query.account, query.service.value_or(QString()), query.generic.value_or(QByteArray()),
                                     query.valueData.value_or(QByteArray())};
        const qint32 status = platform::Keychain::shared().add(item);
        // The reference is derived from account and service rather than returned by the add, so it
        // is filled in only once the item is really stored.
        if (status == success && answer && query.returnPersistentReference)
            answer->persistentReference = platform::KeychainStore::persistentReference(item.account, item.service);
        return status;
    };
    backend.copyMatching = [](const Query& query, Answer* answer) {
        platform::KeychainItem item;
        const qint32 status = platform::Keychain::shared().copy(platformQuery(query), &item);
        // The whole item has been copied by now; the flags below only choose what reaches the
        // answer. With a null answer the status is all the caller gets.
        if (status != success || !answer)
            return status;
        if (query.returnData)
            answer->data = item.data;
        if (query.returnPersistentReference)
            answer->persistentReference = platform::KeychainStore::persistentReference(item.account, item.service);
        if (query.returnAttributes) {
            // Attributes must not carry the secret. This has to stay after the data was copied out
            // above, or a query asking for both would get empty content.
            item.data.clear();
            answer->attributes = item;
        }
        return status;
    };
    backend.remove = [](const Query& query) { return platform::Keychain::shared().remove(platformQuery(query)); };
    backend.update = [](const Query& query, const QByteArray& data) {
        return platform::Keychain::shared().update(platformQuery(query), data);
    };
    return backend;
}

// Read without a lock by every method, so replace it only while no other thread is using the
// class.
KeychainBackend KeyChainController::backend = KeychainBackend::platformDefault();

// These strings are the accounts under which items are already stored. Changing one leaves the
// saved item behind under its old name, where neither reads nor removeSessionData reach it.
const QString KeyChainController::cryptoIdsKey = QStringLiteral("orvel.cryptoIds");
const QString KeyChainController::obfsIdsKey = QStringLiteral("orvel.obfsIds");
const QString KeyChainController::protocolConfigKey = QStringLiteral("orvel.customVpnProtocolConfig");
const QString KeyChainController::selectedWGServerInfoKey = QStringLiteral("orvel.wgSelectedServerInfo");
const QString KeyChainController::ultraKeysKey = QStringLiteral("orvel.ultraKeys");
const QString KeyChainController::ultraSeatKeysKey = QStringLiteral("orvel.ultraSeatKeys");
const QString KeyChainController::postQuantumKeysKey = QStringLiteral("orvel.postQuantumKeys");
const QString KeyChainController::tunnelParametersKey = QStringLiteral("orvel.tunnelParameters");
const QString KeyChainController::twoFactorTokenKey = QStringLiteral("orvel.twofaToken");
const QString KeyChainController::sharedSecretKey = QStringLiteral("SHARED_SECRECT");
const QString KeyChainController::passwordServiceName = QStringLiteral("com.quenlo.orvel.password");
const QString KeyChainController::uniqueCodeServiceName = QStringLiteral("com.quenlo.orvel.uniquecode");

Result<QByteArray> KeyChainController::fetchDataFromKeychain(const QString& key)
{
    KeychainBackend::Query query = itemQuery(key);
    query.matchLimitOne = true;
    query.returnData = true;
    query.returnAttributes = true;
    KeychainBackend::Answer answer;
    const qint32 status = backend.copyMatching(query, &answer);
    if (status == itemNotFound)
        return libraryError(KeychainError::itemNotFound);
    if (status == success && answer.data)
        return *answer.data;
    // Success without data also ends here, with the description "0".
    return libraryError(KeychainError::fetchDataFailed, QString::number(status));
}

bool KeyChainController::saveDataToKeychain(const QByteArray& data, const QString& key)
{
    const qint32 status = addOrUpdate(itemQuery(key), data);
    if (status == success)
        return true;
    debugLine(QStringLiteral("saveDataToKeychain failed: %1 (%2)").arg(platform::KeychainStatus::message(status)).arg(status));
    return false;
}

KeychainBackend::Query KeyChainController::keyChainPasswordDescription(const QString& username)
{
    KeychainBackend::Query query;
    query.account = username.toUtf8();
    // Matters only when addOrUpdate falls through to the add; the default backend does not match
    // on it.
    query.generic = query.account;
    query.service = passwordServiceName;
    return query;
}

bool KeyChainController::setPassword(const std::optional<QString>& password, const QString& username)
{
    if (!password) {
        backend.remove(keyChainPasswordDescription(username));
        forgetRunPassword(username);
        return true;
    }
    // On refusal the kept password stays. If "a" is kept for this run and storing "b" fails,
    // passwordText() goes on answering "a" until keepPasswordForThisRun replaces it.
    if (addOrUpdate(keyChainPasswordDescription(username), password->toUtf8()) != success)
        return false;
    forgetRunPassword(username);
    return true;
}

void KeyChainController::keepPasswordForThisRun(const QString& password, const QString& username)
{
    QMutexLocker lock(&g_runPasswordsMutex);
    // Replaces an earlier entry and leaves the store alone. Call it after a refused setPassword,
    // since a later successful one clears the entry.
    g_runPasswords.insert(username, password);
}

bool KeyChainController::isPasswordKeptForThisRunOnly(const QString& username)
{
    return runPassword(username).has_value() || platform::Keychain::isUsingMemoryFallback();
}

std::optional<QString> KeyChainController::passwordText(const QString& username)
{
    // The kept password goes first because a refused write leaves the older password in the store,
    // and that one would otherwise be answered.
    if (std::optional<QString> kept = runPassword(username))
        return kept;
    const std::optional<QByteArray> data = dataOf(keyChainPasswordDescription(username));
    return data ? strictUtf8(*data) : std::nullopt;
}

std::optional<QByteArray> KeyChainController::passwordData(const QString& username)
{
    // Looks only at the store: a password kept for this run has no item that a reference could
    // point to.
    return persistentReferenceOf(keyChainPasswordDescription(username));
}

bool KeyChainController::isPasswordMissing(const QString& username)
{
    if (runPassword(username))
        return false;
    // Any other failure counts as not missing, so a store that is merely unreachable does not look
    // like a lost password.
    return copyFirst(keyChainPasswordDescription(username), nullptr) == itemNotFound;
}

void KeyChainController::removeSessionData(const std::optional<QString>& username)
{
    // Each removal stands alone: an item that is absent or refused does not stop the ones after
    // it. The two-factor token is not in the list, so endSession clears it with a call of its own.
    for (const QString* key : {&cryptoIdsKey, &obfsIdsKey, &protocolConfigKey, &selectedWGServerInfoKey, &ultraKeysKey,
                               &ultraSeatKeysKey, &postQuantumKeysKey, &tunnelParametersKey})
        backend.remove(itemQuery(*key));
    // The password item's account is the user name, so without a name there is nothing to address
    // it by.
    if (username) {
        backend.remove(keyChainPasswordDescription(*username));
        forgetRunPassword(*username);
    }
}

bool KeyChainController::saveCryptoIds(const QList<CryptoId>& ids)
{
    return saveEncoded(ids, cryptoIdsKey);
}

bool KeyChainController::saveObfsIds(const QList<ObfsId>& ids)
{
    return saveEncoded(ids, obfsIdsKey);
}

Result<QList<CryptoId>> KeyChainController::getGetCryptoIds()
{
    return readDecoded<QList<CryptoId>>(cryptoIdsKey);
}

Result<QList<ObfsId>> KeyChainController::getGetObfsIds()
{
    return readDecoded<QList<ObfsId>>(obfsIdsKey);
}

bool KeyChainController::saveConfig(const VPNProtocolParameters& parameters)
{
    return saveEncoded(parameters, protocolConfigKey);
}

Result<VPNProtocolParameters> KeyChainController::getVPNProtocolConfig()
{
    return readDecoded<VPNProtocolParameters>(protocolConfigKey);
}

bool KeyChainController::saveSelectedWGServer(const Server& server)
{
    return saveEncoded(ServerDescriptor(server), selectedWGServerInfoKey);
}

Result<ServerDescriptor> KeyChainController::getSelectedWGServerInfo()
{
    return readDecoded<ServerDescriptor>(selectedWGServerInfoKey);
}

std::optional<UltraTunnelKeys> KeyChainController::ultraKeys()
{
    // Dropping the error makes a missing item and an undecodable one look the same to the caller.
    return readDecoded<UltraTunnelKeys>(ultraKeysKey).toOptional();
}

std::optional<UltraTunnelKeys> KeyChainController::ultraSeatKeys()
{
    return readDecoded<UltraTunnelKeys>(ultraSeatKeysKey).toOptional();
}

bool KeyChainController::saveUltraKeys(const std::optional<UltraTunnelKeys>& keys)
{
    return saveOrDelete(encodedKeys(keys), ultraKeysKey);
}

bool KeyChainController::saveUltraSeatKeys(const std::optional<UltraTunnelKeys>& keys)
{
    return saveOrDelete(encodedKeys(keys), ultraSeatKeysKey);
}

std::optional<QByteArray> KeyChainController::postQuantumKeys()
{
    return fetchDataFromKeychain(postQuantumKeysKey).toOptional();
}

bool KeyChainController::savePostQuantumKeys(const std::optional<QByteArray>& keys)
{
    return saveOrDelete(keys, postQuantumKeysKey);
}

std::optional<QString> KeyChainController::twoFactorToken()
{
    const std::optional<QByteArray> data = fetchDataFromKeychain(twoFactorTokenKey).toOptional();
    return data ? strictUtf8(*data) : std::nullopt;
}

bool KeyChainController::setTwoFactorToken(const std::optional<QString>& token)
{
    // Only nullopt deletes. An empty token is still a value and is written as zero bytes.
    return saveOrDelete(token ? std::optional<QByteArray>(token->toUtf8()) : std::nullopt, twoFactorTokenKey);
}

bool KeyChainController::setSharedSecret(const std::optional<QString>& secret, const QString& /*username*/)
{
    if (!secret) {
        backend.remove(itemQuery(sharedSecretKey));
        return true;
    }
    // One item serves all user names, so a secret set for one user replaces that of another.
    return addOrUpdate(itemQuery(sharedSecretKey), secret->toUtf8()) == success;
}

std::optional<QByteArray> KeyChainController::sharedSecret(const QString& /*username*/)
{
    return persistentReferenceOf(itemQuery(sharedSecretKey));
}

bool KeyChainController::setUniqueCode(const QString& code)
{
    KeychainBackend::Query query = uniqueCodeQuery();
    query.valueData = code.toUtf8();
    // A plain add instead of addOrUpdate: the store's duplicate status comes back as false and the
    // first code is kept.
    return backend.add(query, nullptr) == success;
}

std::optional<QString> KeyChainController::uniqueCode()
{
    const std::optional<QByteArray> data = dataOf(uniqueCodeQuery());
    return data ? strictUtf8(*data) : std::nullopt;
}
