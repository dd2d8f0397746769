// The second process of the channel tests. Every name is machine-wide (kind 2,
// global 1); READY is a machine-wide event the test made, set once the peer
// is ready.
//   channel_test_peer server NAME CAPACITY READY
//       serves NAME: echoes each request with status 0x5151. Requests "big"
//       (a reply larger than the block), "nothing" (a reply without payload),
//       "last" (the result of the previous reply, 4 bytes) and "die" (ends at
//       once, without a reply) do what they say.
//   channel_test_peer no-heartbeat NAME CAPACITY READY
//       makes the channel's objects without ever starting its heartbeat
//   channel_test_peer raw-client NAME
//       a client written with plain system calls from the names and the
//       header layout: sends "raw ping", expects "raw pong" with status
//       0x600D; exit code 0, or the number of the step that failed
//   channel_test_peer shm-service NAME READY
//       a test double of the shared-memory service on channel NAME: creates
//       the machine-wide mapping of each create request and holds it until
//       its cookie comes back
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/channel/channel.h"
#include "common/channel/channel_internal.h"
#include "common/channel/marshal.h"
#include "common/os/kobj.h"
#include "common/os/shm.h"
#include "common/os/sync.h"

namespace {

const DWORD kUsage = 0xE0DEAD01;
const DWORD kPeerLifeMs = 120000;
const uint32_t kEchoStatus = 0x5151;

ChannelParams GlobalParams(const char* name, uint32_t capacity) {
    ChannelParams params;
    ChannelMachineWideParams(name, capacity, &params);
    return params;
}

DWORD SetReady(const char* ready) {
    HANDLE event = nullptr;
    ResultCode rc = EventOpenEx(1, ready, &event);
    if (rc != RESULT_OK) return rc;
    rc = EventSet(event);
    HandleClose(event);
    return rc;
}

DWORD Serve(const char* name, uint32_t capacity, const char* ready) {
    ChannelParams params = GlobalParams(name, capacity);
    ChannelHandle channel = 0;
    ResultCode rc = ChannelCreate(&params, &channel);
    if (rc != RESULT_OK) return rc;
    if ((rc = SetReady(ready)) != RESULT_OK) return rc;
    std::vector<uint8_t> request(capacity);
    const std::vector<uint8_t> big(capacity + 1, 0xB1);
    ResultCode lastReply = RESULT_OK;
    const uint64_t end = GetTickCount64() + kPeerLifeMs;
    while (GetTickCount64() < end) {
        uint32_t length = capacity;
        rc = ChannelReceive(channel, request.data(), &length);
        if (rc == RESULT_TIMEOUT) continue;
        if (rc != RESULT_OK) return rc;
        const std::string text(request.begin(), request.begin() + length);
        if (text == "die") ExitProcess(0);
        ChannelReplyInfo reply{kEchoStatus, request.data(), length};
        if (text == "big") {
            reply.payload = big.data();
            reply.length = static_cast<uint32_t>(big.size());
        } else if (text == "nothing") {
            reply.payload = nullptr;
            reply.length = 0;
        } else if (text == "last") {
            reply.payload = &lastReply;
            reply.length = sizeof(lastReply);
        }
        lastReply = ChannelReply(channel, &reply);
    }
    ChannelClose(channel);
    return 0;
}

DWORD ServeWithoutHeartbeat(const char* name, uint32_t capacity, const char* ready) {
    SharedMemoryBlock* block = nullptr;
    ResultCode rc = ShmOpenOrCreateEx(nullptr, 1, name, capacity + CHANNEL_HEADER_SIZE, &block);
    if (rc != RESULT_OK) return rc;
    std::vector<HANDLE> handles;
    int createdNew = 0;
    HANDLE h = nullptr;
    if ((rc = MutexCreateEx(1, (std::string(name) + CHANNEL_SUFFIX_MUTEX).c_str(), &createdNew,
                            &h)) != RESULT_OK) {
        return rc;
    }
    for (const char* suffix :
         {CHANNEL_SUFFIX_REQUEST, CHANNEL_SUFFIX_RESPONSE, CHANNEL_SUFFIX_CONNECTED}) {
        if ((rc = EventCreateEx(1, (std::string(name) + suffix).c_str(), &createdNew, &h)) !=
            RESULT_OK) {
            return rc;
        }
    }
    if ((rc = SetReady(ready)) != RESULT_OK) return rc;
    Sleep(kPeerLifeMs);
    return 0;
}

// --- the raw client: only the system's calls, the names and the layout.

void PutWord(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
uint32_t Word(const uint8_t* at) {
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}

DWORD RawClient(const char* name) {
    const std::string n = name;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE,
                                      ("Global\\SHARE_MEMORY_" KOBJ_GUID_TEXT + n).c_str());
    if (!mapping) return 1;
    uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return 2;
    HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\MutexShareMemoryMutext_" + n).c_str());
    HANDLE talk =
        OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\Mutex" + n + "_Mutex_Communication").c_str());
    const DWORD eventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
    HANDLE request =
        OpenEventA(eventAccess, FALSE, ("Global\\Event" + n + "_Event_Request").c_str());
    HANDLE response =
        OpenEventA(eventAccess, FALSE, ("Global\\Event" + n + "_Event_Response").c_str());
    HANDLE connected =
        OpenEventA(eventAccess, FALSE, ("Global\\Event" + n + "_Event_Connected").c_str());
    if (!guard || !talk || !request || !response || !connected) return 3;
    if (WaitForSingleObject(connected, 5000) != WAIT_OBJECT_0) return 4; // the heartbeat
    if (Word(view) < 4 + 256 + 8) return 5;

    WaitForSingleObject(talk, INFINITE);
    WaitForSingleObject(guard, INFINITE);
    uint8_t* data = view + 4;
    std::memset(data, 0, 256);
    PutWord(data + 0, 0);    // type: request
    PutWord(data + 8, 2);    // request marker
    PutWord(data + 16, 8);   // payload length
    PutWord(data + 20, 256); // payload offset
    std::memcpy(data + 256, "raw ping", 8);
    ReleaseMutex(guard);
    ResetEvent(response);
    SetEvent(request);
    if (WaitForSingleObject(response, 10000) != WAIT_OBJECT_0) return 6;
    WaitForSingleObject(guard, INFINITE);
    const uint32_t type = Word(data), status = Word(data + 4), marker = Word(data + 8);
    const uint32_t length = Word(data + 16), offset = Word(data + 20);
    const bool payload = length == 8 && offset == 256 && !std::memcmp(data + 256, "raw pong", 8);
    ReleaseMutex(guard);
    ReleaseMutex(talk);
    if (type != 1 || marker != 0) return 7;
    if (status != 0x600D) return 8;
    if (!payload) return 9;
    return 0;
}

// --- the shared-memory service's test double

std::vector<uint8_t> ReplyPayload(CallMarshaller& m) {
    uint32_t packed = 0;
    m.GetPacked(nullptr, &packed);
    std::vector<uint8_t> payload(4 + packed);
    PutWord(payload.data(), packed);
    m.GetPacked(payload.data() + 4, &packed);
    return payload;
}

DWORD ShmService(const char* name, const char* ready) {
    ChannelParams params = GlobalParams(name, 8192);
    ChannelHandle channel = 0;
    ResultCode rc = ChannelCreate(&params, &channel);
    if (rc != RESULT_OK) return rc;
    if ((rc = SetReady(ready)) != RESULT_OK) return rc;
    std::map<uint64_t, HANDLE> blocks;
    uint64_t nextCookie = 0x1000000001ull;
    std::vector<uint8_t> request(8192);
    const uint64_t end = GetTickCount64() + kPeerLifeMs;
    while (GetTickCount64() < end) {
        uint32_t length = static_cast<uint32_t>(request.size());
        rc = ChannelReceive(channel, request.data(), &length);
        if (rc == RESULT_TIMEOUT) continue;
        if (rc != RESULT_OK) return rc;
        ByteReader reader(request.data(), length);
        uint32_t pid = 0, command = 0;
        uint64_t thread = 0;
        if (!reader.ReadU32Le(&pid) || !reader.ReadU64Le(&thread) || !reader.ReadU32Le(&command)) {
            continue;
        }
        CallMarshaller in;
        if (!in.LoadReply(reader.Data(), static_cast<uint32_t>(reader.Remaining()))) continue;
        uint32_t status = RESULT_OK, hasCookie = 0;
        uint64_t cookie = 0;
        if (command == SHM_SERVICE_CREATE) {
            uint32_t total = 0;
            const char* blockName = nullptr;
            if (!in.Unpack(2, &total, &blockName)) continue;
            char mappingName[KOBJ_SHM_NAME_CAPACITY];
            KobjMakeShmName(1, blockName, mappingName, sizeof(mappingName));
            HANDLE mapping = ShmCreateMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              total, mappingName);
            if (mapping) {
                cookie = nextCookie++;
                hasCookie = 1;
                blocks[cookie] = mapping;
            } else {
                status = GetLastError();
            }
        } else if (command == SHM_SERVICE_RELEASE) {
            if (!in.Unpack(1, &cookie)) continue;
            auto it = blocks.find(cookie);
            if (it == blocks.end()) {
                status = RESULT_NOT_FOUND;
            } else {
                CloseHandle(it->second);
                blocks.erase(it);
            }
        }
        CallMarshaller out;
        if (command == SHM_SERVICE_CREATE) {
            out.Pack("in,v,4;in,v,4;in,v,4;in,v,4;in,v,8", &pid, &command, &status, &hasCookie,
                     &cookie);
        } else {
            out.Pack("in,v,4;in,v,4;in,v,4", &pid, &command, &status);
        }
        const std::vector<uint8_t> payload = ReplyPayload(out);
        ChannelReplyInfo reply{RESULT_OK, payload.data(), static_cast<uint32_t>(payload.size())};
        ChannelReply(channel, &reply);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return static_cast<int>(kUsage);
    if (LibInitialize() != RESULT_OK) return static_cast<int>(kUsage + 1);
    const char* mode = argv[1];
    DWORD code = kUsage;
    if (!std::strcmp(mode, "server") && argc == 5) {
        code = Serve(argv[2], static_cast<uint32_t>(std::atoi(argv[3])), argv[4]);
    } else if (!std::strcmp(mode, "no-heartbeat") && argc == 5) {
        code = ServeWithoutHeartbeat(argv[2], static_cast<uint32_t>(std::atoi(argv[3])), argv[4]);
    } else if (!std::strcmp(mode, "raw-client") && argc == 3) {
        code = RawClient(argv[2]);
    } else if (!std::strcmp(mode, "shm-service") && argc == 4) {
        code = ShmService(argv[2], argv[3]);
    }
    ExitProcess(code);
}
