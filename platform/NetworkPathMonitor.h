#pragma once

namespace platform {

// Whether the device has a usable network path now. The default follows QNetworkInformation
// (NetworkManager backend, else glib); when no backend loads, or it cannot tell, the device counts
// as online. Tests install their own.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    // Starts watching; calling it again does nothing. Call on the main thread.
    virtual void start() = 0;
    // May be read from any thread.
    virtual bool isSatisfied() const = 0;

    static NetworkPathMonitor& shared();
    // Not owned; null returns to the default.
    static void setShared(NetworkPathMonitor* monitor);
};

class SystemNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start() override;
    bool isSatisfied() const override;

private:
    bool m_started = false;
};

} // namespace platform
