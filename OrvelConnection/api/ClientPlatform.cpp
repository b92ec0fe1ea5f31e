/*
 * Supplies the words that tell the service which client is calling. Channel and User-Agent are
 * derived from MainBundle: the channel anew at each call, the User-Agent once, so replaced bundle
 * values must be set before the first value().
 */
#include "api/ClientPlatform.h"

#include "api/MainBundle.h"

QString ClientPlatform::name()
{
    return QStringLiteral("macos");
}

std::optional<QString> ClientPlatform::channel()
{
    return channel(MainBundle::info().identifier);
}

std::optional<QString> ClientPlatform::channel(const std::optional<QString>& bundleIdentifier)
{
    if (bundleIdentifier && bundleIdentifier->endsWith(QLatin1String(".direct")))
        return QStringLiteral("macos_direct");
    return std::nullopt;
}

QString ClientUserAgent::value()
{
    static const QString agent = [] {
        const MainBundle::Info info = MainBundle::info();
        return make(info.shortVersion, info.build);
    }();
    return agent;
}

QString ClientUserAgent::make(const std::optional<QString>& version, const std::optional<QString>& build)
{
    // Only a missing part becomes "0"; an empty text stays empty.
    return QStringLiteral("Orvel-macOS/%1 (%2)").arg(version.value_or(QStringLiteral("0")), build.value_or(QStringLiteral("0")));
}
