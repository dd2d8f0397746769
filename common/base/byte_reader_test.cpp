// The bounded byte reader and the checked size arithmetic.
#include "common/base/byte_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

// A failing read leaves the reader where it was: same position and remaining
// count, and the output untouched.
void ExpectUnmoved(const ByteReader& r, const uint8_t* data, size_t remaining) {
    EXPECT_EQ(r.Data(), data);
    EXPECT_EQ(r.Remaining(), remaining);
}

TEST(ByteReaderTest, EmptyAndNullInputs) {
    ByteReader none;
    EXPECT_TRUE(none.AtEnd());
    EXPECT_TRUE(none.Empty());
    uint8_t v = 0xEE;
    EXPECT_FALSE(none.ReadU8(&v));
    EXPECT_FALSE(none.ReadBackU8(&v));
    EXPECT_EQ(v, 0xEE);
    EXPECT_TRUE(none.Skip(0));

    // A null pointer with a size is taken as nothing at all, never as memory.
    ByteReader null(nullptr, 16);
    EXPECT_EQ(null.Remaining(), 0u);
    EXPECT_FALSE(null.Skip(1));
}

// Reads one T with the getter and widens it, so that one table holds every width.
template <typename T, bool (ByteReader::*Read)(T*)> bool ReadWide(ByteReader* r, uint64_t* v) {
    T x = 0;
    const bool ok = (r->*Read)(&x);
    *v = x;
    return ok;
}

TEST(ByteReaderTest, IntegersInBothByteOrders) {
    struct Case {
        const char* what;
        bool (*read)(ByteReader*, uint64_t*);
        size_t width;
        uint64_t expected;
    };
    const Case cases[] = {
        {"u8", ReadWide<uint8_t, &ByteReader::ReadU8>, 1, 0x01},
        {"u16 le", ReadWide<uint16_t, &ByteReader::ReadU16Le>, 2, 0x0201},
        {"u16 be", ReadWide<uint16_t, &ByteReader::ReadU16Be>, 2, 0x0102},
        {"u32 le", ReadWide<uint32_t, &ByteReader::ReadU32Le>, 4, 0x04030201},
        {"u32 be", ReadWide<uint32_t, &ByteReader::ReadU32Be>, 4, 0x01020304},
        {"u64 le", ReadWide<uint64_t, &ByteReader::ReadU64Le>, 8, 0x0807060504030201ull},
        {"u64 be", ReadWide<uint64_t, &ByteReader::ReadU64Be>, 8, 0x0102030405060708ull},
        {"back u8", ReadWide<uint8_t, &ByteReader::ReadBackU8>, 1, 0x09},
        {"back u32 le", ReadWide<uint32_t, &ByteReader::ReadBackU32Le>, 4, 0x09080706},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly enough bytes: the value, and the reader moved by the width.
        ByteReader r(kBytes, sizeof(kBytes));
        uint64_t v = 0;
        ASSERT_TRUE(c.read(&r, &v));
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(r.Remaining(), sizeof(kBytes) - c.width);

        // One byte short (from either end): refused and nothing moved. The
        // short window starts one byte in, so a read that ignored the bound
        // would see different bytes rather than succeed by luck.
        ByteReader shortReader(kBytes + 1, c.width - 1);
        uint64_t untouched = 0xDEADBEEF;
        EXPECT_FALSE(c.read(&shortReader, &untouched));
        ExpectUnmoved(shortReader, kBytes + 1, c.width - 1);
    }
}

TEST(ByteReaderTest, FrontAndBackMeetInTheMiddle) {
    ByteReader r(kBytes, sizeof(kBytes));
    uint32_t front = 0, back = 0;
    ASSERT_TRUE(r.ReadU32Le(&front));
    ASSERT_TRUE(r.ReadBackU32Le(&back));
    EXPECT_EQ(front, 0x04030201u);
    EXPECT_EQ(back, 0x09080706u);
    ASSERT_EQ(r.Remaining(), 1u);
    // The back read may not take bytes the front read already took.
    EXPECT_FALSE(r.ReadBackU32Le(&back));
    EXPECT_FALSE(r.SkipBack(2));
    uint8_t mid = 0;
    ASSERT_TRUE(r.ReadU8(&mid));
    EXPECT_EQ(mid, 0x05);
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReaderTest, BytesAndCopies) {
    ByteReader r(kBytes, sizeof(kBytes));
    const uint8_t* head = nullptr;
    ASSERT_TRUE(r.ReadBytes(2, &head));
    EXPECT_EQ(head, kBytes);
    const uint8_t* tail = nullptr;
    ASSERT_TRUE(r.ReadBackBytes(3, &tail));
    EXPECT_EQ(tail, kBytes + 6);

    uint8_t out[8];
    std::memset(out, 0xCD, sizeof(out));
    // More than remains: refused, the output left as it was.
    EXPECT_FALSE(r.CopyBytes(out, 5));
    EXPECT_EQ(out[0], 0xCD);
    ExpectUnmoved(r, kBytes + 2, 4);
    ASSERT_TRUE(r.CopyBytes(out, 4));
    EXPECT_EQ(0, std::memcmp(out, kBytes + 2, 4));
    EXPECT_EQ(out[4], 0xCD);
    EXPECT_TRUE(r.AtEnd());

    // A count that would wrap a pointer sum is just too many.
    ByteReader big(kBytes, sizeof(kBytes));
    EXPECT_FALSE(big.Skip(static_cast<size_t>(-1)));
    EXPECT_FALSE(big.ReadBytes(static_cast<size_t>(-1), &head));
    EXPECT_FALSE(big.ReadBackBytes(sizeof(kBytes) + 1, &tail));
    ExpectUnmoved(big, kBytes, sizeof(kBytes));
}

TEST(ByteReaderTest, ChildReadersStayInsideTheirPart) {
    ByteReader r(kBytes, sizeof(kBytes));
    ByteReader child, backChild;
    ASSERT_TRUE(r.ReadChild(3, &child));
    ASSERT_TRUE(r.ReadBackChild(2, &backChild));
    EXPECT_EQ(r.Data(), kBytes + 3);
    EXPECT_EQ(r.Remaining(), 4u);

    // The child sees only its three bytes, however far the parent reaches.
    uint32_t v = 0;
    EXPECT_FALSE(child.ReadU32Le(&v));
    uint16_t w = 0;
    ASSERT_TRUE(child.ReadU16Be(&w));
    EXPECT_EQ(w, 0x0102);
    EXPECT_FALSE(child.AtEnd());
    EXPECT_EQ(backChild.Data(), kBytes + 7);
    EXPECT_EQ(backChild.Remaining(), 2u);

    // A child larger than what remains is refused and the parent unmoved.
    ByteReader tooBig;
    EXPECT_FALSE(r.ReadChild(5, &tooBig));
    EXPECT_FALSE(r.ReadBackChild(5, &tooBig));
    ExpectUnmoved(r, kBytes + 3, 4);
    EXPECT_TRUE(tooBig.AtEnd());
}

TEST(ByteReaderTest, PeekDoesNotMove) {
    ByteReader r(kBytes, 1);
    uint8_t v = 0;
    ASSERT_TRUE(r.PeekU8(&v));
    EXPECT_EQ(v, 0x01);
    EXPECT_EQ(r.Remaining(), 1u);
    ASSERT_TRUE(r.Skip(1));
    EXPECT_FALSE(r.PeekU8(&v));
}

template <typename T> void CheckSizeArithmetic() {
    const T max = static_cast<T>(-1);
    struct Case {
        T a, b;
        bool addFits, mulFits;
    };
    const Case cases[] = {
        {0, 0, true, true},
        {max, 0, true, true},          // adding nothing to the largest value
        {max, 1, false, true},         // the sum wraps; max * 1 fits
        {max / 2 + 1, 2, true, false}, // product exactly 2^bits wraps to 0
        {max / 2, 2, true, true},
        {0, max, true, true}, // 0 * max must not divide by zero
        {max, max, false, false},
    };
    for (const Case& c : cases) {
        T out = 7;
        EXPECT_EQ(SizeAdd<T>(c.a, c.b, &out), c.addFits) << c.a << " + " << c.b;
        if (c.addFits) {
            EXPECT_EQ(out, static_cast<T>(c.a + c.b));
        } else {
            EXPECT_EQ(out, 7u); // untouched on overflow
        }
        out = 7;
        EXPECT_EQ(SizeMul<T>(c.a, c.b, &out), c.mulFits) << c.a << " * " << c.b;
        if (c.mulFits) {
            EXPECT_EQ(out, static_cast<T>(c.a * c.b));
        } else {
            EXPECT_EQ(out, 7u);
        }
    }
}

TEST(SizeArithmeticTest, RefusesWhatDoesNotFit) {
    CheckSizeArithmetic<uint32_t>();
    CheckSizeArithmetic<uint64_t>();
    CheckSizeArithmetic<size_t>();
}

} // namespace
