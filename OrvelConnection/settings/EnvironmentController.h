#pragma once

#include "connection/PostQuantumFallbackReason.h"
#include "connection/VPNConnectionStatus.h"
#include "connection/VPNConnectionType.h"

#include "platform/UserDefaults.h"

#include <QLatin1String>
#include <QMap>

#include <memory>
#include <optional>

// The library's store of small settings and session facts, over two defaults stores: the
// process's standard store and the application-group suite shared with the tunnel provider.
//
// Reads ask the suite first: a value of the expected type there is the answer; only when the
// suite is absent, lacks the key or holds a value of another type (a text "2" where an integer
// is expected) is the standard store asked, with the same type test; failing both, the key's
// value-when-absent applies. The suite is opened once, at first use, by the name
// TunnelProviderOverride::defaultsSuiteName (else "group.com.orvel1"); a suite that cannot be
// opened stays absent for the life of the process: suite-only keys then read their absent
// values and their setters do nothing, the other keys work on the standard store alone.
//
// Static only; every operation may run on any thread (each step is one call into the
// thread-safe defaults). No operation reports an error.
class EnvironmentController {
public:
    EnvironmentController() = delete;

    static constexpr QLatin1String userNameKey {"username"};
    static constexpr QLatin1String vpnConnectionTypeKey {"vpnConnectionType"};
    static constexpr QLatin1String vpnConnectionStatusKey {"vpnConnectionStatus"};
    static constexpr QLatin1String alwaysOnKey {"alwaysOn"};
    static constexpr QLatin1String malwareProtectionKey {"malwareProtection"};
    static constexpr QLatin1String adBlockerKey {"adBlocker"};
    static constexpr QLatin1String bypasLocalNetworksKey {"bypasLocalNetworks"};
    static constexpr QLatin1String isDBSActiveKey {"isDBSActive"};
    static constexpr QLatin1String postQuantumOptionKey {"postQuantumOption"};
    static constexpr QLatin1String postQuantumKey {"postQuantum"};
    static constexpr QLatin1String postQuantumReasonKey {"postQuantumReason"};
    static constexpr QLatin1String postQuantumDownKey {"postQuantumDown"};
    static constexpr QLatin1String postQuantumDownReasonsKey {"postQuantumDownReasons"};
    // The suite opened when the application set no override.
    static constexpr QLatin1String defaultSuiteName {"group.com.orvel1"};

    // The two stores. The suite is null when it could not be opened.
    static platform::UserDefaults& standardDefaults();
    static std::shared_ptr<platform::UserDefaults> commonDefaults();

    // Session and user name.
    static std::optional<QString> username();
    // Any value under "username" in either store, even one that is not a text (standard first).
    static bool hasUsername();
    // A name goes into the suite only; none removes the key from the standard store and the suite.
    static void setUsername(const std::optional<QString>& username);

    // Connection type: a stored 2 reads as wireguard, any other integer or none as amneziaWG.
    static VPNConnectionType vpnConnectionType();
    // The exact stored type: the suite's integer when it holds one (none when not 0...4, with no
    // fallback), else the standard store's; none when neither holds an integer.
    static std::optional<VPNConnectionType> storedVPNConnectionType();
    static void setVPNConnectionType(VPNConnectionType type);
    static void removeVPNConnectionType();

    static VPNConnectionStatus vpnConnectionStatus();
    static void setVPNConnectionStatus(VPNConnectionStatus status);

    // Feature toggles (false when absent).
    static bool alwaysOnStatus();
    static void setAlwaysOnStatus(bool on);
    static bool malwareProtectionStatus();
    static void setMalwareProtectionStatus(bool on);
    static bool adBlockerStatus();
    static void setAdBlockerStatus(bool on);
    static bool bypassLocalNetworksnStatus();
    static void setBypassLocalNetworksStatus(bool on);
    // The breach-scanner active flag: the suite's boolean, else the standard store's loose reading.
    static bool isDBSActive();
    static void setIsDBSActive(bool active);
    // The user's post-quantum wish (suite only).
    static bool postQuantumOption();
    static void setPostQuantumOption(bool on);

    // Post-quantum result reported by the tunnel provider (suite only).
    static std::optional<bool> postQuantum();
    // The stored reason, only while postQuantum() is false.
    static std::optional<PostQuantumFallbackReason> postQuantumFallbackReason();
    // None removes both keys; false with a reason stores the reason; otherwise the reason is removed.
    static void setPostQuantum(std::optional<bool> postQuantum, std::optional<PostQuantumFallbackReason> fallbackReason);
    // Empty unless the stored map holds numbers only.
    static QMap<QString, double> postQuantumDown();
    // Entries whose value is not a known reason are left out.
    static QMap<QString, PostQuantumFallbackReason> postQuantumDownReasons();
    // Stores the map (an empty one removes it) and cuts the stored reasons down to its keys.
    static void setPostQuantumDown(const QMap<QString, double>& down);
    // Records the reason for marking, then stores the map as above; the reason survives only
    // when marking is a key of the map.
    static void setPostQuantumDown(const QMap<QString, double>& down, const QString& marking,
                                   PostQuantumFallbackReason reason);

    // The session's loss (a user name without its keychain password) and its end (the sign-out
    // clean-up across every per-account store); defined with that clean-up in
    // EnvironmentControllerSession.cpp.
    static bool isSessionLost();
    static void endSession();

    // Tests only: forgets the opened suite so the next use opens it again by the current
    // override. Call together with platform::UserDefaults::resetForTesting().
    static void resetForTesting();
};
