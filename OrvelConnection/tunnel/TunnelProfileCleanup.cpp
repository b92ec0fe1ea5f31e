#include "TunnelProfileCleanup.h"

#include "connection/TunnelProviderOverride.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/Offload.h"
#include "platform/SystemExtension.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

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

QCoro::Task<QString> TunnelProfileCleanup::currentMarker()
{
    // Read on a pool thread: on a first start the provider executable (megabytes) is hashed, which
    // would hold up the first frame. Callers that overlap may each read it; the first answer stays.
    static std::optional<QString> marker;
    if (!marker) {
        // The provider executable the extension activation starts: the registered one, else the one
        // beside the application (plug-ins first, then system extensions).
        const QString identifier = WireGuardProtocolsManager::providerBundleIdentifier();
        QString read = co_await platform::offload<QString>(*QThreadPool::globalInstance(), [identifier] {
            return platform::SystemExtensionManager::designatedRequirement(identifier);
        });
        if (!marker)
            marker = std::move(read);
    }
    co_return *marker;
}
