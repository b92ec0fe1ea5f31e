#pragma once

#include "AnalyticsBackend.h"
#include "AnalyticsManagerSpy.h"
#include "client/AnalyticsClient.h"

#include <QStringList>

#include <variant>
#include <vector>

// Test doubles that record what reaches them, in order.

// One call a client received.
struct ClientCall {
    struct Track { analytics::ClientEvent event; };
    struct SetUserId { std::optional<QString> userId; };
    struct Reset {};
    std::variant<analytics::Identify, Track, SetUserId, Reset> call;

    const analytics::Identify* identify() const { return std::get_if<analytics::Identify>(&call); }
    const Track* track() const { return std::get_if<Track>(&call); }
    bool isReset() const { return std::holds_alternative<Reset>(call); }
};

class RecordingClient final : public analytics::AnalyticsClient {
public:
    explicit RecordingClient(std::vector<ClientCall>* calls) : m_calls(calls) {}
    void identify(const analytics::Identify& identify) override { m_calls->push_back({identify}); }
    void track(const analytics::ClientEvent& event) override { m_calls->push_back({ClientCall::Track {event}}); }
    void setUserId(const std::optional<QString>& userId) override { m_calls->push_back({ClientCall::SetUserId {userId}}); }
    void reset() override { m_calls->push_back({ClientCall::Reset {}}); }

private:
    std::vector<ClientCall>* m_calls;
};

// A backend that writes one line per call into a shared log, prefixed with its name.
class RecordingBackend final : public analytics::AnalyticsBackend {
public:
    RecordingBackend(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}

    using AnalyticsEventReporter::reportEvent;
    void reportEvent(const analytics::AnalyticsEvent& event,
                     const std::optional<analytics::AnalyticsParameters>& parameters) override
    {
        add(QStringLiteral("event %1 %2").arg(event.rawValue, parameters ? QString::number(parameters->size()) : QStringLiteral("absent")));
    }
    void reportUserProperty(const analytics::AnalyticsUserProperty& property, const analytics::AnalyticsValue& value) override
    {
        add(QStringLiteral("property %1=%2").arg(property.rawValue, value.anyValue().toString()));
    }
    void unsetUserProperties(const QStringList& names) override { add(QStringLiteral("unset ") + names.join(u',')); }
    void setUserId(const std::optional<QString>& userId) override
    {
        add(QStringLiteral("user ") + userId.value_or(QStringLiteral("none")));
    }
    void reset() override { add(QStringLiteral("reset")); }

private:
    void add(const QString& line) { m_log->append(m_name + QLatin1Char(' ') + line); }

    QString m_name;
    QStringList* m_log;
};

// One parameter of a recorded report; nothing when the report has no such key or no map.
inline std::optional<analytics::AnalyticsValue> parameter(const analytics::AnalyticsManagerSpy::Reported& reported,
                                                          const QString& key)
{
    if (!reported.parameters)
        return std::nullopt;
    const auto it = reported.parameters->find(key);
    if (it == reported.parameters->cend())
        return std::nullopt;
    return it.value();
}
