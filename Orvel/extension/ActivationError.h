#pragma once

#include "core/OrvelError.h"
#include "platform/NetworkExtension.h"

#include <QString>

#include <optional>

// Why an activation of the tunnel extension ended without success.
class ActivationError {
public:
    enum class Kind {
        Other,             // any other failure, with the system's error when there is one
        Cancelled,         // the user closed the approval panel; has no description
        NeedsRestart,      // the system completes the activation only after a restart
        NotInApplications, // the application does not run from where it was installed
    };

    static ActivationError other(std::optional<platform::NEError> underlying = std::nullopt);
    static ActivationError cancelled() { return ActivationError(Kind::Cancelled); }
    static ActivationError needsRestart() { return ActivationError(Kind::NeedsRestart); }
    static ActivationError notInApplications() { return ActivationError(Kind::NotInApplications); }

    // The system's error mapped: the extension error domain's code 3 means not in Applications.
    static ActivationError fromSystemError(const platform::NEError& error);

    Kind kind() const { return m_kind; }
    const std::optional<platform::NEError>& underlying() const { return m_underlying; }

    // The user-facing text; none for Cancelled.
    std::optional<QString> description() const;

    // The error as connect failures carry it: domain "Orvel.ActivationError", the kind's position
    // as code, and the description.
    OrvelError toOrvelError() const;

    bool operator==(const ActivationError& other) const;

private:
    explicit ActivationError(Kind kind, std::optional<platform::NEError> underlying = std::nullopt)
        : m_kind(kind)
        , m_underlying(std::move(underlying))
    {
    }

    Kind m_kind;
    std::optional<platform::NEError> m_underlying;
};
