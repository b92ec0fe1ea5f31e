/*
 * Draws a random index per identity list once, then reads it back checked against the list's
 * current length. A drawn index stays until its key is removed, as endSession does, after which
 * the next assignment draws again.
 */
#include "settings/TunnelIdentitySelection.h"

#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"

#include <QRandomGenerator>

namespace {

// Uniform in 0..count-1: draws above the largest multiple of count are thrown away.
int uniformIndex(int count)
{
    const quint32 n = quint32(count);
    // For n = 10 the limit is 4294967295 - 5 = 4294967290, so each remainder has equally many
    // accepted draws. The count must not be 0, which assignIfUnset ensures.
    const quint32 limit = std::numeric_limits<quint32>::max() - (std::numeric_limits<quint32>::max() % n);
    quint32 draw = 0;
    do {
        draw = QRandomGenerator::system()->generate();
    } while (draw >= limit);
    return int(draw % n);
}

void assignIfUnset(const QString& key, int count, platform::UserDefaults& defaults)
{
    // Lists of 0 or 1 store nothing, so a longer list can still draw later.
    if (count > 1 && !defaults.contains(key))
        defaults.set(key, uniformIndex(count));
}

}

namespace TunnelIdentitySelection {

QString storageKey(VPNConnectionType type)
{
    const bool obfuscated = type == VPNConnectionType::wireguardObfs || type == VPNConnectionType::amneziaWG;
    return obfuscated ? StorageKeys::selectedObfsId : StorageKeys::selectedCryptoId;
}

int storedIndex(const QString& key, int count, const platform::UserDefaults& defaults)
{
    const std::optional<qint64> stored = defaults.integer(key);
    // With 4 stored and 3 identities left this answers 0; the stored value stays.
    return stored && *stored >= 0 && *stored < count ? int(*stored) : 0;
}

void assignRandomIfUnset(int cryptoCount, int obfsCount, platform::UserDefaults& defaults)
{
    assignIfUnset(StorageKeys::selectedCryptoId, cryptoCount, defaults);
    assignIfUnset(StorageKeys::selectedObfsId, obfsCount, defaults);
}

void assignRandomIfUnset(platform::UserDefaults& defaults)
{
    const auto crypto = KeyChainController::getGetCryptoIds();
    const auto obfs = KeyChainController::getGetObfsIds();
    assignRandomIfUnset(crypto ? int(crypto.value().size()) : 0, obfs ? int(obfs.value().size()) : 0, defaults);
}

}
