#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace platform {

// Whether a host name can be reached now. The default resolves the name (QHostInfo); an empty or
// malformed name, or one that does not resolve, is not reachable. Tests install their own.
class HostReachability {
public:
    virtual ~HostReachability() = default;
    virtual QCoro::Task<bool> isReachable(QString host) = 0;

    static HostReachability& shared();
    // Not owned; null returns to the default.
    static void setShared(HostReachability* reachability);
};

class ResolvingHostReachability final : public HostReachability {
public:
    QCoro::Task<bool> isReachable(QString host) override;
    // The syntactic test applied before any lookup.
    static bool isUsableName(const QString& host);
};

} // namespace platform
