/*
 * Chooses the service address and the geolocation key, letting the environment override what was
 * built in. An override of the address has to pass isAcceptable.
 */
#include "api/APIBase.h"

#include "platform/UrlPolicy.h"

#include <QLoggingCategory>

#include <atomic>

namespace {
Q_LOGGING_CATEGORY(lcApiBase, "orvel.api.base")
}

QUrl APIBase::builtIn()
{
    return QUrl(QStringLiteral("https://api.orvel.app"));
}

bool APIBase::isAcceptable(const QUrl& url)
{
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.path() != QLatin1String("") && url.path() != QLatin1String("/"))
        return false;
    return platform::isSecureOrLoopbackUrl(url);
}

QUrl APIBase::url()
{
    const QString configured = qEnvironmentVariable("ORVEL_API_BASE_URL");
    if (configured.isEmpty())
        return builtIn();
    QUrl url(configured, QUrl::StrictMode);
    if (!isAcceptable(url)) {
        // The address is looked up again and again; the atomic exchange lets one caller, on
        // whichever thread, log the warning.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            qCWarning(lcApiBase) << "ORVEL_API_BASE_URL is not an https address (or http on loopback); using"
                                 << builtIn().toString();
        return builtIn();
    }
    // An accepted address may still end in "/".
    url.setPath(QString());
    return url;
}

QString GeolocationAccessKey::value()
{
    // A variable that is set but empty still wins over the build's key.
    if (qEnvironmentVariableIsSet("ORVEL_GEOLOCATION_ACCESS_KEY"))
        return qEnvironmentVariable("ORVEL_GEOLOCATION_ACCESS_KEY");
    return QStringLiteral(ORVEL_GEOLOCATION_ACCESS_KEY);
}
