/*
 * Composes addresses of product-site pages for a language and fills the two platform lists with
 * them. The lists call the one-argument downloadPageURL(), which adds the app's language and leads
 * through the section table. Since each list keeps its finished addresses, the app's language has
 * to be settled before the list is first asked for.
 */
#include "updater/DevicePlatform.h"

#include "resources/L10n.h"

#include "devices/DeviceUserCode.h"

#include <QHash>

std::optional<QString> downloadLanguagePath(const QString& code)
{
    // A table is needed because a section is not always named like its language: "ja" reads "jp"
    // and "cs" reads "cz". English has no entry and so gets no section.
    static const QHash<QString, QString> paths {
        {QStringLiteral("ar"), QStringLiteral("ar")}, {QStringLiteral("zh"), QStringLiteral("cn")},
        {QStringLiteral("cs"), QStringLiteral("cz")}, {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("es"), QStringLiteral("es")}, {QStringLiteral("fr"), QStringLiteral("fr")},
        {QStringLiteral("it"), QStringLiteral("it")}, {QStringLiteral("ja"), QStringLiteral("jp")},
        {QStringLiteral("pl"), QStringLiteral("pl")}, {QStringLiteral("ru"), QStringLiteral("ru")},
        {QStringLiteral("tr"), QStringLiteral("tr")}, {QStringLiteral("uk"), QStringLiteral("ua")},
    };
    const auto found = paths.constFind(code);
    if (found == paths.constEnd())
        return std::nullopt;
    return *found;
}

QString downloadPageURL(const QString& path, const QString& language)
{
    const QString code = language.isEmpty() ? QStringLiteral("en") : language.left(2);
    const std::optional<QString> section = downloadLanguagePath(code);
    return QStringLiteral("https://") + DeviceUserCode::siteHost() + (section ? QLatin1Char('/') + *section : QString())
        + QLatin1Char('/') + path + QLatin1Char('/');
}

QString downloadPageURL(const QString& path)
{
    return downloadPageURL(path, l10n::language());
}

const QList<DevicePlatform>& DevicePlatform::primary()
{
    // Built on the first call and shared by reference afterwards, so a later change of language
    // does not reach these addresses.
    static const QList<DevicePlatform> list {
        {QStringLiteral("iPhone & iPad"), QStringLiteral("iphone"), downloadPageURL(QStringLiteral("download/ios"))},
        {QStringLiteral("Apple TV"), QStringLiteral("appletv"), downloadPageURL(QStringLiteral("download/apple-tv"))},
    };
    return list;
}

const QList<DevicePlatform>& DevicePlatform::more()
{
    // Has its own first call, apart from primary(), so the two lists may be built at different
    // times.
    static const QList<DevicePlatform> list {
        {QStringLiteral("Apple Vision Pro"), QStringLiteral("visionpro"), downloadPageURL(QStringLiteral("download/vision-pro"))},
        {QStringLiteral("Android"), QStringLiteral("candybarphone"), downloadPageURL(QStringLiteral("download/android"))},
        {QStringLiteral("Android TV & Fire TV"), QStringLiteral("tv"), downloadPageURL(QStringLiteral("download/android-tv"))},
        {QStringLiteral("Windows"), QStringLiteral("pc"), downloadPageURL(QStringLiteral("download/windows"))},
        {QStringLiteral("Linux"), QStringLiteral("terminal"), downloadPageURL(QStringLiteral("download/linux"))},
        {QStringLiteral("Routers"), QStringLiteral("wifi.router"), downloadPageURL(QStringLiteral("vpn-router"))},
    };
    return list;
}
