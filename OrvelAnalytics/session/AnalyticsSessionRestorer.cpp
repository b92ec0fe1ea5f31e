#include "AnalyticsSessionRestorer.h"

#include "AnalyticsUserId.h"

namespace analytics {

AnalyticsSessionRestorer::AnalyticsSessionRestorer(std::shared_ptr<AnalyticsManager> analytics,
                                                   platform::UserDefaults& defaults)
    : m_analytics(std::move(analytics))
    , m_defaults(defaults)
{
}

const QStringList& AnalyticsSessionRestorer::retiredUserProperties()
{
    static const QStringList names {
        QStringLiteral("email"), QStringLiteral("username"), QStringLiteral("account_type"),
        QStringLiteral("launch_first_time"), QStringLiteral("experiment_id"), QStringLiteral("current_protocol"),
        QStringLiteral("current_server"), QStringLiteral("favorite_servers"), QStringLiteral("favorite_servers_count"),
        QStringLiteral("successful_connections"), QStringLiteral("failed_connections"), QStringLiteral("enjoying"),
        QStringLiteral("rate_us_accepted"), QStringLiteral("privacy_policy"), QStringLiteral("client_area_created"),
        QStringLiteral("onboarding_progress"),
    };
    return names;
}

QString AnalyticsSessionRestorer::retiredUserPropertiesUnsetKey()
{
    return QStringLiteral("analytics.retiredUserPropertiesUnset");
}

void AnalyticsSessionRestorer::restore(const std::optional<QString>& username)
{
    const QString trimmed = username.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        m_analytics->setUserId(AnalyticsUserId::make(trimmed));
    if (m_defaults.boolean(retiredUserPropertiesUnsetKey()).value_or(false))
        return;
    m_analytics->unsetUserProperties(retiredUserProperties());
    m_analytics->setLoggedIn(!trimmed.isEmpty());
    m_defaults.set(retiredUserPropertiesUnsetKey(), true);
}

} // namespace analytics
