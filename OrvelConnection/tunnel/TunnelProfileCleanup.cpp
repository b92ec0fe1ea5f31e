#include "TunnelProfileCleanup.h"

#include "connection/TunnelProviderOverride.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/SystemExtension.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TunnelProfileCleanup TunnelProfileCleanup::plan(const QList<Profile>& profiles, const QString& providerBundleIdentifier,
                                                const std::optional<QString>& marker)
{
    QList<int> ours;
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].providerBundleIdentifier == providerBundleIdentifier)
            ours.append(i);
    }
    QList<int> candidates;
    for (int i : ours) {
        if (!marker || profiles[i].marker == marker)
            candidates.append(i);
    }
    auto first = [&](auto test) -> std::optional<int> {
        for (int i : candidates) {
            if (test(profiles[i]))
                return i;
        }
        return std::nullopt;
    };
    TunnelProfileCleanup result;
    result.keep = first([](const Profile& p) { return p.isActive; });
    if (!result.keep)
        result.keep = first([](const Profile& p) { return p.isOnDemandEnabled; });
    if (!result.keep)
        result.keep = first([](const Profile& p) { return p.isEnabled; });
    if (!result.keep && !candidates.isEmpty())
        result.keep = candidates.front();
    for (int i : ours) {
        if (i != result.keep)
            result.remove.append(i);
    }
    return result;
}

QString TunnelProfileCleanup::markerIn(const QStringList& folders, const QString& bundleIdentifier)
{
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfo entry(dir.filePath(bundleIdentifier));
        if (!entry.isFile() || !entry.isExecutable())
            continue;
        QFile file(entry.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            break;
        return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
    }
    return QString::fromLatin1(fallbackMarker);
}

QString TunnelProfileCleanup::currentMarker()
{
    // The provider executable the extension activation starts: the registered one, else the one
    // beside the application (plug-ins first, then system extensions).
    static const QString marker
        = platform::SystemExtensionManager::designatedRequirement(WireGuardProtocolsManager::providerBundleIdentifier());
    return marker;
}
