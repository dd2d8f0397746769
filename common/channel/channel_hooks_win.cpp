// The module's channel manager, made by the library start and destroyed by
// its stop, and the flat functions over it.
#include <atomic>
#include <new>

#include "common/channel/channel_hooks.h"
#include "common/channel/channel_internal.h"

namespace {

std::atomic<ChannelManager*> g_manager{nullptr};

// Every flat function: no manager, no channel; nothing thrown leaves here.
template <typename Operation> ResultCode WithManager(Operation operation) {
    ChannelManager* manager = g_manager.load();
    if (!manager) return RESULT_NOT_INITIALIZED;
    try {
        return operation(*manager);
    } catch (...) {
        return RESULT_EXCEPTION;
    }
}

} // namespace

ResultCode ChannelManagerCreate() {
    if (g_manager.load()) return RESULT_OK;
    ChannelManager* manager = nullptr;
    try {
        manager = new (std::nothrow) ChannelManager();
    } catch (...) {
        manager = nullptr;
    }
    if (!manager) return RESULT_OUT_OF_MEMORY;
    g_manager.store(manager);
    return RESULT_OK;
}

void ChannelManagerDestroy() {
    ChannelManager* manager = g_manager.exchange(nullptr);
    try {
        delete manager;
    } catch (...) {
    }
}

ChannelManager* ChannelGetManager() { return g_manager.load(); }

ResultCode ChannelOpen(const ChannelParams* params, uint32_t timeoutMs, ChannelHandle* handle) {
    return WithManager([&](ChannelManager& m) { return m.Open(params, timeoutMs, handle); });
}

ResultCode ChannelCreate(const ChannelParams* params, ChannelHandle* handle) {
    return WithManager([&](ChannelManager& m) { return m.Create(params, handle); });
}

ResultCode ChannelClose(ChannelHandle handle) {
    return WithManager([&](ChannelManager& m) { return m.Close(handle); });
}

ResultCode ChannelIsAlive(ChannelHandle handle, int* alive) {
    return WithManager([&](ChannelManager& m) { return m.IsAlive(handle, alive); });
}

ResultCode ChannelReceive(ChannelHandle handle, void* buffer, uint32_t* length) {
    return WithManager([&](ChannelManager& m) { return m.Receive(handle, buffer, length); });
}

ResultCode ChannelTransact(ChannelHandle handle, const void* request, uint32_t length,
                           void* response, uint32_t responseCapacity) {
    return WithManager([&](ChannelManager& m) {
        return m.Transact(handle, request, length, response, responseCapacity);
    });
}

ResultCode ChannelReply(ChannelHandle handle, const ChannelReplyInfo* replyInfo) {
    return WithManager([&](ChannelManager& m) { return m.Reply(handle, replyInfo); });
}

ResultCode ChannelWaitResponse(ChannelHandle handle, uint32_t* status, uint32_t timeoutMs,
                               void* buffer, uint32_t capacity) {
    return WithManager([&](ChannelManager& m) {
        return m.WaitResponse(handle, status, timeoutMs, buffer, capacity);
    });
}

ResultCode ChannelNoop(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return RESULT_OK; }
