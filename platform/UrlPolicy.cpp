/*
 * Judges a URL from its parsed text alone, without resolving names.
 */
#include "UrlPolicy.h"

#include <QHostAddress>

namespace platform {

bool isSecureOrLoopbackUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // Other host names parse to a null address, which is not loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace platform
