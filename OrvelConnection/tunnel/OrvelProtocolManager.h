#pragma once

#include "catalogue/Server.h"
#include "connection/OrvelInternalStatus.h"
#include "connection/VPNConnectionType.h"
#include "core/OrvelError.h"

#include "platform/NetworkExtension.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// A tunnel profile manager as the connection controller drives it: configure, save, start,
// reload, stop and switch on-demand, each answering the error it met (none on success).
// Every operation runs on the main thread.
class OrvelProtocolManager {
public:
    virtual ~OrvelProtocolManager() = default;

    // The profile every operation works on; the adopted saved profile once start-up found one.
    virtual std::shared_ptr<platform::NETunnelProviderManager> vpnManager() const = 0;
    virtual OrvelInternalStatus internalStatus() const = 0;
    // Whether the profile is in the VPN preferences (adopted or saved by this manager).
    virtual bool hasSavedProfile() const = 0;

    virtual QCoro::Task<std::optional<OrvelError>> configureVPNConnection(std::shared_ptr<const Server> server,
                                                                          VPNConnectionType connectionType,
                                                                          bool isOnDemandEnabled) = 0;
    virtual QCoro::Task<std::optional<OrvelError>> saveConfigToPreferences() = 0;
    virtual QCoro::Task<std::optional<OrvelError>> loadFromPreferences() = 0;
    virtual QCoro::Task<std::optional<OrvelError>> performVPNConnection(std::shared_ptr<const Server> server) = 0;
    virtual QCoro::Task<std::optional<OrvelError>> disconnect() = 0;
    virtual QCoro::Task<std::optional<OrvelError>> setOnDemand(bool on) = 0;
};
