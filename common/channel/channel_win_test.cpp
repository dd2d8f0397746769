// The call channel under Wine: a server in a second process
// (channel_test_peer.exe), a raw client that knows only the names and the
// header layout, servers in this process, the registry's counts, the
// library's start and stop, and the shared-memory service path.
#include "common/channel/channel.h"
#include "common/channel/channel_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/os/kobj.h"
#include "common/os/shm.h"
#include "common/os/sync.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"
#include "tests/support/thread_privilege.h"

namespace {

const char kGlobalShmPrefix[] = "Global\\SHARE_MEMORY_" KOBJ_GUID_TEXT;
const uint32_t kEchoStatus = 0x5151;

std::string UniqueName(const char* what) {
    static int serial = 0;
    return std::string("ChanTest_") + what + "_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++serial);
}

ChannelParams GlobalParams(const std::string& name, uint32_t capacity = 0) {
    ChannelParams params;
    ChannelMachineWideParams(name.c_str(), capacity, &params);
    return params;
}

uint32_t ReferenceCount(ChannelHandle handle) {
    ChannelConnection record;
    return ChannelGetManager()->Get(handle, &record) ? record.referenceCount : 0;
}

// A peer that makes the channel NAME and says when it is ready.
class PeerServer {
public:
    PeerServer(const char* mode, const std::string& name, uint32_t capacity) {
        const std::string ready = name + "_ready";
        int createdNew = 0;
        EventCreateEx(1, ready.c_str(), &createdNew, &ready_);
        peer_.reset(new PeerProcess(L"channel_test_peer.exe", std::string(mode) + " " + name + " " +
                                                                  std::to_string(capacity) + " " +
                                                                  ready));
    }
    PeerServer(const std::string& name) {
        const std::string ready = name + "_ready";
        int createdNew = 0;
        EventCreateEx(1, ready.c_str(), &createdNew, &ready_);
        peer_.reset(new PeerProcess(L"channel_test_peer.exe", "shm-service " + name + " " + ready));
    }
    ~PeerServer() {
        peer_.reset();
        if (ready_) HandleClose(ready_);
    }
    bool Ready() { return peer_->Started() && WaitForPeerEvent(ready_, *peer_); }
    PeerProcess& Process() { return *peer_; }

private:
    HANDLE ready_ = nullptr;
    std::unique_ptr<PeerProcess> peer_;
};

// A peer server of a new channel, and this process's open of it.
struct OpenedPeer {
    std::unique_ptr<PeerServer> server;
    ChannelParams params{};
    ChannelHandle handle = 0;
};

::testing::AssertionResult OpenPeer(const char* what, uint32_t capacity, OpenedPeer* out) {
    const std::string name = UniqueName(what);
    out->server.reset(new PeerServer("server", name, capacity));
    if (!out->server->Ready()) return ::testing::AssertionFailure() << "the peer did not start";
    out->params = GlobalParams(name);
    const ResultCode rc = ChannelOpen(&out->params, 5000, &out->handle);
    if (rc != RESULT_OK) return ::testing::AssertionFailure() << "open: " << rc;
    return ::testing::AssertionSuccess();
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LibInitialize(), RESULT_OK); }
    void TearDown() override { LibUninitialize(); }
};

TEST(ChannelLibrary, NotInitialisedBeforeStartAndAfterStop) {
    ASSERT_EQ(ChannelGetManager(), nullptr) << "nothing has started the library yet";
    const auto expectAll = [](ResultCode expected) {
        ChannelParams params = GlobalParams("AnyName", 16);
        ChannelHandle handle = 0;
        int alive = 0;
        uint32_t length = 0, status = 0;
        uint8_t buffer[4] = {};
        ChannelReplyInfo reply{0, nullptr, 0};
        EXPECT_EQ(ChannelOpen(&params, 10, &handle), expected);
        EXPECT_EQ(ChannelCreate(&params, &handle), expected);
        EXPECT_EQ(ChannelClose(handle), expected);
        EXPECT_EQ(ChannelIsAlive(handle, &alive), expected);
        EXPECT_EQ(ChannelReceive(handle, buffer, &length), expected);
        EXPECT_EQ(ChannelTransact(handle, buffer, 4, nullptr, 0), expected);
        EXPECT_EQ(ChannelReply(handle, &reply), expected);
        EXPECT_EQ(ChannelWaitResponse(handle, &status, 10, nullptr, 0), expected);
    };
    expectAll(RESULT_NOT_INITIALIZED);
    ASSERT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_NE(ChannelGetManager(), nullptr);
    LibUninitialize();
    expectAll(RESULT_NOT_INITIALIZED);
}

TEST_F(ChannelTest, OpenRefusalsRegisterNothing) {
    ChannelParams params = GlobalParams(UniqueName("nobody"));
    ChannelHandle handle = 0;
    EXPECT_EQ(ChannelOpen(&params, 100, &handle), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    ChannelParams empty = GlobalParams("");
    EXPECT_EQ(ChannelOpen(&empty, 100, &handle), RESULT_BAD_DATA);
    EXPECT_EQ(ChannelCreate(&empty, &handle), RESULT_BAD_DATA);
    ChannelParams unterminated = GlobalParams("x");
    std::memset(unterminated.name, 'x', sizeof(unterminated.name));
    EXPECT_EQ(ChannelOpen(&unterminated, 100, &handle), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ChannelOpen(nullptr, 100, &handle), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ChannelOpen(&params, 100, nullptr), RESULT_INVALID_ARGUMENT);
    ChannelParams huge = GlobalParams(UniqueName("huge"), 0xFFFFFF01u);
    EXPECT_EQ(ChannelCreate(&huge, &handle), RESULT_INVALID_ARGUMENT) << "capacity + 256 wraps";
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(ChannelGetManager()->Count(), 0u);
}

TEST_F(ChannelTest, ServerWithoutHeartbeatTimesOut) {
    const std::string name = UniqueName("mute");
    PeerServer server("no-heartbeat", name, 64);
    ASSERT_TRUE(server.Ready());
    ChannelParams params = GlobalParams(name);
    ChannelHandle handle = 0;
    const uint64_t start = ChannelNowMs();
    EXPECT_EQ(ChannelOpen(&params, 300, &handle), RESULT_TIMEOUT);
    EXPECT_GE(ChannelNowMs() - start, 290u);
    EXPECT_EQ(ChannelGetManager()->Count(), 0u) << "its objects are closed again";
}

TEST_F(ChannelTest, EchoAcrossProcessesAtAndPastTheCapacity) {
    const uint32_t capacity = 1024;
    OpenedPeer peer;
    ASSERT_TRUE(OpenPeer("echo", capacity, &peer));
    const ChannelHandle handle = peer.handle;

    const struct {
        uint32_t length;
        uint32_t responseCapacity;
        ResultCode expected;
    } cases[] = {
        {0, 16, RESULT_OK},
        {1, 16, RESULT_OK},
        {64, 64, RESULT_OK},
        {capacity, capacity, RESULT_OK},                 // a full payload area
        {capacity + 1, 2 * capacity, RESULT_BAD_LENGTH}, // does not fit the block
        {0xFFFFFFFFu, 16, RESULT_BAD_LENGTH},            // length + 256 would wrap
        {64, 63, RESULT_BUFFER_TOO_SMALL},               // the reply is dropped
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> request(c.length == 0xFFFFFFFFu ? 1 : c.length + 1);
        for (size_t i = 0; i < request.size(); ++i)
            request[i] = static_cast<uint8_t>(i * 7 + c.length);
        // One byte more than the channel is told, to see that it stays.
        std::vector<uint8_t> response(c.responseCapacity + 1, kSentinel);
        EXPECT_EQ(
            ChannelTransact(handle, request.data(), c.length, response.data(), c.responseCapacity),
            c.expected)
            << c.length;
        if (c.expected == RESULT_OK) {
            EXPECT_EQ(0, std::memcmp(response.data(), request.data(), c.length)) << c.length;
            EXPECT_EQ(response[c.length], kSentinel) << "nothing written past the reply";
        } else if (c.expected == RESULT_BUFFER_TOO_SMALL) {
            EXPECT_EQ(response, std::vector<uint8_t>(c.responseCapacity + 1, kSentinel));
        }
    }
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(ChannelTransact(handle, ping, 4, nullptr, 0), RESULT_OK) << "no response buffer";
    EXPECT_EQ(ChannelTransact(handle, nullptr, 0, nullptr, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ChannelTransact(handle, nullptr, 4, nullptr, 0), RESULT_INVALID_ARGUMENT);

    // A reply without payload leaves the buffer alone.
    std::vector<uint8_t> response(16, kSentinel);
    EXPECT_EQ(ChannelTransact(handle, "nothing", 7, response.data(), 16), RESULT_OK);
    EXPECT_EQ(response, std::vector<uint8_t>(16, kSentinel));
    // A reply too large for the block arrives without its payload; the
    // server was told.
    EXPECT_EQ(ChannelTransact(handle, "big", 3, response.data(), 16), RESULT_OK);
    EXPECT_EQ(response, std::vector<uint8_t>(16, kSentinel));
    ResultCode serverSaw = 0;
    EXPECT_EQ(ChannelTransact(handle, "last", 4, &serverSaw, sizeof(serverSaw)), RESULT_OK);
    EXPECT_EQ(serverSaw, RESULT_BAD_LENGTH);

    int alive = 0;
    EXPECT_EQ(ChannelIsAlive(handle, &alive), RESULT_OK);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(ChannelClose(handle), RESULT_OK);
}

TEST_F(ChannelTest, ServerDeathIsFoundWithinASecond) {
    OpenedPeer peer;
    ASSERT_TRUE(OpenPeer("death", 64, &peer));
    const ChannelHandle handle = peer.handle;
    const uint64_t start = ChannelNowMs();
    EXPECT_EQ(ChannelTransact(handle, "die", 3, nullptr, 0), RESULT_PEER_GONE);
    const uint64_t took = ChannelNowMs() - start;
    EXPECT_LT(took, 1700u) << "a 500 ms liveness test after the first wait";
    int alive = 1;
    EXPECT_EQ(ChannelIsAlive(handle, &alive), RESULT_TIMEOUT);
    EXPECT_EQ(alive, 0);
    // Opening again times out but leaves the open channel as it was.
    ChannelHandle again = 0;
    EXPECT_EQ(ChannelOpen(&peer.params, 100, &again), RESULT_TIMEOUT);
    EXPECT_EQ(ReferenceCount(handle), 1u) << "still registered, its count unchanged";
    EXPECT_EQ(ChannelClose(handle), RESULT_OK) << "and its holder can still close it";
    EXPECT_EQ(ChannelClose(handle), RESULT_PEER_GONE);
}

TEST_F(ChannelTest, ReferenceCountsAcrossOpensAndCloses) {
    OpenedPeer peer;
    ASSERT_TRUE(OpenPeer("counts", 64, &peer));
    const ChannelHandle first = peer.handle;
    ChannelParams& params = peer.params;
    ChannelHandle second = 0, created = 0;
    ASSERT_EQ(ChannelOpen(&params, 5000, &second), RESULT_OK);
    EXPECT_EQ(first, second) << "one set of objects";
    EXPECT_EQ(ReferenceCount(first), 2u);
    EXPECT_EQ(ChannelCreate(&params, &created), RESULT_OK);
    EXPECT_EQ(created, first) << "a registered name is handed back";
    EXPECT_EQ(ReferenceCount(first), 2u) << "and not counted";

    EXPECT_EQ(ChannelClose(first), RESULT_OK);
    EXPECT_EQ(ReferenceCount(first), 1u);
    EXPECT_EQ(ChannelTransact(first, "ping", 4, nullptr, 0), RESULT_OK) << "objects kept";
    EXPECT_EQ(ChannelClose(first), RESULT_OK);
    EXPECT_EQ(ChannelGetManager()->Count(), 0u);
    EXPECT_EQ(ChannelClose(first), RESULT_PEER_GONE);
    EXPECT_EQ(ChannelTransact(first, "ping", 4, nullptr, 0), RESULT_PEER_GONE);
}

TEST_F(ChannelTest, RawClientSeesTheHeaderLayout) {
    const std::string name = UniqueName("raw");
    ChannelParams params = GlobalParams(name, 64);
    ChannelHandle server = 0;
    ASSERT_EQ(ChannelCreate(&params, &server), RESULT_OK);
    PeerProcess client(L"channel_test_peer.exe", "raw-client " + name);
    ASSERT_TRUE(client.Started());

    uint8_t request[64];
    uint32_t length = 0;
    ResultCode rc = RESULT_TIMEOUT;
    for (int i = 0; i < 500 && rc == RESULT_TIMEOUT; ++i) {
        length = sizeof(request);
        rc = ChannelReceive(server, request, &length);
    }
    ASSERT_EQ(rc, RESULT_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(request), length), "raw ping");

    // The request header as the client wrote it.
    SharedMemoryBlock* block = reinterpret_cast<SharedMemoryBlock*>(server);
    uint8_t bytes[CHANNEL_HEADER_SIZE];
    ASSERT_EQ(ShmRead(block, 0, bytes, sizeof(bytes)), RESULT_OK);
    ChannelHeader header{};
    ASSERT_TRUE(ChannelHeaderDecode(bytes, sizeof(bytes), &header));
    EXPECT_EQ(header.requestMarker, CHANNEL_REQUEST_MARKER);
    EXPECT_EQ(header.payloadOffset, CHANNEL_HEADER_SIZE);

    ChannelReplyInfo reply{0x600D, "raw pong", 8};
    ASSERT_EQ(ChannelReply(server, &reply), RESULT_OK);
    EXPECT_EQ(client.ExitCode(), 0u) << "the step of the raw client that failed";
    EXPECT_EQ(ChannelClose(server), RESULT_OK);
}

// A client thread of this process against a server of this process.
struct Exchange {
    ChannelHandle handle;
    std::vector<uint8_t> request;
    std::vector<uint8_t> response;
    ResultCode result;
};

DWORD WINAPI TransactThread(void* argument) {
    Exchange* e = static_cast<Exchange*>(argument);
    e->result =
        ChannelTransact(e->handle, e->request.data(), static_cast<uint32_t>(e->request.size()),
                        e->response.data(), static_cast<uint32_t>(e->response.size()));
    return 0;
}

TEST_F(ChannelTest, ServerInThisProcess) {
    const std::string name = UniqueName("local");
    ChannelParams params = GlobalParams(name, 32);
    ChannelHandle server = 0, again = 0;
    ASSERT_EQ(ChannelCreate(&params, &server), RESULT_OK);
    ASSERT_EQ(ChannelCreate(&params, &again), RESULT_OK);
    EXPECT_EQ(again, server);
    int alive = 0;
    EXPECT_EQ(ChannelIsAlive(server, &alive), RESULT_OK) << "its own heartbeat";
    EXPECT_EQ(alive, 1);

    uint32_t length = 8;
    uint8_t buffer[8];
    EXPECT_EQ(ChannelReceive(server, buffer, &length), RESULT_TIMEOUT) << "no request waits";

    // A request larger than the server's buffer is consumed.
    Exchange e{server, std::vector<uint8_t>(12, 0x42), std::vector<uint8_t>(32, kSentinel), 1};
    HANDLE thread = CreateThread(nullptr, 0, TransactThread, &e, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ResultCode rc = RESULT_TIMEOUT;
    while (rc == RESULT_TIMEOUT) {
        length = sizeof(buffer);
        rc = ChannelReceive(server, buffer, &length);
    }
    EXPECT_EQ(rc, RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, sizeof(buffer)) << "unchanged";
    // A reply too large for the block still wakes the client.
    std::vector<uint8_t> large(33, 0x77);
    ChannelReplyInfo reply{9, large.data(), static_cast<uint32_t>(large.size())};
    EXPECT_EQ(ChannelReply(server, &reply), RESULT_BAD_LENGTH);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(e.result, RESULT_OK);
    EXPECT_EQ(e.response, std::vector<uint8_t>(32, kSentinel)) << "no payload went out";

    // The status travels in the header, read by WaitResponse.
    ChannelReplyInfo small{0x1234, "ok", 2};
    ASSERT_EQ(ChannelReply(server, &small), RESULT_OK);
    uint32_t status = 0;
    char text[2] = {};
    EXPECT_EQ(ChannelWaitResponse(server, &status, 1000, text, 2), RESULT_OK);
    EXPECT_EQ(status, 0x1234u);
    EXPECT_EQ(std::string(text, 2), "ok");
    const uint64_t start = ChannelNowMs();
    EXPECT_EQ(ChannelWaitResponse(server, &status, 100, nullptr, 0), RESULT_TIMEOUT);
    EXPECT_GE(ChannelNowMs() - start, 100u);
    EXPECT_EQ(ChannelReply(server, nullptr), RESULT_INVALID_ARGUMENT);

    EXPECT_EQ(ChannelClose(server), RESULT_OK);
    EXPECT_EQ(ChannelGetManager()->Count(), 0u);
}

// Whether anything still sets the event within the wait.
bool StillSet(HANDLE event, uint32_t milliseconds) {
    ResetEvent(event);
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

TEST(ChannelLibrary, HeartbeatsEndWithTheirChannelAndWithTheLibrary) {
    for (bool closeFirst : {true, false}) {
        ASSERT_EQ(LibInitialize(), RESULT_OK);
        const std::string name = UniqueName("beat");
        ChannelParams params = GlobalParams(name, 16);
        ChannelHandle server = 0;
        ASSERT_EQ(ChannelCreate(&params, &server), RESULT_OK);
        HANDLE connected = nullptr;
        ASSERT_EQ(EventOpenEx(1, (name + CHANNEL_SUFFIX_CONNECTED).c_str(), &connected), RESULT_OK);
        EXPECT_TRUE(StillSet(connected, 200));
        if (closeFirst) {
            EXPECT_EQ(ChannelClose(server), RESULT_OK);
        }
        LibUninitialize(); // with the server still open in the second pass
        EXPECT_FALSE(StillSet(connected, 100)) << "no heartbeat outlives its manager";
        HandleClose(connected);
    }
}

TEST_F(ChannelTest, WithoutThePrivilegeTheServiceMakesTheBlock) {
    const std::string service = UniqueName("shmsvc");
    PeerServer peer(service);
    ASSERT_TRUE(peer.Ready());
    const std::string name = UniqueName("bysvc");
    {
        ThreadPrivilegeDisabled disabled("SeCreateGlobalPrivilege");
        ASSERT_TRUE(disabled.Done());
        ASSERT_EQ(SysHasCreateGlobalPrivilege(), 0);
        SharedMemoryBlock* block = nullptr;
        ASSERT_EQ(ShmOpenOrCreateEx(service.c_str(), 1, name.c_str(), 100, &block), RESULT_OK);
        EXPECT_NE(block->serviceCookie, 0u) << "the service's cookie";
        EXPECT_EQ(std::string(block->serviceChannel), service);
        uint32_t size = 0;
        ShmGetSize(block, &size);
        EXPECT_EQ(size, 100u);
        ASSERT_EQ(ShmWrite(block, 96, "tail", 4), RESULT_OK);
        HANDLE raw = OpenFileMappingA(FILE_MAP_READ, FALSE, (kGlobalShmPrefix + name).c_str());
        EXPECT_NE(raw, nullptr) << "under the machine-wide name";
        if (raw) CloseHandle(raw);
        ASSERT_EQ(ShmClose(block), RESULT_OK);
    }
    // The service closed its mapping when the cookie came back.
    HANDLE gone = OpenFileMappingA(FILE_MAP_READ, FALSE, (kGlobalShmPrefix + name).c_str());
    EXPECT_EQ(gone, nullptr);
    if (gone) CloseHandle(gone);
    EXPECT_EQ(ChannelGetManager()->Count(), 0u) << "the service channel is closed after each call";
}

TEST_F(ChannelTest, ServiceNobodyServesFailsAfterTenTries) {
    uint64_t cookie = 0x5A;
    const uint64_t start = ChannelNowMs();
    EXPECT_EQ(ShmServiceCreate(UniqueName("nosvc").c_str(), 64, "x", &cookie),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    const uint64_t took = ChannelNowMs() - start;
    EXPECT_GE(took, 4900u) << "ten pauses of 500 ms";
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(cookie, 0x5Au);
    EXPECT_EQ(ShmServiceRelease(UniqueName("nosvc").c_str(), 1),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND))
        << "one try";
    EXPECT_EQ(ShmServiceCreate("svc", 64, nullptr, &cookie), RESULT_INVALID_ARGUMENT);
}

} // namespace
