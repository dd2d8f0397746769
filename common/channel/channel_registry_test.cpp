// The channel registry's rules and the channel header's byte layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/channel/channel_internal.h"

namespace {

ChannelConnection Named(const char* name, uint32_t count = 1) {
    ChannelConnection record;
    record.name = name;
    record.referenceCount = count;
    return record;
}

TEST(ChannelHeader, BytesAsAPeerSeesThem) {
    ChannelHeader header{};
    header.type = CHANNEL_TYPE_RESPONSE;
    header.status = 0x11223344;
    header.requestMarker = CHANNEL_REQUEST_MARKER;
    header.payloadLength = 0x0102;
    header.payloadOffset = CHANNEL_HEADER_SIZE;
    header.rest[231] = 0xEE;
    uint8_t bytes[CHANNEL_HEADER_SIZE];
    ChannelHeaderEncode(header, bytes);
    const std::vector<uint8_t> front(bytes, bytes + 24);
    EXPECT_EQ(front, (std::vector<uint8_t>{1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 2, 0, 0, 0,
                                           0, 0, 0, 0, 0x02, 0x01, 0,    0,    0, 1, 0, 0}));
    EXPECT_EQ(bytes[255], 0xEE);
    ChannelHeader back{};
    ASSERT_TRUE(ChannelHeaderDecode(bytes, sizeof(bytes), &back));
    EXPECT_EQ(0, std::memcmp(&back, &header, sizeof(header)));
    EXPECT_FALSE(ChannelHeaderDecode(bytes, 255, &back)) << "a short header";
}

TEST(ChannelRegistry, FindByNameTakesTheLowestHandleOfExactName) {
    ChannelManager m;
    ASSERT_TRUE(m.Insert(300, Named("Alpha")));
    ASSERT_TRUE(m.Insert(100, Named("Alpha", 5)));
    ASSERT_TRUE(m.Insert(200, Named("alpha")));
    ChannelHandle handle = 0;
    ChannelConnection record;
    ASSERT_TRUE(m.FindByName("Alpha", &handle, &record));
    EXPECT_EQ(handle, 100u);
    EXPECT_EQ(record.referenceCount, 5u);
    ASSERT_TRUE(m.FindByName("alpha", &handle, &record));
    EXPECT_EQ(handle, 200u) << "case counts";
    EXPECT_FALSE(m.FindByName("Alph", &handle, &record)) << "same length required";
    EXPECT_FALSE(m.FindByName("Alpha2", &handle, &record));
}

TEST(ChannelRegistry, InsertUpdateEraseRules) {
    ChannelManager m;
    ASSERT_TRUE(m.Insert(10, Named("A", 1)));
    // The same name under the same handle: nothing changes.
    ASSERT_TRUE(m.Insert(10, Named("A", 7)));
    ChannelConnection record;
    ASSERT_TRUE(m.Get(10, &record));
    EXPECT_EQ(record.referenceCount, 1u);
    // Update needs the name registered, under any handle.
    EXPECT_FALSE(m.Update(20, Named("B")));
    EXPECT_FALSE(m.Get(20, &record));
    ASSERT_TRUE(m.Update(20, Named("A", 3)));
    ASSERT_TRUE(m.Get(20, &record));
    EXPECT_EQ(record.referenceCount, 3u);
    EXPECT_EQ(m.Count(), 2u);
    ASSERT_TRUE(m.Erase(10));
    ASSERT_TRUE(m.Erase(10)) << "erasing an absent handle is not a failure";
    EXPECT_FALSE(m.Get(10, &record));
    EXPECT_EQ(m.Count(), 1u);
}

TEST(ChannelRegistry, ReferencesCountUpAndTheLastOneErases) {
    ChannelManager m;
    ASSERT_TRUE(m.Insert(10, Named("A")));
    ASSERT_TRUE(m.AddReference(10));
    ChannelConnection record;
    ASSERT_TRUE(m.Get(10, &record));
    EXPECT_EQ(record.referenceCount, 2u);
    bool last = true;
    ChannelConnection closed;
    ASSERT_TRUE(m.DropReference(10, &last, &closed));
    EXPECT_FALSE(last);
    ASSERT_TRUE(m.DropReference(10, &last, &closed));
    EXPECT_TRUE(last);
    EXPECT_EQ(closed.name, "A");
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_FALSE(m.DropReference(10, &last, &closed)) << "no longer registered";
    EXPECT_FALSE(m.AddReference(10));
}

TEST(ChannelRegistry, RecordingTheHeartbeatKeepsAnOpenersReference) {
    // A server's heartbeat is recorded after its entry is in, when an open of
    // the same name may already have counted itself.
    ChannelManager m;
    ASSERT_TRUE(m.Insert(10, Named("A")));
    ASSERT_TRUE(m.AddReference(10));
    ThreadObject* const beat = reinterpret_cast<ThreadObject*>(0x1000);
    ChannelHeartbeatStart* const start = reinterpret_cast<ChannelHeartbeatStart*>(0x2000);
    ASSERT_TRUE(m.SetHeartbeat(10, beat, start));
    ChannelConnection record;
    ASSERT_TRUE(m.Get(10, &record));
    EXPECT_EQ(record.referenceCount, 2u);
    EXPECT_EQ(record.heartbeat, beat);
    EXPECT_EQ(record.heartbeatStart, start);
    // The fake heartbeat must not be stopped when the manager ends.
    ASSERT_TRUE(m.SetHeartbeat(10, nullptr, nullptr));
    EXPECT_FALSE(m.SetHeartbeat(11, beat, start)) << "no such entry";
}

} // namespace
