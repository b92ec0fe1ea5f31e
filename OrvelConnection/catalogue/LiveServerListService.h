#pragma once

#include "catalogue/ServerListService.h"

// The catalogue's service calls over the API client.
class LiveServerListService final : public ServerListService {
public:
    QCoro::Task<SignedInAnswer> serversListV3(QString username, QString password) override;
    QCoro::Task<std::optional<QList<ServerDescriptor>>> serversList() override;
    // The client's failure as its ProtocolFetchError.
    QCoro::Task<Result<ServerConfig, OrvelError>> firstLaunchServers() override;
};
