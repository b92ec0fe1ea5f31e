#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Which of the saved tunnel profiles naming our provider to adopt and which to remove. Every
// profile this build writes carries a marker (currentMarker) so profiles of other builds with the
// same provider are told apart.
struct TunnelProfileCleanup {
    std::optional<int> keep;
    QList<int> remove; // ascending; never holds keep

    // What the plan needs to know of one saved profile.
    struct Profile {
        std::optional<QString> providerBundleIdentifier;
        std::optional<QString> marker; // the profile's "OrvelExtensionRequirement"
        bool isActive = false;         // connecting, connected or reasserting
        bool isOnDemandEnabled = false;
        bool isEnabled = false;
    };

    // Ours = same provider (exact); candidates = ours with the marker (all ours when marker is
    // none). Keep the first active candidate, else the first with on-demand, else the first
    // enabled, else the first; remove every other profile of ours.
    static TunnelProfileCleanup plan(const QList<Profile>& profiles, const QString& providerBundleIdentifier,
                                     const std::optional<QString>& marker);

    // This build's marker, kept for the life of the process: the designated requirement of the
    // provider executable the extension activation resolves (platform::SystemExtensionManager);
    // the fallback when there is none. Awaited on the GUI thread, which goes on meanwhile.
    static QCoro::Task<QString> currentMarker();

    // The marker of the provider executable named by the bundle identifier in the first of the
    // folders that holds one: "sha256:" and the hex digest of the file; the fallback otherwise.
    static QString markerIn(const QStringList& folders, const QString& bundleIdentifier);

    // The same in every build, so profiles written with it are recognised by later runs.
    static constexpr char fallbackMarker[] = "orvel";

    bool operator==(const TunnelProfileCleanup&) const = default;
};
