#pragma once

#include "catalogue/FirstLaunchServerResponse.h"
#include "catalogue/ServerListResponse.h"
#include "core/OrvelError.h"
#include "core/Result.h"

#include <qcoro/qcorotask.h>

// What the catalogue asks of the service: the signed-in list, the open list and the first-launch
// network preferences. The live form calls the API client; tests script their own answers.
class ServerListService {
public:
    virtual ~ServerListService() = default;

    // The answer of the signed-in list request.
    struct SignedInAnswer {
        enum class Kind {
            list,         // a reply with at least one server
            refused,      // an HTTP status outside 200-299 other than 404
            unavailable,  // 404, or a reply without usable servers: the open list stands in
            noConnection, // no HTTP response
        };
        Kind kind = Kind::unavailable;
        ServerListV3Response reply; // kind list
        int status = 0;             // kind refused
    };

    virtual QCoro::Task<SignedInAnswer> serversListV3(QString username, QString password) = 0;
    // The open list; none when the request failed or the reply did not decode.
    virtual QCoro::Task<std::optional<QList<ServerDescriptor>>> serversList() = 0;
    virtual QCoro::Task<Result<ServerConfig, OrvelError>> firstLaunchServers() = 0;
};
