#pragma once

#include <QLatin1String>

// Defaults keys shared by the application and the library. The identity indexes and the
// on-demand flag live in the standard defaults of the process that uses them.
struct StorageKeys {
    static constexpr QLatin1String selectedCryptoId {"selectedCryptoId"};
    static constexpr QLatin1String selectedObfsId {"selectedObfsId"};
    static constexpr QLatin1String isOnDemandKey {"isOnDemandKey"};
    static constexpr QLatin1String isNewUser {"orvel.isNewUser"};
};
