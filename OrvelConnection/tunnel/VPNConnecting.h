#pragma once

#include "catalogue/Server.h"
#include "connection/OrvelInternalStatus.h"
#include "connection/VPNConnectFailure.h"
#include "connection/VPNConnectionStatus.h"
#include "core/OrvelError.h"
#include "core/Result.h"
#include "tunnel/TunnelHandshake.h"
#include "tunnel/TunnelTraffic.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The connection controller as the application uses it (VPNConnection implements it; the
// application's gated connector wraps it). Called on the main thread.
//
// Closures: for every connect attempt exactly one of success and failure runs, once, on the main
// thread, unless a newer connect or a disconnect overtook the attempt (then neither runs). The
// failure closure's argument is always none; callers read lastFailure().
class VPNConnecting {
public:
    using Success = std::function<void()>;
    using Failure = std::function<void(std::optional<OrvelError>)>;

    virtual ~VPNConnecting() = default;

    // 1. The status of the profile's connection now.
    virtual VPNConnectionStatus status() const = 0;
    // 2. Starts a connection to the server.
    virtual void connect(std::shared_ptr<const Server> server, Success success, Failure failure) = 0;
    // 3. Stops the tunnel; the completion runs once when the stopped tunnel reports down.
    virtual void disconnect(std::function<void()> completion) = 0;
    // 4. Flips automatic reconnection; the completion gets the new value at once.
    virtual void changeVpnOnDemand(std::function<void(bool)> completion) = 0;
    // 5. The automatic-reconnection flag; none while not yet known.
    virtual std::optional<bool> stateVpnOnDemand() = 0;
    // 6. The catalogue address behind the saved profile.
    virtual QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() = 0;
    // 7. Prepares the next connect to the server on a fresh endpoint; true when one was prepared.
    virtual QCoro::Task<bool> prepareEndpointRetry(std::shared_ptr<const Server> server);
    // 8. The last handshake the tunnel reports.
    virtual QCoro::Task<TunnelHandshake> lastHandshake();
    // 9. The tunnel's byte counters; none when not available.
    virtual QCoro::Task<std::optional<TunnelTraffic>> traffic();
    // 10. When the current tunnel came up.
    virtual std::optional<QDateTime> connectedDate() const { return std::nullopt; }
    // 11. The record of the last failed connect.
    virtual std::optional<VPNConnectFailure> lastFailure() const { return std::nullopt; }
    // 12. The last profile repair step.
    virtual std::optional<ProfileRepairStep> lastRepair() const { return std::nullopt; }
    // 13. Whether the user must be asked to add the VPN profile.
    virtual bool asksToAddProfile() const { return false; }
};
