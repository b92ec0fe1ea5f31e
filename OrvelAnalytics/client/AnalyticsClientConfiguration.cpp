#include "AnalyticsClientConfiguration.h"

#include "AnalyticsLog.h"

#include "platform/UrlPolicy.h"

namespace analytics {

QUrl AnalyticsClientConfiguration::defaultServerUrl()
{
    const QString override = qEnvironmentVariable("ORVEL_ANALYTICS_ENDPOINT");
    if (!override.isEmpty()) {
        const QUrl url(override);
        if (isAcceptableServerUrl(url))
            return url;
        qCWarning(lcAnalyticsClient) << "Ignoring analytics endpoint override" << url.toDisplayString()
                                     << "(https, or http to a loopback host, only)";
    }
    return QUrl(QStringLiteral(ORVEL_ANALYTICS_ENDPOINT));
}

bool AnalyticsClientConfiguration::isAcceptableServerUrl(const QUrl& url)
{
    return platform::isSecureOrLoopbackUrl(url);
}

} // namespace analytics
