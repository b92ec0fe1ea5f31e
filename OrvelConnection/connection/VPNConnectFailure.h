#pragma once

#include "core/OrvelError.h"
#include "core/RawValue.h"

// The record of the last failed connect.
class VPNConnectFailure {
public:
    // Where the connect failed.
    enum class Stage { configure, save, start, tunnel };

    VPNConnectFailure(Stage stage, QString domain, qint64 code, bool isServerUnreachable, bool isServerUnavailable);

    Stage stage() const { return m_stage; }
    QString domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    bool isServerUnreachable() const { return m_isServerUnreachable; }
    bool isServerUnavailable() const { return m_isServerUnavailable; }

    // "<stage>:<domain>:<code>", e.g. "tunnel:NEVPNConnectionErrorDomain:6".
    QString analyticsValue() const;

    bool operator==(const VPNConnectFailure&) const = default;

private:
    Stage m_stage;
    QString m_domain;
    qint64 m_code;
    bool m_isServerUnreachable;
    bool m_isServerUnavailable;
};

// "configure", "save", "start", "tunnel".
template <>
std::optional<VPNConnectFailure::Stage> fromRawValue<VPNConnectFailure::Stage>(const QString& raw);
QString rawValue(VPNConnectFailure::Stage stage);

// The error of the controller's staged start: the stage and the error met there.
struct VPNConnectStageError {
    VPNConnectFailure::Stage stage;
    OrvelError underlying;
};
