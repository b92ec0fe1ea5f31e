#include "ActivationError.h"

#include "platform/SystemExtension.h"

#include <QHash>

namespace {
// The texts of the "Direct" table for these keys.
QString directText(const char* key)
{
    static const QHash<QByteArray, QString> texts {
        {"extensionErrorGeneric", QStringLiteral("The VPN extension could not be activated.")},
        {"extensionErrorRestart", QStringLiteral("The VPN extension will be ready after you restart the computer.")},
        {"extensionErrorNotInApplications", QStringLiteral("Orvel must run from where it was installed to activate its VPN extension.")},
    };
    return texts.value(key);
}
}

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
        const QString generic = directText("extensionErrorGeneric");
        if (!m_underlying)
            return generic;
        return generic + QLatin1Char('\n') + m_underlying->message;
    }
    case Kind::Cancelled:
        return std::nullopt;
    case Kind::NeedsRestart:
        return directText("extensionErrorRestart");
    case Kind::NotInApplications:
        return directText("extensionErrorNotInApplications");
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
