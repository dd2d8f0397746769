// The shared-memory service's request bytes and the client's reading of its
// replies, including replies a hostile service could send.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/channel/channel_internal.h"
#include "common/channel/marshal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A reply as the service writes it: the packed length, then the elements.
Bytes ReplyOf(const Bytes& packed, uint32_t capacity = SHM_SERVICE_CHANNEL_CAPACITY_BYTES) {
    Bytes buffer(capacity, 0);
    const uint32_t n = static_cast<uint32_t>(packed.size());
    for (int i = 0; i < 4; ++i)
        buffer[i] = static_cast<uint8_t>(n >> (8 * i));
    std::memcpy(buffer.data() + 4, packed.data(), packed.size());
    return buffer;
}

Bytes PackValues(uint32_t pid, uint32_t command, uint32_t status, uint32_t hasCookie,
                 uint64_t cookie) {
    CallMarshaller m;
    EXPECT_TRUE(
        m.Pack("in,v,4;in,v,4;in,v,4;in,v,4;in,v,8", &pid, &command, &status, &hasCookie, &cookie));
    uint32_t length = 0;
    m.GetPacked(nullptr, &length);
    Bytes packed(length);
    m.GetPacked(packed.data(), &length);
    return packed;
}

TEST(ShmServiceRequest, CreateAndReleaseBytes) {
    Bytes request;
    ASSERT_TRUE(ShmServiceBuildCreateRequest(0x1234, 0x99, 0x2004, "ab", &request));
    EXPECT_EQ(request,
              (Bytes{0x34, 0x12, 0,    0,    0x99, 0,    0,    0, 0, 0, 0, 0, 1, 0, 0, 0, // header
                     0x88, 0x05, 0x04, 0x04, 0x20, 0x00, 0x00,                            // total
                     0xA8, 0x04, 0x03, 'a',  'b',  0}));                                  // name
    ASSERT_TRUE(ShmServiceBuildReleaseRequest(7, 8, 0x0102030405060708ull, &request));
    EXPECT_EQ(request,
              (Bytes{7, 0, 0,    0,    8,    0,    0,    0,    0,    0,    0,    0,    2,   0,
                     0, 0, 0x88, 0x09, 0x08, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
}

TEST(ShmServiceReply, CreateReplyIsRead) {
    const Bytes buffer = ReplyOf(PackValues(5, SHM_SERVICE_CREATE, 0, 1, 0xAABBCCDD11223344ull));
    ShmServiceReply reply;
    ASSERT_EQ(ShmServiceParseReply(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                   SHM_SERVICE_CREATE, &reply),
              RESULT_OK);
    EXPECT_EQ(reply.processId, 5u);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.hasCookie, 1u);
    EXPECT_EQ(reply.cookie, 0xAABBCCDD11223344ull);
}

TEST(ShmServiceReply, ReleaseReplyDoesNotLookAtTheCommand) {
    const Bytes buffer = ReplyOf(PackValues(5, 77, 0xE0600008, 0, 0));
    ShmServiceReply reply;
    ASSERT_EQ(ShmServiceParseReply(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                   SHM_SERVICE_RELEASE, &reply),
              RESULT_OK);
    EXPECT_EQ(reply.status, 0xE0600008u);
}

TEST(ShmServiceReply, HostileRepliesAreBadData) {
    const Bytes good = PackValues(5, SHM_SERVICE_CREATE, 0, 1, 42);
    Bytes wideStatus = good;
    // The status element widened to 8 bytes: longer than its variable.
    {
        CallMarshaller m;
        uint32_t pid = 5, command = 1, hasCookie = 1;
        uint64_t status = 0, cookie = 42;
        ASSERT_TRUE(m.Pack("in,v,4;in,v,4;in,v,8;in,v,4;in,v,8", &pid, &command, &status,
                           &hasCookie, &cookie));
        uint32_t n = 0;
        m.GetPacked(nullptr, &n);
        wideStatus.resize(n);
        m.GetPacked(wideStatus.data(), &n);
    }
    // The cookie (or the status) sent as a buffer: its block's address would
    // become the cookie.
    auto withBuffer = [](bool nullBuffer) {
        CallMarshaller m;
        uint32_t pid = 5, command = 1, status = 0, hasCookie = 1;
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t* cookie = nullBuffer ? nullptr : bytes;
        EXPECT_TRUE(m.Pack("in,v,4;in,v,4;in,v,4;in,v,4;in,p,8", &pid, &command, &status,
                           &hasCookie, &cookie));
        uint32_t n = 0;
        m.GetPacked(nullptr, &n);
        Bytes packed(n);
        m.GetPacked(packed.data(), &n);
        return packed;
    };
    Bytes lengthPastBuffer = ReplyOf(good, 64);
    lengthPastBuffer[0] = 61; // at most capacity - 4 = 60
    Bytes lengthShort = ReplyOf(good);
    lengthShort[0] = static_cast<uint8_t>(good.size() - 1);
    const struct {
        const char* fault;
        Bytes buffer;
    } cases[] = {
        {"no payload written: the zeroed buffer", Bytes(SHM_SERVICE_CHANNEL_CAPACITY_BYTES, 0)},
        {"answers another command", ReplyOf(PackValues(5, SHM_SERVICE_RELEASE, 0, 1, 42))},
        {"a value longer than its variable", ReplyOf(wideStatus)},
        {"length past the buffer", lengthPastBuffer},
        {"length cuts the last element", lengthShort},
        {"buffer shorter than the length word", Bytes{1, 0}},
        {"too few values", ReplyOf(Bytes(good.begin(), good.begin() + 21))},
        {"the cookie as a buffer", ReplyOf(withBuffer(false))},
        {"the cookie as a null buffer", ReplyOf(withBuffer(true))},
    };
    for (const auto& c : cases) {
        ShmServiceReply reply;
        reply.cookie = 0x5A5A;
        EXPECT_EQ(ShmServiceParseReply(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()),
                                       SHM_SERVICE_CREATE, &reply),
                  RESULT_BAD_DATA)
            << c.fault;
        EXPECT_EQ(reply.cookie, 0x5A5Au) << c.fault << ": the reply is left alone";
    }
}

} // namespace
