#include "common/crypto/padding.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------------------
// Padding

TEST(PadBlock, DeterministicKindsTable) {
    const Bytes d3 = FromHex("AABBCC");
    const Bytes d5 = FromHex("0102030405");
    const Bytes d8 = PatternBytes(8, 1);
    const Bytes d16 = PatternBytes(16, 2);
    const Bytes d125 = PatternBytes(125, 3);
    const Bytes d255 = PatternBytes(255, 4);
    struct Row {
        const char* what;
        Bytes data;
        uint32_t type, block;
        Bytes padded;
    };
    const Row rows[] = {
        {"zero: left-pads to the block", d3, PAD_ZERO, 6, FromHex("000000AABBCC")},
        {"zero: a full block gains nothing", d3, PAD_ZERO, 3, d3},
        {"type 1: FF filler", d3, PAD_TYPE1, 10, FromHex("0001FFFFFFFF00AABBCC")},
        {"type 1: empty filler", d125, PAD_TYPE1, 128, Cat({FromHex("000100"), d125})},
        {"type 9: FF filler", d3, PAD_TYPE9, 8, FromHex("0009FFFF00AABBCC")},
        {"pkcs5: 5 bytes gain 03 03 03", d5, PAD_PKCS5, 8, FromHex("0102030405030303")},
        {"pkcs5: a whole block gains a whole block", d8, PAD_PKCS5, 8, Cat({d8, Repeat(8, 8)})},
        {"pkcs5: block 255", d255, PAD_PKCS5, 255, Cat({d255, Repeat(0xFF, 255)})},
        {"pkcs5: block 1", d3, PAD_PKCS5, 1, Cat({d3, FromHex("01")})},
        {"pkcs5: empty data", {}, PAD_PKCS5, 4, FromHex("04040404")},
        {"iso: 3 bytes gain 80 and zeros", d3, PAD_ISO7816, 8, FromHex("AABBCC8000000000")},
        {"iso: empty data is a whole block", {}, PAD_ISO7816, 8, FromHex("8000000000000000")},
        // The marker is always added, so aligned data gains a block too.
        {"iso: aligned data gains a whole block", d16, PAD_ISO7816, 8,
         Cat({d16, FromHex("8000000000000000")})},
    };
    for (const Row& r : rows) {
        Bytes out(r.padded.size() + 4, kSentinel);
        uint32_t len = 0;
        ASSERT_EQ(PadBlock(r.data.empty() ? nullptr : r.data.data(), uint32_t(r.data.size()),
                           r.type, r.block, out.data(), &len),
                  RESULT_OK)
            << r.what;
        ASSERT_EQ(len, r.padded.size()) << r.what;
        EXPECT_EQ(ToHex(out.data(), len), ToHex(r.padded)) << r.what;
        EXPECT_TRUE(AllEqual(out.data() + len, 4, kSentinel)) << r.what << ": wrote past";
        // Length only.
        len = 0;
        ASSERT_EQ(PadBlock(r.data.data(), uint32_t(r.data.size()), r.type, r.block, nullptr, &len),
                  RESULT_OK);
        EXPECT_EQ(len, r.padded.size()) << r.what;
        // In place: the data sits at the start of the output buffer.
        Bytes inPlace(r.padded.size(), kSentinel);
        std::copy(r.data.begin(), r.data.end(), inPlace.begin());
        ASSERT_EQ(PadBlock(inPlace.data(), uint32_t(r.data.size()), r.type, r.block, inPlace.data(),
                           &len),
                  RESULT_OK);
        EXPECT_EQ(ToHex(inPlace), ToHex(r.padded)) << r.what << " in place";
        // Every padding comes off again.
        Bytes back(r.padded.size(), kSentinel);
        uint32_t backLen = uint32_t(back.size());
        ASSERT_EQ(UnpadBlock(r.padded.data(), uint32_t(r.padded.size()), r.type, r.block,
                             back.data(), &backLen),
                  RESULT_OK)
            << r.what;
        back.resize(backLen);
        EXPECT_EQ(ToHex(back), ToHex(r.data)) << r.what;
    }
}

TEST(PadBlock, TypeTwoFillerIsRandomAndNonZero) {
    const Bytes data = PatternBytes(20, 5);
    Bytes a(256), b(256);
    uint32_t len = 0;
    ASSERT_EQ(PadBlock(data.data(), 20, PAD_TYPE2, 256, a.data(), &len), RESULT_OK);
    ASSERT_EQ(len, 256u);
    ASSERT_EQ(PadBlock(data.data(), 20, PAD_TYPE2, 256, b.data(), &len), RESULT_OK);
    EXPECT_EQ(a[0], 0x00);
    EXPECT_EQ(a[1], 0x02);
    for (size_t i = 2; i < 256 - 21; ++i)
        ASSERT_NE(a[i], 0) << i;
    EXPECT_EQ(a[256 - 21], 0x00);
    EXPECT_EQ(ToHex(a.data() + 235, 21), ToHex(Cat({FromHex("00"), data})));
    EXPECT_NE(ToHex(a), ToHex(b)) << "two paddings with the same filler";
    Bytes back(256);
    uint32_t backLen = 0;
    ASSERT_EQ(UnpadBlock(a.data(), 256, PAD_TYPE2, 256, back.data(), &backLen), RESULT_OK);
    back.resize(backLen);
    EXPECT_EQ(ToHex(back), ToHex(data));
}

TEST(PadBlock, RefusalTable) {
    const Bytes d = PatternBytes(300, 6);
    uint8_t out[600];
    struct Row {
        const char* what;
        const uint8_t* data;
        uint32_t size, type, block;
    };
    const Row rows[] = {
        {"null data with a size", nullptr, 3, PAD_PKCS5, 8},
        {"block 0", d.data(), 3, PAD_PKCS5, 0},
        {"unknown type", d.data(), 3, 3, 8},
        {"zero: data longer than the block", d.data(), 9, PAD_ZERO, 8},
        {"type 1: no data", d.data(), 0, PAD_TYPE1, 128},
        {"type 1: one byte too long for the block", d.data(), 126, PAD_TYPE1, 128},
        {"type 2: block below 4", d.data(), 1, PAD_TYPE2, 3},
        {"type 9: data longer than the block", d.data(), 200, PAD_TYPE9, 128},
        {"pkcs5: block 256", d.data(), 3, PAD_PKCS5, 256},
        {"iso: padded length beyond 32 bits", d.data(), 0xFFFFFFFEu, PAD_ISO7816, 8},
    };
    for (const Row& r : rows) {
        std::memset(out, kSentinel, sizeof(out));
        uint32_t len = 0xDEADBEEF;
        EXPECT_EQ(PadBlock(r.data, r.size, r.type, r.block, out, &len), RESULT_INVALID_ARGUMENT)
            << r.what;
        EXPECT_EQ(len, 0xDEADBEEFu) << r.what;
        EXPECT_TRUE(AllEqual(out, sizeof(out), kSentinel)) << r.what;
    }
}

// ---------------------------------------------------------------------------
// Unpadding

TEST(UnpadBlock, AcceptedForms) {
    struct Row {
        const char* what;
        Bytes padded;
        uint32_t type, block;
        Bytes data;
    };
    const Row rows[] = {
        {"type 2 with no random bytes", FromHex("000200AABB"), PAD_TYPE2, 5, FromHex("AABB")},
        {"type 1 with no FF bytes", FromHex("000100AABB"), PAD_TYPE1, 5, FromHex("AABB")},
        {"type 9", FromHex("0009FFFF00AA"), PAD_TYPE9, 6, FromHex("AA")},
        {"type 1: the zero may sit just before the last byte", FromHex("0001FFFF00AA"), PAD_TYPE1,
         6, FromHex("AA")},
        {"zero: an all-zero block leaves nothing", FromHex("00000000"), PAD_ZERO, 4, {}},
        {"zero: leading zeros go", FromHex("000012003400"), PAD_ZERO, 6, FromHex("12003400")},
        {"pkcs5: a whole block of padding", FromHex("0404040404040404"), PAD_PKCS5, 4,
         FromHex("04040404")},
        {"pkcs5: five bytes of 05", FromHex("AABBCC0505050505"), PAD_PKCS5, 8, FromHex("AABBCC")},
        {"pkcs5: the value may equal the block", FromHex("01020304050607080808080808080808"),
         PAD_PKCS5, 8, FromHex("0102030405060708")},
        {"iso: zeros of the data stay", FromHex("AA00008000000000"), PAD_ISO7816, 8,
         FromHex("AA0000")},
        {"iso: a whole block of padding", FromHex("AABBCCDD80000000"), PAD_ISO7816, 4,
         FromHex("AABBCCDD")},
    };
    for (const Row& r : rows) {
        Bytes out(r.padded.size() + 2, kSentinel);
        uint32_t len = uint32_t(r.padded.size());
        ASSERT_EQ(UnpadBlock(r.padded.data(), uint32_t(r.padded.size()), r.type, r.block,
                             out.data(), &len),
                  RESULT_OK)
            << r.what;
        EXPECT_EQ(len, r.data.size()) << r.what;
        EXPECT_EQ(ToHex(out.data(), len), ToHex(r.data)) << r.what;
        EXPECT_TRUE(AllEqual(out.data() + len, out.size() - len, kSentinel)) << r.what;
    }
}

TEST(UnpadBlock, RefusalTable) {
    struct Row {
        const char* what;
        Bytes padded;
        uint32_t type, block;
        ResultCode want;
    };
    const Row rows[] = {
        {"unknown type", FromHex("00010203"), 4, 4, RESULT_INVALID_ARGUMENT},
        {"block 0", FromHex("00010203"), PAD_PKCS5, 0, RESULT_INVALID_ARGUMENT},
        // Padding refuses such a block: unpadding must not accept what it
        // could never have made.
        {"pkcs5: block 256", Cat({Repeat(0, 255), FromHex("01")}), PAD_PKCS5, 256,
         RESULT_INVALID_ARGUMENT},
        {"zero: size other than the block", FromHex("000102"), PAD_ZERO, 4,
         RESULT_INVALID_ARGUMENT},
        {"type 1: size other than the block", FromHex("000100AA"), PAD_TYPE1, 5,
         RESULT_INVALID_ARGUMENT},
        {"type 1: below 4 bytes", FromHex("000100"), PAD_TYPE1, 3, RESULT_INVALID_ARGUMENT},
        {"type 1: first byte not 0", FromHex("010100AA"), PAD_TYPE1, 4, RESULT_BAD_DATA},
        {"type 1: wrong block type", FromHex("000200AA"), PAD_TYPE1, 4, RESULT_BAD_DATA},
        {"type 1: only zero is the last byte", FromHex("0001FFFFFF00"), PAD_TYPE1, 6,
         RESULT_BAD_DATA},
        {"type 1: filler byte not FF", FromHex("0001FF7F00AA"), PAD_TYPE1, 6, RESULT_BAD_DATA},
        {"type 9: wrong block type", FromHex("000100AA"), PAD_TYPE9, 4, RESULT_BAD_DATA},
        {"type 2: no zero before the last byte", FromHex("0002112233445500"), PAD_TYPE2, 8,
         RESULT_BAD_DATA},
        {"type 2: no zero at all", FromHex("0002112233445566"), PAD_TYPE2, 8, RESULT_BAD_DATA},
        {"pkcs5: size not a multiple of the block", FromHex("0101010101"), PAD_PKCS5, 4,
         RESULT_INVALID_ARGUMENT},
        {"pkcs5: last byte 0", FromHex("0102030405060700"), PAD_PKCS5, 8, RESULT_BAD_DATA},
        {"pkcs5: last byte above the block", FromHex("0909090909090909"), PAD_PKCS5, 8,
         RESULT_BAD_DATA},
        {"pkcs5: padding bytes differ", FromHex("0102030405030203"), PAD_PKCS5, 8, RESULT_BAD_DATA},
        {"iso: size not a multiple of the block", FromHex("AA80000000"), PAD_ISO7816, 4,
         RESULT_INVALID_ARGUMENT},
        {"iso: all zeros", FromHex("0000000000000000"), PAD_ISO7816, 8, RESULT_BAD_DATA},
        {"iso: no marker", FromHex("AABBCCDD"), PAD_ISO7816, 4, RESULT_BAD_DATA},
        {"iso: zeros after the marker but no 80", FromHex("AABB0000"), PAD_ISO7816, 4,
         RESULT_BAD_DATA},
        {"iso: more zeros than a block of padding", FromHex("AA80000000000000"), PAD_ISO7816, 4,
         RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        uint8_t out[16];
        std::memset(out, kSentinel, sizeof(out));
        uint32_t len = sizeof(out);
        EXPECT_EQ(
            UnpadBlock(r.padded.data(), uint32_t(r.padded.size()), r.type, r.block, out, &len),
            r.want)
            << r.what;
        EXPECT_TRUE(AllEqual(out, sizeof(out), kSentinel)) << r.what << ": wrote on failure";
        EXPECT_EQ(len, sizeof(out)) << r.what << ": length written on failure";
    }
    uint32_t len = 0;
    EXPECT_EQ(UnpadBlock(nullptr, 8, PAD_PKCS5, 8, nullptr, &len), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(UnpadBlock(FromHex("01").data(), 0, PAD_PKCS5, 8, nullptr, &len),
              RESULT_INVALID_ARGUMENT);
}

TEST(UnpadBlock, IsoFollowsTheSizeQueryRule) {
    const Bytes padded = FromHex("AABBCC8000000000");
    uint8_t out[8];
    std::memset(out, kSentinel, sizeof(out));
    uint32_t len = 0;
    EXPECT_EQ(UnpadBlock(padded.data(), 8, PAD_ISO7816, 8, nullptr, &len), RESULT_OK);
    EXPECT_EQ(len, 3u);
    len = 2;
    EXPECT_EQ(UnpadBlock(padded.data(), 8, PAD_ISO7816, 8, out, &len), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 3u);
    EXPECT_TRUE(AllEqual(out, sizeof(out), kSentinel));
    EXPECT_EQ(UnpadBlock(padded.data(), 8, PAD_ISO7816, 8, out, nullptr), RESULT_INVALID_ARGUMENT);
    // The other kinds store the length without taking a capacity, and accept
    // no length argument at all.
    const Bytes pkcs = FromHex("AABBCC0505050505");
    len = 0;
    EXPECT_EQ(UnpadBlock(pkcs.data(), 8, PAD_PKCS5, 8, out, &len), RESULT_OK);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(UnpadBlock(pkcs.data(), 8, PAD_PKCS5, 8, out, nullptr), RESULT_OK);
    EXPECT_EQ(UnpadBlock(pkcs.data(), 8, PAD_PKCS5, 8, nullptr, nullptr), RESULT_OK);
}

TEST(UnpadBlock, InPlace) {
    Bytes buf = FromHex("0001FFFF00AABBCC");
    uint32_t len = 0;
    ASSERT_EQ(UnpadBlock(buf.data(), 8, PAD_TYPE1, 8, buf.data(), &len), RESULT_OK);
    EXPECT_EQ(ToHex(buf.data(), len), "aabbcc");
}

} // namespace
