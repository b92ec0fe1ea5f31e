#pragma once

#include <QString>

#include <type_traits>

// An error as the library records and reports it: a domain, an integer code within it and an
// optional description. Errors of the tunnel platform keep their own domains and codes; the
// library's own error enumerations bridge through libraryError() below.
struct OrvelError {
    QString domain;
    qint64 code = 0;
    QString description;

    // The description when there is one, else the generic sentence naming domain and code.
    QString localizedDescription() const;

    // Whether this is the given case of one of the library's error enumerations (domain and code).
    template <typename E>
    bool is(E error) const;

    bool operator==(const OrvelError&) const = default;
};

// The domain prefix of the library's own error enumerations.
inline constexpr char kOrvelErrorDomainPrefix[] = "OrvelConnection.";

// Bridges a case of one of the library's error enumerations: the domain is "OrvelConnection."
// followed by the type name, the code is the case's position counted from 0. Every such
// enumeration declares its cases in order from 0 and, beside it, a function
// `const char* errorTypeName(E)` answering the type name (found through argument lookup).
template <typename E>
    requires std::is_enum_v<E>
OrvelError libraryError(E error, const QString& description = {})
{
    return OrvelError {QLatin1String(kOrvelErrorDomainPrefix) + QLatin1String(errorTypeName(error)),
                       static_cast<qint64>(error), description};
}

template <typename E>
bool OrvelError::is(E error) const
{
    const OrvelError other = libraryError(error);
    return domain == other.domain && code == other.code;
}
