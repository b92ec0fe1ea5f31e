#pragma once

#include <QString>

#include <optional>

// The platform words every request carries ("X-Orvel-Platform", "X-Orvel-Channel"). The service
// knows this client by the words of the desktop client it replaces, so they stay as they are.
class ClientPlatform {
public:
    ClientPlatform() = delete;

    static QString name(); // "macos"
    // "macos_direct" when the application's identifier ends with ".direct"; none otherwise.
    static std::optional<QString> channel();
    static std::optional<QString> channel(const std::optional<QString>& bundleIdentifier);
};

// The User-Agent of every request: "Orvel-macOS/<short version> (<build>)", "0" for what is missing.
class ClientUserAgent {
public:
    ClientUserAgent() = delete;

    // Made once per process from the application's version and build.
    static QString value();
    static QString make(const std::optional<QString>& version, const std::optional<QString>& build);
};
