#pragma once

#include "AnalyticsBackend.h"
#include "Taxonomy.h"
#include "client/AnalyticsClient.h"

#include <QMap>
#include <QMutex>
#include <QSet>

#include <memory>

namespace analytics {

// The one analytics destination: turns events, user properties and identity calls into calls of
// the product-analytics client. Keeps the installation's three static properties and the last
// value of each device-level property, and sends both again after the identity is reset, so a
// sign-out does not leave the service without them.
class AmplitudeBackend final : public AnalyticsBackend {
public:
    // Creates the uploading client with the API key.
    AmplitudeBackend(const QString& apiKey, AnalyticsPlatform platform, AnalyticsChannel channel,
                     AnalyticsFormFactor formFactor);
    // Drives the given client (tests).
    AmplitudeBackend(std::unique_ptr<AnalyticsClient> client, AnalyticsPlatform platform, AnalyticsChannel channel,
                     AnalyticsFormFactor formFactor);

    // Properties of the device rather than of the account; remembered and re-sent after reset().
    static const QSet<AnalyticsUserProperty>& deviceProperties();

    AnalyticsClient& client() const { return *m_client; }

    using AnalyticsEventReporter::reportEvent;
    void reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters) override;
    void reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value) override;
    void unsetUserProperties(const QStringList& names) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;

private:
    void identifyStaticProperties();

    const std::unique_ptr<AnalyticsClient> m_client;
    const QMap<AnalyticsUserProperty, AnalyticsValue> m_staticProperties;
    QMap<AnalyticsUserProperty, AnalyticsValue> m_lastDeviceValues; // guarded by m_lock
    QMutex m_lock;
};

} // namespace analytics
