#pragma once

#include <QString>

#include <optional>

// What the application says about itself: its identifier, its short version and its build.
// The build fixes them; the application (or a test) may replace them at start-up.
class MainBundle {
public:
    MainBundle() = delete;

    struct Info {
        std::optional<QString> identifier;   // "com.quenlo.orvel.direct"
        std::optional<QString> shortVersion; // "1.0.0"
        std::optional<QString> build;        // "1"
    };

    static Info info();
    static void setInfo(const Info& info);
    // Back to the values of the build.
    static void reset();
};
