// The channel's kernel objects and its operations: client open, server
// create with the heartbeat, close, liveness, transactions, receive and reply.
#include <cstring>
#include <new>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/channel/channel_internal.h"
#include "common/os/shm.h"
#include "common/os/shm_internal.h"
#include "common/os/sync.h"

namespace {

const uint32_t kHeartbeatPeriodMs = 10;
const uint32_t kLivenessWaitMs = 500;
const uint32_t kResponsePassMs = 500;
// A reply usually comes long before the first liveness test would be due:
// wait for it first, and test the heartbeat only when this wait runs out.
const uint32_t kFirstResponseWaitMs = 50;
const uint32_t kRequestPollMs = 20;
const uint32_t kWaitResponsePassMs = 10;

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// The name, which must end inside its field and must not be empty.
ResultCode ChannelName(const ChannelParams* params, std::string* name) {
    if (!params) return RESULT_INVALID_ARGUMENT;
    const size_t length = strnlen(params->name, sizeof(params->name));
    if (length == sizeof(params->name)) return RESULT_INVALID_ARGUMENT;
    if (length == 0) return RESULT_BAD_DATA;
    name->assign(params->name, length);
    return RESULT_OK;
}

// The global flag and the service channel of the params (kind 2 only).
void ServiceOptions(const ChannelParams* params, int* global, const char** serviceChannel) {
    const bool service = params->kind == CHANNEL_KIND_SERVICE;
    *global = service && params->global ? 1 : 0;
    *serviceChannel = nullptr;
    if (service && strnlen(params->serviceChannel, sizeof(params->serviceChannel)) <
                       sizeof(params->serviceChannel)) {
        *serviceChannel = params->serviceChannel;
    }
}

void CloseObjects(ChannelConnection* record) {
    // The heartbeat sets the Connected event: it ends before the event closes.
    if (record->heartbeat) ChannelStopHeartbeat(record);
    if (record->block) ShmClose(record->block);
    record->block = nullptr;
    for (void** event : {&record->requestEvent, &record->responseEvent, &record->connectedEvent}) {
        if (*event) HandleClose(H(*event));
        *event = nullptr;
    }
    if (record->communicationMutex) MutexClose(H(record->communicationMutex));
    record->communicationMutex = nullptr;
    record->name.clear();
}

ResultCode SetupObjects(const ChannelParams* params, const std::string& name, int global,
                        const char* serviceChannel, bool create, ChannelConnection* out) {
    ChannelConnection record;
    record.name = name;
    ResultCode rc;
    if (create) {
        uint32_t dataSize = 0;
        if (!SizeAdd<uint32_t>(params->capacity, CHANNEL_HEADER_SIZE, &dataSize)) {
            return RESULT_INVALID_ARGUMENT;
        }
        rc = ShmOpenOrCreateEx(serviceChannel, global, name.c_str(), dataSize, &record.block);
    } else {
        rc = ShmOpen(global, name.c_str(), &record.block);
    }
    if (rc != RESULT_OK) return rc;

    int createdNew = 0;
    HANDLE handle = nullptr;
    rc = MutexCreateEx(global, (name + CHANNEL_SUFFIX_MUTEX).c_str(), &createdNew, &handle);
    record.communicationMutex = handle;
    const struct {
        const char* suffix;
        void** field;
    } events[] = {{CHANNEL_SUFFIX_REQUEST, &record.requestEvent},
                  {CHANNEL_SUFFIX_RESPONSE, &record.responseEvent},
                  {CHANNEL_SUFFIX_CONNECTED, &record.connectedEvent}};
    for (const auto& event : events) {
        if (rc != RESULT_OK) break;
        handle = nullptr;
        rc = EventCreateEx(global, (name + event.suffix).c_str(), &createdNew, &handle);
        *event.field = handle;
    }
    if (rc != RESULT_OK) {
        CloseObjects(&record);
        return rc;
    }
    record.referenceCount = 1;
    record.server = create ? 1 : 0;
    *out = record;
    return RESULT_OK;
}

DWORD WINAPI ChannelHeartbeatThread(void* argument) {
    ChannelHeartbeatStart* start = static_cast<ChannelHeartbeatStart*>(argument);
    if (!start) return RESULT_INVALID_ARGUMENT;
    // Only a fresh thread marks itself running: a stop asked for before the
    // thread got this far must not be overwritten.
    uint32_t fresh = 0;
    start->thread->state.compare_exchange_strong(fresh, THREAD_RUNNING);
    while (!ThreadIsStopRequested(start->thread)) {
        ResultCode rc = EventSet(H(start->connectedEvent));
        if (rc != RESULT_OK) return rc;
        Sleep(kHeartbeatPeriodMs);
    }
    return RESULT_OK;
}

// Reads the header, then (with a buffer) its payload, all under the block lock.
ResultCode ReadReply(const ChannelConnection& record, void* buffer, uint32_t capacity,
                     ChannelHeader* header) {
    ResultCode rc = ShmLock(record.block);
    if (rc != RESULT_OK) return rc;
    uint8_t bytes[CHANNEL_HEADER_SIZE];
    rc = ShmReadLocked(record.block, 0, bytes, sizeof(bytes));
    if (rc == RESULT_OK) {
        ChannelHeaderDecode(bytes, sizeof(bytes), header);
        if (buffer && header->payloadLength > capacity) {
            rc = RESULT_BUFFER_TOO_SMALL;
        } else if (buffer && header->payloadLength) {
            // Offset and length are the peer's: the bounded read keeps them inside the block.
            rc = ShmReadLocked(record.block, header->payloadOffset, buffer, header->payloadLength);
        }
    }
    ShmUnlock(record.block);
    return rc;
}

ResultCode ChannelReadResponse(const ChannelConnection& record, void* buffer, uint32_t capacity) {
    ChannelHeader header{};
    return ReadReply(record, buffer, capacity, &header);
}

// Writes the header and a payload; the caller holds the block lock.
ResultCode WriteMessageLocked(const ChannelConnection& record, const ChannelHeader& header,
                              const void* payload, uint32_t length) {
    uint8_t bytes[CHANNEL_HEADER_SIZE];
    ChannelHeaderEncode(header, bytes);
    ResultCode rc = ShmWriteLocked(record.block, 0, bytes, sizeof(bytes));
    if (rc == RESULT_OK && payload && length) {
        rc = ShmWriteLocked(record.block, CHANNEL_HEADER_SIZE, payload, length);
    }
    return rc;
}

ResultCode WriteMessage(const ChannelConnection& record, const ChannelHeader& header,
                        const void* payload, uint32_t length) {
    ResultCode rc = ShmLock(record.block);
    if (rc != RESULT_OK) return rc;
    rc = WriteMessageLocked(record, header, payload, length);
    ShmUnlock(record.block);
    return rc;
}

// Waits until both objects are signalled at once and takes them together
// (one call into the kernel instead of two); an abandoned mutex is owned.
ResultCode WaitBoth(HANDLE first, HANDLE second, uint32_t milliseconds) {
    HANDLE both[2] = {first, second};
    SetLastError(ERROR_SUCCESS);
    const DWORD wait = WaitForMultipleObjects(2, both, TRUE, milliseconds);
    if (wait <= WAIT_OBJECT_0 + 1) return RESULT_OK;
    if (wait >= WAIT_ABANDONED_0 && wait <= WAIT_ABANDONED_0 + 1) return RESULT_OK;
    if (wait == WAIT_TIMEOUT) return RESULT_TIMEOUT;
    return ResultFromError(GetLastError());
}

// Sets one event and waits for another, as one call into the kernel.
ResultCode SignalAndWait(void* signal, void* wait, uint32_t milliseconds) {
    switch (SignalObjectAndWait(H(signal), H(wait), milliseconds, FALSE)) {
    case WAIT_OBJECT_0:
        return RESULT_OK;
    case WAIT_TIMEOUT:
        return RESULT_TIMEOUT;
    default:
        return ResultFromError(GetLastError());
    }
}

// Whether a heartbeat comes within the liveness wait.
ResultCode WaitHeartbeat(const ChannelConnection& record) {
    ResultCode rc = EventReset(H(record.connectedEvent));
    if (rc != RESULT_OK) return rc;
    return EventWait(H(record.connectedEvent), kLivenessWaitMs);
}

} // namespace

void ChannelStopHeartbeat(ChannelConnection* record) {
    if (record->heartbeat) ThreadStop(record->heartbeat);
    delete record->heartbeatStart;
    record->heartbeat = nullptr;
    record->heartbeatStart = nullptr;
}

ResultCode ChannelSendAndWait(const ChannelConnection& record, const ChannelHeader& header,
                              const void* payload, uint32_t payloadLength, uint32_t timeoutMs) {
    ResultCode rc = WriteMessage(record, header, payload, payloadLength);
    if (rc != RESULT_OK) return rc;
    if ((rc = EventReset(H(record.responseEvent))) != RESULT_OK) return rc;
    if ((rc = EventSet(H(record.requestEvent))) != RESULT_OK) return rc;
    return EventWait(H(record.responseEvent), timeoutMs);
}

ResultCode ChannelManager::Open(const ChannelParams* params, uint32_t timeoutMs,
                                ChannelHandle* handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    std::string name;
    ResultCode rc = ChannelName(params, &name);
    if (rc != RESULT_OK) return rc;
    ChannelHandle registeredHandle = 0;
    ChannelConnection record;
    const bool registered = FindByName(name, &registeredHandle, &record);
    if (!registered) {
        int global = 0;
        const char* serviceChannel = nullptr;
        ServiceOptions(params, &global, &serviceChannel);
        rc = SetupObjects(params, name, global, serviceChannel, false, &record);
        if (rc != RESULT_OK) return rc;
    }
    // The server's next heartbeat.
    rc = EventReset(H(record.connectedEvent));
    if (rc == RESULT_OK) rc = EventWait(H(record.connectedEvent), timeoutMs);
    if (rc != RESULT_OK) {
        // A registered channel stays as it was: other opens still use it.
        if (!registered) CloseObjects(&record);
        return rc;
    }
    if (registered) {
        if (!AddReference(registeredHandle)) return RESULT_PEER_GONE;
        *handle = registeredHandle;
        return RESULT_OK;
    }
    const ChannelHandle newHandle = reinterpret_cast<ChannelHandle>(record.block);
    if (!Insert(newHandle, record)) {
        CloseObjects(&record);
        return RESULT_PEER_GONE;
    }
    *handle = newHandle;
    return RESULT_OK;
}

ResultCode ChannelManager::Create(const ChannelParams* params, ChannelHandle* handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    std::string name;
    ResultCode rc = ChannelName(params, &name);
    if (rc != RESULT_OK) return rc;
    ChannelHandle registeredHandle = 0;
    if (FindByName(name, &registeredHandle, nullptr)) {
        *handle = registeredHandle;
        return RESULT_OK;
    }
    int global = 0;
    const char* serviceChannel = nullptr;
    ServiceOptions(params, &global, &serviceChannel);
    ChannelConnection record;
    rc = SetupObjects(params, name, global, serviceChannel, true, &record);
    if (rc != RESULT_OK) return rc;
    const ChannelHandle newHandle = reinterpret_cast<ChannelHandle>(record.block);
    if (!Insert(newHandle, record)) {
        CloseObjects(&record);
        return RESULT_PEER_GONE;
    }
    ChannelHeartbeatStart* start =
        new (std::nothrow) ChannelHeartbeatStart{record.connectedEvent, nullptr};
    if (!start) {
        Erase(newHandle);
        CloseObjects(&record);
        return RESULT_OUT_OF_MEMORY;
    }
    // ThreadStart stores the thread object into the start record before the
    // thread runs.
    rc = ThreadStart(ChannelHeartbeatThread, start, &start->thread);
    if (rc != RESULT_OK) {
        delete start;
        Erase(newHandle);
        CloseObjects(&record);
        return rc;
    }
    record.heartbeat = start->thread;
    record.heartbeatStart = start;
    // Once the heartbeat runs, an open of this name in another thread can
    // count itself in: only the heartbeat fields are written back.
    if (!SetHeartbeat(newHandle, record.heartbeat, record.heartbeatStart)) {
        Erase(newHandle);
        CloseObjects(&record); // stops the heartbeat once, then frees its record
        return RESULT_PEER_GONE;
    }
    *handle = newHandle;
    return RESULT_OK;
}

ResultCode ChannelManager::Close(ChannelHandle handle) {
    bool wasLast = false;
    ChannelConnection record;
    if (!DropReference(handle, &wasLast, &record)) return RESULT_PEER_GONE;
    if (wasLast) CloseObjects(&record); // the heartbeat first, each object once
    return RESULT_OK;
}

ResultCode ChannelManager::IsAlive(ChannelHandle handle, int* alive) {
    if (!alive) return RESULT_INVALID_ARGUMENT;
    *alive = 0;
    ChannelConnection record;
    if (!Get(handle, &record)) return RESULT_PEER_GONE;
    ResultCode rc = WaitHeartbeat(record);
    if (rc == RESULT_OK) *alive = 1;
    return rc;
}

ResultCode ChannelManager::Transact(ChannelHandle handle, const void* request, uint32_t length,
                                    void* response, uint32_t capacity) {
    if (!request) return RESULT_INVALID_ARGUMENT;
    ChannelConnection record;
    if (!Get(handle, &record)) return RESULT_PEER_GONE;
    uint32_t dataSize = 0;
    ShmGetSize(record.block, &dataSize);
    if (static_cast<uint64_t>(length) + CHANNEL_HEADER_SIZE > dataSize) return RESULT_BAD_LENGTH;

    // The communication mutex (held until the reply is read) and the block
    // lock, taken together.
    ResultCode rc = WaitBoth(H(record.communicationMutex), record.block->mutex, INFINITE);
    if (rc != RESULT_OK) return rc;
    ChannelHeader header{};
    header.type = CHANNEL_TYPE_REQUEST;
    header.requestMarker = CHANNEL_REQUEST_MARKER;
    header.payloadLength = length;
    header.payloadOffset = CHANNEL_HEADER_SIZE;
    rc = WriteMessageLocked(record, header, request, length);
    ShmUnlock(record.block);
    if (rc == RESULT_OK) rc = EventReset(H(record.responseEvent));
    // The request is signalled and the first wait begins in one call.
    if (rc == RESULT_OK) {
        rc = SignalAndWait(record.requestEvent, record.responseEvent, kFirstResponseWaitMs);
    }
    // No overall limit: the client waits as long as the server's heartbeat goes on.
    while (rc == RESULT_TIMEOUT) {
        if (WaitHeartbeat(record) != RESULT_OK) {
            rc = RESULT_PEER_GONE;
            break;
        }
        rc = EventWait(H(record.responseEvent), kResponsePassMs);
    }
    if (rc == RESULT_OK && response) rc = ChannelReadResponse(record, response, capacity);
    MutexRelease(H(record.communicationMutex));
    return rc;
}

ResultCode ChannelManager::Receive(ChannelHandle handle, void* buffer, uint32_t* length) {
    if (!length) return RESULT_INVALID_ARGUMENT;
    ChannelConnection record;
    if (!Get(handle, &record)) return RESULT_PEER_GONE;
    // A waiting request and the block lock, taken together; a request whose
    // block is busy for the whole poll is taken at the next one.
    ResultCode rc = WaitBoth(H(record.requestEvent), record.block->mutex, kRequestPollMs);
    if (rc != RESULT_OK) return rc;
    if ((rc = EventReset(H(record.requestEvent))) != RESULT_OK) {
        ShmUnlock(record.block);
        return rc;
    }
    uint8_t bytes[CHANNEL_HEADER_SIZE];
    ChannelHeader header{};
    rc = ShmReadLocked(record.block, 0, bytes, sizeof(bytes));
    if (rc == RESULT_OK) {
        ChannelHeaderDecode(bytes, sizeof(bytes), &header);
        if (header.payloadLength > *length) {
            rc = RESULT_BUFFER_TOO_SMALL;
        } else if (header.payloadLength) {
            rc = ShmReadLocked(record.block, CHANNEL_HEADER_SIZE, buffer, header.payloadLength);
        }
    }
    ShmUnlock(record.block);
    if (rc != RESULT_OK) return rc;
    *length = header.payloadLength;
    return RESULT_OK;
}

ResultCode ChannelManager::WriteReply(const ChannelConnection& record,
                                      const ChannelReplyInfo* replyInfo) {
    ChannelHeader header{};
    header.type = CHANNEL_TYPE_RESPONSE;
    header.status = replyInfo->status;
    uint32_t dataSize = 0;
    ShmGetSize(record.block, &dataSize);
    bool dropped = false;
    if (replyInfo->payload && replyInfo->length) {
        if (static_cast<uint64_t>(replyInfo->length) + CHANNEL_HEADER_SIZE <= dataSize) {
            header.payloadLength = replyInfo->length;
            header.payloadOffset = CHANNEL_HEADER_SIZE;
        } else {
            dropped = true; // goes out without its payload
        }
    }
    ResultCode rc =
        WriteMessage(record, header, dropped ? nullptr : replyInfo->payload, header.payloadLength);
    // The client is signalled in any case, so that it never waits for nothing.
    const ResultCode signalled = EventSet(H(record.responseEvent));
    if (rc != RESULT_OK) return rc;
    if (signalled != RESULT_OK) return signalled;
    return dropped ? RESULT_BAD_LENGTH : RESULT_OK;
}

ResultCode ChannelManager::Reply(ChannelHandle handle, const ChannelReplyInfo* replyInfo) {
    ChannelConnection record;
    if (!Get(handle, &record)) return RESULT_PEER_GONE;
    if (!replyInfo) return RESULT_INVALID_ARGUMENT;
    return WriteReply(record, replyInfo);
}

ResultCode ChannelManager::WaitResponseOn(const ChannelConnection& record, uint32_t* status,
                                          uint32_t timeoutMs, void* buffer, uint32_t capacity) {
    if (!status) return RESULT_INVALID_ARGUMENT;
    const uint64_t start = ChannelNowMs();
    for (;;) {
        if (ChannelNowMs() - start > timeoutMs) return RESULT_TIMEOUT;
        ResultCode rc = EventWait(H(record.responseEvent), kWaitResponsePassMs);
        if (rc == RESULT_OK) break;
        if (rc != RESULT_TIMEOUT) return rc;
    }
    ResultCode rc = EventReset(H(record.responseEvent));
    if (rc != RESULT_OK) return rc;
    ChannelHeader header{};
    rc = ReadReply(record, buffer, capacity, &header);
    if (rc != RESULT_OK) return rc;
    *status = header.status;
    return RESULT_OK;
}

ResultCode ChannelManager::WaitResponse(ChannelHandle handle, uint32_t* status, uint32_t timeoutMs,
                                        void* buffer, uint32_t capacity) {
    ChannelConnection record;
    if (!Get(handle, &record)) return RESULT_PEER_GONE;
    return WaitResponseOn(record, status, timeoutMs, buffer, capacity);
}
