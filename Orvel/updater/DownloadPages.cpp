/*
 * Confines the pages the updater opens to a configured list of hosts: toOpen() passes on a page
 * that isAllowed() accepts and otherwise gives builtIn(), which is not tested against the list.
 */
#include "DownloadPages.h"

#include "updater/DevicePlatform.h"

#include <QRegularExpression>

#ifndef ORVEL_DOWNLOAD_HOSTS
#define ORVEL_DOWNLOAD_HOSTS ""
#endif

QStringList DownloadPages::allowedHosts()
{
    QString text = qEnvironmentVariable("ORVEL_DOWNLOAD_HOSTS");
    if (text.isEmpty())
        text = QStringLiteral(ORVEL_DOWNLOAD_HOSTS);
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    // Empty parts are skipped, so a trailing comma adds no empty entry for a page without a host
    // to match.
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

bool DownloadPages::isAllowed(const QUrl& page)
{
    return page.isValid() && page.scheme() == QLatin1String("https") && page.userInfo().isEmpty()
        && allowedHosts().contains(page.host().toLower());
}

QUrl DownloadPages::builtIn()
{
    return QUrl(downloadPageURL(QStringLiteral("download/linux")));
}

QUrl DownloadPages::toOpen(const QUrl& page)
{
    return isAllowed(page) ? page : builtIn();
}
