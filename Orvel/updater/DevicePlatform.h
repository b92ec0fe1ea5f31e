#pragma once

#include <QList>
#include <QString>

#include <optional>

// A platform the service has an app for, as the devices card lists it: its name (plain text),
// its symbol and the complete address of its download page.
struct DevicePlatform {
    QString name;
    QString symbol;
    QString page;

    bool operator==(const DevicePlatform&) const = default;

    // Always listed: iPhone & iPad, Apple TV.
    static const QList<DevicePlatform>& primary();
    // Listed while the card is expanded: Vision Pro, Android, Android TV, Windows, Linux, routers.
    // Both lists are made once, in the language the app runs in then.
    static const QList<DevicePlatform>& more();
};

// The product site's section for a two-letter language code ("uk" -> "ua"); none for a language
// the site has no section for (it reads the default one).
std::optional<QString> downloadLanguagePath(const QString& code);

// The address of a page of the product site in the language's section, for a path without
// leading or trailing slash: https://SITE[/section]/path/. The language is a localisation code
// ("de", "zh-Hans"); its first two characters name the language, a shorter one is used whole.
QString downloadPageURL(const QString& path, const QString& language);
// The same in the language the app runs in.
QString downloadPageURL(const QString& path);
