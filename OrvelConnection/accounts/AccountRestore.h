#pragma once

#include "api/APIRefusal.h"
#include "api/APIRequest.h"
#include "api/DataReply.h"

#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <variant>

// The common transport of the account calls that go through the restore sub-calls: send one
// call and classify its reply.
class LiveAccountRestoreService {
public:
    // Why a reply is not a usable success object.
    struct Failure {
        enum class Kind { refused, noConnection, unknown };
        Kind kind = Kind::unknown;
        std::optional<APIRefusal> refusal; // kind refused
    };
    using Classified = std::variant<QJsonObject, Failure>;

    // Sends the call with the parameters; the raw reply, on the main thread. Never fails by itself:
    // a transport failure is a reply without body and without HTTP response.
    static QCoro::Task<DataReply> post(RestoreCall call, QJsonObject parameters);
    // A refusal, no connection (no body and no response), unknown (anything else that is not an
    // object whose "status" is exactly "success"), or the success object.
    static Classified json(const DataReply& reply);
};
