#pragma once

#include "api/CryptoId.h"
#include "core/OrvelError.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// Errors of the parameter fetch. Bridged with libraryError(): domain
// "OrvelConnection.ParameterFetchError", code = case position.
enum class ParameterFetchError { noUsername, noPassword, unableToSaveConfig, typeMismatch };
constexpr const char* errorTypeName(ParameterFetchError) { return "ParameterFetchError"; }

class ProtocolParametersFetcherProtocol {
public:
    virtual ~ProtocolParametersFetcherProtocol() = default;
    // None when the parameters are stored; else the error.
    virtual QCoro::Task<std::optional<OrvelError>> fetchParameters() = 0;
};

// Brings the tunnel identities and the protocol parameters in the keychain up to date from the
// stored user name and password: announces that an account is available, signs in again (taking
// over a device login the reply hands back), stores changed identity lists, then fetches and
// stores the protocol parameters.
class ProtocolParametersFetcher : public ProtocolParametersFetcherProtocol {
public:
    // noUsername or noPassword before anything happens; the parameter request's
    // APIManager::ProtocolFetchError; unableToSaveConfig when the parameters cannot be stored.
    QCoro::Task<std::optional<OrvelError>> fetchParameters() override;

    // The credentials to go on with: the handed-over ones after a device takeover, else the given.
    static QCoro::Task<std::pair<QString, QString>> refreshIdentities(QString username, QString password);
    // Writes each non-empty list that differs from the stored one.
    static void store(const QList<CryptoId>& cryptoIds, const QList<ObfsId>& obfsIds);
};
