#pragma once

#include "connection/VPNConnectionType.h"

#include "platform/UserDefaults.h"

// Picks and keeps the index of the tunnel identity this device uses, per identity list, under
// StorageKeys::selectedCryptoId and StorageKeys::selectedObfsId of the given store.
namespace TunnelIdentitySelection {

// "selectedObfsId" for wireguardObfs and amneziaWG, "selectedCryptoId" for the others.
QString storageKey(VPNConnectionType type);

// The integer stored under the key when 0 <= value < count, else 0 (also when missing).
int storedIndex(const QString& key, int count, const platform::UserDefaults& defaults);

// For each list with more than one identity whose key holds no value at all: stores an index
// drawn uniformly from 0..count-1 (system random source). A key that holds anything is left alone.
void assignRandomIfUnset(int cryptoCount, int obfsCount, platform::UserDefaults& defaults);

// The same with the counts of the identity lists in the keychain (a missing or unreadable list counts 0).
void assignRandomIfUnset(platform::UserDefaults& defaults);

} // namespace TunnelIdentitySelection
