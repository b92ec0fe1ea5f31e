#pragma once

#include "core/RawValue.h"

// Progress of the tunnel profile manager, in the order it moves through a connect.
enum class OrvelInternalStatus {
    invalid,
    startedConfiguringConnection,
    finishedConfiguringConnection,
    willPerformConnection,
    isPerformingConnection,
    errorOccured,
    willDisconnect,
    didDisconnect,
};

// A repair made to the tunnel profile before a connect: "reload" or "recreate".
enum class ProfileRepairStep { reload, recreate };

template <>
std::optional<ProfileRepairStep> fromRawValue<ProfileRepairStep>(const QString& raw);
QString rawValue(ProfileRepairStep step);
