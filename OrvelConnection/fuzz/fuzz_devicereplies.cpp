// Feeds arbitrary bytes, as a reply body, to the readers of the television calls: the reply
// classifier, the start, poll and approve readers, and the television list and revoke readers
// with their date reader. Nothing may crash; what they accept must hold its promises.
#include "devices/DeviceLoginService.h"
#include "devices/DeviceSignInService.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataReply reply;
    reply.status = size % 2 ? 200 : 404;
    reply.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    LiveDeviceSignInService::json(reply);
    reply.status = 200;
    const LiveDeviceSignInService::Classified classified = LiveDeviceSignInService::json(reply);
    const QJsonObject* object = std::get_if<QJsonObject>(&classified);
    if (!object)
        return 0;

    if (const DeviceResponse<DeviceCode> code = LiveDeviceSignInService::codeAnswer(*object); code.isSuccess())
        check(!code.value().deviceCode.isEmpty() && !code.value().userCode.isEmpty() && code.value().interval >= 1);
    if (const DeviceResponse<DevicePollResult> poll = LiveDeviceSignInService::pollAnswer(*object); poll.isSuccess()) {
        const DevicePollResult& result = poll.value();
        check(result.kind != DevicePollResult::Kind::slowDown || result.interval >= 1);
        check(result.kind != DevicePollResult::Kind::approved
              || (result.grant && !result.grant->username.isEmpty() && !result.grant->password.isEmpty()));
    }
    if (const DeviceResponse<DeviceApproveResult> approve = LiveDeviceSignInService::approveAnswer(*object); approve.isSuccess())
        check(approve.value().kind != DeviceApproveResult::Kind::show || !approve.value().info.deviceName.isEmpty());
    if (const DeviceResponse<QList<TVDevice>> list = LiveDeviceLoginService::listAnswer(*object); list.isSuccess()) {
        for (const TVDevice& device : list.value())
            check(!device.id.isEmpty() && !device.name.isEmpty() && (!device.created || device.created->isValid()));
    }
    LiveDeviceLoginService::revokeAnswer(*object);
    for (auto it = object->begin(); it != object->end(); ++it) {
        LiveDeviceSignInService::integer(it.value());
        if (const std::optional<QDateTime> date = TVDevice::date(it.value()))
            check(date->isValid());
    }
    return 0;
}
