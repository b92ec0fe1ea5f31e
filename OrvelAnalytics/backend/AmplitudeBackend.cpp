#include "AmplitudeBackend.h"

#include "client/QueuedAnalyticsClient.h"

namespace analytics {

namespace {

AnalyticsClientConfiguration configurationFor(const QString& apiKey)
{
    AnalyticsClientConfiguration configuration;
    configuration.apiKey = apiKey;
    configuration.flushQueueSize = 30;
    configuration.flushInterval = std::chrono::milliseconds(30000);
    configuration.flushMaxRetries = 6;
    configuration.minTimeBetweenSessions = std::chrono::milliseconds(300000);
    // A VPN client does not ask the service to record where its users connect from.
    configuration.trackingOptions.ipAddress = false;
    configuration.trackingOptions.osVersion = false;
    return configuration;
}

void addSet(Identify& identify, const AnalyticsUserProperty& property, const AnalyticsValue& value)
{
    value.visit([&](const auto& payload) { identify.set(property.rawValue, payload); });
}

void apply(AnalyticsClient& client, const QMap<AnalyticsUserProperty, AnalyticsValue>& values)
{
    Identify identify;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        addSet(identify, it.key(), it.value());
    client.identify(identify);
}

} // namespace

AmplitudeBackend::AmplitudeBackend(const QString& apiKey, AnalyticsPlatform platform, AnalyticsChannel channel,
                                   AnalyticsFormFactor formFactor)
    : AmplitudeBackend(std::make_unique<QueuedAnalyticsClient>(configurationFor(apiKey)), platform, channel, formFactor)
{
}

AmplitudeBackend::AmplitudeBackend(std::unique_ptr<AnalyticsClient> client, AnalyticsPlatform platform,
                                   AnalyticsChannel channel, AnalyticsFormFactor formFactor)
    : m_client(std::move(client))
    , m_staticProperties {{AnalyticsUserProperty::platform, rawValue(platform)},
                          {AnalyticsUserProperty::channel, rawValue(channel)},
                          {AnalyticsUserProperty::formFactor, rawValue(formFactor)}}
{
    identifyStaticProperties();
}

const QSet<AnalyticsUserProperty>& AmplitudeBackend::deviceProperties()
{
    static const QSet<AnalyticsUserProperty> properties {
        AnalyticsUserProperty::theme,
        AnalyticsUserProperty::themeShown,
        AnalyticsUserProperty::onboardingVariant,
        AnalyticsUserProperty::onboardingVariantMac,
        AnalyticsUserProperty::quantumSafe,
    };
    return properties;
}

void AmplitudeBackend::identifyStaticProperties()
{
    apply(*m_client, m_staticProperties);
}

void AmplitudeBackend::reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters)
{
    ClientEvent clientEvent {event.rawValue, std::nullopt};
    if (parameters)
        clientEvent.eventProperties = anyValues(*parameters);
    m_client->track(clientEvent);
}

void AmplitudeBackend::reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value)
{
    if (deviceProperties().contains(property)) {
        QMutexLocker lock(&m_lock);
        m_lastDeviceValues.insert(property, value);
    }
    Identify identify;
    addSet(identify, property, value);
    m_client->identify(identify);
}

void AmplitudeBackend::unsetUserProperties(const QStringList& names)
{
    if (names.isEmpty())
        return;
    Identify identify;
    for (const QString& name : names)
        identify.unset(name);
    m_client->identify(identify);
}

void AmplitudeBackend::setUserId(const std::optional<QString>& userId)
{
    m_client->setUserId(userId);
}

void AmplitudeBackend::reset()
{
    m_client->reset();
    identifyStaticProperties();
    QMap<AnalyticsUserProperty, AnalyticsValue> remembered;
    {
        QMutexLocker lock(&m_lock);
        remembered = m_lastDeviceValues;
    }
    if (!remembered.isEmpty())
        apply(*m_client, remembered);
}

} // namespace analytics
