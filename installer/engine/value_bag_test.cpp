// Reference counting and the tagged-value bag.
#include "installer/engine/value_bag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One record in the bag's layout.
Bytes Record(uint16_t tag, const Bytes& data) {
    Bytes r = {uint8_t(tag), uint8_t(tag >> 8)};
    const uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(n >> (8 * i)));
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// A header claiming length bytes, without the bytes.
Bytes Header(uint16_t tag, uint32_t length) {
    Bytes r = {uint8_t(tag), uint8_t(tag >> 8)};
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(length >> (8 * i)));
    return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Raw(TaggedValueBag& bag) {
    uint32_t size = 0;
    EXPECT_EQ(bag.GetRaw(nullptr, &size), RESULT_OK);
    Bytes out(size);
    EXPECT_EQ(bag.GetRaw(out.data(), &size), RESULT_OK);
    return out;
}

Bytes Fill(uint32_t n, uint8_t value) { return Bytes(n, value); }

// Data for Set: never null, also for 0 bytes (null data means removal).
const uint8_t* DataOf(const Bytes& bytes) {
    static const uint8_t kNone = 0;
    return bytes.empty() ? &kNone : bytes.data();
}

std::vector<uint16_t> Tags(TaggedValueBag& bag) {
    std::vector<uint16_t> tags;
    uint16_t tag = 0;
    for (int more = bag.FirstTag(&tag); more; more = bag.NextTag(&tag))
        tags.push_back(tag);
    return tags;
}

// ---------------------------------------------------------------------------
// Reference counting

struct Counted : RefCountedObject {
    explicit Counted(bool* gone) : gone_(gone) {}
    ~Counted() override { *gone_ = true; }
    bool* gone_;
};

TEST(RefCountedObjectTest, CountStartsAtZeroAndLastReleaseDeletes) {
    bool gone = false;
    Counted* object = new Counted(&gone);
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(gone);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(gone);
}

TEST(RefCountedObjectTest, CountsFromSeveralThreadsWithoutLosingUpdates) {
    bool gone = false;
    Counted* object = new Counted(&gone);
    object->AddRef(); // held by the test until the end
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(gone);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(gone);
}

// ---------------------------------------------------------------------------
// Set, Get and the room rules

TEST(TaggedValueBagTest, DialogRecordRoundTrips) {
    TaggedValueBag bag(2048);
    const uint32_t address = 0x12345678;
    EXPECT_EQ(bag.SetU32(BAG_TAG_DIALOG, address), RESULT_OK);
    EXPECT_EQ(bag.GetUsed(), 10u);

    uint8_t buffer[4] = {};
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(bag.Get(BAG_TAG_DIALOG, buffer, &length), RESULT_OK);
    EXPECT_EQ(length, 4u);
    uint32_t read = 0;
    std::memcpy(&read, buffer, 4);
    EXPECT_EQ(read, address);
    EXPECT_EQ(bag.GetU32(BAG_TAG_DIALOG, 7), address);
    EXPECT_EQ(Raw(bag), Cat({Record(20, {0x78, 0x56, 0x34, 0x12})}));
}

TEST(TaggedValueBagTest, ReplacementMovesTheRecordToTheEnd) {
    TaggedValueBag bag(64);
    ASSERT_EQ(bag.Set(1, "a", 1), RESULT_OK);
    ASSERT_EQ(bag.Set(2, "bb", 2), RESULT_OK);
    ASSERT_EQ(bag.Set(3, "ccc", 3), RESULT_OK);
    EXPECT_EQ(bag.Set(2, "BBBB", 4), RESULT_OK);
    EXPECT_EQ(Raw(bag),
              Cat({Record(1, {'a'}), Record(3, {'c', 'c', 'c'}), Record(2, {'B', 'B', 'B', 'B'})}));
}

TEST(TaggedValueBagTest, NullDataRemoves) {
    TaggedValueBag bag(64);
    EXPECT_EQ(bag.Set(5, nullptr, 4), RESULT_NOT_FOUND); // absent tag
    ASSERT_EQ(bag.Set(5, "xyz", 3), RESULT_OK);
    ASSERT_EQ(bag.Set(6, "q", 1), RESULT_OK);
    EXPECT_EQ(bag.Set(5, nullptr, 3), RESULT_OK);
    EXPECT_EQ(Raw(bag), Record(6, {'q'}));
    // The freed bytes behind the used ones were cleared.
    uint8_t* record = nullptr;
    ASSERT_EQ(bag.Find(6, &record, nullptr, nullptr), 1);
    EXPECT_EQ(Fill(9, 0), Bytes(record + 7, record + 16));
}

struct RoomCase {
    const char* fault;
    uint32_t capacity;
    std::vector<std::pair<uint16_t, uint32_t>> before; // records (tag, data length) set first
    uint16_t tag;
    uint32_t length; // of the record set last, filled with 0xEE
    ResultCode expected;
    std::vector<uint16_t> tagsAfter;
};

TEST(TaggedValueBagTest, RoomRules) {
    const RoomCase cases[] = {
        {"a record and its header filling the area exactly is refused",
         16,
         {},
         1,
         10,
         RESULT_OK,
         {1}},
        {"a header counted as free room", 16, {{1, 10}}, 2, 0, RESULT_OUT_OF_MEMORY, {1}},
        {"a header-only record refused in a bag of exactly 6 bytes", 6, {}, 1, 0, RESULT_OK, {1}},
        {"room short of a header taken", 5, {}, 1, 0, RESULT_OUT_OF_MEMORY, {}},
        {"a bag without an area takes records", 0, {}, 1, 0, RESULT_OUT_OF_MEMORY, {}},
        // Replacements count the room the bag has once the old record is gone.
        {"replacing by a larger record refused although it fits after the removal",
         16,
         {{1, 4}},
         1,
         10,
         RESULT_OK,
         {1}},
        {"a refused replacement in a full bag loses the old record",
         16,
         {{1, 10}},
         1,
         11,
         RESULT_OUT_OF_MEMORY,
         {1}},
        {"an equal-size replacement in a full bag refused", 16, {{1, 10}}, 1, 10, RESULT_OK, {1}},
        {"the freed header not counted for a replacement",
         20,
         {{1, 4}, {2, 2}},
         1,
         6,
         RESULT_OK,
         {2, 1}},
        {"a replacement one byte too long loses the old record",
         20,
         {{1, 4}, {2, 2}},
         1,
         7,
         RESULT_OUT_OF_MEMORY,
         {1, 2}},
        {"a huge length wraps the room test",
         64,
         {{1, 4}},
         1,
         0xFFFFFFF0u,
         RESULT_OUT_OF_MEMORY,
         {1}},
        {"a huge length wraps the room test of a new record",
         64,
         {},
         1,
         0xFFFFFFFDu,
         RESULT_OUT_OF_MEMORY,
         {}},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TaggedValueBag bag(c.capacity);
        for (const auto& [tag, length] : c.before) {
            ASSERT_EQ(bag.Set(tag, DataOf(Fill(length, uint8_t(tag))), length), RESULT_OK);
        }
        const Bytes before = Raw(bag);
        // Huge lengths are refused before any byte of data is read.
        const Bytes data = Fill(c.length > 64 ? 1 : c.length, 0xEE);
        EXPECT_EQ(bag.Set(c.tag, DataOf(data), c.length), c.expected);
        EXPECT_EQ(Tags(bag), c.tagsAfter);
        if (c.expected != RESULT_OK) {
            EXPECT_EQ(Raw(bag), before); // nothing changed
        } else {
            uint32_t length = 0;
            uint8_t* stored = nullptr;
            ASSERT_EQ(bag.Find(c.tag, nullptr, &length, &stored), 1);
            EXPECT_EQ(Bytes(stored, stored + length), data);
        }
    }
}

TEST(TaggedValueBagTest, GetAndGetU32Results) {
    TaggedValueBag bag(64);
    ASSERT_EQ(bag.Set(1, "\x01\x02\x03\x04", 4), RESULT_OK);
    ASSERT_EQ(bag.Set(2, "\x01\x02", 2), RESULT_OK);
    ASSERT_EQ(bag.Set(3, "", 0), RESULT_OK);

    uint8_t buffer[2] = {kSentinel, kSentinel};
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(bag.Get(1, buffer, &length), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[0], kSentinel); // nothing copied

    length = 99;
    EXPECT_EQ(bag.Get(9, buffer, &length), RESULT_NOT_FOUND);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(bag.Get(1, buffer, nullptr), RESULT_INVALID_ARGUMENT);
    length = 8;
    EXPECT_EQ(bag.Get(1, nullptr, &length), RESULT_INVALID_ARGUMENT);
    length = 0;
    EXPECT_EQ(bag.Get(3, nullptr, &length), RESULT_OK); // an empty record needs no buffer
    EXPECT_EQ(length, 0u);

    EXPECT_EQ(bag.GetU32(1, 7), 0x04030201u);
    EXPECT_EQ(bag.GetU32(2, 7), 7u); // a 2-byte record is not a u32
    EXPECT_EQ(bag.GetU32(3, 7), 7u);
    EXPECT_EQ(bag.GetU32(9, 7), 7u);
}

TEST(TaggedValueBagTest, TagIterationAndFind) {
    TaggedValueBag bag(64);
    uint16_t tag = 0xAAAA;
    EXPECT_EQ(bag.FirstTag(&tag), 0);
    EXPECT_EQ(bag.NextTag(&tag), 0);
    ASSERT_EQ(bag.Set(7, "a", 1), RESULT_OK);
    ASSERT_EQ(bag.Set(3, "", 0), RESULT_OK);
    ASSERT_EQ(bag.Set(9, "bc", 2), RESULT_OK);
    EXPECT_EQ(Tags(bag), (std::vector<uint16_t>{7, 3, 9}));
    EXPECT_EQ(bag.NextTag(&tag), 0); // stays at the end

    uint8_t* record = reinterpret_cast<uint8_t*>(1);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 99;
    EXPECT_EQ(bag.Find(9, &record, &length, &data), 1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(data, record + 6);
    EXPECT_EQ(std::memcmp(data, "bc", 2), 0);
    EXPECT_EQ(bag.Find(8, &record, &length, &data), 0);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(TaggedValueBagTest, RawContent) {
    TaggedValueBag bag(16);
    EXPECT_EQ(bag.SetRaw(nullptr, 4), RESULT_BAD_DATA);
    const Bytes big = Fill(17, 1);
    EXPECT_EQ(bag.SetRaw(big.data(), 17), RESULT_OUT_OF_MEMORY);
    const Bytes two = Cat({Record(1, {'x'}), Record(2, {})});
    EXPECT_EQ(bag.SetRaw(two.data(), uint32_t(two.size())), RESULT_OK);
    EXPECT_EQ(bag.GetUsed(), 13u);
    EXPECT_EQ(Tags(bag), (std::vector<uint16_t>{1, 2}));

    uint32_t size = 5;
    uint8_t small[5];
    EXPECT_EQ(bag.GetRaw(small, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(bag.GetRaw(small, nullptr), RESULT_INVALID_ARGUMENT);
}

// Content installed with SetRaw whose records run past the used bytes: every
// walk stops there rather than reading the zeroed bytes behind them as records.
struct WalkCase {
    const char* fault;
    Bytes raw;
    std::vector<uint16_t> tags; // what the iteration gives
    uint16_t absent;            // a tag Find must not find
};

TEST(TaggedValueBagTest, WalksStopAtRecordsRunningPastTheUsedBytes) {
    const WalkCase cases[] = {
        {"a first record longer than the content read past it", Header(1, 100), {}, 0},
        {"a length one past the content accepted", Cat({Header(1, 5), Fill(4, 9)}), {}, 0},
        {"a record behind a truncated one reached",
         Cat({Record(1, {'a'}), Header(2, 50), Record(0, {})}),
         {1},
         0},
        {"a wrapping length taken as a short one",
         Cat({Record(1, {'a'}), Header(2, 0xFFFFFFFFu), Record(0, {})}),
         {1},
         0},
        {"a partial header after the last record read",
         Cat({Record(1, {'a'}), Bytes{0, 0, 0}}),
         {1},
         0},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TaggedValueBag bag(2048);
        ASSERT_EQ(bag.SetRaw(c.raw.data(), uint32_t(c.raw.size())), RESULT_OK);
        EXPECT_EQ(Tags(bag), c.tags);
        uint8_t* data = nullptr;
        EXPECT_EQ(bag.Find(c.absent, nullptr, nullptr, &data), 0);
        EXPECT_EQ(data, nullptr);
        uint32_t length = 4;
        uint8_t buffer[4];
        EXPECT_EQ(bag.Get(2, buffer, &length), RESULT_NOT_FOUND);

        // Merging such a bag takes its whole records only.
        TaggedValueBag into(2048);
        EXPECT_EQ(into.Merge(&bag), RESULT_OK);
        EXPECT_EQ(Tags(into), c.tags);
        // And the bag's own updates still work over its readable records.
        EXPECT_EQ(bag.Set(2, nullptr, 0), RESULT_NOT_FOUND);
    }
}

// ---------------------------------------------------------------------------
// Merge

TEST(TaggedValueBagTest, MergeReplacesAndAppends) {
    TaggedValueBag bag(64);
    ASSERT_EQ(bag.Set(1, "a", 1), RESULT_OK);
    ASSERT_EQ(bag.Set(2, "b", 1), RESULT_OK);
    TaggedValueBag other(64);
    ASSERT_EQ(other.Set(2, "BB", 2), RESULT_OK);
    ASSERT_EQ(other.Set(3, "C", 1), RESULT_OK);
    EXPECT_EQ(bag.Merge(&other), RESULT_OK);
    EXPECT_EQ(Raw(bag), Cat({Record(1, {'a'}), Record(2, {'B', 'B'}), Record(3, {'C'})}));

    TaggedValueBag empty(8);
    const Bytes before = Raw(bag);
    EXPECT_EQ(bag.Merge(&empty), RESULT_OK);
    EXPECT_EQ(Raw(bag), before);
    EXPECT_EQ(bag.Merge(nullptr), RESULT_BAD_DATA);
}

struct MergeCase {
    const char* fault;
    uint32_t capacity;
    std::vector<std::pair<uint16_t, uint32_t>> mine;
    std::vector<std::pair<uint16_t, uint32_t>> theirs;
    ResultCode expected;
};

TEST(TaggedValueBagTest, FailedMergeRestoresTheBagExactly) {
    const MergeCase cases[] = {
        {"a record that does not fit", 20, {{1, 4}}, {{2, 5}}, RESULT_BUFFER_TOO_SMALL},
        {"the second record failing after the first was merged",
         24,
         {{1, 2}},
         {{1, 4}, {2, 9}},
         RESULT_BUFFER_TOO_SMALL},
        {"no room for a header", 12, {{1, 1}}, {{2, 0}}, RESULT_OUT_OF_MEMORY},
        {"a removal of a merged tag kept",
         30,
         {{1, 4}, {2, 4}},
         {{2, 1}, {3, 10}},
         RESULT_BUFFER_TOO_SMALL},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TaggedValueBag bag(c.capacity);
        for (const auto& [tag, length] : c.mine) {
            ASSERT_EQ(bag.Set(tag, DataOf(Fill(length, uint8_t(tag))), length), RESULT_OK);
        }
        TaggedValueBag other(256);
        for (const auto& [tag, length] : c.theirs) {
            ASSERT_EQ(other.Set(tag, DataOf(Fill(length, uint8_t(0x80 | tag))), length), RESULT_OK);
        }
        const Bytes before = Raw(bag);
        const uint32_t usedBefore = bag.GetUsed();
        EXPECT_EQ(bag.Merge(&other), c.expected);
        EXPECT_EQ(bag.GetUsed(), usedBefore);
        EXPECT_EQ(Raw(bag), before);
    }
}

} // namespace
