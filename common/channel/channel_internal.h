// Private to the channel module and its tests: the registry record, the
// registry's lock, the channel manager, and the request and reply forms of
// the shared-memory service. The registry and the service's byte forms are
// portable; the channel operations exist in the Windows build only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/channel/channel.h"

struct SharedMemoryBlock;
struct ThreadObject;

// What the heartbeat thread reads: complete before the thread runs, freed
// only after ThreadStop has ended it.
struct ChannelHeartbeatStart {
    void* connectedEvent;
    ThreadObject* thread;
};

// One channel open in this process. Copied into and out of the registry.
struct ChannelConnection {
    SharedMemoryBlock* block = nullptr; // its address is the channel handle
    void* communicationMutex = nullptr;
    void* requestEvent = nullptr;
    void* responseEvent = nullptr;
    std::string name;
    uint32_t referenceCount = 0;
    void* connectedEvent = nullptr;
    uint32_t server = 0;                             // 1 when this process created it
    ThreadObject* heartbeat = nullptr;               // servers only
    ChannelHeartbeatStart* heartbeatStart = nullptr; // owned with the heartbeat
};

// The registry's lock, recursive so that registry operations may call each
// other: a critical section (natively a recursive std::mutex).
class ChannelLock {
public:
    ChannelLock();
    ~ChannelLock();
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;
    int Acquire(); // 1 when owned after a wait without limit
    int Release(); // 1 when released
    void Close();  // closes the mutex; Acquire fails from then on

private:
    void* mutex_ = nullptr;
};

class ChannelManager {
public:
    ChannelManager() = default;
    // Stops every heartbeat still running, then frees the entries. The
    // channels' other kernel objects are not closed (they end with the
    // process).
    ~ChannelManager();
    ChannelManager(const ChannelManager&) = delete;
    ChannelManager& operator=(const ChannelManager&) = delete;

    // Registry operations: true only when the operation worked and the lock
    // was released again.
    // Stores record under handle, unless its name is registered under this
    // very handle already.
    bool Insert(ChannelHandle handle, const ChannelConnection& record);
    // Stores record under handle only when its name is registered (under any
    // handle).
    bool Update(ChannelHandle handle, const ChannelConnection& record);
    bool Erase(ChannelHandle handle);
    bool Get(ChannelHandle handle, ChannelConnection* record);
    // The first entry, in ascending handle order, whose name has the same
    // bytes (case counts).
    bool FindByName(const std::string& name, ChannelHandle* handle, ChannelConnection* record);
    // Takes one more reference of a registered entry (false when it is gone).
    bool AddReference(ChannelHandle handle);
    // Records a server's heartbeat in its entry, leaving the rest of the
    // entry (a count another thread's open raised meanwhile) as it is.
    bool SetHeartbeat(ChannelHandle handle, ThreadObject* heartbeat, ChannelHeartbeatStart* start);
    // Drops one reference; *last := the record when that was the last one,
    // which is then erased.
    bool DropReference(ChannelHandle handle, bool* wasLast, ChannelConnection* last);
    size_t Count();

    // Channel operations (Windows).
    ResultCode Open(const ChannelParams* params, uint32_t timeoutMs, ChannelHandle* handle);
    ResultCode Create(const ChannelParams* params, ChannelHandle* handle);
    ResultCode Close(ChannelHandle handle);
    ResultCode IsAlive(ChannelHandle handle, int* alive);
    ResultCode Receive(ChannelHandle handle, void* buffer, uint32_t* length);
    ResultCode Transact(ChannelHandle handle, const void* request, uint32_t length, void* response,
                        uint32_t capacity);
    ResultCode Reply(ChannelHandle handle, const ChannelReplyInfo* replyInfo);
    ResultCode WaitResponse(ChannelHandle handle, uint32_t* status, uint32_t timeoutMs,
                            void* buffer, uint32_t capacity);
    static ResultCode WriteReply(const ChannelConnection& record,
                                 const ChannelReplyInfo* replyInfo);
    static ResultCode WaitResponseOn(const ChannelConnection& record, uint32_t* status,
                                     uint32_t timeoutMs, void* buffer, uint32_t capacity);

private:
    // Releases the lock once, also when an exception leaves the operation.
    class Held {
    public:
        explicit Held(ChannelLock& lock) : lock_(lock), held_(lock.Acquire() == 1) {}
        ~Held() {
            if (held_) lock_.Release();
        }
        bool Owned() const { return held_; }
        bool Release() {
            held_ = false;
            return lock_.Release() == 1;
        }

    private:
        ChannelLock& lock_;
        bool held_;
    };

    std::map<ChannelHandle, ChannelConnection> entries_;
    ChannelLock lock_;
};

// Stops a record's heartbeat and frees its start record (Windows; nothing
// natively), clearing both fields.
void ChannelStopHeartbeat(ChannelConnection* record);

// Writes the caller's header (and a payload) and signals a request, then
// waits up to timeoutMs for the response (Windows).
ResultCode ChannelSendAndWait(const ChannelConnection& record, const ChannelHeader& header,
                              const void* payload, uint32_t payloadLength, uint32_t timeoutMs);

// The manager of this module, null outside the library's start and stop.
ChannelManager* ChannelGetManager();

// Zero-filled parameters of a machine-wide channel (kind 2, global 1, no
// service channel): name, cut to its field, and capacity.
void ChannelMachineWideParams(const char* name, uint32_t capacity, ChannelParams* params);

// Milliseconds of a clock that never goes back.
uint64_t ChannelNowMs();

// ---------------------------------------------------------------------------
// Shared-memory service requests and replies

#define SHM_SERVICE_CHANNEL_CAPACITY_BYTES 8192u

// The request: ServiceRequestHeader (process id, thread id, command) and the
// packed arguments: "in,v,4;in,pz" with total and name for a create,
// "in,v,8" with the cookie for a release. false when packing fails.
bool ShmServiceBuildCreateRequest(uint32_t processId, uint64_t threadId, uint32_t total,
                                  const char* name, std::vector<uint8_t>* request);
bool ShmServiceBuildReleaseRequest(uint32_t processId, uint64_t threadId, uint64_t cookie,
                                   std::vector<uint8_t>* request);

struct ShmServiceReply {
    uint32_t processId = 0;
    uint32_t command = 0;
    uint32_t status = 0;
    uint32_t hasCookie = 0;
    uint64_t cookie = 0;
};

// Reads a reply payload from the client's response buffer of capacity bytes:
// a 32-bit little-endian length L (at most capacity - 4) and L bytes of
// packed elements holding the values process id, command, status (4 bytes
// each) and, for a create, has-cookie (4) and cookie (8). A value longer
// than its variable, a malformed element or an L past the buffer gives
// RESULT_BAD_DATA; so does a create reply whose command is not
// SHM_SERVICE_CREATE. 0 with *reply filled otherwise.
ResultCode ShmServiceParseReply(const uint8_t* buffer, uint32_t capacity, uint32_t command,
                                ShmServiceReply* reply);
