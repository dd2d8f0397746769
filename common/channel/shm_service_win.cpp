// The client of the shared-memory service: create and release requests over
// the service's machine-wide channel.
#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/base/sysinfo.h"
#include "common/channel/channel_internal.h"
#include "common/channel/marshal.h"
#include "common/os/shm_internal.h"

#include <windows.h>

namespace {

const uint32_t kOpenTimeoutMs = 1000;
const uint32_t kOpenTries = 10;
const uint32_t kRetryPauseMs = 500;

// One transaction on an open channel; the reply buffer starts zeroed, so a
// reply without payload reads as length 0 and is refused.
ResultCode Exchange(ChannelHandle channel, const std::vector<uint8_t>& request, uint32_t command,
                    ShmServiceReply* reply) {
    std::vector<uint8_t> response(SHM_SERVICE_CHANNEL_CAPACITY_BYTES, 0);
    ResultCode rc = ChannelTransact(channel, request.data(), static_cast<uint32_t>(request.size()),
                                    response.data(), static_cast<uint32_t>(response.size()));
    if (rc != RESULT_OK) return rc;
    return ShmServiceParseReply(response.data(), static_cast<uint32_t>(response.size()), command,
                                reply);
}

// One request on the open channel, which is then closed.
ResultCode CallAndClose(ChannelHandle channel, bool built, const std::vector<uint8_t>& request,
                        uint32_t command, ShmServiceReply* reply) {
    ResultCode rc = RESULT_BAD_DATA;
    try {
        if (built) rc = Exchange(channel, request, command, reply);
    } catch (...) {
        rc = RESULT_BAD_DATA;
    }
    ChannelClose(channel);
    return rc;
}

} // namespace

ResultCode ShmServiceCreate(const char* serviceChannel, uint32_t total, const char* name,
                            uint64_t* cookie) {
    if (!name || !cookie) return RESULT_INVALID_ARGUMENT;
    ChannelParams params;
    ChannelMachineWideParams(serviceChannel, SHM_SERVICE_CHANNEL_CAPACITY_BYTES, &params);
    ChannelHandle channel = 0;
    ResultCode rc = RESULT_FAILED;
    for (uint32_t attempt = 0; attempt < kOpenTries; ++attempt) {
        rc = ChannelOpen(&params, kOpenTimeoutMs, &channel);
        if (rc == RESULT_OK) break;
        SysSleep(kRetryPauseMs);
    }
    if (rc != RESULT_OK) return rc;
    std::vector<uint8_t> request;
    const bool built = ShmServiceBuildCreateRequest(GetCurrentProcessId(), SysGetCurrentThreadId(),
                                                    total, name, &request);
    ShmServiceReply reply;
    rc = CallAndClose(channel, built, request, SHM_SERVICE_CREATE, &reply);
    if (rc != RESULT_OK) return rc;
    if (reply.status == RESULT_OK) *cookie = reply.hasCookie ? reply.cookie : 0;
    return reply.status;
}

ResultCode ShmServiceRelease(const char* serviceChannel, uint64_t cookie) {
    ChannelParams params;
    ChannelMachineWideParams(serviceChannel, SHM_SERVICE_CHANNEL_CAPACITY_BYTES, &params);
    ChannelHandle channel = 0;
    ResultCode rc = ChannelOpen(&params, kOpenTimeoutMs, &channel);
    if (rc != RESULT_OK) return rc;
    std::vector<uint8_t> request;
    const bool built = ShmServiceBuildReleaseRequest(GetCurrentProcessId(), SysGetCurrentThreadId(),
                                                     cookie, &request);
    ShmServiceReply reply;
    rc = CallAndClose(channel, built, request, SHM_SERVICE_RELEASE, &reply);
    return rc != RESULT_OK ? rc : reply.status;
}

const ShmServiceApi kShmLibraryServiceApi = {SysHasCreateGlobalPrivilege, ShmServiceCreate,
                                             ShmServiceRelease};
