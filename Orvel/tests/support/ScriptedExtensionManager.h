#pragma once

#include "platform/SystemExtension.h"

#include <memory>
#include <vector>

// The system side of extension activation, answered by the test.
class ScriptedExtensionManager final : public platform::SystemExtensionManager {
public:
    std::vector<std::shared_ptr<platform::SystemExtensionRequest>> requests;

    void submitRequest(std::shared_ptr<platform::SystemExtensionRequest> request) override
    {
        requests.push_back(std::move(request));
    }

    platform::SystemExtensionRequestDelegate& delegate(size_t i) { return *requests.at(i)->delegate(); }
    void approvalNeeded(size_t i) { delegate(i).requestNeedsUserApproval(*requests.at(i)); }
    // 0: completed, 1: after a restart, anything else: another code.
    void finish(size_t i, int code)
    {
        delegate(i).requestDidFinish(*requests.at(i), static_cast<platform::SystemExtensionResult>(code));
    }
    void fail(size_t i, const platform::NEError& error) { delegate(i).requestDidFail(*requests.at(i), error); }
};
