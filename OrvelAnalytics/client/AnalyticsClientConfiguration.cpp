#include "AnalyticsClientConfiguration.h"

#include "AnalyticsLog.h"

#include <QHostAddress>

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
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace analytics
