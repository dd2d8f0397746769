// The byte forms of the shared-memory service: the requests the client sends
// and the replies it reads.
#include <cstring>
#include <memory>
#include <new>

#include "common/base/byte_reader.h"
#include "common/channel/channel_internal.h"
#include "common/channel/marshal.h"

namespace {

bool BuildRequest(uint32_t processId, uint64_t threadId, uint32_t command,
                  CallMarshaller* marshaller, std::vector<uint8_t>* request) {
    uint32_t packed = 0;
    if (!marshaller->GetPacked(nullptr, &packed)) return false;
    try {
        request->assign(SERVICE_REQUEST_HEADER_SIZE + packed, 0);
    } catch (...) {
        return false;
    }
    ServiceRequestHeaderWrite({processId, threadId, command}, request->data());
    return marshaller->GetPacked(request->data() + SERVICE_REQUEST_HEADER_SIZE, &packed);
}

} // namespace

bool ShmServiceBuildCreateRequest(uint32_t processId, uint64_t threadId, uint32_t total,
                                  const char* name, std::vector<uint8_t>* request) {
    std::unique_ptr<CallMarshaller> marshaller(CallMarshallerCreate());
    if (!marshaller || !name || !request) return false;
    if (!marshaller->Pack("in,v,4;in,pz", &total, &name)) return false;
    return BuildRequest(processId, threadId, SHM_SERVICE_CREATE, marshaller.get(), request);
}

bool ShmServiceBuildReleaseRequest(uint32_t processId, uint64_t threadId, uint64_t cookie,
                                   std::vector<uint8_t>* request) {
    std::unique_ptr<CallMarshaller> marshaller(CallMarshallerCreate());
    if (!marshaller || !request) return false;
    if (!marshaller->Pack("in,v,8", &cookie)) return false;
    return BuildRequest(processId, threadId, SHM_SERVICE_RELEASE, marshaller.get(), request);
}

ResultCode ShmServiceParseReply(const uint8_t* buffer, uint32_t capacity, uint32_t command,
                                ShmServiceReply* reply) {
    if (!buffer || !reply) return RESULT_INVALID_ARGUMENT;
    ByteReader reader(buffer, capacity);
    uint32_t length = 0;
    ByteReader packed;
    if (!reader.ReadU32Le(&length) || !reader.ReadChild(length, &packed)) return RESULT_BAD_DATA;
    std::unique_ptr<CallMarshaller> marshaller(CallMarshallerCreate());
    if (!marshaller) return RESULT_OUT_OF_MEMORY;
    if (!marshaller->LoadReply(packed.Data(), length)) return RESULT_BAD_DATA;
    ShmServiceReply r;
    void* const addresses[] = {&r.processId, &r.command, &r.status, &r.hasCookie, &r.cookie};
    const uint32_t sizes[] = {4, 4, 4, 4, 8};
    const uint32_t count = command == SHM_SERVICE_CREATE ? 5 : 3;
    // Every field is a value: a buffer element would fill it with a block's
    // address (a made-up cookie), so the reply is refused instead.
    if (!marshaller->UnpackSized(count, addresses, sizes, true)) return RESULT_BAD_DATA;
    // A create answered as something else would leave the cookie unset.
    if (command == SHM_SERVICE_CREATE && r.command != SHM_SERVICE_CREATE) return RESULT_BAD_DATA;
    *reply = r;
    return RESULT_OK;
}
