#include "settings/EnvironmentController.h"

#include "connection/TunnelProviderOverride.h"

#include <QMutex>

using platform::UserDefaults;

namespace {

// The suite handle, opened once by the first operation that needs it.
struct SuiteHandle {
    QMutex mutex;
    bool opened = false;
    std::shared_ptr<UserDefaults> suite;
};

SuiteHandle& suiteHandle()
{
    static SuiteHandle handle;
    return handle;
}

template <typename T>
using Reader = std::optional<T> (UserDefaults::*)(const QString&) const;

// Suite first, then standard, each with the type test of the reader.
template <typename T>
std::optional<T> suiteThenStandard(const QString& key, Reader<T> reader)
{
    if (const auto suite = EnvironmentController::commonDefaults()) {
        if (std::optional<T> value = ((*suite).*reader)(key))
            return value;
    }
    return (EnvironmentController::standardDefaults().*reader)(key);
}

template <typename T>
std::optional<T> suiteOnly(const QString& key, Reader<T> reader)
{
    const auto suite = EnvironmentController::commonDefaults();
    return suite ? ((*suite).*reader)(key) : std::nullopt;
}

enum class Sync { no, yes };

void synchronizeBoth()
{
    EnvironmentController::standardDefaults().synchronize();
    if (const auto suite = EnvironmentController::commonDefaults())
        suite->synchronize();
}

// Writes the standard store, then the suite.
void setInBoth(const QString& key, const QVariant& value, Sync sync)
{
    EnvironmentController::standardDefaults().set(key, value);
    if (const auto suite = EnvironmentController::commonDefaults())
        suite->set(key, value);
    if (sync == Sync::yes)
        synchronizeBoth();
}

void setInSuite(const QString& key, const QVariant& value)
{
    if (const auto suite = EnvironmentController::commonDefaults())
        suite->set(key, value);
}

void removeFromSuite(const QString& key)
{
    if (const auto suite = EnvironmentController::commonDefaults())
        suite->remove(key);
}

bool flag(const QString& key)
{
    return suiteThenStandard<bool>(key, &UserDefaults::boolean).value_or(false);
}

void storeReasons(const QMap<QString, PostQuantumFallbackReason>& reasons)
{
    if (reasons.isEmpty()) {
        removeFromSuite(EnvironmentController::postQuantumDownReasonsKey);
        return;
    }
    QVariantMap raw;
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        raw.insert(it.key(), rawValue(it.value()));
    setInSuite(EnvironmentController::postQuantumDownReasonsKey, raw);
}

} // namespace

UserDefaults& EnvironmentController::standardDefaults()
{
    return UserDefaults::standard();
}

std::shared_ptr<UserDefaults> EnvironmentController::commonDefaults()
{
    SuiteHandle& handle = suiteHandle();
    QMutexLocker lock(&handle.mutex);
    if (!handle.opened) {
        handle.suite = UserDefaults::suite(TunnelProviderOverride::defaultsSuiteName.value_or(QString(defaultSuiteName)));
        handle.opened = true;
    }
    return handle.suite;
}

void EnvironmentController::resetForTesting()
{
    SuiteHandle& handle = suiteHandle();
    QMutexLocker lock(&handle.mutex);
    handle.opened = false;
    handle.suite.reset();
}

std::optional<QString> EnvironmentController::username()
{
    return suiteThenStandard<QString>(userNameKey, &UserDefaults::string);
}

bool EnvironmentController::hasUsername()
{
    if (standardDefaults().contains(userNameKey))
        return true;
    const auto suite = commonDefaults();
    return suite && suite->contains(userNameKey);
}

void EnvironmentController::setUsername(const std::optional<QString>& username)
{
    if (username) {
        setInSuite(userNameKey, *username);
    } else {
        standardDefaults().remove(userNameKey);
        removeFromSuite(userNameKey);
    }
    synchronizeBoth();
}

VPNConnectionType EnvironmentController::vpnConnectionType()
{
    const auto stored = suiteThenStandard<qint64>(vpnConnectionTypeKey, &UserDefaults::integer);
    return stored == rawValue(VPNConnectionType::wireguard) ? VPNConnectionType::wireguard : VPNConnectionType::amneziaWG;
}

std::optional<VPNConnectionType> EnvironmentController::storedVPNConnectionType()
{
    const auto stored = suiteThenStandard<qint64>(vpnConnectionTypeKey, &UserDefaults::integer);
    return stored ? fromRawValue<VPNConnectionType>(*stored) : std::nullopt;
}

void EnvironmentController::setVPNConnectionType(VPNConnectionType type)
{
    setInBoth(vpnConnectionTypeKey, rawValue(type), Sync::yes);
}

void EnvironmentController::removeVPNConnectionType()
{
    standardDefaults().remove(vpnConnectionTypeKey);
    removeFromSuite(vpnConnectionTypeKey);
}

VPNConnectionStatus EnvironmentController::vpnConnectionStatus()
{
    const auto stored = suiteThenStandard<qint64>(vpnConnectionStatusKey, &UserDefaults::integer);
    if (stored == rawValue(VPNConnectionStatus::connected))
        return VPNConnectionStatus::connected;
    if (stored == rawValue(VPNConnectionStatus::connecting))
        return VPNConnectionStatus::connecting;
    return VPNConnectionStatus::disconnected;
}

void EnvironmentController::setVPNConnectionStatus(VPNConnectionStatus status)
{
    setInBoth(vpnConnectionStatusKey, rawValue(status), Sync::yes);
}

bool EnvironmentController::alwaysOnStatus()
{
    return flag(alwaysOnKey);
}

void EnvironmentController::setAlwaysOnStatus(bool on)
{
    setInBoth(alwaysOnKey, on, Sync::yes);
}

bool EnvironmentController::malwareProtectionStatus()
{
    return flag(malwareProtectionKey);
}

void EnvironmentController::setMalwareProtectionStatus(bool on)
{
    setInBoth(malwareProtectionKey, on, Sync::yes);
}

bool EnvironmentController::adBlockerStatus()
{
    return flag(adBlockerKey);
}

void EnvironmentController::setAdBlockerStatus(bool on)
{
    setInBoth(adBlockerKey, on, Sync::no);
}

bool EnvironmentController::bypassLocalNetworksnStatus()
{
    return flag(bypasLocalNetworksKey);
}

void EnvironmentController::setBypassLocalNetworksStatus(bool on)
{
    setInBoth(bypasLocalNetworksKey, on, Sync::yes);
}

bool EnvironmentController::isDBSActive()
{
    if (const auto inSuite = suiteOnly<bool>(isDBSActiveKey, &UserDefaults::boolean))
        return *inSuite;
    return standardDefaults().boolValue(isDBSActiveKey);
}

void EnvironmentController::setIsDBSActive(bool active)
{
    setInSuite(isDBSActiveKey, active);
    standardDefaults().set(isDBSActiveKey, active);
    synchronizeBoth();
}

bool EnvironmentController::postQuantumOption()
{
    return suiteOnly<bool>(postQuantumOptionKey, &UserDefaults::boolean).value_or(false);
}

void EnvironmentController::setPostQuantumOption(bool on)
{
    setInSuite(postQuantumOptionKey, on);
}

std::optional<bool> EnvironmentController::postQuantum()
{
    return suiteOnly<bool>(postQuantumKey, &UserDefaults::boolean);
}

std::optional<PostQuantumFallbackReason> EnvironmentController::postQuantumFallbackReason()
{
    if (postQuantum() != false)
        return std::nullopt;
    const auto raw = suiteOnly<QString>(postQuantumReasonKey, &UserDefaults::string);
    return raw ? fromRawValue<PostQuantumFallbackReason>(*raw) : std::nullopt;
}

void EnvironmentController::setPostQuantum(std::optional<bool> postQuantum,
                                           std::optional<PostQuantumFallbackReason> fallbackReason)
{
    if (!postQuantum) {
        removeFromSuite(postQuantumKey);
        removeFromSuite(postQuantumReasonKey);
        return;
    }
    setInSuite(postQuantumKey, *postQuantum);
    if (!*postQuantum && fallbackReason)
        setInSuite(postQuantumReasonKey, rawValue(*fallbackReason));
    else
        removeFromSuite(postQuantumReasonKey);
}

QMap<QString, double> EnvironmentController::postQuantumDown()
{
    const auto stored = suiteOnly<QVariantMap>(postQuantumDownKey, &UserDefaults::dictionary);
    QMap<QString, double> down;
    if (!stored)
        return down;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const auto kind = UserDefaults::kindOf(it.value());
        if (kind != UserDefaults::Kind::Double && kind != UserDefaults::Kind::Integer)
            return {};
        down.insert(it.key(), it.value().toDouble());
    }
    return down;
}

QMap<QString, PostQuantumFallbackReason> EnvironmentController::postQuantumDownReasons()
{
    const auto stored = suiteOnly<QVariantMap>(postQuantumDownReasonsKey, &UserDefaults::dictionary);
    QMap<QString, PostQuantumFallbackReason> reasons;
    if (!stored)
        return reasons;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (UserDefaults::kindOf(it.value()) != UserDefaults::Kind::String)
            continue;
        if (const auto reason = fromRawValue<PostQuantumFallbackReason>(it.value().toString()))
            reasons.insert(it.key(), *reason);
    }
    return reasons;
}

void EnvironmentController::setPostQuantumDown(const QMap<QString, double>& down)
{
    if (down.isEmpty()) {
        removeFromSuite(postQuantumDownKey);
    } else {
        QVariantMap raw;
        for (auto it = down.cbegin(); it != down.cend(); ++it)
            raw.insert(it.key(), it.value());
        setInSuite(postQuantumDownKey, raw);
    }
    QMap<QString, PostQuantumFallbackReason> reasons = postQuantumDownReasons();
    reasons.removeIf([&](const auto& entry) { return !down.contains(entry.key()); });
    storeReasons(reasons);
}

void EnvironmentController::setPostQuantumDown(const QMap<QString, double>& down, const QString& marking,
                                               PostQuantumFallbackReason reason)
{
    QMap<QString, PostQuantumFallbackReason> reasons = postQuantumDownReasons();
    reasons.insert(marking, reason);
    storeReasons(reasons);
    setPostQuantumDown(down);
}
