#pragma once

#include <QStringList>
#include <QUrl>

// Which download pages and release links the updater may open. The feed names them, and the feed
// and its address come from outside the app, so a page opens only on a host of the maker's site
// that the build names: ORVEL_DOWNLOAD_HOSTS from the environment, else the build setting of the
// same name (hosts separated by commas, semicolons or blanks). Any other page gives way to the
// site's own Linux download page.
class DownloadPages {
public:
    DownloadPages() = delete;

    static QStringList allowedHosts();
    // An https address with no user part on one of the allowed hosts (exactly, any case).
    static bool isAllowed(const QUrl& page);
    // The site's Linux download page, in the app's language.
    static QUrl builtIn();
    // The page itself when it is allowed, else the built-in one.
    static QUrl toOpen(const QUrl& page);
};
