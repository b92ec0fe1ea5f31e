#include "ActivationError.h"

#include "platform/SystemExtension.h"
#include "resources/L10n.h"

ActivationError ActivationError::other(std::optional<platform::NEError> underlying)
{
    return ActivationError(Kind::Other, std::move(underlying));
}

ActivationError ActivationError::fromSystemError(const platform::NEError& error)
{
    if (error.domain == QLatin1String(platform::SystemExtensionError::domain)
        && error.code == platform::SystemExtensionError::UnsupportedParentBundleLocation)
        return notInApplications();
    return other(error);
}

std::optional<QString> ActivationError::description() const
{
    switch (m_kind) {
    case Kind::Other: {
        const QString generic = L10n(QStringLiteral("extensionErrorGeneric"), l10n::direct);
        if (!m_underlying)
            return generic;
        return generic + QLatin1Char('\n') + m_underlying->message;
    }
    case Kind::Cancelled:
        return std::nullopt;
    case Kind::NeedsRestart:
        return L10n(QStringLiteral("extensionErrorRestart"), l10n::direct);
    case Kind::NotInApplications:
        return L10n(QStringLiteral("extensionErrorNotInApplications"), l10n::direct);
    }
    return std::nullopt;
}

OrvelError ActivationError::toOrvelError() const
{
    return OrvelError {QStringLiteral("Orvel.ActivationError"), static_cast<qint64>(m_kind), description().value_or(QString())};
}

bool ActivationError::operator==(const ActivationError& other) const
{
    return m_kind == other.m_kind && m_underlying == other.m_underlying;
}
