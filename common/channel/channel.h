// The shared-memory call channel: a request/response channel between the
// processes of one machine, and the client of the shared-memory service that
// creates machine-wide blocks for processes without the create-global
// privilege.
//
// A channel named N is the shared-memory block N (common/os/shm.h) holding a
// 256-byte ChannelHeader and a payload area, the communication mutex
// N + "_Mutex_Communication" (one client at a time), and three manual-reset
// events: N + "_Event_Request" (client to server), N + "_Event_Response"
// (server to client) and N + "_Event_Connected", which the server's heartbeat
// thread sets every 10 ms while the channel is open there.
//
// A channel manager per module, made by the library start and destroyed by
// its stop, keeps the registry of this process's open channels with a
// reference count each. The flat functions answer RESULT_NOT_INITIALIZED
// outside that span and RESULT_EXCEPTION when any exception leaves the
// manager. A channel handle is the address of the channel's
// SharedMemoryBlock. Unregistered handles give RESULT_PEER_GONE.
//
// The declarations are portable (the header layout is checked natively); the
// functions exist in the Windows build only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/base/result.h"

#define CHANNEL_KIND_SERVICE 2u // global flag and service channel apply
#define CHANNEL_NAME_CAPACITY 260
#define CHANNEL_HEADER_SIZE 256u
#define CHANNEL_OPEN_RESERVED_SIZE 264

#define CHANNEL_SUFFIX_MUTEX "_Mutex_Communication"
#define CHANNEL_SUFFIX_REQUEST "_Event_Request"
#define CHANNEL_SUFFIX_RESPONSE "_Event_Response"
#define CHANNEL_SUFFIX_CONNECTED "_Event_Connected"

// The caller's parameters for open and create. Zero-fill before use.
struct ChannelParams {
    uint32_t kind;                                // CHANNEL_KIND_SERVICE or other
    uint8_t reserved[CHANNEL_OPEN_RESERVED_SIZE]; // not read by the channel
    char name[CHANNEL_NAME_CAPACITY];             // NUL-terminated, not empty
    uint32_t capacity;                            // payload bytes (create only)
    uint32_t global;                              // with kind 2: machine-wide objects
    char serviceChannel[CHANNEL_NAME_CAPACITY];   // with kind 2, create only
};

// The 256-byte header at the start of the channel block's data area,
// 32-bit little-endian words. Requests: type 0, status 0, marker 2, length,
// offset 256. Responses: type 1, the server's status, marker 0, and length
// and offset 256, or both 0 when no payload was written.
enum : uint32_t {
    CHANNEL_TYPE_REQUEST = 0,
    CHANNEL_TYPE_RESPONSE = 1,
    CHANNEL_REQUEST_MARKER = 2,
};
struct ChannelHeader {
    uint32_t type;
    uint32_t status;
    uint32_t requestMarker;
    uint32_t reserved;
    uint32_t payloadLength;
    uint32_t payloadOffset; // from the start of the data area
    uint8_t rest[232];      // zero
};
static_assert(sizeof(ChannelHeader) == CHANNEL_HEADER_SIZE, "the header is 256 bytes");
static_assert(offsetof(ChannelHeader, payloadLength) == 16 &&
                  offsetof(ChannelHeader, payloadOffset) == 20,
              "header field offsets");

// The header's bytes as a peer sees them, and back. Decoding reads exactly
// 256 bytes (false for a shorter input).
void ChannelHeaderEncode(const ChannelHeader& header, uint8_t out[CHANNEL_HEADER_SIZE]);
bool ChannelHeaderDecode(const uint8_t* bytes, size_t size, ChannelHeader* header);

// The server's reply: its status and an optional payload.
struct ChannelReplyInfo {
    uint32_t status;
    const void* payload;
    uint32_t length;
};

typedef uintptr_t ChannelHandle;

// Client open: registers the channel (or counts a registered one) once the
// server's next heartbeat comes within timeoutMs. 0 with *handle; the system
// error of opening the block when no server made it; RESULT_TIMEOUT when no
// heartbeat came (a new channel's objects are then closed, a registered one
// keeps its entry and count); RESULT_INVALID_ARGUMENT for null arguments or a
// name without its NUL; RESULT_BAD_DATA for an empty name.
ResultCode ChannelOpen(const ChannelParams* params, uint32_t timeoutMs, ChannelHandle* handle);
// Server create: makes or opens the block (capacity + 256 data bytes) and the
// objects, registers them and starts the heartbeat. A name this process has
// registered gives its handle, uncounted. RESULT_INVALID_ARGUMENT also for a
// capacity whose block size does not fit in 32 bits.
ResultCode ChannelCreate(const ChannelParams* params, ChannelHandle* handle);
// Lowers the count; the last close stops the heartbeat and closes the objects.
ResultCode ChannelClose(ChannelHandle handle);
// *alive := 1 when a heartbeat comes within 500 ms, else 0. The wait's
// result (0, RESULT_TIMEOUT or a system error).
ResultCode ChannelIsAlive(ChannelHandle handle, int* alive);
// Server: takes a request waiting within 20 ms. *length is the buffer's size
// on the way in and the request's length on success. RESULT_TIMEOUT when none
// waits; RESULT_BUFFER_TOO_SMALL (the request is consumed, *length unchanged).
ResultCode ChannelReceive(ChannelHandle handle, void* buffer, uint32_t* length);
// Client: writes the request, signals the server and waits for the response
// while the server's heartbeat goes on; copies the reply payload into
// response when one is given. RESULT_INVALID_ARGUMENT for a null request;
// RESULT_BAD_LENGTH when length + 256 exceeds the block;
// RESULT_PEER_GONE when the heartbeat stops; RESULT_BUFFER_TOO_SMALL when
// the reply does not fit (dropped). The reply's status word is not returned.
ResultCode ChannelTransact(ChannelHandle handle, const void* request, uint32_t length,
                           void* response, uint32_t responseCapacity);
// Server: writes the reply header (and payload) and signals the client.
// A payload too large for the block goes out without it (the client is still
// signalled) and the result is RESULT_BAD_LENGTH; otherwise the result of
// signalling.
ResultCode ChannelReply(ChannelHandle handle, const ChannelReplyInfo* replyInfo);
// Waits up to timeoutMs for a response, then reads its status and payload.
ResultCode ChannelWaitResponse(ChannelHandle handle, uint32_t* status, uint32_t timeoutMs,
                               void* buffer, uint32_t capacity);

// Takes five arguments and does nothing: 0.
ResultCode ChannelNoop(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// ---------------------------------------------------------------------------
// Shared-memory service client (used by ShmOpenOrCreateEx and ShmClose)

// Asks the service on the machine-wide channel serviceChannel to create the
// machine-wide block name of total bytes (data size + 4). Opens the channel
// up to ten times (1000 ms each, 500 ms pause after every failure). Returns
// the service's status, the channel's failure, or RESULT_BAD_DATA for a reply
// that cannot be read or that answers another command; *cookie is written only
// on success. RESULT_INVALID_ARGUMENT for a null name or cookie.
ResultCode ShmServiceCreate(const char* serviceChannel, uint32_t total, const char* name,
                            uint64_t* cookie);
// Returns a block by its cookie (one open try). The service's status, the
// channel's failure, or RESULT_BAD_DATA.
ResultCode ShmServiceRelease(const char* serviceChannel, uint64_t cookie);
